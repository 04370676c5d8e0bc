#include "WildMask.h"

#include "rtl/SysUtils.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr int32_t MaxCountAny = 2147483647;
constexpr size_t MaxTextLength = 20; // of a literal and of a number's extra characters

// ------------------------------------------------------------------ text

// UTF-8 to code points. A byte that does not start a valid sequence stands for
// itself as a code point of its own (a lone surrogate, which valid text never
// holds), so a name that is not valid UTF-8 still matches byte by byte.
std::u32string DecodeUtf8(const std::string& S)
{
    std::u32string Result;
    Result.reserve(S.size());
    size_t i = 0;
    while (i < S.size()) {
        const uint8_t b = static_cast<uint8_t>(S[i]);
        const int Extra = b < 0x80             ? 0
                          : (b & 0xE0) == 0xC0 ? 1
                          : (b & 0xF0) == 0xE0 ? 2
                          : (b & 0xF8) == 0xF0 ? 3
                                               : -1;
        char32_t Code = Extra == 0 ? b : Extra == 1 ? b & 0x1F : Extra == 2 ? b & 0x0F : b & 0x07;
        bool Valid = Extra >= 0 && i + Extra < S.size();
        for (int k = 1; Valid && k <= Extra; ++k) {
            const uint8_t c = static_cast<uint8_t>(S[i + k]);
            Valid = (c & 0xC0) == 0x80;
            Code = Code << 6 | (c & 0x3F);
        }
        static const char32_t Smallest[] = {0, 0x80, 0x800, 0x10000};
        Valid = Valid && Code >= Smallest[Extra] && Code <= 0x10FFFF && (Code < 0xD800 || Code > 0xDFFF);
        Result += Valid ? Code : char32_t(0xDC00 + b);
        i += Valid ? Extra + 1 : 1;
    }
    return Result;
}

// The text when every character is ASCII; else a text no number reader accepts.
std::string AsciiText(const std::u32string& S)
{
    std::string Result;
    for (char32_t c : S)
        Result += c < 0x80 ? static_cast<char>(c) : '\x01';
    return Result;
}

// A decimal number: leading blanks, optional sign, digits with an optional
// "." fraction, optional exponent. Independent of the locale.
bool ReadDecimal(const std::string& S, double& Value)
{
    size_t i = S.find_first_not_of(' ');
    if (i == std::string::npos)
        return false;
    if (S[i] == '+' && i + 1 < S.size() && S[i + 1] != '-')
        ++i;
    const char* First = S.data() + i;
    const char* Last = S.data() + S.size();
    const std::string_view Allowed = "0123456789+-.eE";
    if (std::any_of(First, Last, [&](char c) { return Allowed.find(c) == std::string_view::npos; }))
        return false;
    const auto [End, Error] = std::from_chars(First, Last, Value, std::chars_format::general);
    return Error == std::errc() && End == Last;
}

// ------------------------------------------------------------------ masks

// One character of an escaped mask; an escaped character is never special.
struct TMaskChar
{
    char32_t Code;
    bool Escaped;
};
using TMaskText = std::vector<TMaskChar>;

bool Is(const TMaskChar& C, char32_t Code)
{
    return !C.Escaped && C.Code == Code;
}

// A backslash takes the next character literally; "\c", "\l", "\s", "\t" stand
// for CR, LF, space and tab. A backslash at the very end is dropped.
TMaskText EscapeMask(const std::u32string& Mask)
{
    TMaskText Result;
    for (size_t i = 0; i < Mask.size(); ++i) {
        if (Mask[i] != '\\') {
            Result.push_back({Mask[i], false});
        } else if (++i < Mask.size()) {
            static const std::pair<char32_t, char32_t> Named[] = {{'c', 13}, {'l', 10}, {'s', 32}, {'t', 9}};
            char32_t Code = Mask[i];
            for (const auto& [Letter, Value] : Named)
                if (Code == Letter)
                    Code = Value;
            Result.push_back({Code, true});
        }
    }
    return Result;
}

std::u32string UnescapeMask(const TMaskText& Text)
{
    std::u32string Result;
    for (const TMaskChar& C : Text)
        Result += C.Code;
    return Result;
}

TMaskText Slice(const TMaskText& Text, size_t From, size_t To)
{
    return TMaskText(Text.begin() + From, Text.begin() + To);
}

char32_t CloserOf(char32_t Opener)
{
    switch (Opener) {
    case '(':
        return ')';
    case '<':
        return '>';
    case '[':
        return ']';
    case '{':
        return '}';
    default:
        return 0;
    }
}

// Part number Part (from 1) of Text split at ";"; empty when there is no such
// part. With Brackets a ";" inside a bracket pair or between vertical bars
// does not split.
TMaskText GetMaskPart(const TMaskText& Text, int Part, bool Brackets)
{
    std::vector<char32_t> Open;
    int Current = 1;
    TMaskText Result;
    for (const TMaskChar& C : Text) {
        if (Brackets && !C.Escaped) {
            if (C.Code == '|' && !Open.empty() && Open.back() == '|')
                Open.pop_back();
            else if (C.Code == '|')
                Open.push_back('|');
            else if (CloserOf(C.Code))
                Open.push_back(CloserOf(C.Code));
            else if (!Open.empty() && C.Code == Open.back())
                Open.pop_back();
        }
        if (Is(C, ';') && Open.empty()) {
            if (Current++ == Part)
                return Result;
        } else if (Current == Part) {
            Result.push_back(C);
        }
    }
    return Current == Part ? Result : TMaskText();
}

// A set of code points as sorted, disjoint ranges (after Seal), so a set
// built from a long part still answers quickly.
class TCharSet
{
public:
    void Add(char32_t Low, char32_t High) { FRanges.emplace_back(Low, High); }

    // Sorts and merges the ranges added; called once the set is complete.
    void Seal()
    {
        std::sort(FRanges.begin(), FRanges.end());
        std::vector<std::pair<char32_t, char32_t>> Merged;
        for (const auto& R : FRanges) {
            if (!Merged.empty() && R.first <= Merged.back().second + 1)
                Merged.back().second = std::max(Merged.back().second, R.second);
            else
                Merged.push_back(R);
        }
        FRanges.swap(Merged);
    }

    bool Empty() const { return FRanges.empty(); }

    bool Contains(char32_t c) const
    {
        const auto After =
            std::upper_bound(FRanges.begin(), FRanges.end(), std::make_pair(c, char32_t(0x7FFFFFFF)));
        return After != FRanges.begin() && c <= std::prev(After)->second;
    }

    uint64_t Count() const
    {
        uint64_t Result = 0;
        for (const auto& [Low, High] : FRanges)
            Result += uint64_t(High) - Low + 1;
        return Result;
    }

private:
    std::vector<std::pair<char32_t, char32_t>> FRanges;
};

enum TNodeKind : uint8_t {
    nkLiteral,
    nkAnyChar,
    nkAnyRun,
    nkSet,
    nkAlternatives,
    nkNegative,
    nkNumber,
    nkRepeat
};

struct WildcardRec;
using aWildcard = std::vector<std::unique_ptr<WildcardRec>>;

// One node of a compiled mask. A node list is a sequence the text must match
// node after node; group nodes own their sub-lists.
struct WildcardRec
{
    std::u32string Text; // literal; the extra characters of a number
    std::vector<aWildcard> Children;
    bool Required = false; // false: the node may take nothing
    TNodeKind Kind = nkLiteral;
    TCharSet Allowed, Forbidden, MustAppear;
    uint64_t MustAppearCount = 0;
    int32_t MaxCount = 0;
    int32_t MinCount = 0;
    bool Greedy = false;
    double Minimum = 0, Maximum = 0;
    char32_t DecimalSeparator = '.';
};

WildcardRec& AddMaskNode(aWildcard& List, TNodeKind Kind, bool Required)
{
    List.push_back(std::make_unique<WildcardRec>());
    List.back()->Kind = Kind;
    List.back()->Required = Required;
    return *List.back();
}

void CompileMask(aWildcard& List, const TMaskText& Mask);

aWildcard Compiled(const TMaskText& Mask)
{
    aWildcard List;
    CompileMask(List, Mask);
    return List;
}

// The count before ":" in a set: empty for an optional character, "E"/"I" for
// the lazy or greedy form, "%", "*", "?", "_" or "min-max" / "n".
void ParseCountPrefix(WildcardRec& Node, TMaskText Prefix)
{
    if (Prefix.empty()) {
        Node.MinCount = 0;
        Node.Required = false;
        return;
    }
    if (Is(Prefix[0], 'E') || Is(Prefix[0], 'e') || Is(Prefix[0], 'I') || Is(Prefix[0], 'i')) {
        Node.Greedy = Is(Prefix[0], 'I') || Is(Prefix[0], 'i');
        Prefix.erase(Prefix.begin());
        if (Prefix.empty())
            return;
    }
    static const struct
    {
        char32_t Token;
        int32_t Min, Max;
    } Tokens[] = {{'%', 1, MaxCountAny}, {'*', 0, MaxCountAny}, {'?', 1, 1}, {'_', 0, 1}};
    const std::string Count = AsciiText(UnescapeMask(Prefix));
    const size_t Dash = Count.find('-');
    Node.MinCount = StrToIntDef(Count.substr(0, Dash), 1);
    Node.MaxCount =
        Dash == std::string::npos ? Node.MinCount : StrToIntDef(Count.substr(Dash + 1), MaxCountAny);
    for (const auto& T : Tokens)
        if (Is(Prefix[0], T.Token)) {
            Node.MinCount = T.Min;
            Node.MaxCount = T.Max;
        }
    Node.Required = Node.MinCount > 0;
}

// One part of a set body: "az" is the range a to z when a < z, anything else
// each of its characters.
void AddSetPart(TCharSet& Set, const std::u32string& Part)
{
    if (Part.size() == 2 && Part[0] < Part[1]) {
        Set.Add(Part[0], Part[1]);
        return;
    }
    for (char32_t c : Part)
        Set.Add(c, c);
}

// The inside of "[" ... "]".
void ParseMaskItem(aWildcard& List, const TMaskText& Item)
{
    if (Item.empty())
        return;
    WildcardRec& Node = AddMaskNode(List, nkSet, true);
    Node.MinCount = Node.MaxCount = 1;
    const auto Colon = std::find_if(Item.begin(), Item.end(), [](const TMaskChar& C) { return Is(C, ':'); });
    TMaskText Body = Item;
    if (Colon != Item.end()) {
        ParseCountPrefix(Node, Slice(Item, 0, Colon - Item.begin()));
        Body = Slice(Item, Colon - Item.begin() + 1, Item.size());
    }
    for (int p = 1;; ++p) {
        const TMaskText Part = GetMaskPart(Body, p, false);
        if (Part.empty())
            break;
        const bool Forbidden = Is(Part[0], '!');
        const bool Must = Is(Part[0], '?');
        const std::u32string Chars = UnescapeMask(Forbidden || Must ? Slice(Part, 1, Part.size()) : Part);
        AddSetPart(Forbidden ? Node.Forbidden : Node.Allowed, Chars);
        if (Must)
            AddSetPart(Node.MustAppear, Chars);
    }
    for (TCharSet* Set : {&Node.Allowed, &Node.Forbidden, &Node.MustAppear})
        Set->Seal();
    Node.MustAppearCount = Node.MustAppear.Count();
}

// The inside of "(" ... ")": minimum; maximum; decimal separator; extra characters.
void ParseNumberRange(aWildcard& List, const TMaskText& Item)
{
    auto Part = [&Item](int p) { return UnescapeMask(GetMaskPart(Item, p, false)); };
    double Minimum, Maximum;
    const std::u32string Separator = Part(3);
    if (!ReadDecimal(AsciiText(Part(1)), Minimum) || !ReadDecimal(AsciiText(Part(2)), Maximum) ||
        Separator.size() > 1)
        return;
    WildcardRec& Node = AddMaskNode(List, nkNumber, true);
    Node.Minimum = Minimum;
    Node.Maximum = Maximum;
    Node.DecimalSeparator = Separator.empty() ? U'.' : Separator[0];
    Node.Text = Part(4).substr(0, MaxTextLength);
}

// The text of a closed "<" ... ">" or "{" ... "}" group.
void AddGroup(aWildcard& List, char32_t Closer, const TMaskText& Buffer)
{
    if (Closer == '>') {
        AddMaskNode(List, nkNegative, true).Children.push_back(Compiled(Buffer));
        return;
    }
    WildcardRec& Node = AddMaskNode(List, nkAlternatives, true);
    for (int p = 1;; ++p) {
        const TMaskText Part = GetMaskPart(Buffer, p, true);
        if (Part.empty())
            break;
        Node.Children.push_back(Compiled(Part));
    }
}

// A run of ordinary characters; only its first 20 characters are kept.
void FlushLiteral(aWildcard& List, TMaskText& Buffer)
{
    if (Buffer.empty())
        return;
    WildcardRec& Node = AddMaskNode(List, nkLiteral, true);
    Node.Text = UnescapeMask(Buffer).substr(0, MaxTextLength);
    Node.MaxCount = static_cast<int32_t>(Node.Text.size());
    Buffer.clear();
}

// A special character at the top level of a mask: "?" and "_" one character,
// "%" and "*" a run, each required or optional; "#" one digit.
void AddSpecial(aWildcard& List, char32_t Code)
{
    static const struct
    {
        char32_t Token;
        TNodeKind Kind;
        bool Required;
    } Tokens[] = {
        {'?', nkAnyChar, true}, {'_', nkAnyChar, false}, {'%', nkAnyRun, true}, {'*', nkAnyRun, false}};
    for (const auto& T : Tokens)
        if (Code == T.Token)
            AddMaskNode(List, T.Kind, T.Required);
    if (Code == '#') {
        WildcardRec& Node = AddMaskNode(List, nkSet, true);
        Node.Allowed.Add('0', '9');
        Node.MinCount = Node.MaxCount = 1;
    }
}

bool IsTopLevelSpecial(const TMaskChar& C)
{
    static const std::u32string Specials = U"#%(*<?[_{|";
    return !C.Escaped && Specials.find(C.Code) != std::u32string::npos;
}

// Walks the mask once; a group still open at the end is dropped with its content.
void CompileMask(aWildcard& List, const TMaskText& Mask)
{
    enum { InNothing, InSet, InNumber, InRepeat } Mode = InNothing;
    std::vector<char32_t> Closers;
    TMaskText Buffer;
    for (const TMaskChar& C : Mask) {
        if (!Closers.empty()) {
            if (Is(C, '<') || Is(C, '{'))
                Closers.push_back(Is(C, '<') ? '>' : '}');
            else if (Is(C, Closers.back()))
                Closers.pop_back();
            if (!Closers.empty()) {
                Buffer.push_back(C);
            } else {
                AddGroup(List, C.Code, Buffer);
                Buffer.clear();
            }
        } else if (Mode != InNothing) {
            const char32_t End = Mode == InSet ? ']' : Mode == InNumber ? ')' : '|';
            if (!Is(C, End)) {
                Buffer.push_back(C);
                continue;
            }
            if (Mode == InSet)
                ParseMaskItem(List, Buffer);
            else if (Mode == InNumber)
                ParseNumberRange(List, Buffer);
            else
                AddMaskNode(List, nkRepeat, false).Children.push_back(Compiled(Buffer));
            Buffer.clear();
            Mode = InNothing;
        } else if (!IsTopLevelSpecial(C)) {
            Buffer.push_back(C);
        } else {
            FlushLiteral(List, Buffer);
            if (C.Code == '[' || C.Code == '(' || C.Code == '|')
                Mode = C.Code == '[' ? InSet : C.Code == '(' ? InNumber : InRepeat;
            else if (C.Code == '<' || C.Code == '{')
                Closers.push_back(CloserOf(C.Code));
            else
                AddSpecial(List, C.Code);
        }
    }
    if (Closers.empty() && Mode == InNothing)
        FlushLiteral(List, Buffer);
}

// ------------------------------------------------------------------ matching

// Plain recursive backtracking over the compiled mask, with a step budget:
// once it is spent every call fails, so the whole match gives false.
class TMatcher
{
public:
    explicit TMatcher(const std::u32string& Text) : FText(Text) {}

    bool Exhausted() const { return FSteps > MaxMaskSteps; }

    // Matches List from node Index on against the text from Pos on. Taken
    // counts the characters the nodes took (see Add); OpenEnd lets the list
    // end before the text does; Sense is true inside a negative group.
    bool Match(const aWildcard& List, size_t Index, size_t Pos, int64_t& Taken, bool OpenEnd, bool Sense)
    {
        if (Spend(1))
            return false;
        const size_t Length = FText.size() - Pos;
        if (Index >= List.size())
            return OpenEnd || Length == 0;
        const WildcardRec& Node = *List[Index];
        if (Length == 0)
            return !Node.Required && Match(List, Index + 1, Pos, Taken, OpenEnd, Sense);
        TCall Call{List, Index, Pos, Length, Taken, OpenEnd, Sense};
        bool R = MatchNode(Node, Call);
        if (!R && !Node.Required && (Node.Kind == nkAnyChar || Node.Kind == nkSet))
            R = Rest(Call, 0);
        return R && !Exhausted();
    }

private:
    struct TCall
    {
        const aWildcard& List;
        size_t Index;
        size_t Pos;
        size_t Length; // of the text from Pos
        int64_t& Taken;
        bool OpenEnd;
        bool Sense;
    };

    bool Spend(int64_t Steps)
    {
        FSteps += Steps;
        return Exhausted();
    }

    // The rest of the list after this node took k characters.
    bool Rest(const TCall& Call, int64_t k)
    {
        const size_t Next = Call.Pos + static_cast<size_t>(std::min<int64_t>(k, Call.Length));
        return Match(Call.List, Call.Index + 1, Next, Call.Taken, Call.OpenEnd, Call.Sense);
    }

    // A node adds what it took when its result differs from the sense: on
    // success normally, on failure inside a negative group.
    static bool Add(const TCall& Call, bool R, int64_t Took)
    {
        if (R != Call.Sense)
            Call.Taken += Took;
        return R;
    }

    bool MatchNode(const WildcardRec& Node, const TCall& Call)
    {
        switch (Node.Kind) {
        case nkLiteral: {
            const bool Starts = FText.compare(Call.Pos, Node.Text.size(), Node.Text) == 0;
            return Add(Call, Starts && Rest(Call, Node.MaxCount), Node.MaxCount);
        }
        case nkAnyChar:
            return Add(Call, Rest(Call, 1), 1);
        case nkAnyRun:
            return MatchRun(Node, Call);
        case nkSet:
            return MatchSet(Node, Call);
        case nkAlternatives:
            return MatchAlternatives(Node, Call);
        case nkNegative:
            return MatchNegative(Node, Call);
        case nkNumber:
            return MatchNumber(Node, Call);
        case nkRepeat:
            return MatchRepeat(Node, Call);
        }
        return false;
    }

    // "*" and "%": the shortest run first.
    bool MatchRun(const WildcardRec& Node, const TCall& Call)
    {
        const int64_t Length = static_cast<int64_t>(Call.Length);
        int64_t j = Node.Required ? 1 : 0;
        bool R = false;
        for (; j <= Length && !R && !Exhausted(); ++j)
            R = Rest(Call, j);
        return Add(Call, R, R ? j - 1 : Length);
    }

    bool MatchSet(const WildcardRec& Node, const TCall& Call);
    bool MatchAlternatives(const WildcardRec& Node, const TCall& Call);
    bool MatchNegative(const WildcardRec& Node, const TCall& Call);
    bool MatchNumber(const WildcardRec& Node, const TCall& Call);
    bool MatchRepeat(const WildcardRec& Node, const TCall& Call);

    // A group's child lists may end before the text when the group is not last.
    bool ChildOpenEnd(const TCall& Call) const { return Call.OpenEnd || Call.Index + 1 < Call.List.size(); }

    const std::u32string& FText;
    int64_t FSteps = 0;
};

// A character set: greedy (the longest accepted run, no backtracking) when
// asked for or when the node is the last of its list, else lazy (the
// shortest run first). Every character of MustAppear must be among the
// characters examined.
bool TMatcher::MatchSet(const WildcardRec& Node, const TCall& Call)
{
    const int64_t Length = static_cast<int64_t>(Call.Length);
    if (Node.Required && Length < Node.MinCount)
        return false;
    std::set<char32_t> Struck;
    auto Examine = [&](int64_t n) {
        const char32_t c = FText[Call.Pos + n];
        if (Node.MustAppear.Contains(c))
            Struck.insert(c);
        return (Node.Allowed.Empty() || Node.Allowed.Contains(c)) && !Node.Forbidden.Contains(c);
    };
    auto AllAppeared = [&] { return Struck.size() == Node.MustAppearCount; };
    const int64_t Limit = std::min<int64_t>(Node.MaxCount, Length);
    if (Node.Greedy || Call.Index + 1 == Call.List.size()) {
        int64_t Run = 0;
        while (Run < Limit && Examine(Run))
            ++Run;
        if (Spend(Run))
            return false;
        return Add(Call, Run >= Node.MinCount && AllAppeared() && Rest(Call, Run), Run);
    }
    int64_t n = 1;
    bool R = false;
    for (; n <= Limit && !Exhausted(); ++n) {
        Spend(1);
        if (!Examine(n - 1)) {
            n = Limit + 1; // no longer run can succeed
            break;
        }
        if (n >= Node.MinCount && AllAppeared() && (R = Rest(Call, n)))
            break;
    }
    return Add(Call, R, n);
}

// "{" ... "}": each alternative in order against the whole text.
bool TMatcher::MatchAlternatives(const WildcardRec& Node, const TCall& Call)
{
    int64_t Counter = 0;
    bool R = false;
    for (const aWildcard& Child : Node.Children) {
        Counter = 0;
        if (Match(Child, 0, Call.Pos, Counter, ChildOpenEnd(Call), Call.Sense))
            R = Rest(Call, Counter);
        if (R || Exhausted())
            break;
    }
    return Add(Call, R, Counter);
}

// "<" ... ">": matches where its pattern does not, taking as many characters
// as the pattern would have tried.
bool TMatcher::MatchNegative(const WildcardRec& Node, const TCall& Call)
{
    int64_t Counter = 0;
    const bool Inner = Match(Node.Children[0], 0, Call.Pos, Counter, ChildOpenEnd(Call), !Call.Sense);
    return Add(Call, !Inner && !Exhausted() && Rest(Call, Counter), Counter);
}

// "(" ... ")": the longest run of digits, "-", separators and extra
// characters, read as a number within the range; no backtracking.
bool TMatcher::MatchNumber(const WildcardRec& Node, const TCall& Call)
{
    std::string Number;
    int64_t Count = 0;
    for (; Count < static_cast<int64_t>(Call.Length); ++Count) {
        const char32_t c = FText[Call.Pos + Count];
        if ((c >= '0' && c <= '9') || c == '-')
            Number += static_cast<char>(c);
        else if (c == Node.DecimalSeparator)
            Number += '.';
        else if (Node.Text.find(c) == std::u32string::npos)
            break;
    }
    if (Spend(Count))
        return false;
    double Value = 0;
    const bool InRange = Count > 0 && !Number.empty() && ReadDecimal(Number, Value) &&
                         Value >= Node.Minimum && Value <= Node.Maximum;
    return Add(Call, InRange && Rest(Call, Count), Count);
}

// "|" ... "|": the pattern as often as it matches; a round that takes nothing
// ends the repetition.
bool TMatcher::MatchRepeat(const WildcardRec& Node, const TCall& Call)
{
    int64_t n = 0;
    while (n < static_cast<int64_t>(Call.Length) && !Exhausted()) {
        const int64_t Before = n;
        if (!Match(Node.Children[0], 0, Call.Pos + n, n, true, false) || n == Before)
            break;
    }
    return Add(Call, !Exhausted() && Rest(Call, n), n);
}

} // namespace

bool MatchMask(const std::string& Text, const std::string& Mask, uint8_t Mode, int32_t StartPos)
{
    const std::u32string MaskChars = DecodeUtf8(Mask);
    if (MaskChars.size() > static_cast<size_t>(MaxMaskLength))
        return false;
    const aWildcard List = Compiled(EscapeMask(MaskChars));
    const std::u32string Chars = DecodeUtf8(Text);
    TMatcher Matcher(Chars);
    const size_t First = static_cast<size_t>(std::max(StartPos, 1) - 1);
    int64_t Taken = 0;
    if (Mode != 2)
        return Matcher.Match(List, 0, std::min(First, Chars.size()), Taken, Mode == 1, false);
    for (size_t p = First; p < Chars.size() && !Matcher.Exhausted(); ++p)
        if (Matcher.Match(List, 0, p, Taken = 0, true, false))
            return true;
    return false;
}
