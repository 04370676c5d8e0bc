// The "Connect to" dialog of the quick connect command. A host that the site
// store already holds fills in that site's login; on OK the host goes to the
// top of the history, the site is stored (a new site with a fresh id, or the
// stored site of that host updated in place) and Site() is the complete
// record the main window connects with: its Id names the stored site and its
// password is the one to log in with, also when it is not stored.
#pragma once

#include "engine/KU_Types.h"
#include "rtl/Classes.h"
#include "ui/rules/KU_LoginRules.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QWidget;
class TBoundedSpinBox;
class TProxyEdits;

class TfrmConnectTo : public QDialog
{
public:
    explicit TfrmConnectTo(QWidget* Owner = nullptr);
    ~TfrmConnectTo() override;

    // Fills the controls from a site record, or with the defaults for none.
    void ShowSite(const TFtpSiteInfo* Site);
    bool UsesDefaultProxy() const { return FSite.Proxy.UseOwnProxy == 0; }
    int GetProxyType() const { return FSite.Proxy.ProxyType; }

    // The result, valid after OK.
    const TFtpSiteInfo& Site() const { return FSite; }
    // What the browsing session takes from the result: the site's tag,
    // login, local folder and passive mode (the site's own), the options'
    // listing parameters and connection values, and the firewall of the site
    // or, with "Use default settings", of the options.
    TSessionLogin SessionLogin() const;

    // The store is written whenever the dialog closes (a failure is shown).
    void done(int Result) override;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    QWidget* BuildLoginPage();
    QWidget* BuildSettingsPage();
    QWidget* BuildProxyPage();
    void HostChanged(const QString& Text);
    void HostPicked(int Index);
    void SetAnonymous(bool On);
    void BrowseLocalClick();
    void OkClick();
    void StoreSite();

    TFtpSiteInfo FSite;
    TFtpSiteInfo FDefaultSite;
    std::shared_ptr<TStringList> FHistory;

    QTabWidget* pcConnect;
    QComboBox* cbHost;
    TBoundedSpinBox* ePort;
    QLineEdit* eUsername;
    QCheckBox* ckAnonymous;
    QLineEdit* ePassword;
    QCheckBox* ckSavePassword;
    QLineEdit* eRemoteDir;
    QLineEdit* eLocalDir;
    QCheckBox* ckPassive;
    std::unique_ptr<TProxyEdits> FProxy;
    QPushButton* bOk;
};
