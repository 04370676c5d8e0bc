/*
 * Packs list rows into a versioned byte stream and back, and settles whether a drop or a paste is
 * read as local files or as rows. TakesRows judges type and origin without decoding; ReadRows asks
 * it first, then decodes and notes the origin. Rows already read are used again by DoGetData until
 * ClearData empties them.
 */
#include "KU_DragDrop.h"

#include "rtl/PathText.h"

#include <QClipboard>
#include <QDataStream>
#include <QGuiApplication>
#include <QIODevice>
#include <QMimeData>

namespace {

// Bumped when the form of a row changes, so an older program's rows are
// refused rather than misread.
constexpr quint32 RowsFormat = 1;

} // namespace

QByteArray EncodeRows(const TWorkList& Rows)
{
    QByteArray Data;
    QDataStream Out(&Data, QIODevice::WriteOnly);
    // The count lets the reader tell a cut-off list from a whole one. One row with a 5-byte path
    // makes 8 + (4 + 5) + 8 + 8 = 33 bytes.
    Out << RowsFormat << quint32(Rows.size());
    for (const TWorkItem& Row : Rows)
        Out << QByteArray::fromStdString(Row.Path) << qint64(Row.Size) << double(Row.Date);
    return Data;
}

bool DecodeRows(const QByteArray& Data, TWorkList& Rows)
{
    Rows.clear();
    QDataStream In(Data);
    quint32 Format = 0;
    quint32 Count = 0;
    In >> Format >> Count;
    if (In.status() != QDataStream::Ok || Format != RowsFormat)
        return false;
    TWorkList Read;
    // A failed read ends the loop, so a huge Count over short data costs one spoilt row, not Count
    // turns; that row is dropped with Read below.
    for (quint32 I = 0; I < Count && In.status() == QDataStream::Ok; ++I) {
        QByteArray Path;
        qint64 Size = 0;
        double Date = -1.0;
        In >> Path >> Size >> Date;
        Read.push_back({Path.toStdString(), Size, Date});
    }
    if (In.status() != QDataStream::Ok || !In.atEnd())
        return false;
    Rows = std::move(Read);
    return true;
}

TWorkList WorkListOfFiles(const QStringList& Files)
{
    TWorkList Items;
    for (const QString& File : Files)
        Items.push_back({PathBytes(File), 0, -1.0});
    return Items;
}

TDropTextFileTarget::TDropTextFileTarget(QObject* AOwner) : TDropFileTarget(AOwner) {}

bool TDropTextFileTarget::TakesRows(const QMimeData* Data) const
{
    return HasOwnRows(Data) && (AcceptedOrigins & RowsOriginBit(RowsOriginOf(Data))) != 0;
}

bool TDropTextFileTarget::ReadRows(const QMimeData* Data)
{
    if (!TakesRows(Data) || !DecodeRows(Data->data(KestrixRowListMimeType), Rows))
        return false;
    RowsOrigin = RowsOriginOf(Data);
    return true;
}

bool TDropTextFileTarget::HasValidFormats()
{
    if ((DropMode & dmFiles) && TDropFileTarget::HasValidFormats()) {
        DataKind = dkFiles;
        return true;
    }
    if (DropMode & dmText) {
        // Set before the check, so DataKind reads dkText even when the rows are refused.
        DataKind = dkText;
        return TakesRows(DataObject());
    }
    return false;
}

bool TDropTextFileTarget::DoGetData()
{
    if ((DropMode & dmFiles) && TDropFileTarget::HasValidFormats()) {
        DataKind = dkFiles;
        return TDropFileTarget::DoGetData();
    }
    if (!(DropMode & dmText))
        return false;
    DataKind = dkText;
    // Rows left from an earlier read are taken as they are, so ClearData must run before the next
    // drop's data is read.
    return !Rows.empty() || ReadRows(DataObject());
}

void TDropTextFileTarget::ClearData()
{
    TDropFileTarget::ClearData();
    Rows.clear();
    RowsOrigin = roNone;
}

TDropEffect TDropTextFileTarget::PasteFromClipboard()
{
    if (DropMode & dmFiles) {
        DataKind = dkFiles;
        const TDropEffect Effect = TDropFileTarget::PasteFromClipboard();
        if (Effect != DROPEFFECT_NONE)
            return Effect;
    }
    if ((DropMode & dmText) && ReadRows(QGuiApplication::clipboard()->mimeData())) {
        DataKind = dkText;
        return DROPEFFECT_COPY;
    }
    return DROPEFFECT_NONE;
}
