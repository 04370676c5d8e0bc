#include "ui/dialogs/KU_SessionLogin.h"

#include "engine/KU_Consts.h"
#include "engine/KU_FtpMain.h"

TSessionLogin LoginWithOptions()
{
    TSessionLogin Login;
    Login.Passive = Options.PassiveMode == 1;
    Login.ListParams = Options.ListExtraCmd;
    Login.ProxyType = Options.FtpProxyType;
    Login.ProxyHost = Options.FtpProxyHost;
    Login.ProxyPort = std::to_string(Options.FtpProxyPort);
    Login.FirewallUser = Options.FtpProxyUsername;
    Login.FirewallPassword = Options.FtpProxyPassword;
    return Login;
}

void SetLoginProxy(TSessionLogin& Login, const TSiteProxy& Proxy)
{
    Login.ProxyType = Proxy.ProxyType;
    Login.ProxyHost = Proxy.ProxyHost;
    Login.ProxyPort = std::to_string(Proxy.ProxyPort);
    Login.FirewallUser = Proxy.ProxyUser;
    Login.FirewallPassword = Proxy.ProxyPassword;
}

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
    Session.ProxyType = Login.ProxyType;
    Session.ProxyHost = Login.ProxyHost;
    Session.ProxyPort = Login.ProxyPort;
    Session.FirewallUser = Login.FirewallUser;
    Session.FirewallPassword = Login.FirewallPassword;
}
