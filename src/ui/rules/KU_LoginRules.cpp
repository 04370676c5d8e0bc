/*
 * Turns the program's options and stored site records into the logins and session options a
 * connection uses. A login starts as a copy of the global option values, and a site's record is
 * then laid over it step by step, so a later write wins. Session options are built separately,
 * from the options record passed in rather than from the global one.
 */
#include "ui/rules/KU_LoginRules.h"

#include "engine/KU_uSiteManager.h"

#include <QRandomGenerator>

#include <cstdlib>

TSessionLogin LoginWithOptions()
{
    TSessionLogin Login;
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
    // The option values go in first: SetSiteLogin then replaces Passive, while ListParams, the
    // connection values and the proxy stay the options' unless a branch below overwrites them.
    TSessionLogin Login = LoginWithOptions();
    SetSiteLogin(Login, Site);
    Login.SiteTag = Site.Site;
    Login.LocalDir = Site.Detail.LocalDir;
    Login.OwnPassive = true;
    if (Site.UseOwnConnection == 1) {
        Login.OwnConnection = true;
        Login.Timeout = Site.ConnTimeout;
        Login.MaxAttempts = Site.ConnRetry;
        Login.RetryDelay = Site.ConnDelay;
    }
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

TSessionOptions SessionOptionsOf(const TOptions& O)
{
    TSessionOptions Result;
    if (O.EnableKeepAlive == 1) {
        // bounded() leaves out its upper end and needs a positive one, so equal intervals skip the
        // draw. A first interval of 30 and a second of 60 give a spread of 30 and a result from 30
        // to 59.
        const int Spread = std::abs(O.KeepAliveInteval2 - O.KeepAliveInteval1);
        Result.KeepAliveInterval =
            O.KeepAliveInteval1 + (Spread > 0 ? QRandomGenerator::global()->bounded(Spread) : 0);
    }
    Result.UseNoop = O.UseNOOPCommand == 1;
    Result.ListParams = O.ListExtraCmd;
    Result.Passive = O.PassiveMode == 1;
    Result.Timeout = O.ConnTimeout;
    Result.MaxAttempts = O.NumRetry;
    Result.RetryDelay = O.RetryDelay;
    return Result;
}
