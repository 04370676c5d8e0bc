// The drop target on a real tree view: synthetic drag events sent to the
// viewport go through the effect rules, the events, the file reading and the
// auto-scroll timer.
#include "controls/DropTarget.h"

#include "rtl/PathText.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Records what the target reports.
struct TRecorder
{
    // Each handler call adds one entry, in the order of the events, so size() counts the calls and
    // back() is the latest effect.
    std::vector<TDropEffect> Enters, Overs, Drops;
    int Leaves = 0;
    QStringList DroppedFiles;

    // The handlers capture the recorder by address, so it has to stay where it is while the target
    // can still call them. Assigning `Recorder = {}` empties the records but leaves the handlers
    // connected.
    void Hook(TDropFileTarget& Target)
    {
        Target.OnEnter = [this](TObject*, Qt::KeyboardModifiers, QPoint, TDropEffect& E) {
            // E comes by reference and could be changed here. The recorder only copies it, so the
            // target's own choice stands.
            Enters.push_back(E);
        };
        Target.OnDragOver = [this](TObject*, Qt::KeyboardModifiers, QPoint, TDropEffect& E) {
            Overs.push_back(E);
        };
        Target.OnDrop = [this, &Target](TObject*, Qt::KeyboardModifiers, QPoint, TDropEffect& E) {
            Drops.push_back(E);
            // The list has to be copied inside the handler: once the drop is over, Target.Files is
            // expected to be empty again.
            DroppedFiles = Target.Files;
        };
        Target.OnLeave = [this](TObject*) { ++Leaves; };
    }
};

const Qt::DropActions AllActions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

// What the event holds after the target has handled it, which is what a drag source would get
// back.
struct TAnswer
{
    bool Accepted;
    Qt::DropAction Action;
};

// Takes URL strings, not paths, so a web link can be mixed in. A path with a space or another
// special character should go through QUrl::fromLocalFile first.
std::unique_ptr<QMimeData> FileDrag(const QStringList& Urls)
{
    auto Data = std::make_unique<QMimeData>();
    QList<QUrl> List;
    for (const QString& U : Urls)
        List.append(QUrl(U));
    Data->setUrls(List);
    return Data;
}

// Sends hand-made drag events to a shown view with a registered target. A drag is Enter, then Move
// as often as wanted, then Drop or Leave. A Move or Drop without a running drag is refused, so a
// test has to call Enter first.
class DropTargetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Two hundred rows are far more than a view 220 pixels high can show, which gives the
        // vertical scroll bar the range the scrolling tests need.
        for (int Row = 0; Row < 200; ++Row)
            Model.appendRow(new QStandardItem(QString("row %1").arg(Row)));
        View.setModel(&Model);
        View.resize(300, 220);
        View.show();
        // Positions and scroll ranges count on a view that is laid out on screen. A failed
        // assertion in SetUp also keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&View));
        // The default for tests that set no types of their own. It is why a plain Enter and Move
        // answer with DROPEFFECT_COPY although AllActions offers more.
        Target.Dragtypes = dtCopy;
        Target.Register(&View);
        Recorder.Hook(Target);
    }

    // The view is what gets registered, but the events go to its viewport, so positions in these
    // tests are viewport coordinates.
    QWidget* Viewport() { return View.viewport(); }
    QPoint Centre() { return Viewport()->rect().center(); }

    // Sends one drag event to the viewport and answers how the target took it.
    template <class TEvent> TAnswer Send(QPoint At, Qt::DropActions Offered, Qt::KeyboardModifiers Keys)
    {
        // The event keeps a plain pointer to the mime data, so Data must not be replaced between
        // the Enter and the end of a drag.
        TEvent Event(At, Offered, Data.get(), Qt::LeftButton, Keys);
        // sendEvent delivers at once and returns after the handlers have run. The event can
        // therefore live on the stack, and its answer is ready on the next line.
        QCoreApplication::sendEvent(Viewport(), &Event);
        return {Event.isAccepted(), Event.dropAction()};
    }
    TAnswer Enter(QPoint At, Qt::DropActions Offered = AllActions, Qt::KeyboardModifiers Keys = {})
    {
        return Send<QDragEnterEvent>(At, Offered, Keys);
    }
    TAnswer Move(QPoint At, Qt::DropActions Offered = AllActions, Qt::KeyboardModifiers Keys = {})
    {
        return Send<QDragMoveEvent>(At, Offered, Keys);
    }
    TAnswer Drop(QPoint At, Qt::DropActions Offered = AllActions, Qt::KeyboardModifiers Keys = {})
    {
        return Send<QDropEvent>(At, Offered, Keys);
    }
    void Leave()
    {
        QDragLeaveEvent Event;
        QCoreApplication::sendEvent(Viewport(), &Event);
    }

    QStandardItemModel Model;
    QTreeView View;
    // Declared after View and so destroyed before it: the target goes while its control still
    // exists.
    TDropFileTarget Target{nullptr};
    TRecorder Recorder;
    // Tests that need other data replace this before they call Enter.
    std::unique_ptr<QMimeData> Data = FileDrag({"file:///tmp/a.txt", "file:///tmp/b.txt"});
};

TEST_F(DropTargetTest, EffectFollowsTheAllowedTypesOfferedActionsAndKeys)
{
    const Qt::DropActions All = AllActions;
    const Qt::KeyboardModifiers ShiftCtrl = Qt::ShiftModifier | Qt::ControlModifier;
    struct Case
    {
        TDragTypes Allowed;
        Qt::DropActions Offered;
        Qt::KeyboardModifiers Keys;
        TDropEffect Expected;
    };
    // Without keys the first usable effect wins in the order copy, move, link: dtMove | dtLink
    // gives move. Shift asks for move, Ctrl for copy and both for link, but only if that effect is
    // allowed and offered. With dtCopy | dtMove and both keys, link is not allowed and the answer
    // falls back to copy. With dtMove against an offer of copy alone nothing is left, so the
    // result is none.
    const Case Cases[] = {
        {0, All, Qt::NoModifier, DROPEFFECT_NONE},
        {0, All, ShiftCtrl, DROPEFFECT_NONE},
        {dtCopy, All, Qt::NoModifier, DROPEFFECT_COPY},
        {dtCopy, All, Qt::ShiftModifier, DROPEFFECT_COPY},
        {dtCopy | dtMove, All, Qt::NoModifier, DROPEFFECT_COPY},
        {dtCopy | dtMove, All, Qt::ShiftModifier, DROPEFFECT_MOVE},
        {dtCopy | dtMove, All, Qt::ControlModifier, DROPEFFECT_COPY},
        {dtCopy | dtMove | dtLink, All, ShiftCtrl, DROPEFFECT_LINK},
        {dtCopy | dtMove, All, ShiftCtrl, DROPEFFECT_COPY},
        {dtMove | dtLink, All, Qt::NoModifier, DROPEFFECT_MOVE},
        {dtLink, All, Qt::NoModifier, DROPEFFECT_LINK},
        {dtMove, Qt::CopyAction, Qt::ShiftModifier, DROPEFFECT_NONE},
        {dtCopy | dtMove, Qt::MoveAction, Qt::NoModifier, DROPEFFECT_MOVE},
        {dtCopy, All, Qt::AltModifier, DROPEFFECT_COPY},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(testing::Message() << "allowed " << C.Allowed << " offered " << C.Offered.toInt()
                                        << " keys " << C.Keys.toInt());
        Target.Dragtypes = C.Allowed;
        // Clears the entries of the row before, so the counts of one below belong to this row's
        // drag alone.
        Recorder = {};
        Enter(Centre(), C.Offered, C.Keys);
        const TAnswer Over = Move(Centre(), C.Offered, C.Keys);
        // The refused rows have one entry too: OnDragOver is raised even when the effect is none,
        // unlike OnDrop. The assertion also guards the index on the next line.
        ASSERT_EQ(Recorder.Overs.size(), 1u);
        EXPECT_EQ(Recorder.Overs[0], C.Expected);
        EXPECT_EQ(Over.Accepted, C.Expected != DROPEFFECT_NONE);
        // The event must carry the Qt action that matches the effect, as the source reads the
        // action and knows nothing of the effect.
        EXPECT_EQ(Over.Action, EffectToAction(C.Expected));

        const TAnswer Dropped = Drop(Centre(), C.Offered, C.Keys);
        EXPECT_EQ(Dropped.Accepted, C.Expected != DROPEFFECT_NONE);
        EXPECT_EQ(Dropped.Action, EffectToAction(C.Expected));
        // A drop without an allowed effect is not raised at all.
        EXPECT_EQ(Recorder.Drops.size(), C.Expected != DROPEFFECT_NONE ? 1u : 0u);
    }
}

TEST_F(DropTargetTest, DropHandsOverTheLocalFilesAndLetsTheDataGo)
{
    // The web link in the middle must be left out without spoiling the two local files around it.
    Data =
        FileDrag({"file:///tmp/a.txt", "https://example.com/x", QUrl::fromLocalFile("/tmp/b c").toString()});
    EXPECT_TRUE(Enter(Centre()).Accepted);
    ASSERT_EQ(Recorder.Enters.size(), 1u);
    EXPECT_TRUE(Target.Files.isEmpty()) << "the files are read at the drop, not on enter";
    Drop(Centre());
    ASSERT_EQ(Recorder.Drops.size(), 1u);
    EXPECT_EQ(Recorder.DroppedFiles, QStringList({"/tmp/a.txt", "/tmp/b c"}));
    // The handler saw the files, but afterwards neither the list nor the data object may be kept,
    // as the mime data belongs to the drag.
    EXPECT_TRUE(Target.Files.isEmpty());
    EXPECT_EQ(Target.DataObject(), nullptr);
    // The drop ended the drag, so a move without a new enter is refused.
    EXPECT_FALSE(Move(Centre()).Accepted);
}

TEST_F(DropTargetTest, DataWithoutLocalFilesIsRefusedForTheWholeDrag)
{
    // The text looks like a path but is no URL, and the link is a URL but no local file. Neither
    // counts as a file.
    for (const char* Kind : {"text", "web link"}) {
        SCOPED_TRACE(Kind);
        // Wrapped in a QByteArray to compare the characters; two plain char pointers would compare
        // their addresses.
        if (QByteArray(Kind) == "text") {
            Data = std::make_unique<QMimeData>();
            Data->setText("/tmp/a.txt");
        } else {
            Data = FileDrag({"https://example.com/a.txt"});
        }
        Recorder = {};
        EXPECT_FALSE(Enter(Centre()).Accepted);
        // The refusal on enter has to last: no data is kept, so the later move and drop find no
        // drag and raise no events.
        EXPECT_EQ(Target.DataObject(), nullptr);
        EXPECT_FALSE(Move(Centre()).Accepted);
        EXPECT_FALSE(Drop(Centre()).Accepted);
        EXPECT_TRUE(Recorder.Enters.empty());
        EXPECT_TRUE(Recorder.Overs.empty());
        EXPECT_TRUE(Recorder.Drops.empty());
    }
}

TEST_F(DropTargetTest, GetDataOnEnterReadsTheFilesAtOnce)
{
    // Has to be set before Enter, since that is when the target looks at it.
    Target.GetDataOnEnter = true;
    Enter(Centre());
    EXPECT_EQ(Target.Files, QStringList({"/tmp/a.txt", "/tmp/b.txt"}));
    Drop(Centre());
    // The drop must hand over the same two files once, not add them again to those read on enter.
    EXPECT_EQ(Recorder.DroppedFiles, QStringList({"/tmp/a.txt", "/tmp/b.txt"}));
}

// Data of another program that answers once and then no more, as when the
// program it comes from goes away during the drag.
class TVanishingData : public QMimeData
{
protected:
    // The getters of QMimeData, such as urls(), fetch their content through this virtual method,
    // so overriding it is enough to make the data run dry.
    QVariant retrieveData(const QString& MimeType, QMetaType Type) const override
    {
        // The first call finds 1, goes on to the base class and leaves 0. The second finds 0 and
        // gets an empty value, as do later ones.
        if (Answers-- <= 0)
            return QVariant();
        return QMimeData::retrieveData(MimeType, Type);
    }

private:
    // Mutable because retrieveData is const and still has to count.
    mutable int Answers = 1;
};

TEST_F(DropTargetTest, DataThatCannotBeReadOnEnterIsRefusedForTheWholeDrag)
{
    Target.GetDataOnEnter = true;
    Data = std::make_unique<TVanishingData>();
    Data->setUrls({QUrl("file:///tmp/a.txt")});
    // Whatever the first request found, the files cannot be read after it. Enter must then refuse
    // as if there had been no files, and leave nothing half read behind.
    EXPECT_FALSE(Enter(Centre()).Accepted);
    EXPECT_EQ(Target.DataObject(), nullptr);
    EXPECT_TRUE(Target.Files.isEmpty());
    EXPECT_FALSE(Move(Centre()).Accepted);
    EXPECT_FALSE(Drop(Centre()).Accepted);
    EXPECT_TRUE(Recorder.Enters.empty());
    EXPECT_TRUE(Recorder.Overs.empty());
    EXPECT_TRUE(Recorder.Drops.empty());
}

TEST_F(DropTargetTest, LeaveReleasesTheDragAndIsReported)
{
    // Two pixels below the top edge lies within the scroll margin, so the move starts the timer.
    // Only then does the check for a stopped timer after Leave prove anything.
    Enter(QPoint(10, 2));
    Move(QPoint(10, 2));
    EXPECT_TRUE(Target.ScrollTimer().isActive());
    Leave();
    EXPECT_EQ(Recorder.Leaves, 1);
    EXPECT_EQ(Target.DataObject(), nullptr);
    EXPECT_FALSE(Target.ScrollTimer().isActive());
    // Leave forgets the data, so the drag cannot be resumed by a move or drop alone.
    EXPECT_FALSE(Move(Centre()).Accepted);
    EXPECT_FALSE(Drop(Centre()).Accepted);
    EXPECT_TRUE(Recorder.Drops.empty());
}

TEST_F(DropTargetTest, OwnEffectHandlerDecidesWithoutScrollBit)
{
    TDropEffect Seen = 0;
    Target.Dragtypes = dtCopy | dtLink;
    // The handler receives the whole set of possible effects, not one choice: copy, move and link
    // offered, masked by copy and link allowed, leaves copy | link. It writes its decision into
    // the same variable.
    Target.OnGetDropEffect = [&](TObject*, Qt::KeyboardModifiers, QPoint, TDropEffect& Effect) {
        Seen = Effect;
        Effect = DROPEFFECT_LINK;
    };
    Enter(QPoint(10, 2));
    const TAnswer Over = Move(QPoint(10, 2));
    EXPECT_EQ(Seen, DROPEFFECT_COPY | DROPEFFECT_LINK) << "offered effects masked by the allowed types";
    EXPECT_EQ(Recorder.Overs.back(), DROPEFFECT_LINK);
    EXPECT_EQ(Over.Action, Qt::LinkAction);
    // The same point starts the timer in the leave test. Here the handler's effect stands as
    // written, without the scroll bit, so nothing scrolls.
    EXPECT_FALSE(Target.ScrollTimer().isActive());
}

TEST_F(DropTargetTest, RestingNearAnEdgeScrollsOneLineAtATime)
{
    QScrollBar* Bar = View.verticalScrollBar();
    ASSERT_GT(Bar->maximum(), 20);
    // Starting at 20 leaves room to scroll both up and down.
    Bar->setValue(20);
    Enter(Centre());
    EXPECT_EQ(Target.ScrollDirections() & sdVertical, sdVertical);
    EXPECT_GT(Target.ScrollMargin(), 0);

    // The last pixel row inside the upper margin: a margin of 16 would give y = 15.
    const QPoint Top(Centre().x(), Target.ScrollMargin() - 1);
    Move(Top);
    // The scroll bit is added to the effect and does not replace it, so the two checks mask it in
    // and out.
    EXPECT_NE(Recorder.Overs.back() & DROPEFFECT_SCROLL, 0u);
    EXPECT_EQ(Recorder.Overs.back() & ~DROPEFFECT_SCROLL, DROPEFFECT_COPY);
    EXPECT_TRUE(Target.ScrollTimer().isActive());
    EXPECT_EQ(Target.ScrollTimer().interval(), 100);
    // The timer needs the event loop, which runs inside wait(), so a spy made after the move
    // misses no step. wait() returns after the first change, hence exactly 20 - 1 = 19.
    QSignalSpy Up(Bar, &QScrollBar::valueChanged);
    ASSERT_TRUE(Up.wait(5000));
    EXPECT_EQ(Bar->value(), 19);

    // Leaving the margin must clear the bit and stop the timer within the same move, without
    // waiting for another tick.
    Move(Centre());
    EXPECT_EQ(Recorder.Overs.back(), DROPEFFECT_COPY);
    EXPECT_FALSE(Target.ScrollTimer().isActive());

    // Just inside the lower margin: a height of 200 and a margin of 16 would give y = 185.
    const QPoint Bottom(Centre().x(), Viewport()->height() - Target.ScrollMargin() + 1);
    Move(Bottom);
    QSignalSpy Down(Bar, &QScrollBar::valueChanged);
    ASSERT_TRUE(Down.wait(5000));
    EXPECT_GT(Bar->value(), 19);
    // Dropped while still in the margin, so the drop itself has to stop the timer.
    Drop(Bottom);
    EXPECT_FALSE(Target.ScrollTimer().isActive());
}

TEST_F(DropTargetTest, HorizontalScrollingNearTheRightEdge)
{
    View.setColumnWidth(0, 2000);
    View.doItemsLayout(); // the scroll ranges follow at once
    QScrollBar* Bar = View.horizontalScrollBar();
    ASSERT_GT(Bar->maximum(), 0);
    Enter(Centre());
    EXPECT_EQ(Target.ScrollDirections() & sdHorizontal, sdHorizontal);
    // The last pixel column, at half height to stay clear of the upper and lower margins, so the
    // sideways movement is tested alone.
    Move(QPoint(Viewport()->width() - 1, Centre().y()));
    QSignalSpy Right(Bar, &QScrollBar::valueChanged);
    ASSERT_TRUE(Right.wait(5000));
    EXPECT_GT(Bar->value(), 0);
}

TEST_F(DropTargetTest, ControlWithNothingToScrollNeverGetsTheScrollBit)
{
    // Keeps rows 0 and 1, which fit into the view, so neither direction has a scroll range left.
    Model.removeRows(2, Model.rowCount() - 2);
    View.doItemsLayout();
    Enter(QPoint(1, 1));
    EXPECT_EQ(Target.ScrollDirections(), 0);
    Move(QPoint(1, 1));
    EXPECT_EQ(Recorder.Overs.back(), DROPEFFECT_COPY);
    EXPECT_FALSE(Target.ScrollTimer().isActive());

    // A plain widget has neither scroll bars nor a viewport. The event goes straight to it,
    // because the fixture's helpers send to the tree view.
    QWidget Plain;
    Plain.resize(50, 50);
    Target.Register(&Plain);
    QDragEnterEvent Event(QPoint(1, 1), Qt::CopyAction, Data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&Plain, &Event);
    EXPECT_TRUE(Event.isAccepted());
    EXPECT_EQ(Target.ScrollDirections(), 0);
    EXPECT_EQ(Recorder.Enters.back(), DROPEFFECT_COPY);
    // Plain dies at the end of this test, before the fixture's target does.
    Target.Unregister();
}

TEST_F(DropTargetTest, RegistrationWatchesOneControlAndUndoesItself)
{
    EXPECT_EQ(Target.Target(), &View);
    EXPECT_TRUE(Viewport()->acceptDrops());
    // Registering the same control twice does not stack: the single Unregister below is enough to
    // undo both.
    Target.Register(&View);
    EXPECT_EQ(Target.Target(), &View);
    Target.Unregister();
    EXPECT_EQ(Target.Target(), nullptr);
    EXPECT_FALSE(Viewport()->acceptDrops());
    EXPECT_FALSE(Enter(Centre()).Accepted);
    EXPECT_TRUE(Recorder.Enters.empty());

    auto Doomed = std::make_unique<QTreeView>();
    Target.Register(Doomed.get());
    // Destroys a control that is still registered. The target must forget it instead of keeping a
    // dangling pointer, and must be ready for another control.
    Doomed.reset();
    EXPECT_EQ(Target.Target(), nullptr);
    Target.Register(&View);
    EXPECT_TRUE(Enter(Centre()).Accepted);
}

TEST(DropTargetRows, OnlyOurMarkedRowsAreRows)
{
    struct Case
    {
        const char* Name;
        bool Text;
        const char* Origin; // nullptr: no mark
        bool RowList, FileUrl;
        bool Expected;
    };
    // Two things are needed together: a known origin, "local" or "remote", and the row list
    // itself. Text and file URLs change nothing either way, as the first three rows show.
    const Case Cases[] = {
        {"our rows", true, "local", true, false, true},
        {"our rows without text", false, "remote", true, false, true},
        {"our rows with file URLs", true, "local", true, true, true},
        {"rows without their side", true, nullptr, true, false, false},
        {"rows of no known side", true, "sideways", true, false, false},
        {"text marked as rows but without them", true, "local", false, false, false},
        {"plain text", true, nullptr, false, false, false},
        {"file manager paths", true, nullptr, false, true, false},
        {"nothing", false, nullptr, false, false, false},
    };
    for (const Case& C : Cases) {
        QMimeData Data;
        // A format is set only when the row asks for it, so a missing one is truly absent and not
        // just empty.
        if (C.Text)
            Data.setText("/a|1|2");
        if (C.Origin)
            Data.setData(KestrixRowsMimeType, C.Origin);
        if (C.RowList)
            Data.setData(KestrixRowListMimeType, "rows");
        if (C.FileUrl)
            Data.setUrls({QUrl::fromLocalFile("/a")});
        EXPECT_EQ(HasOwnRows(&Data), C.Expected) << C.Name;
    }
    EXPECT_FALSE(HasOwnRows(nullptr));
}

// A file manager percent-encodes the bytes of a name; a name that is not
// UTF-8 still names its own file, and only local files are taken.
TEST(DropTargetFiles, FileUrlsGiveTheNamesBytes)
{
    QMimeData Data;
    // Set as raw bytes, not through setUrls, so that the percent codes arrive just as written
    // here.
    Data.setData("text/uri-list", "file:///tmp/caf%E9%20%FF.bin\r\n"
                                  "file:///tmp/a%7C1%7C2%20%C3%A9\r\n"
                                  "file:///tmp/line%0Afeed\r\n"
                                  "http://example.org/x\r\n");
    std::vector<std::string> Paths;
    for (const QString& File : LocalFilesOf(&Data))
        Paths.push_back(PathBytes(File));
    // %E9 and %FF become single bytes that are not valid UTF-8, so the comparison is made on
    // bytes, not on text. %7C becomes a bar, and %0A a line feed inside the name that does not
    // split the entry. Of four URLs the http one is dropped.
    EXPECT_EQ(Paths,
              (std::vector<std::string>{"/tmp/caf\xe9 \xff.bin", "/tmp/a|1|2 \xc3\xa9", "/tmp/line\nfeed"}));
    EXPECT_EQ(LocalFilesOf(&Data)[1], QString::fromUtf8("/tmp/a|1|2 \xc3\xa9"))
        << "UTF-8 names are their plain text";
}

TEST(DropTargetPaste, FilesOnTheClipboardArePastedWithTheirMarker)
{
    // No control is registered: pasting works without one.
    TDropFileTarget Target(nullptr);
    QApplication::clipboard()->setText("just text");
    EXPECT_EQ(Target.PasteFromClipboard(), DROPEFFECT_NONE);
    EXPECT_TRUE(Target.Files.isEmpty());

    auto Copied = FileDrag({"file:///tmp/x"});
    // The clipboard takes ownership of the mime data, hence release().
    QApplication::clipboard()->setMimeData(Copied.release());
    EXPECT_EQ(Target.PasteFromClipboard(), DROPEFFECT_COPY);
    EXPECT_EQ(Target.Files, QStringList({"/tmp/x"}));

    auto Cut = FileDrag({"file:///tmp/y"});
    // The first line names the operation and the URLs follow. "cut" turns the paste into a move,
    // while the files above, without this format, were a copy.
    Cut->setData("x-special/gnome-copied-files", "cut\nfile:///tmp/y");
    QApplication::clipboard()->setMimeData(Cut.release());
    EXPECT_EQ(Target.PasteFromClipboard(), DROPEFFECT_MOVE);
    // The second paste replaces the list of the first; /tmp/x must not linger.
    EXPECT_EQ(Target.Files, QStringList({"/tmp/y"}));
}

} // namespace
