/*
 * Fits a login to the options, reduces it to a comparable key, and copies its connection details
 * into a transfer's record. IdentityOf normalises the port while building the key, so operator==
 * can compare ports as plain text.
 */
#include "KU_SessionLogin.h"

#include "KU_LoginStyles.h"
#include "rtl/SysUtils.h"

namespace {

std::string StandardPort(const std::string& Port)
{
    const std::string Effective = EffectivePort(Port);
    return Effective == "ftp" ? "21" : Effective;
}

} // namespace

void FollowOptions(TSessionLogin& Login, const TSessionOptions& Options)
{
    Login.ListParams = Options.ListParams;
    if (!Login.OwnPassive)
        Login.Passive = Options.Passive;
    if (!Login.OwnConnection) {
        Login.Timeout = Options.Timeout;
        Login.MaxAttempts = Options.MaxAttempts;
        Login.RetryDelay = Options.RetryDelay;
    }
}

bool TLoginIdentity::operator==(const TLoginIdentity& Other) const
{
    // Only the host ignores case: "HOST" and "host" match, while users "Ann" and "ann" are two
    // identities.
    return SiteId == Other.SiteId && SameText(Host, Other.Host) && Port == Other.Port && User == Other.User;
}

TLoginIdentity IdentityOf(const TSessionLogin& Login)
{
    return {Login.SiteTag.Id, Login.Host, StandardPort(Login.Port), Login.User};
}

std::string IdentityText(const TLoginIdentity& Identity)
{
    return AddressText(Identity.Host, Identity.Port);
}

TFtpInfo TransferConnection(const TSessionLogin& Login)
{
    TFtpInfo Info;
    Info.Host = Login.Host;
    Info.Port = Login.Port;
    Info.User = Login.User;
    Info.Password = Login.Password;
    Info.Passive = Login.Passive;
    // Without a proxy these fields keep TFtpInfo's defaults, even if the login still holds a proxy
    // host or a firewall password.
    if (Login.ProxyType != ptNone) {
        Info.ProxyType = Login.ProxyType;
        Info.ProxyHost = Login.ProxyHost;
        Info.ProxyPort = Login.ProxyPort;
        Info.ProxyUser = Login.FirewallUser;
        Info.ProxyPassword = Login.FirewallPassword;
    }
    return Info;
}
