// One file association: an extension and the program that opens such files.
// The options dialog presets it, runs it modally and reads Extension (upper
// case, without a leading dot) and Program after OK.
#pragma once

#include <QDialog>

#include <string>

class QLineEdit;

class TfrmInputExt : public QDialog
{
public:
    explicit TfrmInputExt(QWidget* Owner = nullptr);

    // An empty extension is shown as ".".
    void SetExtension(const std::string& Text);
    void SetProgram(const std::string& Text);

    std::string Extension;
    std::string Program;

private:
    void BrowseClick();
    void OkClick();

    QLineEdit* eExt;
    QLineEdit* eProgram;
};
