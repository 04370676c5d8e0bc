#include "ui/main/KU_FolderTreeIcons.h"

#include <QFileInfo>

QIcon TFolderTreeIcons::icon(const QFileInfo& Info) const
{
    return icon(Info.isDir() ? Folder : File);
}

QString TFolderTreeIcons::type(const QFileInfo& Info) const
{
    return Info.isDir() ? QStringLiteral("Folder") : QStringLiteral("File");
}

TFolderTreeIcons* FolderTreeIcons()
{
    // Never freed: a model's reader thread is stopped only in the model's
    // own destruction, after any owner of a provider could have gone.
    static auto* const Icons = new TFolderTreeIcons;
    return Icons;
}
