// The sort rules of the file lists. Each row gets a 64-bit key for the
// column sorted by; rows are ordered by key, then by name without case.
//
//   row          name     size     date                 flags
//   ".."         Low + 1  Low + 1  Low + 1              Low + 1
//   folder       -1       -1       Low + 2 + FileDate   -1
//   file         1        Size     FileDate             FlagsSortValue
//
// So ascending by name gives "..", the folders A to Z, then the files A to Z.
// Descending is the exact reverse except that ".." stays first. A file whose
// size is unknown (-1) sorts among the folders by size; a file without a
// date (0) before the dated ones. Names are compared case-folded as Unicode.
#pragma once

#include "ui/rules/KU_ScanItem.h"

#include <QString>

#include <cstdint>
#include <limits>
#include <vector>

inline constexpr int64_t ParentSortKey = std::numeric_limits<int64_t>::min() + 1;

// 1 plus the sum of the character codes of the lower-cased text (1 when empty).
int64_t FlagsSortValue(const QString& Flags);

// The key of a row for column kind SortColumn; a kind without a key of its
// own (the debug column, hand-edited options) sorts by name.
int64_t SortKey(const TScanItem& Item, int SortColumn);

// A row's key next to its name folded for comparing.
struct TObjIdItem
{
    int64_t Key = 0;
    QString FoldedName;
};

TObjIdItem SortEntryOf(const TScanItem& Item, int SortColumn);
// Whether A comes before B in the given direction.
bool SortsBefore(const TObjIdItem& A, const TObjIdItem& B, bool Descending);

// Sorts the rows (a stable sort: rows that compare equal keep their order).
void SortScanItems(std::vector<TScanItem>& Items, int SortColumn, bool Descending);
