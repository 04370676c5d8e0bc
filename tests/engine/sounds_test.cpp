// The sound events: their registry keys, the system sound aliases, and what
// reaches the sound player (the recording test player).
#include "engine/KU_Consts.h"
#include "engine/KU_Utilities.h"
#include "platform/Registry.h"
#include "platform/Sound.h"

#include <QFile>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Runs the sound events through the registry and back, and through to a recording player that
// keeps the requests it gets. Tests set entries of the global SoundEvents, save or load them and
// look at which numbered keys exist, or play an event and check the request's sound name, flags
// and dropped mark. SoundEvents, the registry store and the installed player are shared by the
// whole process, so the fixture sets them up before each test and resets them afterwards.
const std::string SoundRoot = "\\Software\\Tolvane\\Kestrix\\Options\\Sound\\";

class SoundEventsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TRegistry::ResetForTesting();
        // The reset alone does not lose saved values (a test below resets and then loads them
        // back), so the file must go as well for an empty store.
        QFile::remove(QString::fromStdString(TRegistry::FileName()));
        SoundEvents = DefaultSoundEvents;
        Player = std::make_shared<TRecordingSoundPlayer>();
        SetSoundPlayer(Player);
    }
    void TearDown() override
    {
        SetSoundPlayer(nullptr);
        SoundEvents = DefaultSoundEvents;
        TRegistry::ResetForTesting();
    }

    // The numbers of the events that have a key.
    static std::vector<int> EventKeys()
    {
        std::vector<int> Result;
        // The bound is inclusive, so a key saved one past the last event would show up too.
        for (int i = 0; i <= SoundEventCount; ++i)
            if (TRegistry().KeyExists(SoundRoot + std::to_string(i)))
                Result.push_back(i);
        return Result;
    }

    // The same object that SetSoundPlayer was given, so a test can steer it through Playing and
    // Result and read its requests afterwards.
    std::shared_ptr<TRecordingSoundPlayer> Player;
};

TEST_F(SoundEventsTest, AnEmptyStoreGivesSilentEventsAndSavesNoKeys)
{
    SoundEvents[2].Type = skFile; // replaced by the load
    LoadSoundEvents();
    const char* const Names[] = {"Program Start", "Connected",   "Disconnected",
                                 "Error",         "Transfer OK", "Transfer Error"};
    for (int i = 0; i < SoundEventCount; ++i) {
        EXPECT_EQ(SoundEvents[i].Name, Names[i]);
        EXPECT_EQ(SoundEvents[i].Type, skNone);
        EXPECT_EQ(SoundEvents[i].System, syDefault);
        EXPECT_EQ(SoundEvents[i].Filename, "");
    }
    SaveSoundEvents();
    EXPECT_EQ(EventKeys(), std::vector<int>());
}

TEST_F(SoundEventsTest, OnlyEventsWithASoundOrAFileNameKeepAKey)
{
    // Each of the three entries has a different reason to keep its key: a system sound, a file
    // type still without a name, and a file name kept although the type is none.
    SoundEvents[seConnected] = {"Connected", skSystem, syQuestion, ""};
    SoundEvents[seDisconnected] = {"Disconnected", skFile, syDefault, ""}; // a file not chosen yet
    SoundEvents[seTransferOK] = {"Transfer OK", skNone, syDefault, "/usr/share/sounds/done.wav"};
    SaveSoundEvents();
    EXPECT_EQ(EventKeys(), (std::vector<int>{seConnected, seDisconnected, seTransferOK}));
    TRegistry Reg;
    ASSERT_TRUE(Reg.OpenKey(SoundRoot + "1", false));
    // The event's name is not among the stored values; loading supplies it.
    EXPECT_EQ(Reg.GetValueNames(), (std::vector<std::string>{"Type", "System", "Filename"}));
    EXPECT_EQ(Reg.ReadInteger("System"), syQuestion);
    Reg.CloseKey();

    TRegistry::ResetForTesting();
    // Blanks the events, so that what is compared below can only come from the load. seError has
    // no key and must still get its default back.
    SoundEvents = TSoundEvents();
    LoadSoundEvents();
    EXPECT_EQ(SoundEvents[seConnected], (TSoundEvent{"Connected", skSystem, syQuestion, ""}));
    EXPECT_EQ(SoundEvents[seDisconnected].Type, skFile);
    EXPECT_EQ(SoundEvents[seTransferOK].Filename, "/usr/share/sounds/done.wav");
    EXPECT_EQ(SoundEvents[seError], DefaultSoundEvents[seError]);

    // Back to no sound: the key goes.
    SoundEvents[seConnected] = DefaultSoundEvents[seConnected];
    // Saving has to delete the key left by the earlier save, not just skip writing it.
    SaveSoundEvents();
    EXPECT_EQ(EventKeys(), (std::vector<int>{seDisconnected, seTransferOK}));
}

TEST_F(SoundEventsTest, LoadReadsTheSixKeysOnlyAndSkipsWrongTypes)
{
    {
        TRegistry Reg;
        ASSERT_TRUE(Reg.OpenKey(SoundRoot + "0", true));
        Reg.WriteString("Name", "Not a name"); // names are the program's own
        Reg.WriteInteger("Type", skSystem);
        Reg.WriteString("System", "3"); // wrong type: skipped
        // SoundRoot starts with a backslash, so this path counts from the root and not from key 0
        // opened above. Key 6 is one past the last event, 5.
        ASSERT_TRUE(Reg.OpenKey(SoundRoot + "6", true));
        Reg.WriteInteger("Type", skFile);
        Reg.WriteString("Filename", "/never.wav");
    }
    LoadSoundEvents();
    // Only the mistyped System value falls back to its default; Type from the same key still
    // counts.
    EXPECT_EQ(SoundEvents[0], (TSoundEvent{"Program Start", skSystem, syDefault, ""}));
    for (int i = 1; i < SoundEventCount; ++i)
        EXPECT_EQ(SoundEvents[i], DefaultSoundEvents[i]);
}

TEST_F(SoundEventsTest, SystemSoundAliases)
{
    const struct
    {
        int32_t System;
        const char* Alias;
    } Cases[] = {
        {syDefault, "SystemDefault"}, {syAsterisk, "SystemAsterisk"}, {syExclamation, "SystemExclamation"},
        {syHand, "SystemHand"},       {syQuestion, "SystemQuestion"}, {5, "SystemDefault"},
        {7, "SystemDefault"},         {-1, "SystemDefault"},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(SystemSoundAlias(Case.System), Case.Alias) << Case.System;
}

TEST_F(SoundEventsTest, EventsReachThePlayerWithTheirFlags)
{
    EXPECT_TRUE(PlaySoundEvent({"", skSystem, syHand, ""}, false));
    EXPECT_TRUE(PlaySoundEvent({"", skSystem, 7, ""}, true)); // an unknown sound plays the default
    EXPECT_TRUE(PlaySoundEvent({"", skFile, syDefault, "/tmp/a.wav"}, false));
    EXPECT_TRUE(PlaySoundEvent({"", skFile, syDefault, "/tmp/b.wav"}, true));
    EXPECT_FALSE(PlaySoundEvent({"", skNone, syDefault, "/tmp/c.wav"}, false));
    EXPECT_FALSE(PlaySoundEvent({"", 3, syDefault, "/tmp/d.wav"}, false));
    const auto& R = Player->Requests();
    // Six calls leave four requests: type none and the unknown type 3 return false before reaching
    // the player, even with a file name given.
    ASSERT_EQ(R.size(), 4u);
    EXPECT_EQ(R[0].Sound, "SystemHand");
    // System sounds carry 0x10000 and files 0x20000. Passing false adds 0x10, so 0x12011 here
    // becomes 0x12001 when true is passed.
    EXPECT_EQ(R[0].Flags, 0x12011u);
    EXPECT_EQ(R[1].Sound, "SystemDefault");
    EXPECT_EQ(R[1].Flags, 0x12001u);
    EXPECT_EQ(R[2].Sound, "/tmp/a.wav");
    EXPECT_EQ(R[2].Flags, 0x22011u);
    EXPECT_EQ(R[3].Sound, "/tmp/b.wav");
    EXPECT_EQ(R[3].Flags, 0x22001u);
}

TEST_F(SoundEventsTest, ASecondSoundWhileOnePlaysIsDropped)
{
    SoundEvents[seTransferOK] = {"Transfer OK", skSystem, syAsterisk, ""};
    SoundEvents[seError] = {"Error", skFile, syDefault, "/tmp/error.wav"};
    EXPECT_TRUE(PlayEventSound(seTransferOK, false));
    Player->Playing = true;
    EXPECT_FALSE(PlayEventSound(seError, false));
    // The refused sound is still recorded, marked as dropped, so both requests are listed.
    ASSERT_EQ(Player->Requests().size(), 2u);
    EXPECT_FALSE(Player->Requests()[0].Dropped);
    EXPECT_TRUE(Player->Requests()[1].Dropped);
    EXPECT_EQ(Player->Requests()[1].Sound, "/tmp/error.wav");
}

TEST_F(SoundEventsTest, FailuresAndBadIndexesAreQuiet)
{
    SoundEvents[seConnected] = {"Connected", skFile, syDefault, "/missing.wav"};
    Player->Result = false;
    EXPECT_FALSE(PlayEventSound(seConnected, false));
    EXPECT_FALSE(PlayEventSound(-1, false));
    EXPECT_FALSE(PlayEventSound(SoundEventCount, false));
    // Only the failed play got as far as the player; -1 and SoundEventCount, just outside the
    // valid indexes, were turned away earlier.
    EXPECT_EQ(Player->Requests().size(), 1u);
}

} // namespace
