/*
 * Carries rows, texts and local files out of the program by drag or clipboard, and reads back the
 * markers such data holds. A drag builds fresh data through the virtual MakeDragData, runs Qt's
 * modal loop and turns the action it ended with into a TDragResult. Copy and cut share one path
 * that asks MakeClipboardData for data and leaves the clipboard alone when it gets none. Both
 * roads record their effect in FFeedbackEffect, so it tells only of the latest operation.
 */
#include "DropSource.h"

#include <QClipboard>
#include <QDrag>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

namespace {

// The marker file managers put beside copied or cut files: GNOME's
// "copy"/"cut" line before the URLs, and KDE's "1" for a cut.
constexpr char GnomeCopiedFilesType[] = "x-special/gnome-copied-files";
constexpr char KdeCutSelectionType[] = "application/x-kde-cutselection";

QByteArray OriginName(TRowsOrigin Origin)
{
    // Anything but roLocal becomes "remote", roNone included, so a caller must rule out roNone
    // first, as TDropTextSource::MakeDragData does.
    return Origin == roLocal ? "local" : "remote";
}

QList<QUrl> LocalUrls(const QStringList& Files)
{
    QList<QUrl> Urls;
    for (const QString& F : Files)
        Urls.append(QUrl::fromLocalFile(F));
    return Urls;
}

} // namespace

TRowsOrigin RowsOriginOf(const QMimeData* Data)
{
    if (!Data || !Data->hasFormat(KestrixRowsMimeType))
        return roNone;
    const QByteArray Value = Data->data(KestrixRowsMimeType);
    if (Value == OriginName(roLocal))
        return roLocal;
    if (Value == OriginName(roRemote))
        return roRemote;
    return roNone;
}

TDropEffect PreferredDropEffectOf(const QMimeData* Data)
{
    if (!Data)
        return DROPEFFECT_NONE;
    // The GNOME marker is asked first and settles the answer when its first line is a known verb;
    // with any other verb the KDE marker still decides. A KDE value of "0" gives DROPEFFECT_NONE,
    // not a copy.
    if (Data->hasFormat(GnomeCopiedFilesType)) {
        const QByteArray Verb = Data->data(GnomeCopiedFilesType).split('\n').value(0).trimmed();
        if (Verb == "cut")
            return DROPEFFECT_MOVE;
        if (Verb == "copy")
            return DROPEFFECT_COPY;
    }
    if (Data->data(KdeCutSelectionType) == "1")
        return DROPEFFECT_MOVE;
    return DROPEFFECT_NONE;
}

Qt::DropAction EffectToAction(TDropEffect Effect)
{
    // Effects can hold several bits: 3 (copy and move) gives CopyAction, and the scroll bit alone
    // gives IgnoreAction.
    if (Effect & DROPEFFECT_COPY)
        return Qt::CopyAction;
    if (Effect & DROPEFFECT_MOVE)
        return Qt::MoveAction;
    if (Effect & DROPEFFECT_LINK)
        return Qt::LinkAction;
    return Qt::IgnoreAction;
}

TDragResult DragResultOf(Qt::DropAction Performed, TDragTypes Allowed)
{
    // Qt reports a move the target carried out itself as TargetMoveAction,
    // which keeps the move bit.
    const TDropEffect Effect = TDropEffect(Performed) & TDropEffect(Allowed);
    // With only dtCopy allowed, a performed move is 2 & 1 = 0 and ends as drCancel.
    if (Effect & DROPEFFECT_COPY)
        return drDropCopy;
    if (Effect & DROPEFFECT_MOVE)
        return drDropMove;
    if (Effect & DROPEFFECT_LINK)
        return drDropLink;
    return drCancel;
}

// ---------------------------------------------------------------- TDropSource

TDropSource::TDropSource(QObject* AOwner) : QObject(AOwner) {}

TDropSource::~TDropSource() = default;

int TDropSource::Execute()
{
    const Qt::DropActions Allowed(Dragtypes & (dtCopy | dtMove | dtLink));
    auto Drag = new QDrag(parent() ? parent() : this);
    // QDrag takes ownership of the data, hence the release.
    Drag->setMimeData(MakeDragData().release());
    if (FShowImage && FImageIndex < FImages.size()) {
        Drag->setPixmap(FImages[FImageIndex]);
        Drag->setHotSpot(QPoint(ImageHotSpotX, ImageHotSpotY));
    }
    // The mask keeps the copy, move and link bits, so TargetMoveAction (0x8002) is recorded as
    // DROPEFFECT_MOVE.
    connect(Drag, &QDrag::actionChanged, this,
            [this](Qt::DropAction Action) { FFeedbackEffect = TDropEffect(Action) & 7u; });
    const Qt::DropAction Performed = RunDragLoop(Drag, Allowed);
    return DragResultOf(Performed, Dragtypes);
}

Qt::DropAction TDropSource::RunDragLoop(QDrag* Drag, Qt::DropActions Allowed)
{
    // Qt frees the drag itself once the loop has ended.
    return Drag->exec(Allowed);
}

bool TDropSource::CopyToClipboard()
{
    return PlaceOnClipboard(DROPEFFECT_COPY);
}

bool TDropSource::CutToClipboard()
{
    return PlaceOnClipboard(DROPEFFECT_MOVE);
}

std::unique_ptr<QMimeData> TDropSource::MakeClipboardData(TDropEffect) const
{
    return nullptr;
}

bool TDropSource::PlaceOnClipboard(TDropEffect Effect)
{
    std::unique_ptr<QMimeData> Data = MakeClipboardData(Effect);
    // Leaving here keeps both the clipboard and the last feedback effect as they were.
    if (!Data)
        return false;
    FFeedbackEffect = Effect;
    QGuiApplication::clipboard()->setMimeData(Data.release());
    return true;
}

void TDropSource::SetImages(const QList<QPixmap>& Value)
{
    FImages = Value;
    // The old index could lie past the end of a shorter new list.
    FImageIndex = 0;
    FShowImage = !FImages.isEmpty();
}

void TDropSource::SetImageIndex(int Value)
{
    if (FImages.isEmpty() || Value < 0) {
        FImageIndex = 0;
        FShowImage = false;
    } else if (Value < FImages.size()) {
        // This does not turn the image back on after a negative index hid it; SetShowImage or
        // SetImages does.
        FImageIndex = Value;
    }
}

void TDropSource::SetShowImage(bool Value)
{
    FShowImage = Value && !FImages.isEmpty();
}

// ------------------------------------------------------------ TDropTextSource

TDropTextSource::TDropTextSource(QObject* AOwner) : TDropSource(AOwner) {}

std::unique_ptr<QMimeData> TDropTextSource::MakeDragData() const
{
    auto Data = std::make_unique<QMimeData>();
    Data->setText(Text);
    if (RowsOrigin != roNone) {
        Data->setData(KestrixRowsMimeType, OriginName(RowsOrigin));
        Data->setData(KestrixRowListMimeType, Rows);
    }
    return Data;
}

std::unique_ptr<QMimeData> TDropTextSource::MakeClipboardData(TDropEffect) const
{
    // The text alone decides: rows with an empty text are not placed either.
    if (Text.isEmpty())
        return nullptr;
    return MakeDragData();
}

// ------------------------------------------------------------ TDropFileSource

TDropFileSource::TDropFileSource(QObject* AOwner) : TDropSource(AOwner) {}

std::unique_ptr<QMimeData> TDropFileSource::MakeDragData() const
{
    auto Data = std::make_unique<QMimeData>();
    Data->setUrls(LocalUrls(Files));
    return Data;
}

std::unique_ptr<QMimeData> TDropFileSource::MakeClipboardData(TDropEffect Effect) const
{
    if (Files.isEmpty())
        return nullptr;
    std::unique_ptr<QMimeData> Data = MakeDragData();
    QByteArray Marker = Effect == DROPEFFECT_MOVE ? "cut" : "copy";
    for (const QUrl& Url : Data->urls())
        Marker += '\n' + Url.toEncoded();
    Data->setData(GnomeCopiedFilesType, Marker);
    Data->setData(KdeCutSelectionType, Effect == DROPEFFECT_MOVE ? "1" : "0");
    return Data;
}
