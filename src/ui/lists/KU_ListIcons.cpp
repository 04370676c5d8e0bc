/*
 * Builds the icon table that rows point into and adds an icon for a file only when its key is new.
 * Remote files are keyed by MIME type name and local ones by the cache key of their icon, both in
 * FByKey. Entries are never removed or moved to another position, so an index once given out stays
 * valid.
 */
#include "KU_ListIcons.h"

#include <QApplication>
#include <QFileInfo>
#include <QStyle>

namespace {

QIcon ThemeIcon(const QString& Name, QStyle::StandardPixmap Fallback)
{
    const QIcon Icon = QIcon::fromTheme(Name);
    return Icon.isNull() ? QApplication::style()->standardIcon(Fallback) : Icon;
}

QIcon MimeIcon(const QMimeType& Type)
{
    QIcon Icon = QIcon::fromTheme(Type.iconName());
    if (Icon.isNull())
        Icon = QIcon::fromTheme(Type.genericIconName());
    return Icon.isNull() ? QApplication::style()->standardIcon(QStyle::SP_FileIcon) : Icon;
}

} // namespace

TListIcons::TListIcons()
{
    FFolderIconIndex = Add(ThemeIcon(QStringLiteral("folder"), QStyle::SP_DirIcon));
    FLinkIconIndex = Add(ThemeIcon(QStringLiteral("inode-symlink"), QStyle::SP_FileLinkIcon));
}

int32_t TListIcons::RemoteFileIcon(const QString& Name)
{
    const QMimeType Type = FMimeDatabase.mimeTypeForFile(Name, QMimeDatabase::MatchExtension);
    // Checked first so that MimeIcon, which searches the theme, runs only for a type not yet in
    // the table.
    const int32_t Known = FByKey.value(Type.name(), -1);
    return Known >= 0 ? Known : IndexOfKey(Type.name(), MimeIcon(Type));
}

int32_t TListIcons::LocalFileIcon(const QString& Path)
{
    const QIcon Icon = FIconProvider.icon(QFileInfo(Path));
    // Local files whose icons share a cache key share one entry. The key is a plain number, so it
    // cannot equal a MIME type name, which contains a slash.
    return IndexOfKey(QString::number(Icon.cacheKey()), Icon);
}

QIcon TListIcons::Icon(int32_t Index) const
{
    if (Index < 0 || Index >= Count())
        return QIcon();
    return FIcons[size_t(Index)];
}

int32_t TListIcons::Add(const QIcon& Icon)
{
    FIcons.push_back(Icon);
    return Count() - 1;
}

int32_t TListIcons::IndexOfKey(const QString& Key, const QIcon& Icon)
{
    const auto It = FByKey.constFind(Key);
    if (It != FByKey.constEnd())
        return *It;
    const int32_t Index = Add(Icon);
    FByKey.insert(Key, Index);
    return Index;
}
