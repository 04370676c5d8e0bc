// The whole login the browsing session connects with, as one value, and the
// options that reach a session while it is open.
//
// The session takes a login whole (TFtpMainThread::Connect) and keeps it to
// itself; nothing else writes its login. A login says which of its values
// are its site's own: the others follow the options, also when they change
// while the session is connected (TFtpMainThread::ApplyOptions). Transfers
// to the session's server take their connection details from the same value.
#pragma once

#include "KU_Types.h"

#include <cstdint>
#include <string>

struct TSessionLogin
{
    TSiteTag SiteTag; // empty (Id 0, no name) for a server that is no stored site
    std::string Host;
    std::string Port; // decimal text; empty, "ftp" or 0 or less: the standard port
    std::string User;
    std::string Password;
    std::string StartDir;
    std::string LocalDir; // the local list changes to it when the connection starts; empty: it stays
    bool Passive = false;
    // Passive is the site's own setting; otherwise it follows the options.
    bool OwnPassive = false;
    std::string ListParams; // the options' extra listing parameters
    int Timeout = 60;
    int MaxAttempts = 1; // 0: no limit
    int RetryDelay = 5;
    // Timeout, MaxAttempts and RetryDelay are the site's own; otherwise they
    // follow the options.
    bool OwnConnection = false;
    int ProxyType = 0; // TFtpProxyType
    std::string ProxyHost;
    std::string ProxyPort; // decimal text
    std::string FirewallUser;
    std::string FirewallPassword;

    bool operator==(const TSessionLogin&) const = default;
};

// The options as they reach a session: the keep-alive, the listing
// parameters, and the values a login takes from the options where its site
// sets none of its own.
struct TSessionOptions
{
    int KeepAliveInterval = 0; // idle seconds before a keep-alive command; 0 or less: none
    bool UseNoop = false;      // the keep-alive sends NOOP, not a random harmless command
    std::string ListParams;
    bool Passive = false;
    int Timeout = 60;
    int MaxAttempts = 1;
    int RetryDelay = 5;

    bool operator==(const TSessionOptions&) const = default;
};

// Login takes the options' values where it follows them: the listing
// parameters always, passive mode unless it is the site's own, the
// connection values unless they are.
void FollowOptions(TSessionLogin& Login, const TSessionOptions& Options);

// Which server and account a login is, as a key: the stored site (0 for
// none), the host (any case), the port (the standard one however it was
// given) and the user. Never the password, the folders or the mode.
struct TLoginIdentity
{
    int32_t SiteId = 0;
    std::string Host;
    std::string Port; // "21" for the standard port
    std::string User;

    bool operator==(const TLoginIdentity& Other) const;
};
TLoginIdentity IdentityOf(const TSessionLogin& Login);
// The identity for the user: the host, with ":" and the port unless it is 21.
std::string IdentityText(const TLoginIdentity& Identity);

// The connection details of a transfer to the server of Login: host, port,
// user, password, passive mode and, when it has one, the firewall. Every
// transfer's connection details are made here.
TFtpInfo TransferConnection(const TSessionLogin& Login);
