#pragma once
// A browsing session against the scripted fake server: the fixture, the
// script of a plain login and of the chain that follows it, and a listing.
#include "login_cases.h"
#include "session_events.h"

#include "engine/KU_FtpMain.h"
#include "engine/KU_RemoteTree.h"
#include "support/ScriptedFtpServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kxtest {

inline const char* const DefaultListing = "drwxr-xr-x 2 bob users 4096 Jan 01 12:00 sub\r\n"
                                          "-rw-r--r-- 1 bob users 10 Jan 01 12:00 a.txt\r\n";

class SessionFakeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        S = std::make_unique<TFtpMainThread>();
        Ev = std::make_unique<SessionEvents>(*S);
        L.Timeout = 20;
        L.Passive = true;
        L.User = "bob";
        L.Password = "pw";
        S->SetTickInterval(20);
    }

    void TearDown() override
    {
        Ev.reset();
        S.reset();
        EXPECT_TRUE(Srv.waitDone(20000)) << ::testing::PrintToString(Srv.failures());
        EXPECT_THAT(Srv.failures(), ::testing::IsEmpty());
    }

    void direct()
    {
        L.Host = "127.0.0.1";
        L.Port = std::to_string(Srv.port());
    }

    void viaProxy(int Style, const std::string& Port = "21")
    {
        L.ProxyType = Style;
        L.ProxyHost = "127.0.0.1";
        L.ProxyPort = std::to_string(Srv.port());
        L.Host = "target.example";
        L.Port = Port;
        L.FirewallUser = "fw";
        L.FirewallPassword = "fwpw";
    }

    std::string port() const { return std::to_string(Srv.port()); }

    void greet() { Srv.greet("220 Scripted proxy ready\r\n"); }

    void script(const TExchange& Lines)
    {
        for (const auto& [Command, Reply] : Lines)
            Srv.expect(Command).reply(Reply + "\r\n");
    }

    void scriptLogin()
    {
        greet();
        script({{"USER bob", "331 Password required."}, {"PASS pw", "230 Logged in."}});
    }

    // PASV and a listing command answered with Lines.
    void scriptPasvList(const std::string& Lines = DefaultListing, const std::string& Command = "LIST")
    {
        Srv.expect("PASV").replyPasv();
        Srv.expect(Command)
            .reply("150 Here it comes.\r\n")
            .sendData(Lines)
            .closeData()
            .reply("226 Done.\r\n");
    }

    // CWD to Dir, PWD, PASV and LIST: how the session lists a folder.
    void scriptCwdList(const std::string& Dir, const std::string& Lines = DefaultListing)
    {
        Srv.expect("CWD " + (Dir == "/" ? Dir : Dir + "/")).reply("250 OK.\r\n");
        Srv.expect("PWD").reply("257 \"" + Dir + "\" is the current directory.\r\n");
        scriptPasvList(Lines);
    }

    // A listing as an operation asks for it: TYPE A first.
    void scriptListing(const std::string& Dir, const std::string& Lines = DefaultListing)
    {
        Srv.expect("TYPE A").reply("200 Type set to A.\r\n");
        scriptCwdList(Dir, Lines);
    }

    // The start of the chain after a login: TYPE I, REST 100 (accepted),
    // REST 0 and the PWD that names the home folder.
    void scriptProbe(const std::string& Home = "/home/bob")
    {
        Srv.expect("TYPE I").reply("200 Type set to I.\r\n");
        Srv.expect("REST 100").reply("350 Restarting at 100.\r\n");
        Srv.expect("REST 0").reply("350 Restarting at 0.\r\n");
        Srv.expect("PWD").reply("257 \"" + Home + "\" is the current directory.\r\n");
    }

    // The whole chain after a login, ending with the home folder's listing.
    void scriptChain(const std::string& Home = "/home/bob", const std::string& Lines = DefaultListing)
    {
        scriptProbe(Home);
        scriptListing(Home, Lines);
    }

    // Attempts whose PASS is refused by a server that is full for now, each
    // on a connection of its own.
    void scriptRefusedAttempts(int Count, const std::string& Refusal = FullServerRefusal)
    {
        for (int I = 0; I < Count; ++I) {
            if (I > 0)
                Srv.nextConnection();
            greet();
            script({{"USER bob", "331 P."}, {"PASS pw", Refusal}});
        }
    }
    static inline const std::string FullServerRefusal = "530 Sorry, too many users, try again later.";

    // Runs an operation to its Done; the events it raised, without replies
    // and idle counts.
    std::vector<std::string> run(const std::function<void()>& Operation)
    {
        const std::size_t Mark = Ev->All.size();
        Operation();
        EXPECT_GE(Ev->waitFor("Done", 30000, Mark), 0) << Ev->dump(Mark);
        return Ev->since(Mark);
    }

    void connectAndWaitDone()
    {
        Srv.start();
        S->Connect(L);
        ASSERT_GE(Ev->waitFor("Done"), 0) << Ev->dump();
    }

    std::vector<std::string> shownCommands() const
    {
        std::vector<std::string> Out;
        for (const std::string& E : Ev->All)
            if (E.rfind("Command:", 0) == 0)
                Out.push_back(E.substr(8));
        return Out;
    }

    ScriptedFtpServer Srv;
    TRemoteTree Tree; // attached by the tests that follow the tree; outlives S
    std::unique_ptr<TFtpMainThread> S;
    std::unique_ptr<SessionEvents> Ev;
    TSessionLogin L; // the login the session connects with
};

} // namespace kxtest
