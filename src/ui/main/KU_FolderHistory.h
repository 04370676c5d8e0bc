// The history of the remote folders shown, most recent first, each folder
// once; it grows for the whole connection.
#pragma once

#include <QString>
#include <QStringList>

// Items with Folder first, taken from where it stood when it was there.
QStringList WithFolderFirst(QStringList Items, const QString& Folder);
