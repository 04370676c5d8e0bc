// The icons of the local folder tree. The tree's file-system model reads
// every entry of each folder it opens and asks its icon provider for an icon
// and a type of each, on the GUI thread; the usual provider finds those from
// the file's content type, opening and reading every file. A folder of
// hundreds of thousands of files then kept a core busy for half a minute.
// The tree shows folders alone, so this provider tells folders from files by
// their kind and reads nothing.
#pragma once

#include <QFileIconProvider>

class TFolderTreeIcons : public QFileIconProvider
{
public:
    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo& Info) const override;
    QString type(const QFileInfo& Info) const override;
};

// The one provider of the program: it outlives every model and the model's
// reader thread, which may still ask it while the model is being destroyed.
TFolderTreeIcons* FolderTreeIcons();
