// The password text cipher against vectors computed by the independent
// generator, for both keys the program uses.
#include "engine/golden/Golden.h"
#include "engine/uCrypt.h"

#include <gtest/gtest.h>

#include <array>
#include <map>

namespace {

// These tests compare EncryptText and DecryptText with golden vectors under two fixed keys, then
// check padding, round trips, use of the key and damaged input. Text becomes pairs of letters from
// A to P, one pair for each padded byte, and deciphering drops the padding again. Both functions
// take the key with every call and keep nothing between calls.
const std::array<uint8_t, 7> SettingsKey = {'V', 'e', 'l', 'l', 'o', 'r', 'n'};
const std::array<uint8_t, 4> QueueKey = {0x5E, 0x17, 0xC3, 0x92};

// The span points into the constant arrays above, so it stays valid after the return. Every name
// other than "settings" gives the queue key.
std::span<const uint8_t> KeyNamed(const std::string& Name)
{
    if (Name == "settings")
        return SettingsKey;
    return QueueKey;
}

TEST(TextCipher, MatchesTheGoldenVectorsOfBothKeys)
{
    const auto Rows = golden::Rows("crypt_vectors.txt");
    ASSERT_EQ(Rows.size(), 16u);
    std::map<std::string, int> PerKey;
    for (const auto& Row : Rows) {
        ASSERT_EQ(Row.size(), 3u);
        const std::string Plain = golden::FromHex(Row[1]);
        SCOPED_TRACE(Row[0] + " " + Row[1]);
        EXPECT_EQ(EncryptText(KeyNamed(Row[0]), Plain), Row[2]);
        EXPECT_EQ(DecryptText(KeyNamed(Row[0]), Row[2]), Plain);
        ++PerKey[Row[0]];
    }
    // Eight and eight make up the 16 rows, so no row with a misspelt name has slipped through
    // under the queue key.
    EXPECT_EQ(PerKey["settings"], 8);
    EXPECT_EQ(PerKey["queue"], 8);
}

TEST(TextCipher, PadsToMultiplesOf24Bytes)
{
    const struct
    {
        size_t Length, Letters;
    } Cases[] = {{0, 0}, {1, 48}, {24, 48}, {25, 96}, {48, 96}, {49, 144}};
    // Lengths are rounded up to 24 bytes and each byte gives two letters: 25 becomes 48 bytes and
    // 96 letters. Empty text gets no padding block and stays empty.
    for (const auto& C : Cases) {
        const std::string Cipher = EncryptText(SettingsKey, std::string(C.Length, 'q'));
        EXPECT_EQ(Cipher.size(), C.Letters) << C.Length;
        EXPECT_EQ(Cipher.find_first_not_of("ABCDEFGHIJKLMNOP"), std::string::npos);
    }
}

TEST(TextCipher, KeepsBlanksControlCharactersAndHighBytes)
{
    // The last text needs its length, 11, because a plain literal would end at the first zero
    // byte.
    for (const std::string& Text : {std::string(" lead and trail "), std::string("\ttab\r\n"),
                                    std::string("\xff\x80 \x01"), std::string("\0inner\0zero", 11)}) {
        EXPECT_EQ(DecryptText(QueueKey, EncryptText(QueueKey, Text)), Text);
    }
}

TEST(TextCipher, SkipsTheFirstKeyByteAndKeepsNoState)
{
    const std::array<uint8_t, 7> OtherFirst = {'X', 'e', 'l', 'l', 'o', 'r', 'n'};
    const std::array<uint8_t, 7> OtherLast = {'V', 'e', 'l', 'l', 'o', 'r', 'm'};
    const std::string Cipher = EncryptText(SettingsKey, "secret");
    // A different first key byte changes nothing, while a different last byte does.
    EXPECT_EQ(EncryptText(OtherFirst, "secret"), Cipher);
    EXPECT_NE(EncryptText(OtherLast, "secret"), Cipher);
    EXPECT_EQ(EncryptText(SettingsKey, "secret"), Cipher);
}

TEST(TextCipher, DecipheringToleratesDamagedText)
{
    const std::string Cipher = EncryptText(SettingsKey, "abc");
    EXPECT_EQ(DecryptText(SettingsKey, Cipher + "K"), "abc"); // an odd last letter is ignored
    EXPECT_EQ(DecryptText(SettingsKey, ""), "");
    EXPECT_EQ(DecryptText(SettingsKey, "Z").size(), 0u);
    // Four characters make two pairs and so two bytes. Only the size is checked, not what the
    // foreign letters turn into.
    EXPECT_EQ(DecryptText(SettingsKey, "zz\xff\x01").size(), 2u); // foreign letters give some bytes, no fault
}

} // namespace
