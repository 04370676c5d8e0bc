// The icons of a file list: a table of icons that rows point into by index,
// holding the folder and link icons first, and growing by one entry for each
// new kind of file shown. Local files take their icon from QFileIconProvider;
// remote files take the icon of the file type their name suggests
// (QMimeDatabase by name only) from the icon theme. No file is ever created
// or read to find a remote icon. GUI thread only.
#pragma once

#include <QFileIconProvider>
#include <QHash>
#include <QIcon>
#include <QMimeDatabase>
#include <QString>

#include <cstdint>
#include <vector>

class TListIcons
{
public:
    TListIcons();

    int32_t FolderIconIndex() const { return FFolderIconIndex; }
    int32_t LinkIconIndex() const { return FLinkIconIndex; }
    // The index of the icon of a remote file called Name.
    int32_t RemoteFileIcon(const QString& Name);
    // The index of the icon of the local file at Path.
    int32_t LocalFileIcon(const QString& Path);

    // The icon at Index; an empty icon outside the table.
    QIcon Icon(int32_t Index) const;
    int32_t Count() const { return int32_t(FIcons.size()); }

private:
    int32_t Add(const QIcon& Icon);
    int32_t IndexOfKey(const QString& Key, const QIcon& Icon);

    std::vector<QIcon> FIcons;
    QHash<QString, int32_t> FByKey;
    QMimeDatabase FMimeDatabase;
    QFileIconProvider FIconProvider;
    int32_t FFolderIconIndex = -1;
    int32_t FLinkIconIndex = -1;
};
