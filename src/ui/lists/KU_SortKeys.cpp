/*
 * Orders rows by reducing each to a number and a case-folded name. SortScanItems builds these
 * through SortEntryOf, sorts them with SortsBefore, and then moves the rows into place.
 */
#include "KU_SortKeys.h"

#include <algorithm>

namespace {

constexpr int64_t Low = std::numeric_limits<int64_t>::min();

int64_t FolderKey(const TScanItem& Item, int SortColumn)
{
    // Offset from the bottom of the range, folder dates stay below file dates. A folder without a
    // date gets Low + 2, one above ParentSortKey.
    return SortColumn == ckDate ? Low + 2 + int64_t(Item.FileDate) : -1;
}

int64_t FileKey(const TScanItem& Item, int SortColumn)
{
    switch (SortColumn) {
    case ckSize:
        return Item.Size;
    case ckDate:
        return int64_t(Item.FileDate);
    case ckFlags:
        return FlagsSortValue(Item.Flags);
    default:
        return 1;
    }
}

} // namespace

int64_t FlagsSortValue(const QString& Flags)
{
    // "RW" gives 1 + 114 + 119 = 234. The order of the characters does not count, so "wr" gives
    // the same.
    int64_t Sum = 1;
    for (const QChar C : Flags.toLower())
        Sum += C.unicode();
    return Sum;
}

int64_t SortKey(const TScanItem& Item, int SortColumn)
{
    if (SortColumn < ckName || SortColumn > ckFlags)
        SortColumn = ckName;
    if (IsParentRow(Item))
        return ParentSortKey;
    return Item.IsDir ? FolderKey(Item, SortColumn) : FileKey(Item, SortColumn);
}

TObjIdItem SortEntryOf(const TScanItem& Item, int SortColumn)
{
    return TObjIdItem{SortKey(Item, SortColumn), Item.Name.toCaseFolded()};
}

bool SortsBefore(const TObjIdItem& A, const TObjIdItem& B, bool Descending)
{
    if (Descending) {
        // When exactly one side is the ".." row, it wins before the direction is applied.
        if ((A.Key == ParentSortKey) != (B.Key == ParentSortKey))
            return A.Key == ParentSortKey;
        // Swapping the arguments, rather than negating the answer, keeps equal rows false both
        // ways, as std::stable_sort requires.
        return SortsBefore(B, A, false);
    }
    if (A.Key != B.Key)
        return A.Key < B.Key;
    return A.FoldedName < B.FoldedName;
}

void SortScanItems(std::vector<TScanItem>& Items, int SortColumn, bool Descending)
{
    // Folding each name once here saves doing it at every comparison.
    struct TEntry
    {
        TObjIdItem Id;
        size_t Index;
    };
    std::vector<TEntry> Entries;
    Entries.reserve(Items.size());
    for (size_t I = 0; I < Items.size(); ++I)
        Entries.push_back(TEntry{SortEntryOf(Items[I], SortColumn), I});
    std::stable_sort(Entries.begin(), Entries.end(), [Descending](const TEntry& A, const TEntry& B) {
        return SortsBefore(A.Id, B.Id, Descending);
    });
    std::vector<TScanItem> Sorted;
    Sorted.reserve(Items.size());
    for (const TEntry& E : Entries)
        Sorted.push_back(std::move(Items[E.Index]));
    Items = std::move(Sorted);
}
