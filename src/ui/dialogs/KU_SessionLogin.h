// The values the main window gives the browsing session before it connects
// to a server that it does not take from a stored site record as a whole:
// the quick connect dialog's site and a bookmark of a site that is no longer
// stored. The firewall settings come from the options unless the caller
// gives its own.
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
    bool Passive = false;
    std::string ListParams;
    int ProxyType = 0;
    std::string ProxyHost;
    std::string ProxyPort; // decimal text
    std::string FirewallUser;
    std::string FirewallPassword;

    bool operator==(const TSessionLogin&) const = default;
};

// Passive mode, the extra listing parameters and the firewall settings of the
// current options (Options); everything else empty.
TSessionLogin LoginWithOptions();
// The firewall settings of a site's own proxy record.
void SetLoginProxy(TSessionLogin& Login, const TSiteProxy& Proxy);

// Copies every value into the session's connection fields.
void ApplySessionLogin(TFtpMainThread& Session, const TSessionLogin& Login);
