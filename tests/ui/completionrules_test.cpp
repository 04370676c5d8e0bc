// The completion actions' rules: which countdowns a choice of actions gives
// and in which order, what each answer carries out, that Cancel ends the
// chain and that closing waits for the end; and when a queue that ran dry
// may start them at all.
#include "ui/main/KU_CompletionChain.h"

#include "platform/Prompt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using TAction = TCompletionChain::TAction;

// The arguments follow the order in which the chain shows its countdowns; the other options keep
// their defaults.
TOptions Chosen(bool Disconnect, bool Close, bool Shutdown, bool Hibernate)
{
    TOptions O;
    O.DisconnectFromServer = Disconnect;
    O.CloseProgram = Close;
    O.ShutdownComputer = Shutdown;
    O.HibernateComputer = Hibernate;
    return O;
}

// Answers each countdown in turn; the modes shown and the actions carried out.
struct TRun
{
    // A mode is noted before its answer is given, so a countdown that gets cancelled is listed
    // too.
    std::vector<int> Modes;
    std::vector<TAction> Actions;
    bool CloseNow = false;
};

// Stops as soon as the chain has ended, leaving spare answers unused: {IDCANCEL, IDOK} on
// disconnect and shutdown shows one countdown, not two.
TRun AnswerAll(TCompletionChain& Chain, const std::vector<int>& Answers)
{
    TRun R;
    for (int Answer : Answers) {
        if (!Chain.Running())
            break;
        R.Modes.push_back(Chain.CurrentMode());
        // Answer() moves the chain on to its next countdown, so the mode has to be read before
        // this call.
        const TAction A = Chain.Answer(Answer);
        if (A != TAction::None)
            R.Actions.push_back(A);
    }
    // Asked once the answers are used up, because a later Cancel can still take back a closing
    // that was agreed.
    R.CloseNow = Chain.CloseNow();
    return R;
}

} // namespace

TEST(CompletionChain, CountdownsInOrderAndTheirActions)
{
    // Closing is never listed among the actions; it shows up in CloseNow alone. With disconnect,
    // close and shutdown answered OK, OK, Cancel, the disconnect has been carried out, the
    // shutdown has not, and the agreed closing is dropped.
    struct
    {
        const char* Name;
        TOptions Options;
        std::vector<int> Answers;
        std::vector<int> Modes;
        std::vector<TAction> Actions;
        bool CloseNow;
    } const Cases[] = {
        {"close only", Chosen(false, true, false, false), {IDOK}, {cmCloseProgram}, {}, true},
        {"close only, cancelled", Chosen(false, true, false, false), {IDCANCEL}, {cmCloseProgram}, {}, false},
        {"all four, counted down",
         Chosen(true, true, true, true),
         {IDOK, IDOK, IDOK, IDOK},
         {cmDisconnect, cmCloseProgram, cmShutdown, cmHibernate},
         {TAction::Disconnect, TAction::Shutdown, TAction::Hibernate},
         true},
        {"disconnect and shut down, cancelled at once",
         Chosen(true, false, true, false),
         {IDCANCEL, IDOK},
         {cmDisconnect},
         {},
         false},
        {"cancel after closing was agreed: the program stays",
         Chosen(true, true, true, false),
         {IDOK, IDOK, IDCANCEL},
         {cmDisconnect, cmCloseProgram, cmShutdown},
         {TAction::Disconnect},
         false},
        {"hibernate, then close",
         Chosen(false, true, false, true),
         {1, 1},
         {cmCloseProgram, cmHibernate},
         {TAction::Hibernate},
         true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TCompletionChain Chain;
        ASSERT_TRUE(Chain.Start(C.Options));
        const TRun R = AnswerAll(Chain, C.Answers);
        EXPECT_EQ(R.Modes, C.Modes);
        EXPECT_EQ(R.Actions, C.Actions);
        EXPECT_EQ(R.CloseNow, C.CloseNow);
        // However it ended, a finished chain reports mode -1 and carries out nothing for a late
        // answer.
        EXPECT_FALSE(Chain.Running());
        EXPECT_EQ(Chain.CurrentMode(), -1);
        EXPECT_EQ(Chain.Answer(IDOK), TAction::None);
    }
}

TEST(CompletionChain, NothingChosenOrAlreadyRunning)
{
    TCompletionChain Chain;
    EXPECT_FALSE(Chain.Start(Chosen(false, false, false, false)));
    EXPECT_FALSE(Chain.Running());
    ASSERT_TRUE(Chain.Start(Chosen(true, false, false, false)));
    EXPECT_FALSE(Chain.Start(Chosen(false, true, false, false))); // one chain at a time
    // The refused start left the running chain as it was.
    EXPECT_EQ(Chain.CurrentMode(), cmDisconnect);
    EXPECT_EQ(Chain.Answer(IDOK), TAction::Disconnect);
    // The refused choice asked for closing, and none of it may have reached this chain.
    EXPECT_FALSE(Chain.CloseNow());
    ASSERT_TRUE(Chain.Start(Chosen(false, true, false, false))); // a later report starts anew
    EXPECT_EQ(Chain.CurrentMode(), cmCloseProgram);
}

TEST(CompletionGuard, OnlyAQueueThatRanDryByItself)
{
    // A single item still to be done is enough to hold completion back: {qsError, qsNew} gives
    // false although the first item is finished with. An empty queue counts as run dry.
    struct
    {
        const char* Name;
        std::vector<TItemState> States;
        bool May;
    } const Cases[] = {
        {"empty", {}, true},
        {"failed and stopped items are left", {qsError, qsStopped, qsAborted}, true},
        {"done items", {qsDownloaded, qsUploaded, qsExplored}, true},
        {"a new item", {qsError, qsNew}, false},
        {"a waiting item", {qsWaiting}, false},
        {"an item waiting for its retry", {qsRetryWait}, false},
        {"a running download", {qsDownloading}, false},
        {"a running upload", {qsUploading}, false},
        {"a folder being explored", {qsExploring}, false},
    };
    // One guard serves the whole table, so asking it must not change its answer for the next case.
    TCompletionGuard Guard;
    for (const auto& C : Cases)
        EXPECT_EQ(Guard.MayComplete(C.States), C.May) << C.Name;

    // From here the item states no longer matter: even an empty queue may not complete until
    // QueueStarted() lifts the block.
    Guard.UserStopped(); // Pause All, Abort All, the schedule's stop
    EXPECT_TRUE(Guard.StoppedByUser());
    EXPECT_FALSE(Guard.MayComplete({}));
    EXPECT_FALSE(Guard.MayComplete({qsStopped}));
    Guard.QueueStarted();
    EXPECT_TRUE(Guard.MayComplete({qsError}));
}
