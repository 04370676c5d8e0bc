// The password of a site whose password is not stored, asked for when the
// browsing session logs in.
#pragma once

#include <QDialog>

#include <string>

class QLineEdit;

class TfrmInputPassword : public QDialog
{
public:
    explicit TfrmInputPassword(QWidget* Owner = nullptr);

    std::string Password; // the edit's text after OK

private:
    QLineEdit* ePassword;
};

// The main window's answer to the session's password request: the dialog
// with the caption "<user>: Password Required"; the typed password after OK,
// an empty one otherwise.
std::string AskSitePassword(QWidget* Owner, const std::string& User);
