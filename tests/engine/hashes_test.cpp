#include "engine/Hashes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Exposes the value slot a key was given, so slot reuse can be observed.
class TSlotProbe : public TIntegerHash
{
public:
    using THash::ItemIndexOf;
};

// Counts its own destruction, to see which objects a table frees.
class TTracked : public TObject
{
public:
    explicit TTracked(int& Freed) : FFreed(Freed) {}
    ~TTracked() override { ++FFreed; }

private:
    int& FFreed;
};

struct THashKeyCase
{
    std::string Key;
    uint32_t Hash;
};

class HashKeyTest : public ::testing::TestWithParam<THashKeyCase>
{
};

TEST_P(HashKeyTest, GivesTheKnownValueAndBucket)
{
    const THashKeyCase& Case = GetParam();
    EXPECT_EQ(HashKey(Case.Key), Case.Hash);
    EXPECT_EQ(HashKey(Case.Key) & THash::BucketMask, Case.Hash & 127u);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, HashKeyTest,
    ::testing::Values(
        // The start value shifted left by 4, plus 0x61; the top nibble 2 folded down is already set:
        // bucket 97.
        THashKeyCase{"a", 0x23456761u}, THashKeyCase{"jan", 0x4567737Eu}, // bucket 126
        // The folded top nibble sets the ASCII case bit, so "Jan" lands on the very same hash.
        THashKeyCase{"Jan", 0x4567737Eu},
        // Bytes of 0x80 and above count as 0..255, not as negative numbers (that would give 0x34566FF9).
        THashKeyCase{"\xFF\xE9", 0x345680F9u},
        // Long keys shift bits out of the 32-bit value and keep folding set nibbles down.
        THashKeyCase{"abcdefghijklmnopqrstuvwxyz", 0xBC0000BAu}));

TEST(HashKey, RefusesTheEmptyKey)
{
    try {
        HashKey("");
        FAIL() << "no exception";
    } catch (const EHashInvalidKeyError& E) {
        EXPECT_EQ(E.Message, "Key cannot be an empty string");
    }
}

TEST(HashTables, EveryOperationRefusesTheEmptyKey)
{
    TStringHash Strings;
    TIntegerHash Integers;
    TObjectHash Objects;
    EXPECT_THROW(Strings.Exists(""), EHashInvalidKeyError);
    EXPECT_THROW(Strings.GetItem(""), EHashInvalidKeyError);
    EXPECT_THROW(Strings.SetItem("", "x"), EHashInvalidKeyError);
    EXPECT_THROW(Integers.GetItem(""), EHashInvalidKeyError);
    EXPECT_THROW(Integers.SetItem("", 1), EHashInvalidKeyError);
    EXPECT_THROW(Objects.GetItem(""), EHashInvalidKeyError);
}

TEST(HashTables, MissingKeyNamesTheKey)
{
    TStringHash Strings;
    Strings.SetItem("there", "x");
    try {
        Strings.GetItem("/pub/missing folder/");
        FAIL() << "no exception";
    } catch (const EHashFindError& E) {
        EXPECT_EQ(E.Message, "Key \"/pub/missing folder/\" not found");
        EXPECT_STREQ(E.what(), "Key \"/pub/missing folder/\" not found");
    }
    TIntegerHash Integers;
    EXPECT_THROW(Integers.GetItem("x"), EHashFindError);
    TObjectHash Objects;
    EXPECT_THROW(Objects.GetItem("x"), EHashFindError);
}

TEST(HashTables, ErrorsShareTheHashBaseClass)
{
    TIntegerHash Table;
    EXPECT_THROW(Table.GetItem("x"), EHashError);
    EXPECT_THROW(Table.GetItem(""), EHashError);
    EXPECT_THROW(Table.GetItem("x"), Exception);
}

TEST(HashTables, KeysAreCaseSensitiveEvenInOneBucket)
{
    // "jan" and "Jan" share a hash, so only the exact key comparison keeps them apart.
    TIntegerHash Table;
    Table.SetItem("jan", 1);
    EXPECT_FALSE(Table.Exists("Jan"));
    Table.SetItem("Jan", 2);
    EXPECT_EQ(Table.GetItem("jan"), 1);
    EXPECT_EQ(Table.GetItem("Jan"), 2);
    EXPECT_FALSE(Table.Exists("JAN"));
}

TEST(HashTables, ManyKeysSpreadOverTheFixedBucketsStayReachable)
{
    TStringHash Table;
    for (int I = 0; I < 5000; ++I)
        Table.SetItem("/folder/" + std::to_string(I) + "/", "value " + std::to_string(I));
    for (int I = 0; I < 5000; I += 7)
        EXPECT_EQ(Table.GetItem("/folder/" + std::to_string(I) + "/"), "value " + std::to_string(I));
    EXPECT_FALSE(Table.Exists("/folder/5000/"));
}

TEST(HashTables, SettingAKeyAgainReplacesItsValueInTheSameSlot)
{
    TSlotProbe Table;
    Table.SetItem("a", 1);
    Table.SetItem("a", 5);
    EXPECT_EQ(Table.GetItem("a"), 5);
    EXPECT_EQ(Table.ItemIndexOf("a"), 0);
    Table.SetItem("b", 2);
    EXPECT_EQ(Table.ItemIndexOf("b"), 1); // the replacement took no second slot

    TStringHash Strings;
    Strings.SetItem("/pub/", "/home/me/pub");
    Strings.SetItem("/pub/", "/home/me/other");
    EXPECT_EQ(Strings.GetItem("/pub/"), "/home/me/other");
}

TEST(HashTables, ClearDropsEveryKeyAndRestartsTheSlots)
{
    TSlotProbe Table;
    Table.SetItem("a", 1);
    Table.SetItem("b", 2);
    Table.Clear();
    EXPECT_FALSE(Table.Exists("a"));
    EXPECT_THROW(Table.GetItem("b"), EHashFindError);
    Table.SetItem("c", 3);
    EXPECT_EQ(Table.ItemIndexOf("c"), 0);
    EXPECT_EQ(Table.GetItem("c"), 3);
}

TEST(ObjectHash, ReplacingFreesTheOldObjectOnly)
{
    int Freed = 0;
    TObjectHash Table;
    auto* First = new TTracked(Freed);
    auto* Second = new TTracked(Freed);
    Table.SetItem("k", First);
    Table.SetItem("k", Second);
    EXPECT_EQ(Freed, 1);
    EXPECT_EQ(Table.GetItem("k"), Second);
}

TEST(ObjectHash, SettingTheObjectItAlreadyHoldsKeepsIt)
{
    int Freed = 0;
    TObjectHash Table;
    auto* Held = new TTracked(Freed);
    Table.SetItem("k", Held);
    Table.SetItem("k", Held);
    EXPECT_EQ(Freed, 0);
    EXPECT_EQ(Table.GetItem("k"), Held);
    Table.Clear();
    EXPECT_EQ(Freed, 1); // freed once, not twice
}

TEST(ObjectHash, ClearAndDestructionFreeEveryObject)
{
    int Freed = 0;
    {
        TObjectHash Table;
        Table.SetItem("a", new TTracked(Freed));
        Table.SetItem("b", new TTracked(Freed));
        Table.Clear();
        EXPECT_EQ(Freed, 2);
        EXPECT_FALSE(Table.Exists("a"));
        Table.SetItem("c", new TTracked(Freed));
        Table.SetItem("d", nullptr);
        EXPECT_EQ(Table.GetItem("d"), nullptr);
    }
    EXPECT_EQ(Freed, 3);
}

TEST(ObjectHash, AnEmptyKeyLeavesTheObjectWithTheCaller)
{
    int Freed = 0;
    TObjectHash Table;
    TTracked Object(Freed);
    EXPECT_THROW(Table.SetItem("", &Object), EHashInvalidKeyError);
    EXPECT_EQ(Freed, 0); // not taken, so not freed; the stack object ends normally
}

} // namespace
