// The login value of the browsing session: which of its values follow the
// options, its identity as a key, and the connection details of a transfer.
#include "engine/KU_SessionLogin.h"

#include "engine/KU_LoginStyles.h"

#include <gtest/gtest.h>

namespace {

// Its timeout, attempts, delay and list parameters (17, 4, 9, "-l") differ from the 60, 2, 5 and
// "-a" that the options test sets, and its passive mode is on where the options have it off. A
// checked value therefore shows which side it came from; keep the two sets apart when changing
// either.
TSessionLogin ExampleLogin()
{
    TSessionLogin L;
    L.SiteTag.Id = 7;
    L.Host = "ftp.example.org";
    L.Port = "21";
    L.User = "ann";
    L.Password = "pw";
    L.StartDir = "/pub";
    L.Passive = true;
    L.ListParams = "-l";
    L.Timeout = 17;
    L.MaxAttempts = 4;
    L.RetryDelay = 9;
    return L;
}

} // namespace

TEST(SessionLogin, OnlyWhatTheLoginDoesNotSetItselfFollowsTheOptions)
{
    TSessionOptions O;
    O.Passive = false;
    O.Timeout = 60;
    O.MaxAttempts = 2;
    O.RetryDelay = 5;
    O.ListParams = "-a";
    O.KeepAliveInterval = 30;
    struct
    {
        const char* Name;
        bool OwnPassive, OwnConnection;
    } const Cases[] = {
        {"follows the options", false, false},
        {"its own passive mode", true, false},
        {"its own connection values", false, true},
        {"both its own", true, true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TSessionLogin L = ExampleLogin();
        L.OwnPassive = C.OwnPassive;
        L.OwnConnection = C.OwnConnection;
        FollowOptions(L, O);
        // The login starts passive and the options are not, so the flag is also the expected mode:
        // true is kept when the login owns it, and false comes from the options when it does not.
        EXPECT_EQ(L.Passive, C.OwnPassive);
        EXPECT_EQ(L.Timeout, C.OwnConnection ? 17 : 60);
        EXPECT_EQ(L.MaxAttempts, C.OwnConnection ? 4 : 2);
        EXPECT_EQ(L.RetryDelay, C.OwnConnection ? 9 : 5);
        // No flag guards the list parameters, so "-a" replaces the login's "-l" in all four cases,
        // even when both flags are set.
        EXPECT_EQ(L.ListParams, "-a");
        // The login itself never changes.
        EXPECT_EQ(L.Host, "ftp.example.org");
        EXPECT_EQ(L.User, "ann");
        EXPECT_EQ(L.Password, "pw");
        EXPECT_EQ(L.StartDir, "/pub");
    }
}

TEST(SessionLogin, TheIdentityIsTheSiteHostPortAndUser)
{
    const TLoginIdentity Base = IdentityOf(ExampleLogin());
    struct
    {
        const char* Name;
        // A plain function pointer takes only lambdas without captures, so each change has to be
        // written out with constants.
        void (*Change)(TSessionLogin&);
        bool Same;
    } const Cases[] = {
        {"itself", [](TSessionLogin&) {}, true},
        {"host in another case", [](TSessionLogin& L) { L.Host = "FTP.Example.ORG"; }, true},
        {"the standard port written as ftp", [](TSessionLogin& L) { L.Port = "ftp"; }, true},
        {"an empty port", [](TSessionLogin& L) { L.Port = ""; }, true},
        {"a port of 0", [](TSessionLogin& L) { L.Port = "0"; }, true},
        {"another password, folder and mode",
         [](TSessionLogin& L) {
             L.Password = "other";
             L.StartDir = "/";
             L.Passive = false;
         },
         true},
        {"another port", [](TSessionLogin& L) { L.Port = "2121"; }, false},
        {"another host", [](TSessionLogin& L) { L.Host = "ftp.example.net"; }, false},
        {"another user", [](TSessionLogin& L) { L.User = "bob"; }, false},
        {"a user in another case", [](TSessionLogin& L) { L.User = "Ann"; }, false},
        {"another stored site", [](TSessionLogin& L) { L.SiteTag.Id = 8; }, false},
        {"a quick connection", [](TSessionLogin& L) { L.SiteTag.Id = 0; }, false},
    };
    for (const auto& C : Cases) {
        // Each case changes a new copy of the example; otherwise the host of one case would still
        // be there in the next and hide its result.
        TSessionLogin L = ExampleLogin();
        C.Change(L);
        EXPECT_EQ(IdentityOf(L) == Base, C.Same) << C.Name;
    }
    // The text leaves out the standard port 21, while another port follows the host after a colon,
    // as 2121 does below.
    EXPECT_EQ(IdentityText(Base), "ftp.example.org");
    TSessionLogin Other = ExampleLogin();
    Other.Port = "2121";
    EXPECT_EQ(IdentityText(IdentityOf(Other)), "ftp.example.org:2121");
}

TEST(SessionLogin, ATransferTakesTheLoginAndTheFirewallWhenThereIsOne)
{
    // The firewall fields are filled but no style is chosen, so the first conversion has values
    // that it could wrongly pass on.
    TSessionLogin L = ExampleLogin();
    L.ProxyHost = "gate.example";
    L.ProxyPort = "3128";
    L.FirewallUser = "fw";
    L.FirewallPassword = "fwpw";
    TFtpInfo Info = TransferConnection(L);
    EXPECT_EQ(Info.Host, "ftp.example.org");
    EXPECT_EQ(Info.Port, "21");
    EXPECT_EQ(Info.User, "ann");
    EXPECT_EQ(Info.Password, "pw");
    EXPECT_TRUE(Info.Passive);
    EXPECT_EQ(Info.ProxyType, ptNone);
    EXPECT_EQ(Info.ProxyHost, "") << "no firewall style: its fields are not handed on";
    // Only the style changes between the two conversions, so it alone decides that the host, port,
    // user and password of the firewall reach the transfer.
    L.ProxyType = ptSiteHostname;
    Info = TransferConnection(L);
    EXPECT_EQ(Info.ProxyType, ptSiteHostname);
    EXPECT_EQ(Info.ProxyHost, "gate.example");
    EXPECT_EQ(Info.ProxyPort, "3128");
    EXPECT_EQ(Info.ProxyUser, "fw");
    EXPECT_EQ(Info.ProxyPassword, "fwpw");
}
