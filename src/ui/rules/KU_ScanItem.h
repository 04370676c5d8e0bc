// One row of a file list and how its cells read: the row record `TScanItem`,
// the column kinds with their captions and alignments, the default column
// widths, and the date texts the two lists show.
//
// Packed file dates are unsigned 32-bit values: from 2044 on they set the top
// bit, and only 0 means "no date".
#pragma once

#include "rtl/DateUtils.h"

#include <QByteArray>
#include <QString>
#include <Qt>

#include <array>
#include <cstdint>
#include <string>

struct TScanItem
{
    bool IsDir = false;      // a folder, also the ".." row
    bool IsLink = false;     // a remote symbolic link (never set in the local list)
    int32_t ImageIndex = -1; // icon in the list's icon table; -1 not looked up yet
    QString Name;            // ".." for the parent-folder row
    // The name's bytes when they are not valid UTF-8 (Name then shows them
    // with replacement characters); empty otherwise, when Name's UTF-8 is them.
    QByteArray NameBytes;
    int64_t Size = -1; // bytes; -1 not known (folders, "..", unlisted sizes)
    QString Flags;     // remote permission text; empty in the local list
    QString DateText;
    uint32_t FileDate = 0; // packed file date; 0 no date
    // Remote rows: how many seconds the listed date is exact to (see
    // TFtpDirInfo::DateStep); local rows 0, their dates are exact.
    int32_t DateStep = 0;
};

inline constexpr char16_t ParentRowName[] = u"..";

// A row's name as the file system or the server has it, and the name to
// show for such bytes.
std::string NameBytesOf(const TScanItem& Item);
// The row's name as path text (PathText of its bytes), to join to its folder.
QString NameText(const TScanItem& Item);
void SetNameFromBytes(TScanItem& Item, const char* Bytes, std::size_t Size);

// The ".." row, known by what it is rather than where it stands.
bool IsParentRow(const TScanItem& Item);

enum TColumnKind : uint8_t { ckName = 0, ckSize = 1, ckDate = 2, ckFlags = 3, ckDebug = 4 };
inline constexpr int MaxColumns = 10;

// One entry of a list's column table, in display order.
struct TColumnEntry
{
    uint8_t Kind = ckName;
    int32_t Width = 0;

    bool operator==(const TColumnEntry&) const = default;
};

// The column mask bit of a column kind (1 name, 2 size, 4 date, 8 flags,
// 128 debug).
int ColumnMaskBit(uint8_t Kind);

QString ColumnCaption(uint8_t Kind);
Qt::Alignment ColumnAlignment(uint8_t Kind);

// The text of a cell of column kind Kind. Sizes go through FormatFileSize
// with SizeFormat; an unknown size, and every remote folder, shows " ".
QString CellText(const TScanItem& Item, uint8_t Kind, int SizeFormat, bool Remote);

// Default widths by column kind.
extern const std::array<int32_t, MaxColumns> LocalColumnWidths;
extern const std::array<int32_t, MaxColumns> RemoteColumnWidths;

// The date column's text, one form for both lists: the user's locale's short
// date and time; a date known only to the day (DateStep ListedDay, older
// files in a listing) shows the date alone.
QString ListDateText(TDateTime Date, int32_t DateStep = 0);
// The packed form of a date; 0 for a date it cannot hold.
uint32_t PackedFileDate(TDateTime Date);
