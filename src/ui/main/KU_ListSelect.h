// The rules of the commands that work on the rows of one file list: find a
// name that contains a text, select the rows whose names match a mask, and
// invert the selection. Names are compared lower-cased as Unicode. The ".."
// row is known by what it is, never by where it stands (the root folder has
// none, so its first row is a real entry): it is never a hit, never selected
// by a mask and never inverted.
#pragma once

#include "ui/rules/KU_ScanItem.h"

#include <QString>

#include <span>
#include <vector>

// Where the next search in one list starts.
struct TFind
{
    QString Folder;     // the folder the last search ran in
    int Row = NoRowYet; // the row of the last hit

    static constexpr int NoRowYet = -1;

    // Search from the top again.
    void Restart() { Row = NoRowYet; }
    // The list shows Folder now: a search in another folder starts from the top.
    void EnterFolder(const QString& Shown);
};

// The first row after After (TFind::NoRowYet: from the top) whose name,
// lower-cased, contains Text lower-cased; -1 when there is none.
int FindNextRow(std::span<const TScanItem> Rows, int After, const QString& Text);

// For each row: its name, lower-cased, matches Mask lower-cased from its first
// character on (the rest of the name is free).
std::vector<bool> RowsMatchingMask(std::span<const TScanItem> Rows, const QString& Mask);

// The selection with every row's state flipped, the ".." row's kept.
std::vector<bool> InvertedSelection(std::span<const TScanItem> Rows, std::vector<bool> Selected);

// The message shown when a mask matches no row.
QString NoMaskMatchText(const QString& Mask);
