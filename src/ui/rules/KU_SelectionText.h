// Paths of list rows and the work items the lists hand on and drag out.
//
// Both sides use "/". A local folder is named without a trailing "/" (only
// the root is "/"); a remote folder always ends with "/", which is what marks
// it as a folder for the roads. A work item's path keeps the name's bytes
// (NameBytesOf), so a name that is not valid UTF-8 still names its entry;
// folder paths are path texts (rtl/PathText.h) that give back their bytes.
#pragma once

#include "ui/rules/KU_ScanItem.h"
#include "ui/rules/KU_WorkItems.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

// The rows of a list as the list holds them, shared with it: taking them
// costs nothing, and a worker may read them while the list goes on (the list
// changes rows in place only while nobody else holds them).
using TSharedRows = std::shared_ptr<const std::vector<TScanItem>>;

// A list's selection taken at one moment: the folder its rows were listed
// from, the rows, and the selected ones as runs of neighbouring rows (first,
// last). Taken on the GUI thread in a time that does not grow with the rows;
// what it selects is read on a worker.
struct TRowSelection
{
    QString Folder;
    TSharedRows Rows;
    std::vector<std::pair<int, int>> Runs;
};

// The selected rows in list order, each once, the ".." row left out.
std::vector<const TScanItem*> SelectedRowsOf(const TRowSelection& Selection);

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

// Directory with one trailing "/" plus the row's name as its bytes: the
// path to name the entry by, on the disk or to the server.
std::string RowPath(const QString& Directory, const TScanItem& Item);

// The work item of one row: a folder as FolderRowPath with size 0, a file
// as ChildPath with its size; its date, if it has one.
TWorkItem WorkItemOf(const QString& Directory, const TScanItem& Item, bool Remote);

// The work items of the selected rows, in list order, "." and ".." left out.
TWorkList WorkListOf(const QString& Directory, const std::vector<const TScanItem*>& Selected, bool Remote);

// The text other programs get with a drag of rows: their paths shown one a line.
QString RowsDisplayText(const TWorkList& Items);
