#pragma once
// The browsing session's login for a test server: its main login, in its
// test folder, in passive mode, with a time-out that ends a hung test.
#include "engine/KU_SessionLogin.h"
#include "support/FtpTestServer.h"

#include <string>

namespace kxtest {

inline TSessionLogin ServerLogin(const FtpTestServer& Server)
{
    TSessionLogin Login;
    Login.Host = Server.host();
    Login.Port = std::to_string(Server.port());
    Login.User = Server.user();
    Login.Password = Server.password();
    Login.StartDir = Server.remoteDir();
    Login.Passive = true;
    Login.Timeout = 20;
    return Login;
}

} // namespace kxtest
