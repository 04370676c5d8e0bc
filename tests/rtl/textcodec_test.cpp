// Stored strings: UTF-8 validity and the Windows-1252 conversion.
#include "rtl/TextCodec.h"

#include <gtest/gtest.h>

namespace {

TEST(TextCodec, Windows1252BytesBecomeTheirCharacters)
{
    struct Case
    {
        std::string Input;
        std::string Expected;
    };
    const Case Cases[] = {
        {"plain ASCII", "plain ASCII"},
        {"\x80", "\xE2\x82\xAC"},   // euro sign
        {"\x85", "\xE2\x80\xA6"},   // ellipsis
        {"\x8A", "\xC5\xA0"},       // S with caron
        {"\x99", "\xE2\x84\xA2"},   // trade mark
        {"\x9F", "\xC5\xB8"},       // Y with diaeresis
        {"\xA0", "\xC2\xA0"},       // no-break space
        {"caf\xE9", "caf\xC3\xA9"}, // e acute
        {"\xFF", "\xC3\xBF"},
        {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"}, // undefined: C1 controls
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& C : Cases) {
        EXPECT_EQ(Windows1252ToUtf8(C.Input), C.Expected);
        EXPECT_TRUE(IsValidUtf8(Windows1252ToUtf8(C.Input)));
    }
}

TEST(TextCodec, Utf8ValidityIsStrict)
{
    const std::string Valid[] = {"",
                                 "ascii",
                                 "caf\xC3\xA9",
                                 "\xE2\x82\xAC",
                                 "\xF0\x9F\x98\x80",
                                 "\xEF\xBF\xBF",
                                 "\xF4\x8F\xBF\xBF",
                                 "\xED\x9F\xBF"};
    for (const std::string& S : Valid)
        EXPECT_TRUE(IsValidUtf8(S)) << S;
    const std::string Invalid[] = {
        "\x80",             // lone continuation byte
        "caf\xE9",          // Windows-1252 text
        "\xC0\x80",         // overlong NUL
        "\xC1\xBF",         // overlong
        "\xE0\x80\x80",     // overlong three-byte form
        "\xED\xA0\x80",     // surrogate
        "\xF0\x80\x80\x80", // overlong four-byte form
        "\xF4\x90\x80\x80", // above U+10FFFF
        "\xF5\x80\x80\x80", // lead byte out of range
        "\xE2\x82",         // cut short
        "ok\xC3",           // cut short at the end
        "\xC3\x28",         // bad continuation
    };
    for (const std::string& S : Invalid)
        EXPECT_FALSE(IsValidUtf8(S)) << testing::PrintToString(S);
}

TEST(TextCodec, StoredStringsBecomeUtf8)
{
    EXPECT_EQ(StoredStringToUtf8("caf\xC3\xA9"), "caf\xC3\xA9"); // already UTF-8: unchanged
    EXPECT_EQ(StoredStringToUtf8("caf\xE9"), "caf\xC3\xA9");
    EXPECT_EQ(StoredStringToUtf8("\x80 5"), "\xE2\x82\xAC 5");
    EXPECT_EQ(StoredStringToUtf8(""), "");
    // Windows-1252 text that happens to look like UTF-8 stays as it is.
    EXPECT_EQ(StoredStringToUtf8("\xC3\xA9"), "\xC3\xA9");
}

} // namespace
