// The source side of drag and drop and of clipboard copies: `TDropSource`
// runs a drag of the data its descendants offer, `TDropTextSource` offers a
// text, `TDropFileSource` a list of local files.
//
// The drag runs in Qt's drag loop, which decides on its own when the drop
// happens; the effect bits 1, 2 and 4 are Qt's copy, move and link actions.
// Our own file-list rows travel in two private types: one saying which side
// they come from, one carrying the rows themselves as bytes (which the lists
// encode), so any name travels as it is; a text of them goes along for other
// programs and is never read back. Files travel as local text/uri-list
// entries. GUI thread only.
#pragma once

#include "rtl/Classes.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class QDrag;
class QMimeData;

// The drag types; their values are the effect bits (and Qt's drop actions).
enum TDragType : int { dtCopy = 1, dtMove = 2, dtLink = 4 };
using TDragTypes = int; // a set of TDragType bits

// Drop effects as the targets report them: a set of the drag-type bits plus
// the bit that says the target is scrolling.
using TDropEffect = uint32_t;
inline constexpr TDropEffect DROPEFFECT_NONE = 0;
inline constexpr TDropEffect DROPEFFECT_COPY = 1;
inline constexpr TDropEffect DROPEFFECT_MOVE = 2;
inline constexpr TDropEffect DROPEFFECT_LINK = 4;
inline constexpr TDropEffect DROPEFFECT_SCROLL = 0x80000000u;

// Results of TDropSource::Execute. Qt's drag loop has no out-of-memory or
// other failure answer, so only the first four occur.
enum TDragResult : int {
    drDropCopy = 0,
    drDropMove = 1,
    drDropLink = 2,
    drCancel = 3,
    drOutMemory = 4,
    drUnknown = 5
};

// Which list the dragged rows come from.
enum TRowsOrigin : int { roNone = 0, roLocal = 1, roRemote = 2 };

// The private type that marks our own rows; its data is "local" or "remote".
inline constexpr char KestrixRowsMimeType[] = "application/x-kestrix-rows";
// The private type that carries our own rows.
inline constexpr char KestrixRowListMimeType[] = "application/x-kestrix-row-list";

// The origin recorded by the private rows type; roNone when the data does not
// carry it or carries an unknown value.
TRowsOrigin RowsOriginOf(const QMimeData* Data);

// The cut-or-copy marker that file managers put beside copied files, read as
// an effect: DROPEFFECT_MOVE for a cut, DROPEFFECT_COPY for a copy,
// DROPEFFECT_NONE when the data carries no marker.
TDropEffect PreferredDropEffectOf(const QMimeData* Data);

// The one action an effect stands for: copy before move before link.
Qt::DropAction EffectToAction(TDropEffect Effect);

// Execute's answer for the action a drag ended with: an action outside the
// allowed drag types counts as cancelled.
TDragResult DragResultOf(Qt::DropAction Performed, TDragTypes Allowed);

class TDropSource : public QObject, public TObject
{
public:
    // The owner is the widget the drags start from; it frees the source.
    explicit TDropSource(QObject* AOwner);
    ~TDropSource() override;

    TDragTypes Dragtypes = dtCopy;

    // Runs the drag until the drop ends (Qt's modal drag loop) and answers a
    // TDragResult.
    int Execute();
    // Place the offered data on the clipboard; false when there is nothing
    // to place.
    bool CopyToClipboard();
    bool CutToClipboard();

    // The last effect the drag reported, or the effect of the last clipboard
    // operation.
    TDropEffect FeedbackEffect() const { return FFeedbackEffect; }

    // The optional drag image: Images[ImageIndex] with its hot spot. Setting
    // the images makes ImageIndex 0 and ShowImage true when there are any.
    const QList<QPixmap>& Images() const { return FImages; }
    void SetImages(const QList<QPixmap>& Value);
    int ImageIndex() const { return FImageIndex; }
    // An index inside the images is taken; a negative one (or any index
    // without images) makes ImageIndex 0 and ShowImage false; an index at
    // or past the end is ignored.
    void SetImageIndex(int Value);
    bool ShowImage() const { return FShowImage; }
    void SetShowImage(bool Value); // stays false without images
    int ImageHotSpotX = 16;
    int ImageHotSpotY = 16;

protected:
    // The data a drag carries (Qt takes it over).
    virtual std::unique_ptr<QMimeData> MakeDragData() const = 0;
    // The data a cut (DROPEFFECT_MOVE) or copy (DROPEFFECT_COPY) places on
    // the clipboard, or nothing when there is nothing to place.
    virtual std::unique_ptr<QMimeData> MakeClipboardData(TDropEffect Effect) const;
    // Runs the drag until the drop ends, answers the action performed and
    // frees the drag: Qt's modal drag loop.
    virtual Qt::DropAction RunDragLoop(QDrag* Drag, Qt::DropActions Allowed);

private:
    bool PlaceOnClipboard(TDropEffect Effect);

    TDropEffect FFeedbackEffect = DROPEFFECT_NONE;
    QList<QPixmap> FImages;
    int FImageIndex = 0;
    bool FShowImage = false;
};

class TDropTextSource : public TDropSource
{
public:
    explicit TDropTextSource(QObject* AOwner);

    // The dragged text; an empty text is still dragged (as empty text) but
    // is not placed on the clipboard.
    QString Text;
    // With an origin the data carries Rows as our own rows of that side.
    TRowsOrigin RowsOrigin = roNone;
    QByteArray Rows;

protected:
    std::unique_ptr<QMimeData> MakeDragData() const override;
    std::unique_ptr<QMimeData> MakeClipboardData(TDropEffect Effect) const override;
};

class TDropFileSource : public TDropSource
{
public:
    explicit TDropFileSource(QObject* AOwner);

    // Local file paths.
    QStringList Files;

protected:
    std::unique_ptr<QMimeData> MakeDragData() const override;
    // The files plus the cut-or-copy marker of the file managers.
    std::unique_ptr<QMimeData> MakeClipboardData(TDropEffect Effect) const override;
};
