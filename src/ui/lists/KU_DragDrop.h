// The drop target of the file lists: one target that takes dropped local
// files (text/uri-list), dropped text, or both, as the list's drop mode says,
// and tells afterwards which of the two it read and where rows came from.
//
// Files win over text when both are offered and both are allowed. Text is
// only taken as rows when it may be (HasRowsText: our own rows, or foreign
// text that does not come with file URLs) and when its origin is one the
// owner accepts: the local list takes remote rows only, the remote list local
// rows only. GUI thread only.
#pragma once

#include "controls/DropTarget.h"

#include <QMimeData>
#include <QString>

#include <cstdint>

// What a drop carried.
enum TDropDataKind : uint8_t { dkNone = 0, dkFiles = 1, dkText = 2 };

// Drop mode bits.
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

    // The dropped text, and the list it came from (roNone: foreign text).
    QString Text;
    TRowsOrigin TextOrigin = roNone;
    // What was examined or read last.
    TDropDataKind DataKind = dkNone;
    // Which kinds are taken; 0 takes nothing.
    TDropMode DropMode = 0;
    // Whose rows the text bit takes.
    TRowsOrigins AcceptedOrigins = AllRowsOrigins;

    // With the files bit: the files on the clipboard. Otherwise, with the text
    // bit, acceptable text on the clipboard (copy). 0 when nothing fits.
    TDropEffect PasteFromClipboard() override;

protected:
    bool HasValidFormats() override;
    bool DoGetData() override;
    void ClearData() override;

private:
    bool TakesText(const QMimeData* Data) const;
};
