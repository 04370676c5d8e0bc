/*
 * Carries a list's layout between the options and the window. One set of functions serves both
 * lists, since the field tables name, by member pointer, which options belong to which side.
 * ListLayoutFromOptions reads a layout at the start and StoreListLayout writes the state back,
 * both obeying the same remember switches; the other functions turn masks, menu tags and widths
 * into what the lists use.
 */
#include "ui/main/KU_ListLayout.h"

#include <algorithm>

namespace {

// The column kinds in the order a mask adds them.
constexpr uint8_t KindsInMaskOrder[] = {ckName, ckSize, ckDate, ckFlags, ckDebug};

constexpr int ViewItemsPerSide = 4;

} // namespace

// The initializers go by position, so their order must follow TListLayoutFields; two swapped
// fields of the same type would still compile.
const TListLayoutFields LocalLayoutFields = {
    &TOptions::RememberLocalListView, &TOptions::LocalListViewStyle,     &TOptions::LocalVisibleColumn,
    &TOptions::LocalLastListStyle,    &TOptions::LocalLastVisibleColumn, &TOptions::RememberLocalColWidth,
    &TOptions::LocalColumnWidth,      &TOptions::RememberLocalColSort,   &TOptions::LocalColumnSortIdx,
    &TOptions::LocalColumnSortOrder,  &TOptions::LocalSizeFormat,
};

const TListLayoutFields RemoteLayoutFields = {
    &TOptions::RememberRemoteListView, &TOptions::RemoteListViewStyle,     &TOptions::RemoteVisibleColumn,
    &TOptions::RemoteLastListStyle,    &TOptions::RemoteLastVisibleColumn, &TOptions::RememberRemoteColWidth,
    &TOptions::RemoteColumnWidth,      &TOptions::RememberRemoteColSort,   &TOptions::RemoteColumnSortIdx,
    &TOptions::RemoteColumnSortOrder,  &TOptions::RemoteSizeFormat,
};

TListLayout ListLayoutFromOptions(TOptions& Options, const TListLayoutFields& Fields,
                                  const TColumnWidths& DefaultWidths, bool UpdateLast)
{
    TListLayout Layout;
    int32_t StyleCode = 0;
    if (Options.*Fields.RememberListView) {
        StyleCode = Options.*Fields.LastListStyle;
        Layout.ColumnMask = Options.*Fields.LastVisibleColumn;
    } else {
        StyleCode = Options.*Fields.ListViewStyle;
        Layout.ColumnMask = Options.*Fields.VisibleColumn;
        // Makes the last values match the configured ones, so remembering, if switched on later,
        // starts from what the list showed.
        if (UpdateLast) {
            Options.*Fields.LastListStyle = StyleCode;
            Options.*Fields.LastVisibleColumn = Layout.ColumnMask;
        }
    }
    Layout.Style = ListStyleFromIndex(StyleCode);
    Layout.Widths = Options.*Fields.RememberColWidth ? Options.*Fields.ColumnWidth : DefaultWidths;
    // The option is stored one higher than the mode: 0 gives -1, automatic.
    Layout.SizeFormat = Options.*Fields.SizeFormat - 1;
    return Layout;
}

void StoreListLayout(TOptions& Options, const TListLayoutFields& Fields, const TListLayoutState& State)
{
    if (Options.*Fields.RememberListView) {
        Options.*Fields.LastListStyle = IndexFromListStyle(State.Style);
        // The name bit is set whatever is checked: 6 (size and date) is stored as 7.
        Options.*Fields.LastVisibleColumn = State.CheckedMask | NameColumnBit;
    }
    if (Options.*Fields.RememberColWidth)
        Options.*Fields.ColumnWidth = State.Widths;
    if (Options.*Fields.RememberColSort) {
        Options.*Fields.ColumnSortIdx = State.SortColumn;
        Options.*Fields.ColumnSortOrder = State.SortDescending ? 1 : 0;
    }
}

std::vector<TColumnEntry> ColumnsOfMask(int Mask, const TColumnWidths& Widths)
{
    std::vector<TColumnEntry> Columns;
    // Mask 11 gives name, size and flags; bits of no known kind are ignored. Widths is indexed by
    // kind, not by position in the result.
    for (const uint8_t Kind : KindsInMaskOrder)
        if (Mask & ColumnMaskBit(Kind))
            Columns.push_back({Kind, Widths[Kind]});
    return Columns;
}

int ViewItemTag(bool Remote, TViewStyle Style)
{
    // Remote details is 4 + 3 = 7; back, 7 / 4 = 1 says remote and 7 % 4 = 3 is the style.
    return (Remote ? ViewItemsPerSide : 0) + int(Style);
}

bool ViewItemIsRemote(int Tag)
{
    return Tag / ViewItemsPerSide == 1;
}

TViewStyle ViewItemStyle(int Tag)
{
    return static_cast<TViewStyle>(Tag % ViewItemsPerSide);
}

TColumnWidths FittedWidths(const TColumnWidths& Widths, const TColumnWidths& Defaults,
                           const std::function<int(uint8_t Kind)>& Needed)
{
    TColumnWidths Fitted = Widths;
    // With a default of 80, a need of 95 gives 95 and a need of 0 keeps 80, while a width of 60
    // stays 60.
    for (size_t Kind = 0; Kind < Fitted.size(); ++Kind)
        if (Fitted[Kind] == Defaults[Kind])
            Fitted[Kind] = std::max(Fitted[Kind], Needed(uint8_t(Kind)));
    return Fitted;
}
