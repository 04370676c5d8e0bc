// The manual transfer dialog, "Manual File Transfer": one file to download or
// upload by name, on the server of the browsing session or on another server
// with its own login. It checks what was entered and hands it back in its
// fields; the main window turns that into one queue item, only queued ("OK",
// result 1) or started at once ("Transfer Now", result 6).
//
// The caller fills the fields before showing the dialog; the setters also
// show the value in the controls. After a passed check every field holds
// what the transfer is to use: with the current server kept, the session's
// login and site; with another server, the panel's login and no site.
#pragma once

#include "engine/KU_Types.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

// The results besides Cancel (2).
constexpr int ManualTransferQueue = 1;
constexpr int ManualTransferNow = 6;

class TfrmManualTransfer : public QDialog
{
public:
    explicit TfrmManualTransfer(QWidget* Owner = nullptr);

    // 1 download, 2 upload.
    int TransferKind() const { return FTransferKind; }
    void SetTransferKind(int Kind);
    // 0 the current server, 1 the server of the panel.
    int ServerChoice() const { return FServerChoice; }
    void SetServerChoice(int Choice);
    const QString& Host() const { return FHost; }
    void SetHost(const QString& Host);
    int Port() const { return FPort; }
    void SetPort(int Port);
    const QString& LocalFile() const { return FLocalFile; }
    void SetLocalFile(const QString& File);
    const QString& RemoteFile() const { return FRemoteFile; }
    void SetRemoteFile(const QString& File);
    bool Anonymous() const { return FAnonymous; }
    void SetAnonymous(bool Anonymous);
    const QString& User() const { return FUser; }
    void SetUser(const QString& User);
    const QString& Password() const { return FPassword; }
    void SetPassword(const QString& Password);
    bool Passive() const { return FPassive; }
    void SetPassive(bool Passive);
    bool BypassProxy() const { return FBypassProxy; }
    void SetBypassProxy(bool Bypass);
    // The browsing session is logged in: "Use current server" may be chosen
    // (when a host is known), and is.
    bool HasCurrentServer() const { return FHasCurrentServer; }
    void SetHasCurrentServer(bool Has);

    // A local name without a folder lies here.
    QString DefaultLocalFolder;
    // An upload without a remote name goes here ("/" when empty too).
    QString DefaultRemoteFolder;
    // The stored site of the current server; cleared when another server is used.
    TSiteTag SiteTag;

    // Escape and closing the window end with 2, as Cancel does.
    void reject() override;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    QWidget* BuildFileGroup();
    QWidget* BuildServerGroup();
    // The checks of OK and Transfer Now; a failure is shown and keeps the dialog open.
    bool CheckInput();
    bool CheckDownload();
    bool CheckUpload();
    bool CheckServer();
    bool Refuse(const char* Text, QWidget* Focus);
    void Finish(int Result);
    void BrowseLocal();
    void ShowPasswordMasked(bool Masked);

    int FTransferKind = 1;
    int FServerChoice = 1;
    QString FHost;
    int FPort = 21;
    QString FLocalFile;
    QString FRemoteFile;
    bool FAnonymous = true;
    QString FUser;
    QString FPassword;
    bool FPassive = true;
    bool FBypassProxy = false;
    bool FHasCurrentServer = false;
    // The login typed before "Login as Anonymous" was ticked.
    QString FTypedUser;
    QString FTypedPassword;

    QRadioButton* rbDownload = nullptr;
    QRadioButton* rbUpload = nullptr;
    QLineEdit* eLocal = nullptr;
    QPushButton* Button4 = nullptr;
    QLineEdit* eRemote = nullptr;
    QRadioButton* rbServer0 = nullptr;
    QRadioButton* rbServer1 = nullptr;
    QWidget* pServer1 = nullptr;
    QLineEdit* eHost = nullptr;
    QLineEdit* ePort = nullptr;
    QLineEdit* eUsername = nullptr;
    QLineEdit* ePassword = nullptr;
    QCheckBox* ckAnonymous = nullptr;
    QCheckBox* ckBypassProxy = nullptr;
    QCheckBox* ckPassive = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button2 = nullptr;
};
