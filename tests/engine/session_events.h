#pragma once
// Records every event of a browsing session as one text per event, in order,
// and waits for events on the GUI thread's event loop with a deadline, the way
// the main window lives with the session.
//
//   Command:<text>          OnCommand
//   Response:<text>         OnResponse (a trailing " [error]" when IsError)
//   Status:<text>           OnStatus
//   Error:<text>|<code>     OnError
//   ListingReceived         OnListingReceived
//   Disconnected, Done, LoggedIn, Connecting
//   DirCreated:<dir>        OnDirCreated
//   Next:<code>             OnNextCommand (the TFtpCommand number)
//   Idle:<seconds>          OnIdle
//   PasswordRequired:<user> OnPasswordRequired
//   GetDone:<0|1>, PutDone:<0|1>
//   TreeFolder:<path>       OnTreeFolderSelected
// OnListingProgress is only counted (its number of reports depends on reads).
#include "engine/KU_FtpMain.h"
#include "platform/Messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace kxtest {

class SessionEvents
{
public:
    explicit SessionEvents(TFtpMainThread& S) : Session(S)
    {
        S.OnCommand = [this](TObject*, const std::string& T) { add("Command:" + T); };
        S.OnResponse = [this](TObject*, const std::string& T, bool E) {
            add("Response:" + T + (E ? " [error]" : ""));
        };
        S.OnStatus = [this](TObject*, const std::string& T) { add("Status:" + T); };
        S.OnError = [this](TObject*, const std::string& T, int C) {
            add("Error:" + T + "|" + std::to_string(C));
        };
        S.OnListingReceived = [this](TObject*) { add("ListingReceived"); };
        S.OnListingProgress = [this](TObject*, int64_t C) {
            ++ProgressReports;
            LastProgress = C;
        };
        S.OnDisconnected = [this](TObject*) { add("Disconnected"); };
        S.OnDirCreated = [this](TObject*, const std::string& D) { add("DirCreated:" + D); };
        S.OnNextCommand = [this](TObject*, TFtpCommand C) { add("Next:" + std::to_string(int(C))); };
        S.OnIdle = [this](TObject*, int N) { add("Idle:" + std::to_string(N)); };
        S.OnDone = [this](TObject*) { add("Done"); };
        S.OnPasswordRequired = [this](TObject*, const std::string& U, std::string& P) {
            add("PasswordRequired:" + U);
            if (PasswordAnswer)
                P = PasswordAnswer();
        };
        S.OnLoggedIn = [this](TObject*) { add("LoggedIn"); };
        S.OnConnecting = [this](TObject*) { add("Connecting"); };
        S.OnGetDone = [this](TObject*, bool Ok) { add(std::string("GetDone:") + (Ok ? "1" : "0")); };
        S.OnPutDone = [this](TObject*, bool Ok) { add(std::string("PutDone:") + (Ok ? "1" : "0")); };
        S.OnTreeFolderSelected = [this](TObject*, const std::string& P) { add("TreeFolder:" + P); };
        S.OnLoginRefused = [this](TObject*, const std::string& R) { add("LoginRefused:" + R); };
    }

    void add(const std::string& E)
    {
        All.push_back(E);
        if (Hook)
            Hook(E);
    }

    // Waits until an event equal to E (or starting with it, for a prefix
    // ending in ":") arrives after position From; its index, or -1 at the deadline.
    int waitFor(const std::string& E, int TimeoutMs = 30000, std::size_t From = 0)
    {
        int Found = -1;
        WaitUntil([&] { return (Found = find(E, From)) >= 0; }, TimeoutMs);
        return Found;
    }
    // Waits for E after everything recorded so far.
    int waitNext(const std::string& E, int TimeoutMs = 30000) { return waitFor(E, TimeoutMs, All.size()); }

    int find(const std::string& E, std::size_t From = 0) const
    {
        for (std::size_t I = From; I < All.size(); ++I)
            if (matches(All[I], E))
                return static_cast<int>(I);
        return -1;
    }
    // The first event from From on that begins with Prefix and, when given,
    // also holds Part; -1 when none.
    int findPrefix(const std::string& Prefix, std::size_t From = 0, const std::string& Part = {}) const
    {
        for (std::size_t I = From; I < All.size(); ++I)
            if (All[I].compare(0, Prefix.size(), Prefix) == 0 && All[I].find(Part) != std::string::npos)
                return static_cast<int>(I);
        return -1;
    }
    int count(const std::string& E) const
    {
        return static_cast<int>(
            std::count_if(All.begin(), All.end(), [&](const std::string& A) { return matches(A, E); }));
    }

    // The events from From on, without those whose kind (the text before ":")
    // is listed in Skip.
    std::vector<std::string> since(std::size_t From,
                                   std::initializer_list<const char*> Skip = {"Idle", "Response"}) const
    {
        std::vector<std::string> Out;
        for (std::size_t I = From; I < All.size(); ++I) {
            const std::string Kind = All[I].substr(0, All[I].find(':'));
            if (std::none_of(Skip.begin(), Skip.end(), [&](const char* K) { return Kind == K; }))
                Out.push_back(All[I]);
        }
        return Out;
    }

    std::string dump(std::size_t From = 0) const
    {
        std::string Text;
        for (std::size_t I = From; I < All.size(); ++I)
            Text += "  " + All[I] + "\n";
        return Text;
    }

    TFtpMainThread& Session;
    std::vector<std::string> All;
    int ProgressReports = 0;
    int64_t LastProgress = 0;
    std::function<std::string()> PasswordAnswer;
    std::function<void(const std::string&)> Hook;

private:
    static bool matches(const std::string& A, const std::string& E)
    {
        if (!E.empty() && E.back() == ':')
            return A.compare(0, E.size(), E) == 0;
        return A == E;
    }
};

// The keep-alive of the options; a login connected with keeps its own mode
// and time-out (Connect takes it as given).
inline void SetKeepAlive(TFtpMainThread& Session, int Interval, bool Noop)
{
    TSessionOptions Options;
    Options.KeepAliveInterval = Interval;
    Options.UseNoop = Noop;
    Session.ApplyOptions(Options);
}

} // namespace kxtest
