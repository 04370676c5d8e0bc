// The login styles: how a connection logs in, directly or through a firewall
// or FTP proxy, as one list of commands that the browsing session (step by
// step, asynchronously) and the transfer threads (blocking) both follow.
//
// Style   connect to   first USER / PASS                       then
// 0,9,10  Host         User / Password                         logged in
// 1       proxy        FirewallUser / FirewallPassword         USER User@Host, PASS Password
// 2       proxy        FirewallUser / FirewallPassword         SITE HostText (200), USER User, PASS Password
// 3       proxy        none: OPEN HostText (200, 220)          USER User, PASS Password
// 4       proxy        FirewallUser / FirewallPassword         USER User, PASS Password
// 5       proxy        User@Host / Password                    logged in
// 6       proxy        FirewallUser@Host / FirewallPassword    USER User, PASS Password
// 7       proxy        User@FirewallUser@Host / Password@FirewallPassword   PASS Password (230)
// 8       proxy        User@Host FirewallUser / Password       ACCT FirewallPassword (200, 230)
//
// HostText is the host with ":" and the port unless the port is the standard
// one; the user texts carry the host alone. Every USER must be answered 230
// or 331, every PASS 230. A USER answered 230 needs no password: the PASS
// steps that follow it are never sent (a server answers them 503), so style 7
// is then logged in and style 8 goes on with ACCT.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class TFtpConn;

// The login styles: the index into ProxyNames. 9 and 10 log in like ptNone.
enum TFtpProxyType : int {
    ptNone = 0,
    ptUserAfterLogon = 1,
    ptSiteHostname = 2,
    ptProxyOpen = 3,
    ptTransparent = 4,
    ptUserAtHost = 5,
    ptFirewallUserAtHost = 6,
    ptUserAtFirewallUserAtHost = 7,
    ptUserAtHostFirewallUser = 8,
    ptHttpProxy = 9,
    ptCustomProxy = 10
};

// An empty port, or a number of 0 or less (a site stored without one), is
// the standard FTP port, "ftp".
std::string EffectivePort(const std::string& Port);
// HostName, with ":" and Port unless Port is "21" or "ftp".
std::string AddressText(const std::string& HostName, const std::string& Port);

// A command as a log may show it: the arguments of PASS and ACCT (a
// firewall's password), in any case, never appear.
std::string MaskedCommand(const std::string& Command);

// What a login needs; Style outside 1..8 logs in directly.
struct TLoginData
{
    int Style = ptNone;
    std::string Host, Port, User, Password;
    std::string ProxyHost, ProxyPort, FirewallUser, FirewallPassword;
};

enum class TLoginStepKind { User, Pass, Command };

struct TLoginStep
{
    TLoginStepKind Kind = TLoginStepKind::User;
    std::string Text;          // the user name, the password, or the whole command
    std::vector<int> Accepted; // Command: the replies that let the login go on
    bool UserPassword = false; // Pass: carries the user's own password, which may be asked for
};

// The steps of one login after the connection is open, with the replies that
// have come so far.
class TLoginSequence
{
public:
    TLoginSequence() = default;
    explicit TLoginSequence(const TLoginData& Data);

    // 1..8, or ptNone for every style that connects directly.
    int Style() const { return FStyle; }
    bool ViaProxy() const { return FStyle != ptNone; }
    // Where the control connection goes: the server, or the firewall or proxy.
    const std::string& ConnectHost() const;
    std::string ConnectPort() const;
    // The server as status texts and SITE and OPEN name it.
    std::string HostText() const;

    // No step is left: the login is complete.
    bool Complete() const { return FNext >= FSteps.size(); }
    const TLoginStep& Current() const { return FSteps.at(FNext); }
    // The reply code to the current step: true when the login goes on (the
    // next step, or none when it is complete), false when it failed.
    bool Answer(int Code);
    // The user's password, typed after a USER asked for one: later PASS steps send it.
    void SetPassword(const std::string& Password);

private:
    void Build();
    void Add(TLoginStepKind Kind, const std::string& Text, std::vector<int> Accepted = {},
             bool UserPassword = false);
    void AddLogin(const std::string& UserName, const std::string& Password, bool UserPassword);

    TLoginData FData;
    int FStyle = ptNone;
    std::vector<TLoginStep> FSteps;
    std::size_t FNext = 0;
};

// The client's last request was a PASS that the server refused for good: 530,
// unless the reply says the server is full or busy for now (too many users,
// a maximum reached, try again later), which another attempt may pass. Any
// other failure of a login may be passing too and keeps the retry rule.
bool IsPasswordRefusal(const TFtpConn& Conn);
bool IsPasswordRefusal(int Code, const std::string& Reply);

// Logs Conn in with blocking requests: opens the connection to the login's
// ConnectHost, then sends its steps. Checked gets the result of each request
// (the client's StatusCode and replies tell more) and says whether to go on.
// True when the login is complete.
bool BlockingLogin(TFtpConn& Conn, TLoginSequence& Login, const std::function<bool(bool Ok)>& Checked);
