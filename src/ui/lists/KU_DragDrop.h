// The drop target of the file lists: one target that takes dropped local
// files (text/uri-list), our own dropped rows, or both, as the list's drop
// mode says, and tells afterwards which of the two it read and where rows
// came from; and the form our rows travel in between programs.
//
// Files win over rows when both are offered and both are allowed. Rows are
// only taken from our own private type (text from elsewhere is never rows)
// and when their origin is one the owner accepts: the local list takes
// remote rows only, the remote list local rows only. GUI thread only.
#pragma once

#include "controls/DropTarget.h"
#include "ui/rules/KU_WorkItems.h"

#include <QMimeData>
#include <QString>

#include <cstdint>

// What a drop carried: local files, or our own rows.
enum TDropDataKind : uint8_t { dkNone = 0, dkFiles = 1, dkText = 2 };

// Drop mode bits: local files, our own rows.
enum TDropModeBit : uint8_t { dmFiles = 2, dmText = 4 };
using TDropMode = uint8_t;

// A set of row origins, one bit per TRowsOrigin (roNone stands for foreign text).
using TRowsOrigins = int;
constexpr TRowsOrigins RowsOriginBit(TRowsOrigin Origin)
{
    return 1 << int(Origin);
}
inline constexpr TRowsOrigins AllRowsOrigins =
    RowsOriginBit(roNone) | RowsOriginBit(roLocal) | RowsOriginBit(roRemote);

class TDropTextFileTarget : public TDropFileTarget
{
public:
    explicit TDropTextFileTarget(QObject* AOwner);

    // The dropped rows, and the list they came from.
    TWorkList Rows;
    TRowsOrigin RowsOrigin = roNone;
    // What was examined or read last.
    TDropDataKind DataKind = dkNone;
    // Which kinds are taken; 0 takes nothing.
    TDropMode DropMode = 0;
    // Whose rows the text bit takes.
    TRowsOrigins AcceptedOrigins = AllRowsOrigins;

    // With the files bit: the files on the clipboard. Otherwise, with the text
    // bit, acceptable rows on the clipboard (copy). 0 when nothing fits.
    TDropEffect PasteFromClipboard() override;

protected:
    bool HasValidFormats() override;
    bool DoGetData() override;
    void ClearData() override;

private:
    bool TakesRows(const QMimeData* Data) const;
    bool ReadRows(const QMimeData* Data);
};

// The bytes of our rows' private type, and back; false for data that is not
// rows of this form (then Rows is left empty).
QByteArray EncodeRows(const TWorkList& Rows);
bool DecodeRows(const QByteArray& Data, TWorkList& Rows);

// The work items of dropped local files.
TWorkList WorkListOfFiles(const QStringList& Files);
