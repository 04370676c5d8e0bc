// Saving stores soon after they change: changes are gathered into one write
// after the delay, the write runs on a worker and is atomic and private,
// failures are told once, and the save at exit writes on the spot.
#include "platform/StoreSaver.h"

#include "platform/Messages.h"
#include "platform/SaveFile.h"
#include "rtl/SysUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <chrono>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

std::string ReadAll(const char* Name)
{
    QFile File(Name);
    return File.open(QIODevice::ReadOnly) ? File.readAll().toStdString() : std::string();
}

void WriteAll(const char* Name, const std::string& Content)
{
    QFile File(Name);
    ASSERT_TRUE(File.open(QIODevice::WriteOnly | QIODevice::Truncate));
    File.write(Content.data(), qint64(Content.size()));
}

class StoreSaverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QFile::remove("store.bin");
        Saver.OnError = [this](const std::string& Text) { Errors.push_back(Text); };
        Store = Saver.Add([this] {
            ++Prepared;
            PreparedOn = QThread::currentThread();
            if (!Refusal.empty())
                throw EWriteError(Refusal);
            return TStoreImage{QDir::current().absoluteFilePath("store.bin").toStdString(), Content, Keep};
        });
    }
    void TearDown() override { SetSaveFileWriteLimitForTesting(-1); }

    static std::string OnDisk() { return ReadAll("store.bin"); }
    // Runs the event loop until the file holds Expected, or for WaitMs.
    static bool Written(const std::string& Expected, int WaitMs = 10000)
    {
        return WaitUntil([&] { return OnDisk() == Expected; }, WaitMs);
    }

    TStoreSaver Saver{50};
    int Store = -1;
    std::string Content = "first";
    std::string Refusal;
    bool Keep = false; // the source keeps the file as it is
    int Prepared = 0;
    QThread* PreparedOn = nullptr;
    std::vector<std::string> Errors;
};

TEST_F(StoreSaverTest, ChangesAreGatheredIntoOneWriteAfterTheDelay)
{
    for (int i = 0; i < 100; ++i)
        Saver.Changed(Store);
    EXPECT_EQ(Prepared, 0); // nothing happens inside Changed
    ASSERT_TRUE(Written("first"));
    EXPECT_EQ(Prepared, 1);
    EXPECT_EQ(PreparedOn, QCoreApplication::instance()->thread()); // the store is read on its own thread
    struct stat st
    {
    };
    ASSERT_EQ(::stat("store.bin", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    Content = "second";
    Saver.Changed(Store);
    ASSERT_TRUE(Written("second"));
    WaitUntil([] { return false; }, 200);
    EXPECT_EQ(Prepared, 2);
    EXPECT_TRUE(Errors.empty());
}

// Nothing is written while nothing changed, and a change made while a
// write runs is saved by a later round.
TEST_F(StoreSaverTest, OnlyChangedStoresAreWritten)
{
    WaitUntil([] { return false; }, 200);
    EXPECT_EQ(Prepared, 0);
    EXPECT_FALSE(QFile::exists("store.bin"));
    Saver.Changed(Store);
    ASSERT_TRUE(WaitUntil([&] { return Prepared == 1; }, 10000));
    Content = "changed while writing";
    Saver.Changed(Store);
    ASSERT_TRUE(Written("changed while writing"));
}

// A failing save is told once, the store stays marked and the next round
// (here the one at exit) writes it once the disk takes it again.
TEST_F(StoreSaverTest, AFailedWriteIsToldOnceAndTriedAgain)
{
    WriteAll("store.bin", "old");
    SetSaveFileWriteLimitForTesting(2);
    Saver.Changed(Store);
    ASSERT_TRUE(WaitUntil([&] { return !Errors.empty(); }, 10000));
    Saver.Changed(Store);
    WaitUntil([&] { return Prepared >= 2; }, 10000);
    WaitUntil([] { return false; }, 200);
    EXPECT_EQ(Errors.size(), 1u);
    EXPECT_NE(Errors[0].find("store.bin"), std::string::npos) << Errors[0];
    EXPECT_EQ(OnDisk(), "old");

    SetSaveFileWriteLimitForTesting(-1);
    EXPECT_EQ(Saver.SaveNow(Store), "");
    EXPECT_EQ(OnDisk(), "first");
}

TEST_F(StoreSaverTest, ASourceThatRefusesIsTold)
{
    Refusal = "Cannot keep a copy of the damaged file store.bin";
    Saver.Changed(Store);
    ASSERT_TRUE(WaitUntil([&] { return !Errors.empty(); }, 10000));
    EXPECT_EQ(Errors[0], Refusal);
    EXPECT_FALSE(QFile::exists("store.bin"));
    EXPECT_EQ(Saver.SaveNow(Store), Refusal); // at exit, told again
}

// The save at exit writes the store at once, changed or not, after a write
// that runs on the worker has ended (so that one cannot land after it).
TEST_F(StoreSaverTest, SaveNowWritesAtOnce)
{
    EXPECT_EQ(Saver.SaveNow(Store), "");
    EXPECT_EQ(OnDisk(), "first");
    Content = "second";
    Saver.Changed(Store);
    ASSERT_TRUE(WaitUntil([&] { return Prepared == 2; }, 10000)); // the round runs, its write may too
    Content = "at exit";
    EXPECT_EQ(Saver.SaveNow(Store), "");
    EXPECT_EQ(OnDisk(), "at exit");
    WaitUntil([] { return false; }, 200);
    EXPECT_EQ(OnDisk(), "at exit");
    EXPECT_EQ(Prepared, 3);
}

// A source may keep the file as it is (one written by a newer version):
// neither a round nor the save at exit writes it, and nothing is told; once
// the source gives bytes again, they are written.
TEST_F(StoreSaverTest, AFileTheSourceKeepsIsNeverWritten)
{
    WriteAll("store.bin", "newer");
    Keep = true;
    Saver.Changed(Store);
    ASSERT_TRUE(WaitUntil([&] { return Prepared == 1; }, 10000));
    WaitUntil([] { return false; }, 200);
    EXPECT_EQ(Saver.SaveNow(Store), "");
    EXPECT_EQ(OnDisk(), "newer");
    EXPECT_TRUE(Errors.empty());
    Keep = false;
    Saver.Changed(Store);
    EXPECT_TRUE(Written("first"));
}

// A store too big to make at once: its image grows by a piece per call, and
// it is whole after Pieces calls unless each call may work without end.
class SlicedStoreTest : public StoreSaverTest
{
protected:
    void SetUp() override
    {
        StoreSaverTest::SetUp();
        Sliced = Saver.AddSliced([this](TStoreImage& Image, TStoreDeadline Until) {
            const auto Start = std::chrono::steady_clock::now();
            while (std::chrono::steady_clock::now() - Start < Burn) {
            }
            CallTimes.push_back({Start, std::chrono::steady_clock::now()});
            if (++Calls == RaiseAt) {
                Made.clear();
                throw EWriteError("no room");
            }
            if (Until != TStoreDeadline::max()) {
                EventsBetween += EventRan;
                EventRan = false;
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [this] { EventRan = true; }, Qt::QueuedConnection);
                LongestSlice = std::max(LongestSlice, Until - std::chrono::steady_clock::now());
            }
            Made += SlicedContent.substr(Made.size(), 1);
            if (Until != TStoreDeadline::max() && Made.size() < SlicedContent.size())
                return false;
            Image = {QDir::current().absoluteFilePath("sliced.bin").toStdString(), SlicedContent};
            Image.Stale = std::exchange(StaleOnce, false);
            Made.clear();
            return true;
        });
        QFile::remove("sliced.bin");
    }

    int Sliced = -1;
    std::string SlicedContent = "abcdef";
    std::string Made;
    int Calls = 0;
    int RaiseAt = 0;
    bool EventRan = false;
    int EventsBetween = 0;
    TStoreDeadline::duration LongestSlice{};
    std::chrono::milliseconds Burn{0}; // each call works this long
    bool StaleOnce = false;            // the first whole image is stale
    struct TCall
    {
        TStoreDeadline Start, End;
    };
    std::vector<TCall> CallTimes;
};

// The sliced store is made over several turns of the event loop, a short
// slice each, and written whole, in the same round as a store made at once.
TEST_F(SlicedStoreTest, IsMadeBetweenEventsAndWrittenWhole)
{
    Saver.Changed(Sliced);
    Saver.Changed(Store);
    ASSERT_TRUE(WaitUntil([&] { return ReadAll("sliced.bin") == "abcdef" && OnDisk() == "first"; }, 10000));
    EXPECT_EQ(Calls, 6);
    EXPECT_EQ(EventsBetween, 5);
    EXPECT_LE(LongestSlice, TStoreSaver::SliceTime);
    EXPECT_EQ(Prepared, 1);
    WaitUntil([] { return false; }, 200);
    EXPECT_EQ(Calls, 6); // written, so unmarked
    EXPECT_TRUE(Errors.empty());
}

// The save at exit makes a store whose image is still in the making at
// once; the round it leaves writes the other stores and never an older image
// of it.
TEST_F(SlicedStoreTest, SaveNowTakesTheStoreOutOfARoundInTheMaking)
{
    SlicedContent = std::string(100000, 'x');
    Saver.Changed(Sliced);
    Saver.Changed(Store);
    ASSERT_TRUE(WaitUntil([&] { return Calls >= 3; }, 10000));
    SlicedContent = "at exit";
    Made.clear();
    EXPECT_EQ(Saver.SaveNow(Sliced), "");
    EXPECT_EQ(ReadAll("sliced.bin"), "at exit");
    const int CallsAtExit = Calls;
    EXPECT_TRUE(Written("first"));
    WaitUntil([] { return false; }, 200);
    EXPECT_EQ(Calls, CallsAtExit);
    EXPECT_EQ(ReadAll("sliced.bin"), "at exit");
}

// A stale image is written, and the store saved again without a change;
// the round after one whose images took long waits so that the rounds take
// a twentieth of the time at most.
TEST_F(SlicedStoreTest, AStaleImageIsSavedAgainAfterARestAsLongAsTheRoundTook)
{
    Burn = std::chrono::milliseconds(10);
    StaleOnce = true;
    Saver.Changed(Sliced);
    ASSERT_TRUE(WaitUntil([&] { return Calls == 7; }, 30000));
    ASSERT_EQ(ReadAll("sliced.bin"), "abcdef");
    TStoreDeadline::duration RoundCost{};
    for (int Call = 0; Call < 6; ++Call)
        RoundCost += CallTimes[Call].End - CallTimes[Call].Start;
    const auto Rest = CallTimes[6].Start - CallTimes[5].End;
    // Timers may fire a little early.
    EXPECT_GE(Rest, RoundCost * (TStoreSaver::RoundShare - 1) * 9 / 10);
    ASSERT_TRUE(WaitUntil([&] { return Calls == 12; }, 30000));
    WaitUntil([] { return false; }, 2000);
    EXPECT_EQ(Calls, 12); // the second image was not stale
}

// A sliced source that raises halfway is told once, its store stays marked,
// and the next round (here one for another store) writes it.
TEST_F(SlicedStoreTest, ASourceThatRaisesHalfwayIsToldOnceAndTriedAgain)
{
    RaiseAt = 3;
    Saver.Changed(Sliced);
    ASSERT_TRUE(WaitUntil([&] { return !Errors.empty(); }, 10000));
    WaitUntil([] { return false; }, 200);
    EXPECT_EQ(Errors, std::vector<std::string>{"no room"});
    EXPECT_EQ(Calls, 3);
    EXPECT_FALSE(QFile::exists("sliced.bin"));

    Saver.Changed(Store);
    ASSERT_TRUE(WaitUntil([&] { return ReadAll("sliced.bin") == "abcdef"; }, 10000));
    EXPECT_EQ(Errors.size(), 1u);
}

TEST(StoreSaverDelay, ATestMayShortenTheDelayOnlyWhenTesting)
{
    qputenv("KESTRIX_TEST_SAVE_DELAY_MS", "20");
    EXPECT_EQ(TStoreSaver::DefaultDelayMs(), 20);
    qunsetenv("KESTRIX_TESTING");
    EXPECT_EQ(TStoreSaver::DefaultDelayMs(), 3000);
    qputenv("KESTRIX_TESTING", "1");
    qunsetenv("KESTRIX_TEST_SAVE_DELAY_MS");
    EXPECT_EQ(TStoreSaver::DefaultDelayMs(), 3000);
}

} // namespace
