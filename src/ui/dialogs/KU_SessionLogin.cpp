/*
 * Gathers the values of a login into one TSessionLogin and copies them out to where they are used.
 * LoginWithOptions lays down the options' values, and SiteSessionLogin writes a stored site's
 * values over them, taking connection values and firewall from the site only where it has its own.
 * ApplySessionLogin then fills the fields of a browsing session, and TransferConnection makes the
 * TFtpInfo of a transfer.
 */
#include "ui/dialogs/KU_SessionLogin.h"

#include "engine/KU_Consts.h"
#include "engine/KU_FtpMain.h"
#include "engine/KU_uSiteManager.h"

TSessionLogin LoginWithOptions()
{
    TSessionLogin Login;
    // PassiveMode is a number in the options; any value but 1 gives false here.
    Login.Passive = Options.PassiveMode == 1;
    Login.ListParams = Options.ListExtraCmd;
    Login.Timeout = Options.ConnTimeout;
    Login.MaxAttempts = Options.NumRetry;
    Login.RetryDelay = Options.RetryDelay;
    Login.ProxyType = Options.FtpProxyType;
    Login.ProxyHost = Options.FtpProxyHost;
    Login.ProxyPort = std::to_string(Options.FtpProxyPort);
    Login.FirewallUser = Options.FtpProxyUsername;
    Login.FirewallPassword = Options.FtpProxyPassword;
    return Login;
}

TSessionLogin SiteSessionLogin(const TFtpSiteInfo& Site)
{
    // The options come first because the later steps overwrite them: a site with UseOwnConnection
    // 0 keeps the options' Timeout, MaxAttempts and RetryDelay.
    TSessionLogin Login = LoginWithOptions();
    SetSiteLogin(Login, Site);
    Login.SiteTag = Site.Site;
    Login.LocalDir = Site.Detail.LocalDir;
    Login.OwnPassive = true;
    if (Site.UseOwnConnection == 1) {
        Login.Timeout = Site.ConnTimeout;
        Login.MaxAttempts = Site.ConnRetry;
        Login.RetryDelay = Site.ConnDelay;
    }
    // An own proxy record replaces all five firewall values, so one with type ptNone also switches
    // off the options' firewall for this site.
    if (Site.Proxy.UseOwnProxy == 1)
        SetLoginProxy(Login, Site.Proxy);
    return Login;
}

// An anonymous site logs in with the e-mail address of the options.
void SetSiteLogin(TSessionLogin& Login, const TFtpSiteInfo& Site)
{
    const TSiteDetail& D = Site.Detail;
    Login.Host = D.Host;
    Login.Port = std::to_string(D.Port);
    Login.User = D.User;
    Login.Password = SiteLoginPassword(Site, AnonymousPassword());
    Login.StartDir = D.RemoteDir;
    Login.Passive = D.Passive;
}

void SetLoginProxy(TSessionLogin& Login, const TSiteProxy& Proxy)
{
    Login.ProxyType = Proxy.ProxyType;
    Login.ProxyHost = Proxy.ProxyHost;
    Login.ProxyPort = std::to_string(Proxy.ProxyPort);
    Login.FirewallUser = Proxy.ProxyUser;
    Login.FirewallPassword = Proxy.ProxyPassword;
}

// LocalDir and OwnPassive are not passed on to the session; a caller that needs them reads them
// from Login.
void ApplySessionLogin(TFtpMainThread& Session, const TSessionLogin& Login)
{
    Session.SiteTag = Login.SiteTag;
    Session.Host = Login.Host;
    Session.Port = Login.Port;
    Session.User = Login.User;
    Session.Password = Login.Password;
    Session.StartDir = Login.StartDir;
    Session.Passive = Login.Passive;
    Session.ListParams = Login.ListParams;
    Session.Timeout = Login.Timeout;
    Session.MaxAttempts = Login.MaxAttempts;
    Session.RetryDelay = Login.RetryDelay;
    Session.ProxyType = Login.ProxyType;
    Session.ProxyHost = Login.ProxyHost;
    Session.ProxyPort = Login.ProxyPort;
    Session.FirewallUser = Login.FirewallUser;
    Session.FirewallPassword = Login.FirewallPassword;
}

TFtpInfo TransferConnection(const TSessionLogin& Login)
{
    TFtpInfo Info;
    Info.Host = Login.Host;
    Info.Port = Login.Port;
    Info.User = Login.User;
    Info.Password = Login.Password;
    Info.Passive = Login.Passive;
    // With ptNone the proxy fields keep TFtpInfo's defaults, even if Login still carries a host or
    // a password for a firewall.
    if (Login.ProxyType != ptNone) {
        Info.ProxyType = Login.ProxyType;
        Info.ProxyHost = Login.ProxyHost;
        Info.ProxyPort = Login.ProxyPort;
        Info.ProxyUser = Login.FirewallUser;
        Info.ProxyPassword = Login.FirewallPassword;
    }
    return Info;
}
