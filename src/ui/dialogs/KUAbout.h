// The about box: the program's picture with its name and version, and two
// links, the contact address and the web site, which turn green under the
// mouse and open through the desktop's shell service.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class TfrmAbout : public QDialog
{
public:
    explicit TfrmAbout(QWidget* owner = nullptr);

    // The mouse moved over a control: Tag 0 (the panel, the picture, the
    // program's name and version) makes both links yellow, Tag 1 the contact link green,
    // Tag 2 the site link green.
    void LabelMouseMove(QObject* sender);
    // A link was clicked: Tag 1 opens a new mail to the contact address, Tag 2
    // the web site. A link the desktop cannot open is ignored.
    void LabelClick(QObject* sender);

    static const char* const ContactAddress;
    static const char* const SiteAddress;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildForm();
    QLabel* LinkLabel(const char* name, int tag, const char* text);
    void Track(QWidget* widget, int tag);

    QWidget* Panel1 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* LblProgram = nullptr;
    QLabel* LblVersion = nullptr;
    QLabel* LblContact = nullptr;
    QLabel* LblSite = nullptr;
    QPushButton* bOk = nullptr;
};

// The Help menu's About: a new about box over the owner, shown modally.
void ShowAboutBox(QWidget* owner);
