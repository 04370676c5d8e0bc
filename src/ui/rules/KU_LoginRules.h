// The logins and session options the program's settings make: a connection
// to no stored site takes the options' values, a stored site its own where it
// has them (engine/KU_SessionLogin.h holds the value and its rules).
#pragma once

#include "engine/KU_Consts.h"
#include "engine/KU_SessionLogin.h"
#include "engine/KU_Types.h"

// Passive mode, the extra listing parameters, the connection values and the
// firewall settings of the current options (Options); everything else empty.
// Passive mode and the connection values follow the options from then on.
TSessionLogin LoginWithOptions();
// A stored site: its login, folders and passive mode, which are its own; its
// own connection values and firewall where it has them, else the options'.
TSessionLogin SiteSessionLogin(const TFtpSiteInfo& Site);
// The login of a site record: host, port, user, the password to log in with,
// the remote folder as start folder and the passive mode.
void SetSiteLogin(TSessionLogin& Login, const TFtpSiteInfo& Site);
// The firewall settings of a site's own proxy record.
void SetLoginProxy(TSessionLogin& Login, const TSiteProxy& Proxy);

// What of the options reaches a session. The keep-alive interval lies
// between the options' two intervals, drawn at random each time.
TSessionOptions SessionOptionsOf(const TOptions& Options);
