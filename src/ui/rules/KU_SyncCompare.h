// The comparison behind folder synchronisation: the rows of the local and the
// remote file list (their `TScanItem` records, as the lists hold them) become
// one `TSyncRow` per source entry, with what differs, what to do about it,
// the text and colours the dialog shows, and the work lists that the upload
// and download roads take.
//
// Nothing here lists a folder or looks at the disk; a folder missing on the
// target is transferred whole by the roads, so the comparison never recurses.
//
// Sizes that a listing does not give (-1) and packed dates of 0 ("no date")
// are not compared, nor the sizes of text files (those that go in ASCII): the
// server's form of a text file may end its lines with CR LF where the copy on
// this disk has LF, so their sizes differ though the texts are the same; a
// text file compares by its date alone. A listed date is exact only to its
// minute, or its day for older files (TScanItem::DateStep): a date of the
// other side inside that span is the same date, neither newer nor older;
// packed dates are exact to their two seconds, and dates from 2044 on are
// newer than those before. A name the server cannot take in a
// command or that could leave its folder on the other side ("/", "\\", a line
// break, NUL, "." and "..") gets a row that transfers nothing.
#pragma once

#include "ui/rules/KU_ScanItem.h"
#include "ui/rules/KU_WorkItems.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// Direction of the comparison (the direction buttons' tags).
enum TSyncDirection : int { sdUpload = 1, sdDownload = 2, sdBoth = 3 };

// Status bits of a row; 0 means equal.
constexpr uint32_t ssMissing = 0x1; // the target has no entry of that name (never combined)
constexpr uint32_t ssSizeDiffers = 0x2;
constexpr uint32_t ssDateDiffers = 0x4;
constexpr uint32_t ssSourceSmaller = 0x10;
constexpr uint32_t ssSourceBigger = 0x20;
constexpr uint32_t ssSourceOlder = 0x40;
constexpr uint32_t ssSourceNewer = 0x80;
constexpr uint32_t ssSkipped = 0x100; // download pass of a both-ways comparison, remote not newer
constexpr uint32_t ssBadName = 0x200; // the name cannot be transferred

// Flags of a row: the pass it comes from, and whether the comparison went both ways.
constexpr uint32_t sfUploadPass = 1;
constexpr uint32_t sfDownloadPass = 2;
constexpr uint32_t sfBothWays = 4;

// Row images; the last three are also a row's actions.
enum TSyncImage : int32_t { siFolder = 0, siFile = 1, siNoTransfer = 2, siUpload = 3, siDownload = 4 };

// Columns of the comparison list.
enum TSyncColumn : int { scLocal = 0, scAction = 1, scRemote = 2, scInfo = 3 };

struct TSyncOptions
{
    bool NoCase = true;      // names match without regard to case
    bool IncludeDirs = true; // folders are compared (and transferred whole) too
    bool CompareSize = true;
    bool CompareDate = true;
    // Whether a name's file travels as text (ASCII); unset: none does.
    std::function<bool(const QString& Name)> IsText;
};

struct TSyncRow
{
    uint32_t Status = 0;
    uint32_t Flags = 0;
    int32_t IsFile = siFile;       // image of the source: siFile or siFolder
    int32_t Action = siNoTransfer; // siNoTransfer, siUpload or siDownload
    TScanItem Item;                // the source entry, its name as its list has it
    QString TargetName;            // the matching target's name; the source's when there is none

    bool UploadPass() const { return (Flags & sfUploadPass) != 0; }
    bool BothWays() const { return (Flags & sfBothWays) != 0; }
    // The names the "Local" and "Remote" columns show.
    QString LocalName() const { return UploadPass() ? Item.Name : TargetName; }
    QString RemoteName() const { return UploadPass() ? TargetName : Item.Name; }
};

// The rows for a direction: upload compares the local rows against the
// remote ones, download the other way round, both does the upload pass and
// then the download pass (an entry on both sides then gives two rows).
std::vector<TSyncRow> CompareFolders(std::span<const TScanItem> Local, std::span<const TScanItem> Remote,
                                     int Direction, const TSyncOptions& Options);

// Whether a name can be named to the server and be a path on the other side.
bool IsTransferableName(const QString& Name);

// The "Info" column's text.
QString SyncStatusText(const TSyncRow& Row);

// Text colours. An invalid colour stands for the system's window-text colour.
QColor SyncStatusColor(uint32_t Status);
QColor SyncCellColor(const TSyncRow& Row, int Column);

struct TSyncWork
{
    TWorkList Upload;
    TWorkList Download;
};

// The work items of the rows to transfer, in row order: local folder + name
// for uploads, remote folder + name (+ "/" for a folder) for downloads, each
// with the source row's size and date.
TSyncWork BuildTransferLists(const std::vector<TSyncRow>& Rows, const QString& LocalFolder,
                             const QString& RemoteFolder);
