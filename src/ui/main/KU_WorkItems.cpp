/*
 * Converts selection lines and work items between text and records, and decides which names fit in
 * them and which files go as ASCII. MakeWorkItem and ParseWorkItem are a pair that must agree on
 * the field order and on FieldEnd. Selection lines are parsed strictly, while a bad number in a
 * work item falls back to 0.
 */
#include "ui/main/KU_WorkItems.h"

#include "engine/KU_Types.h"
#include "engine/KU_Utilities.h"
#include "rtl/SysUtils.h"

#include <limits>
#include <vector>

namespace {

const char* const FieldEnd = "\r\n";

// The packed date of a date field: the unsigned 32-bit value, also when a
// writer that held it signed wrote a date from 2044 on as a negative number.
TDateTime PackedDate(int64_t Value)
{
    if (Value == 0 || Value < std::numeric_limits<int32_t>::min() ||
        Value > std::numeric_limits<uint32_t>::max())
        return -1.0;
    TDateTime Date = -1.0;
    // Both spellings of a late date meet here: -2147483648 and 2147483648 become the same 32 bits.
    if (!TryFileDateToDateTime(static_cast<int32_t>(static_cast<uint32_t>(Value)), Date))
        return -1.0;
    return Date;
}

std::vector<std::string> SplitFields(const std::string& Text)
{
    std::vector<std::string> Fields;
    std::size_t Start = 0;
    while (Start < Text.size()) {
        std::size_t End = Text.find(FieldEnd, Start);
        if (End == std::string::npos)
            End = Text.size();
        Fields.push_back(Text.substr(Start, End - Start));
        // Steps over the two characters of FieldEnd. A text that ends in FieldEnd therefore yields
        // no extra empty field, while empty fields in between are kept.
        Start = End + 2;
    }
    return Fields;
}

} // namespace

TSelectionLine ParseSelectionLine(const std::string& Text)
{
    TSelectionLine Line;
    const std::size_t Last = Text.rfind('|');
    if (Last == std::string::npos) {
        Line.Path = Text;
        return Line;
    }
    // With the bar at position 0, Last - 1 would wrap round to npos and the search would find the
    // same bar again.
    const std::size_t Before = Last == 0 ? std::string::npos : Text.rfind('|', Last - 1);
    if (Before == std::string::npos) {
        Line.Path = Text.substr(0, Last);
        Line.Size = StrToInt64(Text.substr(Last + 1));
        return Line;
    }
    // For "a|b|120|0" the bars used are at 7 and 3, which gives path "a|b", size 120 and no date.
    Line.Path = Text.substr(0, Before);
    Line.Size = StrToInt64(Text.substr(Before + 1, Last - Before - 1));
    Line.Date = PackedDate(StrToInt64(Text.substr(Last + 1)));
    return Line;
}

std::string MakeWorkItem(const TWorkItem& Item)
{
    return std::to_string(Item.Mode) + FieldEnd + Item.LocalPath + FieldEnd + std::to_string(Item.Size) +
           FieldEnd + Item.Remote + FieldEnd + std::to_string(Item.Reserved) + FieldEnd;
}

TWorkItem ParseWorkItem(const std::string& Text)
{
    std::vector<std::string> Fields = SplitFields(Text);
    // Pads a short text with empty fields, so all five indexes below exist; surplus fields are
    // dropped.
    Fields.resize(5);
    TWorkItem Item;
    Item.Mode = StrToIntDef(Fields[0], 0);
    Item.LocalPath = Fields[1];
    Item.Size = StrToInt64Def(Fields[2], 0);
    Item.Remote = Fields[3];
    Item.Reserved = StrToIntDef(Fields[4], 0);
    return Item;
}

bool CanTravelInLine(const std::string& Name)
{
    return Name.find_first_of("\r\n") == std::string::npos;
}

bool IsAsciiFile(const std::string& Name, int TransferType, const std::string& AsciiTypes)
{
    switch (TransferType) {
    case ttAuto:
        return MatchesExtList(ExtractFileExt(Name), AsciiTypes, ';');
    case ttAscii:
        return true;
    default:
        return false;
    }
}
