// The mask matcher: every example of its language in one table, characters
// beyond ASCII, and masks that would backtrack for ever.
#include "engine/WildMask.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

struct TCase
{
    const char* Text;
    const char* Mask;
    int Mode;
    int StartPos;
    bool Expected;
};

const TCase Cases[] = {
    // "*" and whole or open-ended matching
    {"readme.txt", "*.txt", 0, 1, true},
    {"a.txt.bak", "*.txt", 0, 1, false},
    {"a.txt.bak", "*.txt", 1, 1, true},
    // ";" is ordinary at the top level; alternatives need braces
    {"a.txt;b.doc", "*.txt;*.doc", 0, 1, true},
    {"a.txt", "*.txt;*.doc", 0, 1, false},
    {"b.doc", "{*.txt;*.doc}", 0, 1, true},
    {"a.txt", "{*.txt;*.doc}", 0, 1, true},
    {"a.pdf", "{*.txt;*.doc}", 0, 1, false},
    // digits
    {"5", "#", 0, 1, true},
    {"a", "#", 0, 1, false},
    {"5", "##", 0, 1, false},
    {"55", "##", 0, 1, true},
    // sets
    {"m", "[az]", 0, 1, true},
    {"A", "[az]", 0, 1, false},
    {"m", "[za]", 0, 1, false},
    {"z", "[za]", 0, 1, true},
    {"a", "[za]", 0, 1, true},
    {"m", "[a;z]", 0, 1, false},
    {"z", "[a;z]", 0, 1, true},
    {"5", "[!09]", 0, 1, false},
    {"x", "[!09]", 0, 1, true},
    {"123", "[3:09]", 0, 1, true},
    {"12", "[3:09]", 0, 1, false},
    {"1234", "[3:09]", 0, 1, false},
    {"ab", "[2-:az]", 0, 1, true},
    {"a", "[2-:az]", 0, 1, false},
    {"abcdef", "[2-:az]", 0, 1, true},
    {"ab1", "[2-:az]1", 0, 1, true},
    {"", "[:x]", 0, 1, true},
    {"x", "[:x]", 0, 1, true},
    {"y", "[:x]", 0, 1, false},
    {"yb", "[:x]yb", 0, 1, true},
    {"ab", "[%:?ab]", 0, 1, true},
    {"ba", "[%:?ab]", 0, 1, true},
    {"aab", "[%:?ab]", 0, 1, true},
    {"aaa", "[%:?ab]", 0, 1, false},
    {"aabz", "[%:?ab]z", 0, 1, true},
    {"aaz", "[%:?ab]z", 0, 1, false},
    {"a", "[I:ab]", 0, 1, true},
    {"ab", "[I:ab]", 0, 1, false},
    {"abab", "[x-y:ab]", 0, 1, true}, // unreadable counts take their defaults: 1 to any
    {"", "[x-y:ab]", 0, 1, false},
    {"ab", "a[]b", 0, 1, true},       // an empty set adds nothing
    {"aaab", "{[%:a]}b", 0, 1, true}, // the last set of a list takes its longest run
    {"aaab", "{[e%:a]x;[%:a]}b", 0, 1, true},
    // number ranges
    {"42", "(1;100)", 0, 1, true},
    {"42abc", "(1;100)", 1, 1, true},
    {"42abc", "(1;100)", 0, 1, false},
    {"0", "(1;100)", 0, 1, false},
    {"101", "(1;100)", 0, 1, false},
    {"2,5", "(1;5;,)", 0, 1, true},
    {"1,234.5", "(0;10000;.;,)", 0, 1, true},
    {"ab", "a(x;5)b", 0, 1, true}, // an unreadable range is dropped
    {"ab", "a(1;5;::)b", 0, 1, true},
    {"v12zip", "v(1;20)zip", 0, 1, true},
    {"v12.zip", "v(1;20).zip", 0, 1, false}, // the separator joins the number; no backtracking
    {"v1-2.zip", "v(1;20).zip", 0, 1, false},
    // alternatives
    {"ac", "{a;b}c", 0, 1, true},
    {"bc", "{a;b}c", 0, 1, true},
    {"cc", "{a;b}c", 0, 1, false},
    {"ax", "{[a;b];c}x", 0, 1, true},
    {"bx", "{[a;b];c}x", 0, 1, true},
    {"cx", "{[a;b];c}x", 0, 1, true},
    {"dx", "{[a;b];c}x", 0, 1, false},
    {"a;ba;b", "{|a;b|;c}", 0, 1, true},
    {"c", "{|a;b|;c}", 0, 1, true},
    {"a", "{|a;b|;c}", 0, 1, false},
    {"ab", "{a;;b}b", 0, 1, true}, // alternatives end at the first empty part
    {"bb", "{a;;b}b", 0, 1, false},
    // negative groups
    {"xyzdef", "<abc>def", 0, 1, true},
    {"abcdef", "<abc>def", 0, 1, false},
    // repetitions
    {"ababc", "|ab|c", 0, 1, true},
    {"c", "|ab|c", 0, 1, true},
    {"abac", "|ab|c", 0, 1, false},
    {"abc", "|*|", 0, 1, false},
    {"abc", "|*|", 1, 1, true},
    // escapes
    {"*", "\\*", 0, 1, true},
    {"a", "\\*", 0, 1, false},
    {"a b", "a\\sb", 0, 1, true},
    {"a\tb\r\n", "a\\tb\\c\\l", 0, 1, true},
    {"aSb", "a\\Sb", 0, 1, true},
    {"ab", "ab\\", 0, 1, true},
    {"a{b", "a\\{b", 0, 1, true},
    {"a]", "a]", 0, 1, true}, // closers are ordinary at the top level
    // a literal run keeps its first 20 characters
    {"abcdefghijklmnopqrst", "abcdefghijklmnopqrstuvwxy", 0, 1, true},
    {"abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrstuvwxy", 0, 1, false},
    {"abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrstuvwxy", 1, 1, true},
    // empty texts
    {"", "*", 0, 1, true},
    {"", "*", 1, 1, true},
    {"", "?", 0, 1, false},
    {"", "*", 2, 1, false},
    {"", "", 0, 1, true},
    {"a", "", 0, 1, false},
    // searching and start positions
    {"abcd", "b*d", 2, 1, true},
    {"abcd", "b*d", 2, 3, false},
    {"abcd", "b*d", 2, 5, false},
    {"abcd", "cd", 1, 3, true},
    {"abcd", "cd", 0, 3, true},
    {"abcd", "*", 0, 9, true}, // past the end: the empty text
    {"abcd", "?", 1, 9, false},
    {"abcd", "abcd", 0, 0, true}, // below 1: the whole text
    // unclosed groups are dropped, the literal before them stays
    {"ab", "ab[cd", 0, 1, true},
    {"ab", "ab{c;d", 0, 1, true},
    {"ab", "ab|cd", 0, 1, true},
    {"ab", "ab<c", 0, 1, true},
    // characters beyond ASCII are single characters
    {"\xC3\xA9", "?", 0, 1, true},
    {"\xC3\xA9", "??", 0, 1, false},
    {"caf\xC3\xA9", "caf?", 0, 1, true},
    {"snow\xE2\x98\x83", "*\xE2\x98\x83", 0, 1, true},
    {"\xE2\x98\x83", "_", 0, 1, true},
    {"\xC3\xA4", "[\xC3\xA0\xC3\xA9]", 0, 1, true}, // a range between two accented letters
    {"\xC3\xA9", "[!\xC3\xA9]", 0, 1, false},
    {"\xF0\x9F\x98\x80x", "[1:\xF0\x9F\x98\x80]x", 0, 1, true},
    {"Gr\xC3\xBC\xC3\x9F"
     "e.txt",
     "Gr\xC3\xBC\xC3\x9F"
     "e*",
     0, 1, true},
    {"\xC3\xA9t\xC3\xA9", "\xC3\xA9*", 2, 2, true},
    {"\xFF\xFE", "??", 0, 1, true}, // bytes that are not UTF-8 count one each
    {"\xFF", "\xFF", 0, 1, true},
    {"\xFF", "\xFE", 0, 1, false},
};

TEST(MatchMask, FollowsEveryExampleOfTheLanguage)
{
    for (const TCase& C : Cases)
        EXPECT_EQ(MatchMask(C.Text, C.Mask, C.Mode, C.StartPos), C.Expected)
            << "text '" << C.Text << "' mask '" << C.Mask << "' mode " << C.Mode << " start " << C.StartPos;
}

TEST(MatchMask, NestedGroupsWithinTheSizeCap)
{
    const std::string Mask = std::string(200, '{') + "a" + std::string(200, '}');
    EXPECT_TRUE(MatchMask("a", Mask, 0, 1));
    EXPECT_FALSE(MatchMask("b", Mask, 0, 1));
}

TEST(MatchMask, AMaskOverTheSizeCapMatchesNothing)
{
    const std::string Long(MaxMaskLength + 1, '?');
    EXPECT_FALSE(MatchMask(Long, Long, 0, 1));
    const std::string AtCap(MaxMaskLength, '?');
    EXPECT_TRUE(MatchMask(AtCap, AtCap, 0, 1));
}

TEST(MatchMask, PathologicalBacktrackingEndsQuicklyAsNoMatch)
{
    std::string Stars;
    for (int i = 0; i < 30; ++i)
        Stars += "*a";
    std::string WideSet = "[%:";
    for (char32_t c = 0x100; c < 0x100 + 160; c += 2) // 80 separate two-byte letters
        WideSet += std::string{static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
    WideSet += "a]";
    const struct
    {
        std::string Mask;
        uint8_t Mode;
    } Masks[] = {{"*" + WideSet + "x", 0},   {"*" + WideSet + "x*" + WideSet + "y", 2},
                 {Stars + "*b", 0},          {Stars + "*b", 2},
                 {"{" + Stars + "*b;x}", 0}, {"<" + Stars + "*b>c", 0},
                 {"[e:a]" + Stars + "b", 1}, {"%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%b", 0}};
    const std::string Name(20000, 'a');
    for (const auto& M : Masks) {
        const auto Start = std::chrono::steady_clock::now();
        EXPECT_FALSE(MatchMask(Name, M.Mask, M.Mode, 1)) << M.Mask;
        EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(1)) << M.Mask;
    }
}

} // namespace
