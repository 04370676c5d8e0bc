// The drag source's data (text, the private rows type, local files), its
// clipboard copies and cuts, the result of a drag and the drag-image rules.
#include "controls/DropSource.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Exposes the data the sources hand to Qt's drag loop.
class TTextProbe : public TDropTextSource
{
public:
    using TDropTextSource::TDropTextSource;
    std::unique_ptr<QMimeData> DragData() const { return MakeDragData(); }
};

class TFileProbe : public TDropFileSource
{
public:
    using TDropFileSource::TDropFileSource;
    std::unique_ptr<QMimeData> DragData() const { return MakeDragData(); }
};

// Owner is a fixture member and so outlives the sources that each test creates on its stack with a
// pointer to it.
class DropSourceTest : public ::testing::Test
{
protected:
    // The clipboard belongs to the whole application, so what one test leaves there would
    // otherwise be seen by the next.
    void SetUp() override { QApplication::clipboard()->clear(); }
    const QMimeData* Clipboard() const { return QApplication::clipboard()->mimeData(); }

    QWidget Owner;
};

TEST_F(DropSourceTest, RowsTravelAsTheirBytesMarkedWithTheirSideWithATextBeside)
{
    TTextProbe Source(&Owner);
    Source.Text = QString::fromUtf8("/srv/Grüße.txt\n/srv/dir/");
    // The length must be given because of the zero byte inside: without it the array would end
    // after "any". The written bytes are 3 + 1 + 5 + 1 + 2 = 12, and the literal's closing zero
    // makes 13.
    Source.Rows = QByteArray("any\0bytes\xff\r\n", 13);
    Source.RowsOrigin = roRemote;
    const auto Data = Source.DragData();
    EXPECT_EQ(Data->data("text/plain"), Source.Text.toUtf8());
    EXPECT_EQ(Data->text(), Source.Text);
    EXPECT_EQ(Data->data(KestrixRowsMimeType), "remote");
    EXPECT_EQ(Data->data(KestrixRowListMimeType), Source.Rows);
    EXPECT_EQ(RowsOriginOf(Data.get()), roRemote);
    EXPECT_FALSE(Data->hasUrls());

    // The mark is made from the origin at the time the data is built, so the same source now gives
    // the other side.
    Source.RowsOrigin = roLocal;
    EXPECT_EQ(RowsOriginOf(Source.DragData().get()), roLocal);
}

TEST_F(DropSourceTest, PlainTextCarriesNoRowsMarkAndEmptyTextIsStillOffered)
{
    TTextProbe Source(&Owner);
    auto Data = Source.DragData();
    EXPECT_TRUE(Data->hasText());
    EXPECT_EQ(Data->text(), QString());
    EXPECT_FALSE(Data->hasFormat(KestrixRowsMimeType));
    EXPECT_FALSE(Data->hasFormat(KestrixRowListMimeType));
    EXPECT_EQ(RowsOriginOf(Data.get()), roNone);

    // A mark with an unknown word counts as no mark, and so does having no data at all.
    QMimeData Odd;
    Odd.setData(KestrixRowsMimeType, "sideways");
    EXPECT_EQ(RowsOriginOf(&Odd), roNone);
    EXPECT_EQ(RowsOriginOf(nullptr), roNone);
}

TEST_F(DropSourceTest, FilesTravelAsLocalUriList)
{
    TFileProbe Source(&Owner);
    // The space, the non-ASCII letter and the "#" each need care in a URL: an unescaped "#" would
    // start a fragment and cut the name short. Reading the paths back shows that they survive.
    Source.Files = {"/tmp/a b.txt", QString::fromUtf8("/home/ann/naïve#1")};
    const auto Data = Source.DragData();
    ASSERT_TRUE(Data->hasFormat("text/uri-list"));
    ASSERT_EQ(Data->urls().size(), 2);
    EXPECT_EQ(Data->urls()[0].toLocalFile(), Source.Files[0]);
    EXPECT_EQ(Data->urls()[1].toLocalFile(), Source.Files[1]);
    EXPECT_FALSE(Data->hasFormat(KestrixRowsMimeType));
}

TEST_F(DropSourceTest, CopyingTextReportsSuccessAndPlacesTheRows)
{
    TDropTextSource Source(&Owner);
    Source.Text = "/a|1|2";
    Source.RowsOrigin = roLocal;
    EXPECT_TRUE(Source.CopyToClipboard());
    EXPECT_EQ(Source.FeedbackEffect(), DROPEFFECT_COPY);
    // Stops here on null, since the next lines use the pointer.
    ASSERT_NE(Clipboard(), nullptr);
    EXPECT_EQ(Clipboard()->text(), "/a|1|2");
    EXPECT_EQ(RowsOriginOf(Clipboard()), roLocal);

    // The same content is placed again; only the effect tells a cut from a copy.
    EXPECT_TRUE(Source.CutToClipboard());
    EXPECT_EQ(Source.FeedbackEffect(), DROPEFFECT_MOVE);
}

TEST_F(DropSourceTest, NothingToPlaceLeavesTheClipboardAlone)
{
    // Known text put there first shows that a refused copy or cut neither replaces nor clears what
    // the clipboard holds.
    QApplication::clipboard()->setText("kept");
    TDropTextSource Text(&Owner);
    EXPECT_FALSE(Text.CopyToClipboard());
    TDropFileSource Files(&Owner);
    EXPECT_FALSE(Files.CutToClipboard());
    EXPECT_EQ(QApplication::clipboard()->text(), "kept");
    EXPECT_EQ(Text.FeedbackEffect(), DROPEFFECT_NONE);
}

TEST_F(DropSourceTest, FilesOnTheClipboardCarryTheCutOrCopyMarker)
{
    TDropFileSource Source(&Owner);
    Source.Files = {"/tmp/one", "/tmp/two"};
    ASSERT_TRUE(Source.CutToClipboard());
    EXPECT_EQ(Clipboard()->urls().size(), 2);
    EXPECT_EQ(PreferredDropEffectOf(Clipboard()), DROPEFFECT_MOVE);
    // The first line is the verb, then comes one URI per line, with no line break at the end.
    EXPECT_EQ(Clipboard()->data("x-special/gnome-copied-files"), "cut\nfile:///tmp/one\nfile:///tmp/two");

    // Copying the same files after a cut must replace the move marker, or a paste would still move
    // them.
    ASSERT_TRUE(Source.CopyToClipboard());
    EXPECT_EQ(PreferredDropEffectOf(Clipboard()), DROPEFFECT_COPY);
}

TEST(PreferredDropEffect, ReadsEitherFileManagerMarker)
{
    QMimeData Kde;
    Kde.setData("application/x-kde-cutselection", "1");
    EXPECT_EQ(PreferredDropEffectOf(&Kde), DROPEFFECT_MOVE);
    // The word "cut" as ordinary text is no marker; only the file managers' own formats count.
    QMimeData Plain;
    Plain.setText("cut");
    EXPECT_EQ(PreferredDropEffectOf(&Plain), DROPEFFECT_NONE);
    EXPECT_EQ(PreferredDropEffectOf(nullptr), DROPEFFECT_NONE);
}

TEST(DragResult, PerformedActionOutsideTheAllowedTypesIsCancelled)
{
    struct Case
    {
        Qt::DropAction Performed;
        TDragTypes Allowed;
        TDragResult Expected;
    };
    // The performed action has to be among the allowed types: a move with only dtCopy allowed is a
    // cancel, while TargetMoveAction counts as a move under dtMove. With no types allowed even a
    // copy is a cancel.
    const Case Cases[] = {
        {Qt::CopyAction, dtCopy, drDropCopy},
        {Qt::MoveAction, dtCopy | dtMove, drDropMove},
        {Qt::TargetMoveAction, dtMove, drDropMove},
        {Qt::LinkAction, dtLink, drDropLink},
        {Qt::MoveAction, dtCopy, drCancel},
        {Qt::LinkAction, dtCopy | dtMove, drCancel},
        {Qt::IgnoreAction, dtCopy | dtMove | dtLink, drCancel},
        {Qt::CopyAction, 0, drCancel},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(DragResultOf(C.Performed, C.Allowed), C.Expected) << C.Performed << " " << C.Allowed;
}

// Stands in for the platform's drag loop: records the drag it is given,
// reports feedback as a target under the pointer would, frees the drag as
// Qt's loop does and ends with the action a target performed.
class TScriptedDragSource : public TDropTextSource
{
public:
    using TDropTextSource::TDropTextSource;

    Qt::DropAction Feedback = Qt::IgnoreAction; // reported while the drag runs, if any
    Qt::DropAction Performed = Qt::IgnoreAction;

    // What the loop was given.
    int Runs = 0;
    // Copies of what the drag carried, because the drag itself is gone by the time the test looks.
    Qt::DropActions SeenAllowed;
    QString SeenText;
    TRowsOrigin SeenOrigin = roNone;
    QSize SeenImageSize;
    QPoint SeenHotSpot;

protected:
    // Everything is read from the drag and the feedback signal is raised before the delete, which
    // also frees the drag's mime data.
    Qt::DropAction RunDragLoop(QDrag* Drag, Qt::DropActions AllowedActions) override
    {
        ++Runs;
        SeenAllowed = AllowedActions;
        SeenText = Drag->mimeData()->text();
        SeenOrigin = RowsOriginOf(Drag->mimeData());
        SeenImageSize = Drag->pixmap().size();
        SeenHotSpot = Drag->hotSpot();
        if (Feedback != Qt::IgnoreAction)
            Drag->actionChanged(Feedback);
        delete Drag;
        return Performed;
    }
};

TEST_F(DropSourceTest, ExecuteAnswersWhatTheDragLoopPerformed)
{
    struct Case
    {
        TDragTypes Types;
        Qt::DropActions Allowed; // what the loop must be offered
        Qt::DropAction Performed;
        int Expected;
    };
    const Qt::DropActions All = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    const Case Cases[] = {
        {dtCopy, Qt::CopyAction, Qt::CopyAction, drDropCopy},
        {dtCopy | dtMove, Qt::CopyAction | Qt::MoveAction, Qt::MoveAction, drDropMove},
        {dtMove, Qt::MoveAction, Qt::TargetMoveAction, drDropMove},
        {dtCopy | dtMove | dtLink, All, Qt::LinkAction, drDropLink},
        {dtCopy | dtMove | dtLink, All, Qt::IgnoreAction, drCancel},
        {dtCopy, Qt::CopyAction, Qt::MoveAction, drCancel}, // a target that did what was not offered
        {0, {}, Qt::CopyAction, drCancel},
    };
    // A new source for each case keeps Runs at 1 and the recorded values free of the previous
    // case. The loop is entered even when no type is allowed; it is then offered an empty set of
    // actions.
    for (const Case& C : Cases) {
        TScriptedDragSource Source(&Owner);
        Source.Text = "/srv/a|1|2";
        Source.RowsOrigin = roRemote;
        Source.Dragtypes = C.Types;
        Source.Performed = C.Performed;
        EXPECT_EQ(Source.Execute(), C.Expected) << C.Types << " " << C.Performed;
        // Without a run the recorded values would be mere defaults, so the checks below would say
        // nothing.
        ASSERT_EQ(Source.Runs, 1);
        EXPECT_EQ(Source.SeenAllowed, C.Allowed) << C.Types;
        EXPECT_EQ(Source.SeenText, "/srv/a|1|2");
        EXPECT_EQ(Source.SeenOrigin, roRemote);
        EXPECT_TRUE(Source.SeenImageSize.isEmpty()) << "no image unless asked for";
    }
}

TEST_F(DropSourceTest, ExecuteKeepsTheLoopsFeedbackAndShowsTheChosenImage)
{
    TScriptedDragSource Source(&Owner);
    Source.Dragtypes = dtCopy | dtMove;
    Source.Feedback = Qt::MoveAction;
    Source.Performed = Qt::MoveAction;
    QPixmap Small(8, 8), Large(24, 16);
    Source.SetImages({Small, Large});
    // Index 1 picks the 24x16 image, which the size check can tell from the 8x8 one. The image
    // appears although SetShowImage has not been called.
    Source.SetImageIndex(1);
    Source.ImageHotSpotX = 3;
    Source.ImageHotSpotY = 5;
    EXPECT_EQ(Source.Execute(), drDropMove);
    EXPECT_EQ(Source.FeedbackEffect(), DROPEFFECT_MOVE);
    EXPECT_EQ(Source.SeenImageSize, QSize(24, 16));
    EXPECT_EQ(Source.SeenHotSpot, QPoint(3, 5));

    // The loop reports a copy but ends without a drop: the result is a cancel, while
    // FeedbackEffect keeps the last effect reported, not the outcome. It also replaces the move
    // left by the first run.
    Source.Feedback = Qt::CopyAction;
    Source.Performed = Qt::IgnoreAction;
    Source.SetShowImage(false);
    EXPECT_EQ(Source.Execute(), drCancel);
    EXPECT_EQ(Source.FeedbackEffect(), DROPEFFECT_COPY);
    EXPECT_TRUE(Source.SeenImageSize.isEmpty());
}

TEST_F(DropSourceTest, ExecuteReturnsWhenTheRealDragLoopEnds)
{
    // The offscreen platform's loop ends at once without a drop.
    TDropTextSource Source(&Owner);
    // The plain source is used here, not the scripted one, so its own RunDragLoop runs.
    Source.Text = "x";
    EXPECT_EQ(Source.Execute(), drCancel);
    EXPECT_EQ(Source.FeedbackEffect(), DROPEFFECT_NONE);
}

TEST_F(DropSourceTest, DragImageRules)
{
    TDropTextSource Source(&Owner);
    EXPECT_FALSE(Source.ShowImage());
    // The request alone is not enough: ShowImage stays false while there are no images.
    Source.SetShowImage(true);
    EXPECT_FALSE(Source.ShowImage()) << "no images";

    QPixmap Image(8, 8);
    Source.SetImages({Image, Image});
    EXPECT_TRUE(Source.ShowImage());
    EXPECT_EQ(Source.ImageIndex(), 0);
    Source.SetImageIndex(1);
    EXPECT_EQ(Source.ImageIndex(), 1);
    // With two images the valid indexes are 0 and 1, so 2 leaves the index at 1.
    Source.SetImageIndex(2);
    EXPECT_EQ(Source.ImageIndex(), 1) << "past the end is ignored";
    // A negative index acts differently from one past the end: it goes back to 0 and switches the
    // image off.
    Source.SetImageIndex(-1);
    EXPECT_EQ(Source.ImageIndex(), 0);
    EXPECT_FALSE(Source.ShowImage());

    // Switched on again first, so that the false below comes from emptying the list and not from
    // the negative index above.
    Source.SetShowImage(true);
    Source.SetImages({});
    EXPECT_FALSE(Source.ShowImage());
    Source.SetImageIndex(0);
    EXPECT_EQ(Source.ImageIndex(), 0);
}

} // namespace
