// Paths of list rows and the text the lists drag out and take in.
//
// Both sides use "/". A local folder is named without a trailing "/" (only
// the root is "/"); a remote folder always ends with "/". A row's line is its
// path, size and packed file date joined by "|"; a remote folder's path ends
// with "/", which is what marks it as a folder for the reader.
#pragma once

#include "KU_ScanItem.h"

#include <QString>
#include <QStringList>

#include <vector>

// The folder above Directory: everything before its last "/"; "/" for the
// root and for a folder right below it. Remote results end with "/".
QString ParentFolderPath(const QString& Directory, bool Remote);

// Where a folder row leads: ".." to the parent, any other folder to
// Directory plus its name (with a trailing "/" on the remote side).
QString FolderRowPath(const QString& Directory, const TScanItem& Item, bool Remote);

// Path with a trailing "/" (added when missing).
QString WithTrailingSlash(const QString& Path);

// Directory with one trailing "/" plus Name.
QString ChildPath(const QString& Directory, const QString& Name);

// "path|size|date" of one row: a folder as FolderRowPath with size 0, a file
// as ChildPath with its size; the date is the packed file date (0 none).
QString SelectionLineOf(const QString& Directory, const TScanItem& Item, bool Remote);

// The text a drag of the selected rows carries, rows in list order. One row
// gives its line (a lone ".." gives nothing: no drag); several give each line
// preceded by CR LF, skipping "." and "..".
QString DragText(const QString& Directory, const std::vector<const TScanItem*>& Selected, bool Remote);

// The lines of a dropped text, cut at CR LF, CR or LF; empty pieces are
// skipped, so an empty text gives no line.
QStringList SplitDroppedText(const QString& Text);
