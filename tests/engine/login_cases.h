#pragma once
// The login styles as a firewall or FTP proxy sees them, for the browsing
// session's and the transfer thread's tests: user "bob" with password "pw",
// firewall user "fw" with "fwpw", the server "target.example" on port 21.
#include "engine/KU_LoginStyles.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace kxtest {

using TExchange = std::vector<std::pair<std::string, std::string>>; // command, reply

struct StyleCase
{
    const char* Name;
    int Style;
    TExchange Login; // what the proxy receives and answers
};

// Every style with every USER answered 331.
inline const StyleCase StyleCases[] = {
    {"None", ptNone, {{"USER bob", "331 Password."}, {"PASS pw", "230 In."}}},
    {"UserAfterLogon",
     ptUserAfterLogon,
     {{"USER fw", "331 Firewall password."},
      {"PASS fwpw", "230 Firewall open."},
      {"USER bob@target.example", "331 Password."},
      {"PASS pw", "230 In."}}},
    {"SiteHostname",
     ptSiteHostname,
     {{"USER fw", "331 Firewall password."},
      {"PASS fwpw", "230 Firewall open."},
      {"SITE target.example", "200 Connected."},
      {"USER bob", "331 Password."},
      {"PASS pw", "230 In."}}},
    {"ProxyOpen220",
     ptProxyOpen,
     {{"OPEN target.example", "220 Target ready."}, {"USER bob", "331 Password."}, {"PASS pw", "230 In."}}},
    {"ProxyOpen200",
     ptProxyOpen,
     {{"OPEN target.example", "200 Connected."}, {"USER bob", "331 Password."}, {"PASS pw", "230 In."}}},
    {"Transparent",
     ptTransparent,
     {{"USER fw", "331 Firewall password."},
      {"PASS fwpw", "230 Firewall open."},
      {"USER bob", "331 Password."},
      {"PASS pw", "230 In."}}},
    {"UserAtHost", ptUserAtHost, {{"USER bob@target.example", "331 Password."}, {"PASS pw", "230 In."}}},
    {"FirewallUserAtHost",
     ptFirewallUserAtHost,
     {{"USER fw@target.example", "331 Firewall password."},
      {"PASS fwpw", "230 Firewall open."},
      {"USER bob", "331 Password."},
      {"PASS pw", "230 In."}}},
    {"UserAtFirewallUserAtHost",
     ptUserAtFirewallUserAtHost,
     {{"USER bob@fw@target.example", "331 Passwords."},
      {"PASS pw@fwpw", "230 Firewall open."},
      {"PASS pw", "230 In."}}},
    {"UserAtHostFirewallUserAcct230",
     ptUserAtHostFirewallUser,
     {{"USER bob@target.example fw", "331 Password."},
      {"PASS pw", "230 In."},
      {"ACCT fwpw", "230 Account ok."}}},
    {"UserAtHostFirewallUserAcct200",
     ptUserAtHostFirewallUser,
     {{"USER bob@target.example fw", "331 Password."},
      {"PASS pw", "230 In."},
      {"ACCT fwpw", "200 Account ok."}}},
    {"HttpProxyLogsInDirectly", ptHttpProxy, {{"USER bob", "331 Password."}, {"PASS pw", "230 In."}}},
    {"CustomProxyLogsInDirectly", ptCustomProxy, {{"USER bob", "331 Password."}, {"PASS pw", "230 In."}}},
    {"UnknownStyleLogsInDirectly", 42, {{"USER bob", "331 Password."}, {"PASS pw", "230 In."}}},
};

// A USER answered 230 completes that login: its PASS (which a server answers
// 503) is never sent, in every style; what follows the login still does.
inline const StyleCase User230Cases[] = {
    {"None", ptNone, {{"USER bob", "230 No password needed."}}},
    {"UserAfterLogon", ptUserAfterLogon, {{"USER fw", "230 Open."}, {"USER bob@target.example", "230 In."}}},
    {"SiteHostname",
     ptSiteHostname,
     {{"USER fw", "230 Open."}, {"SITE target.example", "200 Connected."}, {"USER bob", "230 In."}}},
    {"ProxyOpen", ptProxyOpen, {{"OPEN target.example", "220 Target ready."}, {"USER bob", "230 In."}}},
    {"Transparent", ptTransparent, {{"USER fw", "230 Open."}, {"USER bob", "230 In."}}},
    {"UserAtHost", ptUserAtHost, {{"USER bob@target.example", "230 In."}}},
    {"FirewallUserAtHost",
     ptFirewallUserAtHost,
     {{"USER fw@target.example", "230 Open."}, {"USER bob", "230 In."}}},
    {"UserAtFirewallUserAtHost", ptUserAtFirewallUserAtHost, {{"USER bob@fw@target.example", "230 In."}}},
    {"UserAtHostFirewallUser",
     ptUserAtHostFirewallUser,
     {{"USER bob@target.example fw", "230 In."}, {"ACCT fwpw", "200 Account ok."}}},
};

// The commands of a case, in order.
inline std::vector<std::string> LoginCommands(const StyleCase& C)
{
    std::vector<std::string> Commands;
    for (const auto& Line : C.Login)
        Commands.push_back(Line.first);
    return Commands;
}

struct RefusedCase
{
    const char* Name;
    int Style;
    TExchange Login; // the last line is the refused one
    int Code;        // the error reported
    // The refusal is a PASS answered 530: no other attempt follows.
    bool PasswordRefused = false;
};

// Replies a style does not accept: the login fails with the last line's code.
inline const RefusedCase RefusedCases[] = {
    {"SiteAnswered220",
     ptSiteHostname,
     {{"USER fw", "331 P."}, {"PASS fwpw", "230 Open."}, {"SITE target.example", "220 Not the reply."}},
     220},
    {"SiteRefused",
     ptSiteHostname,
     {{"USER fw", "331 P."}, {"PASS fwpw", "230 Open."}, {"SITE target.example", "500 No."}},
     500},
    {"OpenRefused", ptProxyOpen, {{"OPEN target.example", "530 Not allowed."}}, 530},
    {"AcctAnswered202",
     ptUserAtHostFirewallUser,
     {{"USER bob@target.example fw", "331 P."}, {"PASS pw", "230 In."}, {"ACCT fwpw", "202 Superfluous."}},
     202},
    {"SecondPassOfStyle7Refused",
     ptUserAtFirewallUserAtHost,
     {{"USER bob@fw@target.example", "331 P."}, {"PASS pw@fwpw", "230 Open."}, {"PASS pw", "530 Wrong."}},
     530,
     true},
    {"SecondUserRefused",
     ptUserAfterLogon,
     {{"USER fw", "331 P."}, {"PASS fwpw", "230 Open."}, {"USER bob@target.example", "530 Unknown."}},
     530},
    {"FirstPassAnswered331", ptTransparent, {{"USER fw", "331 P."}, {"PASS fwpw", "331 Again?"}}, 331},
};

inline void PrintTo(const StyleCase& C, std::ostream* Os)
{
    *Os << C.Name;
}

inline void PrintTo(const RefusedCase& C, std::ostream* Os)
{
    *Os << C.Name;
}

template <typename TCase> std::string CaseName(const ::testing::TestParamInfo<TCase>& I)
{
    return I.param.Name;
}

} // namespace kxtest
