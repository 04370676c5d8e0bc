// TStringList: plain and sorted lists, duplicates, Find, name=value pairs,
// text splitting and joining, owned objects and the file round trip.
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Turns a list into a vector, so that one comparison checks count, order and spelling together,
// and a failure prints both sides.
std::vector<std::string> Lines(const TStrings& L)
{
    std::vector<std::string> Result;
    for (int I = 0; I < L.Count(); ++I)
        Result.push_back(L[I]);
    return Result;
}

// Adds to a list with default settings, which is unsorted: the items keep the given order and
// repeated ones stay. Tests that need sorting switch it on afterwards.
TStringList ListOf(std::initializer_list<const char*> Items)
{
    TStringList L;
    for (const char* S : Items)
        L.Add(S);
    return L;
}

// Counts its own destructions, so a test sees which objects a list freed.
class TCounted : public TObject
{
public:
    // Keeps a reference to the caller's counter. The counter must outlive the object, so the tests
    // declare Deaths before the list that frees the objects.
    explicit TCounted(int& Deaths) : FDeaths(Deaths) {}
    ~TCounted() override { ++FDeaths; }

private:
    int& FDeaths;
};

TEST(StringList, PlainListKeepsOrderAndComparesWithoutCase)
{
    TStringList L = ListOf({"beta", "Alpha", "beta"});
    L.Insert(1, "gamma");
    EXPECT_EQ(Lines(L), (std::vector<std::string>{"beta", "gamma", "Alpha", "beta"}));
    EXPECT_EQ(L.IndexOf("ALPHA"), 2);
    EXPECT_EQ(L.IndexOf("BETA"), 0);
    EXPECT_EQ(L.IndexOf("delta"), -1);
    L.SetCaseSensitive(true);
    EXPECT_EQ(L.IndexOf("ALPHA"), -1);
    EXPECT_EQ(L.IndexOf("Alpha"), 2);
    L.Delete(0);
    EXPECT_EQ(Lines(L), (std::vector<std::string>{"gamma", "Alpha", "beta"}));
    L.Insert(3, "end"); // inserting at Count appends
    EXPECT_EQ(L[3], "end");
}

TEST(StringList, IndexOutOfBoundsRaisesWithTheIndex)
{
    TStringList L = ListOf({"a", "b"});
    struct Case
    {
        std::function<void()> Call;
        const char* Message;
    };
    // With two lines the valid indexes are 0 and 1. Insert also takes 2, where it appends, so its
    // row needs 3 to fail.
    const Case Cases[] = {
        {[&] { L.Get(2); }, "List index out of bounds (2)"},
        {[&] { L.Get(-1); }, "List index out of bounds (-1)"},
        {[&] { L.Delete(5); }, "List index out of bounds (5)"},
        {[&] { L.Insert(3, "x"); }, "List index out of bounds (3)"},
        {[&] { L.Put(2, "x"); }, "List index out of bounds (2)"},
        {[&] { L.PutObject(2, nullptr); }, "List index out of bounds (2)"},
    };
    for (const Case& C : Cases) {
        try {
            C.Call();
            ADD_FAILURE() << "no exception for " << C.Message;
        } catch (const EStringListError& E) {
            EXPECT_EQ(E.Message, C.Message);
        }
    }
    // A refused call must leave the list as it was, so the check comes after all the rows have run
    // on the same list.
    EXPECT_EQ(Lines(L), (std::vector<std::string>{"a", "b"}));
}

TEST(StringList, SortedAddFollowsTheDuplicatesRule)
{
    struct Case
    {
        TDuplicates Rule;
        std::vector<std::string> Expected;
        int DuplicateIndex; // what Add returns for the second "b"
    };
    const Case Cases[] = {
        {dupIgnore, {"a", "b", "c"}, 1},
        {dupAccept, {"a", "B", "b", "c"}, 1},
    };
    for (const Case& C : Cases) {
        TStringList L;
        // The rule is set before the first Add because Add consults it for each line that it
        // places.
        L.Duplicates = C.Rule;
        L.SetSorted(true);
        L.Add("c");
        L.Add("b");
        L.Add("a");
        // The list compares without case, so "B" equals the "b" at index 1. With dupIgnore the
        // result is the index of the line already there; with dupAccept "B" goes in front of its
        // equal and gets index 1 itself.
        EXPECT_EQ(L.Add("B"), C.DuplicateIndex) << C.Rule;
        EXPECT_EQ(Lines(L), C.Expected) << C.Rule;
    }
    TStringList L;
    L.Duplicates = dupError;
    L.SetSorted(true);
    L.Add("b");
    try {
        L.Add("B");
        ADD_FAILURE() << "duplicate accepted";
    } catch (const EStringListError& E) {
        EXPECT_EQ(E.Message, "String list does not allow duplicates");
    }
    // The refused line must not have been stored before the exception.
    EXPECT_EQ(L.Count(), 1);
}

TEST(StringList, SortedCaseSensitiveListKeepsBothSpellings)
{
    TStringList L;
    L.SetCaseSensitive(true);
    L.SetSorted(true);
    L.Add("b");
    L.Add("B");
    L.Add("a");
    // With case the order follows the character codes: "B" is 66 and "a" is 97, so the capital
    // comes first.
    EXPECT_EQ(Lines(L), (std::vector<std::string>{"B", "a", "b"}));
    L.SetCaseSensitive(false); // sorts again under the new comparison
    int Index = -1;
    // Find relies on the order matching the current comparison. In the old order "B", "a", "b" a
    // search without case could miss "A"; after the new sort it is at 0.
    EXPECT_TRUE(L.Find("A", Index));
    EXPECT_EQ(Index, 0);
    EXPECT_EQ(L.IndexOf("b"), 1);
}

TEST(StringList, FindGivesTheFirstMatchOrTheInsertionPoint)
{
    TStringList L;
    L.Duplicates = dupAccept;
    L.SetSorted(true);
    // The three equal lines take indexes 1 to 3. A binary search that stopped at its first hit
    // could answer 2 or 3, so Find has to go on to the first of them.
    for (const char* S : {"d", "b", "b", "b", "f", "a"})
        L.Add(S);
    ASSERT_EQ(Lines(L), (std::vector<std::string>{"a", "b", "b", "b", "d", "f"}));
    struct Case
    {
        const char* Text;
        bool Found;
        int Index;
    };
    // Index is set in both outcomes. For a text that is not there it is the place that keeps the
    // order: "c" gets 4, after the last "b" and before "d", and "z" gets 6, which is Count.
    const Case Cases[] = {{"b", true, 1},  {"B", true, 1},  {"a", true, 0},  {"f", true, 5},
                          {"0", false, 0}, {"c", false, 4}, {"e", false, 5}, {"z", false, 6}};
    for (const Case& C : Cases) {
        int Index = -1;
        EXPECT_EQ(L.Find(C.Text, Index), C.Found) << C.Text;
        EXPECT_EQ(Index, C.Index) << C.Text;
    }
    TStringList Empty;
    int Index = -1;
    EXPECT_FALSE(Empty.Find("x", Index));
    EXPECT_EQ(Index, 0);
}

TEST(StringList, SortedListRefusesPositionalChangesAndSortsWhenSwitchedOn)
{
    TStringList L = ListOf({"pear", "apple", "fig"});
    L.SetSorted(true);
    EXPECT_EQ(Lines(L), (std::vector<std::string>{"apple", "fig", "pear"}));
    EXPECT_THROW(L.Insert(0, "kiwi"), EStringListError);
    EXPECT_THROW(L.Put(0, "kiwi"), EStringListError);
    // The comparison puts higher indexes first, so it would turn the list round if it were
    // applied. The unchanged order below shows that the call did nothing, and it raises nothing
    // either.
    L.CustomSort([](const TStringList&, int A, int B) { return B - A; }); // ignored while sorted
    EXPECT_EQ(Lines(L), (std::vector<std::string>{"apple", "fig", "pear"}));
    // Switching sorting off allows Put again, even with a text that breaks the order.
    L.SetSorted(false);
    L.Put(0, "zucchini");
    EXPECT_EQ(L[0], "zucchini");
}

TEST(StringList, CustomSortIsStable)
{
    TStringList L = ListOf({"bb", "a", "cc", "d", "ee"});
    // The comparison receives two indexes and reads the lines through List, so those lines must
    // stay in place until the sort has finished comparing. "a" and "d" tie at length 1 and the
    // other three at length 2; ties keep their earlier order.
    L.CustomSort([](const TStringList& List, int A, int B) {
        return static_cast<int>(List[A].size()) - static_cast<int>(List[B].size());
    });
    EXPECT_EQ(Lines(L), (std::vector<std::string>{"a", "d", "bb", "cc", "ee"}));
}

TEST(StringList, NamesAndValuesUseTheChosenSeparator)
{
    TStringList L = ListOf({"TXT:notepad", "htm:browser:x", "plain", ":empty name"});
    L.NameValueSeparator = ':';
    EXPECT_EQ(L.Names(0), "TXT");
    EXPECT_EQ(L.ValueFromIndex(1), "browser:x"); // split at the first separator only
    EXPECT_EQ(L.Names(2), "");
    EXPECT_EQ(L.ValueFromIndex(2), "");
    EXPECT_EQ(L.Names(3), "");
    EXPECT_EQ(L.Values("txt"), "notepad"); // names compare without case
    EXPECT_EQ(L.Values("HTM"), "browser:x");
    EXPECT_EQ(L.Values("plain"), ""); // a line without separator has no name
    EXPECT_EQ(L.IndexOfName("plain"), -1);

    L.SetValue("htm", "editor");
    EXPECT_EQ(L[1], "htm:editor"); // replaced in place
    L.SetValue("nfo", "viewer");
    EXPECT_EQ(L[4], "nfo:viewer");
    // An empty value removes the whole line. Four lines plus the "nfo" one make five, and this
    // brings the count back to 4.
    L.SetValue("TXT", "");
    EXPECT_EQ(L.IndexOfName("txt"), -1);
    EXPECT_EQ(L.Count(), 4);

    L.NameValueSeparator = '\0'; // a plain list: no line has a name
    EXPECT_EQ(L.Names(0), "");
    EXPECT_EQ(L.IndexOfName("htm"), -1);
}

TEST(StringList, SetValueOnASortedListKeepsOrderAndObject)
{
    int Deaths = 0;
    TStringList L;
    L.OwnsObjects = true;
    L.SetSorted(true);
    L.AddObject("b=2", new TCounted(Deaths));
    L.Add("m=1");
    L.Add("x=3");
    // Put is refused on a sorted list, so SetValue needs another way to change the line. That way
    // must carry the object over: deleting and adding the line would free it, since the list owns
    // its objects, and Deaths would become 1.
    L.SetValue("b", "9");
    L.SetValue("z", "0");
    EXPECT_EQ(Lines(L), (std::vector<std::string>{"b=9", "m=1", "x=3", "z=0"}));
    EXPECT_NE(L.Objects(0), nullptr);
    EXPECT_EQ(Deaths, 0);
}

TEST(StringList, TextSplitsAtAnyLineBreakAndJoinsWithCrLf)
{
    struct Case
    {
        const char* Input;
        std::vector<std::string> Expected;
    };
    // A break ends a line and does not start another, so "a\r\nb\r\n" gives two lines and "\r\n"
    // gives one empty line. CR LF counts once, but in "a\r\r\n" the first CR stands alone, which
    // leaves an empty line after "a".
    const Case Cases[] = {
        {"", {}},
        {"one", {"one"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"\r\n", {""}},
        {"a\n\rb", {"a", "", "b"}}, // LF then CR are two breaks
        {"a\r\r\n", {"a", ""}},
        {"x\n\n", {"x", ""}},
    };
    for (const Case& C : Cases) {
        TStringList L;
        L.SetText(C.Input);
        EXPECT_EQ(Lines(L), C.Expected) << '"' << C.Input << '"';
        TStringList Again;
        // Text() ends every line with a break, the last one too. That keeps a list with one empty
        // line ("\r\n") apart from an empty list (""), so both survive the round trip.
        Again.SetText(L.Text());
        EXPECT_EQ(Lines(Again), C.Expected) << "round trip of " << '"' << C.Input << '"';
    }
    EXPECT_EQ(ListOf({"a", "", "b"}).Text(), "a\r\n\r\nb\r\n");
    EXPECT_EQ(TStringList().Text(), "");
}

TEST(StringList, OwnedObjectsAreFreedWhenTheirLineGoes)
{
    int Deaths = 0;
    {
        TStringList L;
        L.OwnsObjects = true;
        L.AddObject("a", new TCounted(Deaths));
        L.AddObject("b", new TCounted(Deaths));
        L.AddObject("c", new TCounted(Deaths));
        L.AddObject("d", new TCounted(Deaths));
        L.Delete(0);
        EXPECT_EQ(Deaths, 1);
        L.PutObject(0, new TCounted(Deaths)); // the replaced object goes
        EXPECT_EQ(Deaths, 2);
        {
            TStringList Copy(L); // shares, never owns
            EXPECT_FALSE(Copy.OwnsObjects);
            EXPECT_EQ(Copy.Objects(0), L.Objects(0));
        }
        EXPECT_EQ(Deaths, 2);
        // The lines are now b, c and d, so this removes "d" and its object. The object put in at 0
        // and that of "c" remain, and the end of the list brings the count from 3 to 5.
        L.Delete(2);
        EXPECT_EQ(Deaths, 3);
    }
    EXPECT_EQ(Deaths, 5); // the two left went with the list

    TStringList NotOwning;
    // This object lives on the stack, so a list that freed it would corrupt memory. Its own end
    // comes after the last check and does not disturb the count.
    TCounted Kept(Deaths);
    NotOwning.AddObject("k", &Kept);
    NotOwning.Clear();
    EXPECT_EQ(Deaths, 5);
}

TEST(StringList, IntegerTagsTravelAsObjects)
{
    TStringList L;
    // The numbers are stored as pointer values and must never be dereferenced. The list may not
    // own its objects here, or it would try to delete address 3. Row 0 becomes a null pointer, the
    // same as a line without an object.
    for (intptr_t Row : {0, 3, 7})
        L.AddObject("row" + IntToStr(Row), reinterpret_cast<TObject*>(Row));
    EXPECT_EQ(L.IndexOfObject(reinterpret_cast<TObject*>(7)), 2);
    EXPECT_EQ(reinterpret_cast<intptr_t>(L.Objects(1)), 3);
}

TEST(StringList, AssignCopiesLinesObjectsAndSeparator)
{
    TStringList Source = ListOf({"k=v", "b"});
    Source.NameValueSeparator = '|';
    Source.PutObject(1, reinterpret_cast<TObject*>(intptr_t{5}));
    TStringList Target = ListOf({"old"});
    Target.Assign(Source);
    EXPECT_EQ(Lines(Target), Lines(Source));
    EXPECT_EQ(Target.NameValueSeparator, '|');
    EXPECT_EQ(Target.Objects(1), Source.Objects(1));
    // Assigning a list to itself must not clear it before the lines are copied, or the count would
    // drop to 0.
    Target.Assign(Target);
    EXPECT_EQ(Target.Count(), 2);
}

TEST(StringList, FileRoundTripAndErrors)
{
    // The last line holds two UTF-8 letters of two bytes each, so it has four characters but six
    // bytes. The empty line in the middle must survive as a line of its own.
    TStringList L = ListOf({"first", "", "d\xC3\xA9j\xC3\xA0"});
    L.SaveToFile("list.txt");
    TStringList Back;
    Back.LoadFromFile("list.txt");
    EXPECT_EQ(Lines(Back), Lines(L));
    TFileStream Raw("list.txt", fmOpenRead);
    EXPECT_EQ(Raw.Size(), 17); // 5 + 0 + 6 bytes, CR LF after each line

    try {
        Back.LoadFromFile("missing.txt");
        ADD_FAILURE() << "missing file loaded";
    } catch (const EFOpenError& E) {
        EXPECT_EQ(E.Message, "Cannot open file missing.txt");
    }
    EXPECT_THROW(L.SaveToFile("no/such/folder.txt"), EFCreateError);
}

TEST(StringList, LoadFromStreamReadsFromThePosition)
{
    TStringStream S("skip\nkeep1\r\nkeep2");
    // "skip" and its LF take five bytes, so reading starts at "keep1". The rest mixes CR LF with a
    // last line that has no break; saving gives both lines CR LF.
    S.SetPosition(5);
    TStringList L;
    L.LoadFromStream(S);
    EXPECT_EQ(Lines(L), (std::vector<std::string>{"keep1", "keep2"}));
    TMemoryStream Out;
    L.SaveToStream(Out);
    EXPECT_EQ(std::string(Out.Memory(), static_cast<size_t>(Out.Size())), "keep1\r\nkeep2\r\n");
}

} // namespace
