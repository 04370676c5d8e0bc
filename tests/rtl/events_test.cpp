// Events with several listeners: order, own listener, links cut by their
// owner, and listeners that cut or add listeners while the event runs.
#include "rtl/Events.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using TTextEvent = TMultiEvent<void(int Sender, const std::string& Text)>;

} // namespace

TEST(Events, OwnListenerRunsFirstThenAddedOnesInOrder)
{
    TTextEvent Event;
    std::vector<std::string> Heard;
    TEventLinks Links;
    Links.Listen(Event, [&](int, const std::string& T) { Heard.push_back("a:" + T); });
    Links.Listen(Event, [&](int, const std::string& T) { Heard.push_back("b:" + T); });
    Event = [&](int, const std::string& T) { Heard.push_back("own:" + T); };
    EXPECT_TRUE(Event);
    Event(1, "x");
    EXPECT_EQ(Heard, (std::vector<std::string>{"own:x", "a:x", "b:x"}));

    Heard.clear();
    Event = nullptr; // clears the own listener only
    Event(1, "y");
    EXPECT_EQ(Heard, (std::vector<std::string>{"a:y", "b:y"}));
}

TEST(Events, AnOwnerCutsAllItsLinksAndNothingElse)
{
    TTextEvent Event;
    int Mine = 0;
    int Theirs = 0;
    TEventLinks Other;
    Other.Listen(Event, [&](int, const std::string&) { ++Theirs; });
    {
        TEventLinks Owner;
        Owner.Listen(Event, [&](int, const std::string&) { ++Mine; });
        Owner.Listen(Event, [&](int, const std::string&) { ++Mine; });
        Event(0, "");
        EXPECT_EQ(Event.ListenerCount(), 3u);
    } // the owner goes: its two links are cut
    Event(0, "");
    EXPECT_EQ(Mine, 2);
    EXPECT_EQ(Theirs, 2);
    EXPECT_EQ(Event.ListenerCount(), 1u);
}

TEST(Events, LinksOutlivingTheirEventAreHarmless)
{
    TEventLinks Owner;
    {
        TTextEvent Event;
        Owner.Listen(Event, [](int, const std::string&) {});
    }
    Owner.Clear(); // the event is gone; nothing to cut, nothing touched
    EXPECT_EQ(Owner.Count(), 0u);
}

TEST(Events, AListenerCutWhileTheEventRunsDoesNotRun)
{
    TTextEvent Event;
    std::vector<int> Ran;
    TEventLinks First, Second;
    First.Listen(Event, [&](int, const std::string&) {
        Ran.push_back(1);
        Second.Clear();
        Second.Listen(Event, [&](int, const std::string&) { Ran.push_back(3); });
    });
    Second.Listen(Event, [&](int, const std::string&) { Ran.push_back(2); });
    Event(0, "");
    EXPECT_EQ(Ran, (std::vector<int>{1})); // 2 was cut, 3 came after the start
    Ran.clear();
    First.Clear();
    Event(0, "");
    EXPECT_EQ(Ran, (std::vector<int>{3}));
}

TEST(Events, AListenerMayEndItsOwnEventsOwner)
{
    // A handler that frees what holds the event (a dialog closing on done).
    auto Holder = std::make_unique<TTextEvent>();
    bool Ran = false;
    *Holder = [&](int, const std::string&) {
        *Holder = nullptr; // the running handler is kept alive until it returns
        Ran = true;
    };
    (*Holder)(0, "");
    EXPECT_TRUE(Ran);
    EXPECT_FALSE(*Holder);
}

TEST(Events, ReferenceArgumentsAreSharedByAllListeners)
{
    TMultiEvent<void(int Sender, std::string& Answer)> Ask;
    TEventLinks Links;
    Links.Listen(Ask, [](int, std::string& A) { A += "a"; });
    Links.Listen(Ask, [](int, std::string& A) { A += "b"; });
    std::string Answer;
    Ask(0, Answer);
    EXPECT_EQ(Answer, "ab");
}

TEST(Events, ANullListenerIsNoListenerAndItsLinkCutsNothing)
{
    TTextEvent Event;
    int Own = 0;
    Event = [&](int, const std::string&) { ++Own; };
    TEventLink Link = Event.Add(nullptr);
    EXPECT_EQ(Event.ListenerCount(), 1u);
    Link.Cut();
    Event(0, "");
    EXPECT_EQ(Own, 1);
}
