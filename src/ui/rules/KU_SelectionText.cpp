/*
 * Builds the paths and work items that stand for selected rows of a file list. SelectedRowsOf
 * picks the rows, WorkListOf turns them into work items, and RowsDisplayText lists those for the
 * user. Remote folder paths end in a slash and local ones do not. Paths meant for work are joined
 * as bytes, so a name that is not valid UTF-8 stays exact.
 */
#include "KU_SelectionText.h"

#include "rtl/PathText.h"

#include "rtl/DateUtils.h"

#include <algorithm>

namespace {

const QChar Slash = u'/';

QString WithoutTrailingSlash(QString Path)
{
    // The size test keeps the root "/" from becoming empty.
    while (Path.size() > 1 && Path.endsWith(Slash))
        Path.chop(1);
    return Path;
}

bool IsDotName(const QString& Name)
{
    return Name == u"." || Name == QStringView(ParentRowName);
}

} // namespace

QString WithTrailingSlash(const QString& Path)
{
    return Path.endsWith(Slash) ? Path : Path + Slash;
}

QString ParentFolderPath(const QString& Directory, bool Remote)
{
    const QString Folder = WithoutTrailingSlash(Directory);
    const qsizetype Last = Folder.lastIndexOf(Slash);
    // "/a/b/" gives "/a", while "/a", "/" and a path without a slash all give "/".
    const QString Parent = Last <= 0 ? QString(Slash) : Folder.left(Last);
    return Remote ? WithTrailingSlash(Parent) : Parent;
}

QString FolderRowPath(const QString& Directory, const TScanItem& Item, bool Remote)
{
    if (IsParentRow(Item))
        return ParentFolderPath(Directory, Remote);
    const QString Path = ChildPath(Directory, NameText(Item));
    return Remote ? WithTrailingSlash(Path) : Path;
}

QString ChildPath(const QString& Directory, const QString& Name)
{
    return WithTrailingSlash(Directory) + Name;
}

std::string RowPath(const QString& Directory, const TScanItem& Item)
{
    // Only the directory goes through PathBytes; the name's own bytes are appended unchanged.
    return PathBytes(WithTrailingSlash(Directory)) + NameBytesOf(Item);
}

TWorkItem WorkItemOf(const QString& Directory, const TScanItem& Item, bool Remote)
{
    TWorkItem Work;
    if (IsParentRow(Item))
        Work.Path = PathBytes(ParentFolderPath(Directory, Remote));
    else
        Work.Path = RowPath(Directory, Item) + (Item.IsDir && Remote ? "/" : "");
    // A file of unknown size passes its -1 on, while a folder counts as 0.
    Work.Size = Item.IsDir ? 0 : Item.Size;
    TDateTime Date = -1.0;
    // The cast hands the unsigned packed date over in the signed form the decoder takes. A missing
    // or undecodable date leaves Work.Date at its default.
    if (Item.FileDate != 0 && TryFileDateToDateTime(int32_t(Item.FileDate), Date))
        Work.Date = Date;
    return Work;
}

TWorkList WorkListOf(const QString& Directory, const std::vector<const TScanItem*>& Selected, bool Remote)
{
    TWorkList Items;
    for (const TScanItem* Item : Selected)
        if (!IsDotName(Item->Name))
            Items.push_back(WorkItemOf(Directory, *Item, Remote));
    return Items;
}

QString RowsDisplayText(const TWorkList& Items)
{
    QStringList Lines;
    for (const TWorkItem& Item : Items)
        Lines << QString::fromStdString(Item.Path);
    return Lines.join(u'\n');
}

// Runs may come in any order and overlap (a selection made by clicks).
std::vector<const TScanItem*> SelectedRowsOf(const TRowSelection& Selection)
{
    // The pointers lead into Selection.Rows, so they hold only while that vector is not changed.
    std::vector<const TScanItem*> Items;
    if (!Selection.Rows)
        return Items;
    const std::vector<TScanItem>& Rows = *Selection.Rows;
    std::vector<std::pair<int, int>> Runs = Selection.Runs;
    std::sort(Runs.begin(), Runs.end());
    int Next = 0;
    for (const auto& [First, Last] : Runs)
        for (int Row = std::max(First, Next); Row <= Last && Row < int(Rows.size()); ++Row) {
            if (!IsParentRow(Rows[size_t(Row)]))
                Items.push_back(&Rows[size_t(Row)]);
            Next = Row + 1;
        }
    return Items;
}
