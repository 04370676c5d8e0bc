// The drag source's data (text, the private rows type, local files), its
// clipboard copies and cuts, the result of a drag and the drag-image rules.
#include "controls/DropSource.h"

#include <QApplication>
#include <QClipboard>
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

class DropSourceTest : public ::testing::Test
{
protected:
    void SetUp() override { QApplication::clipboard()->clear(); }
    const QMimeData* Clipboard() const { return QApplication::clipboard()->mimeData(); }

    QWidget Owner;
};

TEST_F(DropSourceTest, RowsTravelAsUtf8TextMarkedWithTheirSide)
{
    TTextProbe Source(&Owner);
    Source.Text = QString::fromUtf8("\r\n/srv/Grüße.txt|12|1234\r\n/srv/dir/|0|0");
    Source.RowsOrigin = roRemote;
    const auto Data = Source.DragData();
    EXPECT_EQ(Data->data("text/plain"), Source.Text.toUtf8());
    EXPECT_EQ(Data->text(), Source.Text);
    EXPECT_EQ(Data->data(KestrixRowsMimeType), "remote");
    EXPECT_EQ(RowsOriginOf(Data.get()), roRemote);
    EXPECT_FALSE(Data->hasUrls());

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
    EXPECT_EQ(RowsOriginOf(Data.get()), roNone);

    QMimeData Odd;
    Odd.setData(KestrixRowsMimeType, "sideways");
    EXPECT_EQ(RowsOriginOf(&Odd), roNone);
    EXPECT_EQ(RowsOriginOf(nullptr), roNone);
}

TEST_F(DropSourceTest, FilesTravelAsLocalUriList)
{
    TFileProbe Source(&Owner);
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
    ASSERT_NE(Clipboard(), nullptr);
    EXPECT_EQ(Clipboard()->text(), "/a|1|2");
    EXPECT_EQ(RowsOriginOf(Clipboard()), roLocal);

    EXPECT_TRUE(Source.CutToClipboard());
    EXPECT_EQ(Source.FeedbackEffect(), DROPEFFECT_MOVE);
}

TEST_F(DropSourceTest, NothingToPlaceLeavesTheClipboardAlone)
{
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
    EXPECT_EQ(Clipboard()->data("x-special/gnome-copied-files"), "cut\nfile:///tmp/one\nfile:///tmp/two");

    ASSERT_TRUE(Source.CopyToClipboard());
    EXPECT_EQ(PreferredDropEffectOf(Clipboard()), DROPEFFECT_COPY);
}

TEST(PreferredDropEffect, ReadsEitherFileManagerMarker)
{
    QMimeData Kde;
    Kde.setData("application/x-kde-cutselection", "1");
    EXPECT_EQ(PreferredDropEffectOf(&Kde), DROPEFFECT_MOVE);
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

TEST_F(DropSourceTest, ExecuteEndsWithTheLoopsAnswer)
{
    // The offscreen platform's drag loop ends at once without a drop.
    TDropTextSource Source(&Owner);
    Source.Text = "x";
    EXPECT_EQ(Source.Execute(), drCancel);
    Source.Dragtypes = 0;
    EXPECT_EQ(Source.Execute(), drCancel);
}

TEST_F(DropSourceTest, DragImageRules)
{
    TDropTextSource Source(&Owner);
    EXPECT_FALSE(Source.ShowImage());
    Source.SetShowImage(true);
    EXPECT_FALSE(Source.ShowImage()) << "no images";

    QPixmap Image(8, 8);
    Source.SetImages({Image, Image});
    EXPECT_TRUE(Source.ShowImage());
    EXPECT_EQ(Source.ImageIndex(), 0);
    Source.SetImageIndex(1);
    EXPECT_EQ(Source.ImageIndex(), 1);
    Source.SetImageIndex(2);
    EXPECT_EQ(Source.ImageIndex(), 1) << "past the end is ignored";
    Source.SetImageIndex(-1);
    EXPECT_EQ(Source.ImageIndex(), 0);
    EXPECT_FALSE(Source.ShowImage());

    Source.SetShowImage(true);
    Source.SetImages({});
    EXPECT_FALSE(Source.ShowImage());
    Source.SetImageIndex(0);
    EXPECT_EQ(Source.ImageIndex(), 0);
}

} // namespace
