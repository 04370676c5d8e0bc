#include "KU_DragDrop.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

TDropTextFileTarget::TDropTextFileTarget(QObject* AOwner) : TDropFileTarget(AOwner) {}

bool TDropTextFileTarget::TakesText(const QMimeData* Data) const
{
    return HasRowsText(Data) && (AcceptedOrigins & RowsOriginBit(RowsOriginOf(Data))) != 0;
}

bool TDropTextFileTarget::HasValidFormats()
{
    if ((DropMode & dmFiles) && TDropFileTarget::HasValidFormats()) {
        DataKind = dkFiles;
        return true;
    }
    if (DropMode & dmText) {
        DataKind = dkText;
        return TakesText(DataObject());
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
    if (!Text.isEmpty())
        return true;
    if (!TakesText(DataObject()))
        return false;
    // Text ends at its first NUL, as the platform's text format did.
    Text = DataObject()->text().section(QChar(0), 0, 0);
    TextOrigin = RowsOriginOf(DataObject());
    return true;
}

void TDropTextFileTarget::ClearData()
{
    TDropFileTarget::ClearData();
    Text.clear();
    TextOrigin = roNone;
}

TDropEffect TDropTextFileTarget::PasteFromClipboard()
{
    if (DropMode & dmFiles) {
        DataKind = dkFiles;
        const TDropEffect Effect = TDropFileTarget::PasteFromClipboard();
        if (Effect != DROPEFFECT_NONE)
            return Effect;
    }
    const QMimeData* Data = QGuiApplication::clipboard()->mimeData();
    if ((DropMode & dmText) && TakesText(Data)) {
        DataKind = dkText;
        Text = Data->text();
        TextOrigin = RowsOriginOf(Data);
        return DROPEFFECT_COPY;
    }
    return DROPEFFECT_NONE;
}
