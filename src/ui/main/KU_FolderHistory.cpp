/*
 * Keeps a most-recent-first list free of duplicates, matching folders case-sensitively.
 */
#include "ui/main/KU_FolderHistory.h"

QStringList WithFolderFirst(QStringList Items, const QString& Folder)
{
    Items.removeAll(Folder);
    Items.prepend(Folder);
    return Items;
}
