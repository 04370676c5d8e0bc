// Drops on the real file lists, offscreen, through synthetic drag events on
// their views: every drop mode against every kind of offered data, on both
// lists, with the kind and origin that reach the owner; the hover row.
#include "ListGuiHelpers.h"
#include "ListTestHelpers.h"
#include "ui/lists/KU_FileListView.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace kxlist;

namespace {

// Sends synthetic drag events to two real file lists and to a bare drop target, and checks what
// reaches the owner's OnDrop. Offer builds the dragged data for a kind of offer, and the fixture
// fills both lists and records each drop by list in Seen. The main test crosses offers, drop modes
// and lists; the others cover damaged rows, the encoding of rows, the hover row and changes of
// view. The drag events only point to the data, so a test must keep it alive until its last event.
enum TOffer {
    ofFiles,        // local files, as a file manager drags them without text
    ofFileManager,  // local files with their paths as text
    ofLocalRows,    // rows dragged from the local list
    ofRemoteRows,   // rows dragged from the remote list
    ofRowsAndFiles, // local rows that also carry file URLs
    ofForeignText,  // text from another program
    ofWebLink,      // a web address with its text
    ofTextRows,     // rows as text marked local, without the rows themselves
    ofBadRows,      // local rows whose data is damaged
    ofEmptyRows,    // local rows, none of them
};

// The blank in the second name checks that a path survives the way into a URL and back.
const QStringList Files = {"/tmp/one.txt", "/tmp/two words.txt"};
// Names that mean nothing to the rows' form: "|", blanks at the ends, a line feed.
const TWorkList LocalLines = {
    {"/home/u/a|1|0", 1, -1.0}, {"/home/u/ b ", 2, 44000.5}, {"/home/u/c\nd", 3, -1.0}};
// Differs from LocalLines in every path, so rows taken from the wrong side show up in a
// comparison.
const TWorkList RemoteLines = {{"/pub/a", 1, -1.0}, {"/pub/dir/", 0, -1.0}};

QList<QUrl> FileUrls()
{
    QList<QUrl> Urls;
    for (const QString& F : Files)
        Urls << QUrl::fromLocalFile(F);
    return Urls;
}

// The caller owns the result and has to hold it for the whole drag, since Qt's drag events do not
// take it over.
std::unique_ptr<QMimeData> Offer(TOffer Kind)
{
    auto Data = std::make_unique<QMimeData>();
    switch (Kind) {
    case ofFiles:
        Data->setUrls(FileUrls());
        break;
    case ofFileManager:
        Data->setUrls(FileUrls());
        Data->setText(Files.join("\n"));
        break;
    case ofLocalRows:
        SetOwnRows(*Data, LocalLines, "local");
        break;
    case ofRemoteRows:
        SetOwnRows(*Data, RemoteLines, "remote");
        break;
    case ofRowsAndFiles:
        SetOwnRows(*Data, LocalLines, "local");
        Data->setUrls(FileUrls());
        break;
    case ofForeignText:
        // The same string as the first path in LocalLines, so only the lack of row data tells this
        // text from a real row.
        Data->setText("/home/u/a|1|0");
        break;
    case ofWebLink:
        Data->setUrls({QUrl("https://example.com/file.zip")});
        Data->setText("https://example.com/file.zip");
        break;
    case ofTextRows:
        // Marked as local, but without the encoded row list. The text must not be read as rows in
        // its place.
        Data->setText("/home/u/a|1|0");
        Data->setData(KestrixRowsMimeType, "local");
        break;
    case ofBadRows:
        SetOwnRows(*Data, LocalLines, "local");
        // Replaces the good row list that SetOwnRows has just written with one that lacks its last
        // three bytes. The rest of the offer stays intact, so only decoding can find the damage.
        Data->setData(KestrixRowListMimeType, EncodeRows(LocalLines).chopped(3));
        break;
    case ofEmptyRows:
        SetOwnRows(*Data, {}, "local");
        break;
    }
    return Data;
}

// What the owner got from one drop.
struct TDropSeen
{
    // Tells a drop that never came from one that came with no items.
    int Count = 0;
    TWorkList Items;
    TDropDataKind Kind = dkNone;
    TRowsOrigin Origin = roNone;
};

// Both lists are shown and filled before a test starts. A list's owner callback writes to its own
// entry in Seen, so a drop that lands on the wrong list is noticed.
class ListDropTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Tmp.isValid());
        for (const char* Name : {"a", "b", "c"})
            ASSERT_TRUE(MakeFile(Tmp.path() + "/" + Name, 1));
        for (TCustomFileListView* List :
             {static_cast<TCustomFileListView*>(&Local), static_cast<TCustomFileListView*>(&Remote)}) {
            // List is captured by value, as the loop variable changes and is gone by the time a
            // drop arrives.
            List->OnDrop = [this, List](TObject* Sender, const TWorkList& Items, TDropDataKind Kind,
                                        TRowsOrigin Origin) {
                EXPECT_EQ(Sender, List);
                TDropSeen& S = Seen[List];
                ++S.Count;
                S.Items = Items;
                S.Kind = Kind;
                S.Origin = Origin;
            };
            List->resize(400, 300);
            List->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(List));
        }
        int Done = 0;
        // Both lists count into the local Done, and the wait below ends when each has reported
        // once.
        Local.OnScanDone = Remote.OnScanDone = [&](TObject*) { ++Done; };
        Local.SetDirectory(Tmp.path());
        // The hover test uses rows up to index 3, so a shorter listing would break it.
        Remote.SetListing("/pub/", UnixLine("x", 1) + UnixLine("y", 2) + UnixLine("z", 3));
        ASSERT_TRUE(WaitFor([&] { return Done == 2; }));
        // Done ends with SetUp. A later scan would otherwise write through a dangling reference.
        Local.OnScanDone = Remote.OnScanDone = nullptr;
    }

    // Declared before the lists and so destroyed after them: the folder still exists while Local
    // goes away.
    QTemporaryDir Tmp;
    TFileListView Local;
    TVirtualFileListView Remote;
    // Reading a list that has no entry yet creates an empty one, so "no drop" reads as Count 0.
    std::map<TCustomFileListView*, TDropSeen> Seen;
};

TEST_F(ListDropTest, DropModesAgainstOfferedData)
{
    // What each list takes, per drop mode: F files, T text, - nothing.
    // The local list takes remote rows only, the remote list local files and
    // local rows; files win; text that comes with file URLs is never rows.
    struct Case
    {
        TOffer Offer;
        const char* Local[4]; // drop modes 0, 2, 4, 6
        const char* Remote[4];
    };
    // Rows that also carry files show the precedence. On the remote list they arrive as rows in
    // text mode (T), but as files as soon as files are allowed (F), even with text allowed too.
    // The local list refuses its own rows, so text mode gives it nothing.
    const Case Cases[] = {
        {ofFiles, {"-", "F", "-", "F"}, {"-", "F", "-", "F"}},
        {ofFileManager, {"-", "F", "-", "F"}, {"-", "F", "-", "F"}},
        {ofLocalRows, {"-", "-", "-", "-"}, {"-", "-", "T", "T"}},
        {ofRemoteRows, {"-", "-", "T", "T"}, {"-", "-", "-", "-"}},
        {ofRowsAndFiles, {"-", "F", "-", "F"}, {"-", "F", "T", "F"}},
        {ofForeignText, {"-", "-", "-", "-"}, {"-", "-", "-", "-"}},
        {ofWebLink, {"-", "-", "-", "-"}, {"-", "-", "-", "-"}},
        {ofTextRows, {"-", "-", "-", "-"}, {"-", "-", "-", "-"}},
    };
    // In the order of the columns in Case; a change to one needs the same change to the other.
    const TDropMode Modes[] = {0, dmFiles, dmText, dmFiles | dmText};
    for (const Case& C : Cases) {
        for (int M = 0; M < 4; ++M) {
            for (const bool OnRemote : {false, true}) {
                TCustomFileListView& List = OnRemote ? static_cast<TCustomFileListView&>(Remote) : Local;
                const std::string Expect = OnRemote ? C.Remote[M] : C.Local[M];
                const std::string Where = std::string(OnRemote ? "remote" : "local") + " offer " +
                                          std::to_string(C.Offer) + " mode " + std::to_string(Modes[M]);
                List.SetDropMode(Modes[M]);
                // Cleared before each drag, so Count is the result of this one alone.
                Seen[&List] = TDropSeen();
                const std::unique_ptr<QMimeData> Data = Offer(C.Offer);
                const TDropAnswer Answer = DragOver(List, *Data, 1);
                const TDropSeen& S = Seen[&List];
                if (Expect == "-") {
                    // A refused enter is what keeps the drag loop from dropping here.
                    EXPECT_FALSE(Answer.EnterAccepted) << Where;
                    EXPECT_EQ(S.Count, 0) << Where;
                    continue;
                }
                EXPECT_TRUE(Answer.EnterAccepted) << Where;
                EXPECT_TRUE(Answer.DropAccepted) << Where;
                // A copy tells the source of the drag to keep its data.
                EXPECT_EQ(Answer.Action, Qt::CopyAction) << Where;
                ASSERT_EQ(S.Count, 1) << Where;
                if (Expect == "F") {
                    EXPECT_EQ(S.Kind, dkFiles) << Where;
                    // Files have no origin, even when local rows came along in the same offer.
                    EXPECT_EQ(S.Origin, roNone) << Where;
                    EXPECT_EQ(S.Items, WorkListOfFiles(Files)) << Where;
                } else {
                    EXPECT_EQ(S.Kind, dkText) << Where;
                    // The origin is always the side opposite the receiving list, as neither list
                    // takes its own rows.
                    EXPECT_EQ(S.Origin, OnRemote ? roLocal : roRemote) << Where;
                    EXPECT_EQ(S.Items, OnRemote ? LocalLines : RemoteLines) << Where;
                }
            }
        }
    }
}

TEST_F(ListDropTest, NoRowsOrDamagedRowsSendNothing)
{
    // Both modes are on, so a refusal can only come from the data.
    Remote.SetDropMode(dmFiles | dmText);
    for (const TOffer Kind : {ofEmptyRows, ofBadRows}) {
        const std::unique_ptr<QMimeData> Data = Offer(Kind);
        const TDropAnswer Answer = DragOver(Remote, *Data, 1);
        EXPECT_EQ(Seen[&Remote].Count, 0) << Kind;
        EXPECT_EQ(Answer.Action, Qt::IgnoreAction) << "the source learns that nothing was taken";
    }
}

TEST(DropRows, TheirFormKeepsEveryByteAndRefusesDamage)
{
    // The bytes e9 and ff are not valid UTF-8 here and survive only if names are kept as raw
    // bytes. 5000000000 does not fit in 32 bits. The separators, the line break, the trailing
    // blank and the empty name would upset a form based on lines or delimiters.
    const TWorkList Rows = {
        {"/pub/caf\xe9 \xff", 5000000000LL, 45000.25}, {"/a|1|2\r\nx ", -1, -1.0}, {"", 0, 0}};
    TWorkList Back;
    ASSERT_TRUE(DecodeRows(EncodeRows(Rows), Back));
    EXPECT_EQ(Back, Rows);
    // An encoded empty list is valid and decodes to no rows, unlike the empty byte array below,
    // which is refused.
    ASSERT_TRUE(DecodeRows(EncodeRows({}), Back));
    EXPECT_TRUE(Back.empty());
    const QByteArray Good = EncodeRows(Rows);
    // In turn: no data at all, one byte missing, one byte too many, and the byte at offset 3
    // overwritten.
    for (const QByteArray& Bad :
         {QByteArray(), Good.chopped(1), Good + "x", QByteArray(Good).replace(3, 1, "\x07")}) {
        // Filled beforehand, so that finding it empty proves a failed decode clears its output and
        // leaves no old or partial rows.
        Back = Rows;
        EXPECT_FALSE(DecodeRows(Bad, Back)) << Bad.toHex().toStdString();
        EXPECT_TRUE(Back.empty());
    }
}

TEST_F(ListDropTest, TheRowUnderThePointerShowsSelectedAndIsRestored)
{
    Remote.SetDropMode(dmFiles | dmText);
    // Row 2 is selected before the drag, which tells restoring a row's state apart from simply
    // clearing it.
    Remote.SetSelected(2, true);
    const std::unique_ptr<QMimeData> Data = Offer(ofFiles);
    ASSERT_TRUE(DragEnter(Remote, *Data, 1));
    // Entering alone marks no row; the first move does.
    EXPECT_EQ(Remote.HoverRow(), -1);
    DragMove(Remote, *Data, 1);
    EXPECT_EQ(Remote.HoverRow(), 1);
    EXPECT_EQ(Remote.SelectedRows(), std::vector<int>({1, 2}));
    DragMove(Remote, *Data, 2);
    EXPECT_EQ(Remote.HoverRow(), 2);
    EXPECT_EQ(Remote.SelectedRows(), std::vector<int>({2}))
        << "row 1 is restored, row 2 was selected already";
    // The pointer leaves row 2, which stays selected because it was so before the drag.
    DragMove(Remote, *Data, 3);
    EXPECT_EQ(Remote.SelectedRows(), std::vector<int>({2, 3}));
    DragLeave(Remote);
    EXPECT_EQ(Remote.HoverRow(), -1);
    EXPECT_EQ(Remote.SelectedRows(), std::vector<int>({2}));

    DragOver(Remote, *Data, 1);
    EXPECT_EQ(Remote.SelectedRows(), std::vector<int>({2})) << "a drop restores the row too";
    // The first drag left without dropping, so only the second one counts.
    EXPECT_EQ(Seen[&Remote].Count, 1);
}

TEST_F(ListDropTest, TheTargetFollowsTheViewStyleAndModeZeroUnregisters)
{
    Remote.SetDropMode(dmFiles | dmText);
    const std::unique_ptr<QMimeData> Data = Offer(ofFiles);
    for (const TViewStyle Style : {vsIcon, vsList, vsSmallIcon, vsReport}) {
        Remote.SetViewStyle(Style);
        // The target has to sit on the view now in use. If it stayed on the one before, drops on
        // the visible view would go unanswered.
        EXPECT_EQ(Remote.DropTarget()->Target(), static_cast<QWidget*>(Remote.CurrentView()));
        Seen[&Remote] = TDropSeen();
        EXPECT_TRUE(DragOver(Remote, *Data, 1).DropAccepted) << Style;
        EXPECT_EQ(Seen[&Remote].Count, 1) << Style;
    }
    Remote.SetDropMode(0);
    EXPECT_EQ(Remote.DropTarget()->Target(), nullptr);
}

TEST(DropTextFileTarget, FilesWinAndForeignTextIsNeverRows)
{
    QWidget Control;
    // Declared after Control, so it is destroyed first, while its widget still exists.
    TDropTextFileTarget Target(&Control);
    Target.DropMode = dmFiles | dmText;
    Target.Dragtypes = dtCopy;
    Target.Register(&Control);
    TWorkList Seen;
    TDropDataKind Kind = dkNone;
    TRowsOrigin Origin = roNone;
    // The drop hands over its data in fields of Target, not as arguments, so they are copied
    // inside the callback. Which field to read depends on DataKind.
    Target.OnDrop = [&](TObject*, Qt::KeyboardModifiers, QPoint, TDropEffect&) {
        Kind = Target.DataKind;
        Origin = Target.RowsOrigin;
        Seen = Kind == dkFiles ? WorkListOfFiles(Target.Files) : Target.Rows;
    };
    const std::unique_ptr<QMimeData> Both = Offer(ofRowsAndFiles);
    // The enter comes first, as in a real drag, and already settles DataKind. sendEvent returns
    // only after the event is handled, so the next line can check it.
    QDragEnterEvent Enter(QPoint(1, 1), Qt::CopyAction, Both.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&Control, &Enter);
    EXPECT_EQ(Target.DataKind, dkFiles);
    QDropEvent Drop(QPointF(1, 1), Qt::CopyAction, Both.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&Control, &Drop);
    EXPECT_EQ(Kind, dkFiles);
    EXPECT_EQ(Seen, WorkListOfFiles(Files));

    // Rows only: our rows of either side are taken by default (the queue
    // list's target); text from another program never is.
    Target.DropMode = dmText;
    for (const TOffer Offered : {ofForeignText, ofRemoteRows}) {
        // Reset in each round, or the dkFiles left by the drop above would hide that foreign text
        // never reached the callback.
        Kind = dkNone;
        const std::unique_ptr<QMimeData> Data = Offer(Offered);
        QDragEnterEvent Enter2(QPoint(1, 1), Qt::CopyAction, Data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&Control, &Enter2);
        QDropEvent Drop2(QPointF(1, 1), Qt::CopyAction, Data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&Control, &Drop2);
        if (Offered == ofForeignText) {
            EXPECT_EQ(Kind, dkNone);
            continue;
        }
        EXPECT_EQ(Kind, dkText);
        EXPECT_EQ(Seen, RemoteLines);
        // No list stands behind this target, so the origin comes from the offered data alone.
        EXPECT_EQ(Origin, roRemote);
    }
}

} // namespace
