// The whole login the browsing session connects with, as one value: the
// main window's one way of connecting takes it (the quick connect bar and
// dialog, a stored site, a bookmark), and the session's login fields are
// written from it and from nothing else. Transfers to the session's server
// take their connection details from the same value.
#pragma once

#include "engine/KU_Types.h"

#include <string>

class TFtpMainThread;

struct TSessionLogin
{
    TSiteTag SiteTag; // empty (Id 0, no name) for a server that is no stored site
    std::string Host;
    std::string Port; // decimal text
    std::string User;
    std::string Password;
    std::string StartDir;
    std::string LocalDir; // the local list changes to it when the connection starts; empty: it stays
    bool Passive = false;
    // Passive is the site's own setting; otherwise it follows the options,
    // also when they change while the session is connected.
    bool OwnPassive = false;
    std::string ListParams;
    int Timeout = 60;
    int MaxAttempts = 1;
    int RetryDelay = 5;
    int ProxyType = 0;
    std::string ProxyHost;
    std::string ProxyPort; // decimal text
    std::string FirewallUser;
    std::string FirewallPassword;

    bool operator==(const TSessionLogin&) const = default;
};

// Passive mode, the extra listing parameters, the connection values and the
// firewall settings of the current options (Options); everything else empty.
TSessionLogin LoginWithOptions();
// A stored site: its login, folders and passive mode; its own connection
// values and firewall where it has them, else the options'.
TSessionLogin SiteSessionLogin(const TFtpSiteInfo& Site);
// The login of a site record: host, port, user, the password to log in with,
// the remote folder as start folder and the passive mode.
void SetSiteLogin(TSessionLogin& Login, const TFtpSiteInfo& Site);
// The firewall settings of a site's own proxy record.
void SetLoginProxy(TSessionLogin& Login, const TSiteProxy& Proxy);

// Copies every value into the session's connection fields.
void ApplySessionLogin(TFtpMainThread& Session, const TSessionLogin& Login);

// The connection details of a transfer to the server of Login: host, port,
// user, password, passive mode and, when it has one, the firewall. Every
// transfer's connection details are made here.
TFtpInfo TransferConnection(const TSessionLogin& Login);
