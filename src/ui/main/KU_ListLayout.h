// The layout of the two file lists as the options carry it from one run to
// the next: each list's view style, shown columns, column widths, size format
// and sort; the column table a column mask gives; and the codes a view style
// goes by.
//
// A view style has three codes: the options' code (0 details, 1 list,
// 2 large icons, 3 small icons; IndexFromListStyle), the style itself as the
// window settings keep it (TViewStyle: 0 large icons, 1 small icons, 2 list,
// 3 details), and the tag of its menu item (the style, plus 4 on the remote
// side).
#pragma once

#include "engine/KU_Consts.h"
#include "engine/KU_Utilities.h"
#include "ui/rules/KU_ScanItem.h"

#include <cstdint>
#include <functional>
#include <vector>

// Column mask bits: 1 name, 2 size, 4 date, 8 flags, 128 debug.
constexpr int NameColumnBit = 1;

// The option fields of one list.
struct TListLayoutFields
{
    bool TOptions::*RememberListView;
    int32_t TOptions::*ListViewStyle;
    int32_t TOptions::*VisibleColumn;
    int32_t TOptions::*LastListStyle;
    int32_t TOptions::*LastVisibleColumn;
    bool TOptions::*RememberColWidth;
    TColumnWidths TOptions::*ColumnWidth;
    bool TOptions::*RememberColSort;
    uint8_t TOptions::*ColumnSortIdx;
    uint8_t TOptions::*ColumnSortOrder;
    int32_t TOptions::*SizeFormat;
};
extern const TListLayoutFields LocalLayoutFields;
extern const TListLayoutFields RemoteLayoutFields;

// What a list shows.
struct TListLayout
{
    TViewStyle Style = vsReport;
    int ColumnMask = NameColumnBit;
    TColumnWidths Widths{};
    int SizeFormat = -1; // FormatFileSize's mode; -1 automatic
};

// The layout a list starts with: the last style and columns when the list
// remembers them, else the configured ones (which, with UpdateLast, also
// become the last ones); the stored widths when it remembers them, else
// DefaultWidths.
TListLayout ListLayoutFromOptions(TOptions& Options, const TListLayoutFields& Fields,
                                  const TColumnWidths& DefaultWidths, bool UpdateLast);

// What is kept of a list at exit.
struct TListLayoutState
{
    TViewStyle Style = vsReport;
    int CheckedMask = NameColumnBit; // the name column and the column items checked
    TColumnWidths Widths{};          // by kind
    uint8_t SortColumn = ckName;
    bool SortDescending = false;
};

// Copies the list's state into the options, each part only when the list
// remembers it.
void StoreListLayout(TOptions& Options, const TListLayoutFields& Fields, const TListLayoutState& State);

// The column table of a mask: one column per bit, in the order name, size,
// date, flags, debug, each with the width of its kind.
std::vector<TColumnEntry> ColumnsOfMask(int Mask, const TColumnWidths& Widths);

// The tag of a view style's menu item, and back.
int ViewItemTag(bool Remote, TViewStyle Style);
bool ViewItemIsRemote(int Tag);
TViewStyle ViewItemStyle(int Tag);

// Widths that show a whole cell: a width still at its default grows to what
// its kind needs (Needed gives 0 when a kind needs nothing in particular); a
// width the user set stays as it is.
TColumnWidths FittedWidths(const TColumnWidths& Widths, const TColumnWidths& Defaults,
                           const std::function<int(uint8_t Kind)>& Needed);
