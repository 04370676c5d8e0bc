/*
 * Finds and selects rows of a file list by name, ignoring case and passing over the parent row.
 * The functions only compute row numbers and flags, which the caller applies.
 */
#include "ui/main/KU_ListSelect.h"

#include "engine/WildMask.h"

#include <algorithm>

void TFind::EnterFolder(const QString& Shown)
{
    // Showing the same folder again keeps the search going.
    if (Shown != Folder)
        Restart();
    Folder = Shown;
}

int FindNextRow(std::span<const TScanItem> Rows, int After, const QString& Text)
{
    const QString Wanted = Text.toLower();
    // An After of -1 starts at row 0. The search doesn't wrap round, and an empty Text matches the
    // next ordinary row.
    for (size_t Row = size_t(std::max(After + 1, 0)); Row < Rows.size(); ++Row)
        if (!IsParentRow(Rows[Row]) && Rows[Row].Name.toLower().contains(Wanted))
            return int(Row);
    return -1;
}

std::vector<bool> RowsMatchingMask(std::span<const TScanItem> Rows, const QString& Mask)
{
    const std::string Lower = Mask.toLower().toStdString();
    std::vector<bool> Matched(Rows.size(), false);
    for (size_t Row = 0; Row < Rows.size(); ++Row)
        if (!IsParentRow(Rows[Row]))
            Matched[Row] = MatchMask(Rows[Row].Name.toLower().toStdString(), Lower, 1, 1);
    return Matched;
}

std::vector<bool> InvertedSelection(std::span<const TScanItem> Rows, std::vector<bool> Selected)
{
    // Rows beyond the given flags count as unselected, so they become selected; the parent row
    // keeps its flag.
    Selected.resize(Rows.size(), false);
    for (size_t Row = 0; Row < Rows.size(); ++Row)
        if (!IsParentRow(Rows[Row]))
            Selected[Row] = !Selected[Row];
    return Selected;
}

QString NoMaskMatchText(const QString& Mask)
{
    return QStringLiteral("No items matching \"%1\" found!").arg(Mask);
}
