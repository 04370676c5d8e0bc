/*
 * Builds the paths rows lead to and turns selected rows into drag text, and cuts dropped text back
 * into lines. DragText calls SelectionLineOf for each row it keeps, which picks FolderRowPath or
 * ChildPath by the row's kind. The Remote flag decides whether a folder path ends with "/". The
 * functions keep no state.
 */
#include "KU_SelectionText.h"

namespace {

const QChar Slash = u'/';
const QString LineBreak = QStringLiteral("\r\n");

QString WithoutTrailingSlash(QString Path)
{
    // Stops at one character so that the root survives: "/a//" becomes "/a", and "///" becomes
    // "/".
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
    // "/a/b/" is first cut to "/a/b", whose last slash at 2 leaves "/a". "/a" has its slash at 0
    // and a name without one gives -1; both yield the root.
    const QString Parent = Last <= 0 ? QString(Slash) : Folder.left(Last);
    return Remote ? WithTrailingSlash(Parent) : Parent;
}

QString FolderRowPath(const QString& Directory, const TScanItem& Item, bool Remote)
{
    if (IsParentRow(Item))
        return ParentFolderPath(Directory, Remote);
    const QString Path = ChildPath(Directory, Item.Name);
    return Remote ? WithTrailingSlash(Path) : Path;
}

QString ChildPath(const QString& Directory, const QString& Name)
{
    return WithTrailingSlash(Directory) + Name;
}

QString SelectionLineOf(const QString& Directory, const TScanItem& Item, bool Remote)
{
    const QString Path =
        Item.IsDir ? FolderRowPath(Directory, Item, Remote) : ChildPath(Directory, Item.Name);
    // A folder row's size is replaced by 0. File "x" of 5 bytes without a date in "/a" gives
    // "/a/x|5|0".
    const int64_t Size = Item.IsDir ? 0 : Item.Size;
    return Path + u'|' + QString::number(Size) + u'|' + QString::number(Item.FileDate);
}

QString DragText(const QString& Directory, const std::vector<const TScanItem*>& Selected, bool Remote)
{
    if (Selected.size() == 1)
        return IsParentRow(*Selected.front()) ? QString()
                                              : SelectionLineOf(Directory, *Selected.front(), Remote);
    QString Text;
    // An empty selection, or one holding dot names alone, ends with an empty text.
    for (const TScanItem* Item : Selected)
        if (!IsDotName(Item->Name))
            Text += LineBreak + SelectionLineOf(Directory, *Item, Remote);
    return Text;
}

QStringList SplitDroppedText(const QString& Text)
{
    QString Lines = Text;
    // The line break DragText puts before the first row becomes an empty piece, which the split
    // drops.
    Lines.replace(LineBreak, QStringLiteral("\n"));
    Lines.replace(u'\r', u'\n');
    return Lines.split(u'\n', Qt::SkipEmptyParts);
}
