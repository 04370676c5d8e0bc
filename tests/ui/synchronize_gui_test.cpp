// The synchronisation dialog over real file lists (a local folder read by
// its scan thread, a remote listing parsed by its own): the comparison shown
// when it opens and after every click, the colours and images of the rows,
// the lines handed back by "Synchronize" and "Add To Queue", and a dialog
// frozen by a lost connection.
#include "ui/dialogs/KU_Synchronize.h"

#include "DialogTestHelpers.h"
#include "ListTestHelpers.h"
#include "ui/dialogs/KU_SyncLV.h"
#include "ui/lists/KU_FileListView.h"
#include "ui/rules/KU_SelectionText.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using kxdialog::Child;
using kxdialog::Grab;
using kxlist::UnixLine;

// The rows as "local|remote|info" texts.
QStringList Shown(QDialog& D)
{
    // Reads the display text of each cell, so the tests compare what a user sees and not the
    // model's internal state. The joined row is never split again, which is why a name holding "|"
    // does no harm: pipe|name gives "pipe|name|pipe|name|File Missing".
    TSyncListModel& Model = Child<TSyncListView>(D, "CompareList")->Model();
    QStringList Rows;
    for (int Row = 0; Row < Model.rowCount(); ++Row)
        Rows << Model.index(Row, scLocal).data().toString() + "|" +
                    Model.index(Row, scRemote).data().toString() + "|" +
                    Model.index(Row, scInfo).data().toString();
    return Rows;
}

// Fixture with two filled lists that are built to disagree in known ways: a.txt differs in size
// and date, same.txt matches, README and readme differ only in case, and each side has entries the
// other lacks. The tests rely on these exact names and on their row order.
class SynchronizeTest : public kxdialog::DialogTest
{
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        ASSERT_TRUE(Temp.isValid());
        const QString Root = Temp.path();
        // 100 bytes here against 80 in the remote listing, with another date as well, so this one
        // file yields both difference texts in a single row.
        ASSERT_TRUE(kxlist::MakeFile(Root + "/a.txt", 100, EncodeDateTime(2021, 6, 1, 12, 0, 0, 0)));
        ASSERT_TRUE(kxlist::MakeFile(Root + "/same.txt", 5, EncodeDateTime(2020, 1, 15, 0, 0, 0, 0)));
        ASSERT_TRUE(kxlist::MakeFile(Root + "/README", 3, EncodeDateTime(2020, 1, 15, 0, 0, 0, 0)));
        ASSERT_TRUE(QDir(Root).mkdir("sub"));

        Local = std::make_unique<TFileListView>();
        Local->SetDirectory(Root);
        // The scan thread fills the list later, so both the count and the folder must be awaited.
        // Four entries were created but five rows are expected: the list puts one of its own at
        // row 0, which makes sub row 1 and a.txt row 2.
        ASSERT_TRUE(kxlist::WaitFor([&] { return Local->RowCount() == 5 && Local->RowsFolder() == Root; }));
        Remote = std::make_unique<TVirtualFileListView>();
        Remote->SetListing("/pub/", UnixLine("a.txt", 80) + UnixLine("same.txt", 5) + UnixLine("readme", 3) +
                                        UnixLine("remote.bin", 7, false, "Mar  3  2022") +
                                        UnixLine("pipe|name", 1) + UnixLine("docs", 4096, true));
        // Six listing lines plus the leading row give seven. Parsing runs on another thread too,
        // and a dialog attached earlier could compare against an incomplete list.
        ASSERT_TRUE(kxlist::WaitFor([&] { return Remote->RowCount() == 7; }));
    }
    // Must run before RunModal, because the first comparison is made when the dialog is shown. The
    // dialog receives plain pointers while the fixture keeps ownership, so each test's dialog has
    // to end before the fixture does.
    void Attach(TfrmSync& D)
    {
        D.LocalFolder = Local->RowsFolder();
        D.RemoteFolder = Remote->RowsFolder();
        D.LocalList = Local.get();
        D.RemoteList = Remote.get();
    }

    QTemporaryDir Temp;
    std::unique_ptr<TFileListView> Local;
    std::unique_ptr<TVirtualFileListView> Remote;
};

TEST_F(SynchronizeTest, ComparesWhenShownAndAtEveryClick)
{
    TfrmSync D;
    Attach(D);
    EXPECT_EQ(D.windowTitle(), "Kestrix Synchronize Directory");
    EXPECT_EQ(D.Direction, 1);
    // The answer is registered first because RunModal blocks until the dialog closes; the lambda
    // runs while the dialog is open and has to end it with a button or key.
    Runner->Answer("frmSync", [&](QDialog& Dlg) {
        // Upload: local rows in list order (folders first), against the remote ones.
        EXPECT_EQ(Shown(Dlg),
                  (QStringList{"sub|sub|Directory Missing", "a.txt|a.txt|Size Different and Date Different",
                               "README|readme|OK, don't transfer", "same.txt|same.txt|OK, don't transfer"}));
        Grab(Dlg, "sync-upload");
        // Turning the direction round makes the remote rows the source: docs and remote.bin
        // appear, and the local-only sub drops out.
        Child<QRadioButton>(Dlg, "rbDownload")->click();
        EXPECT_EQ(D.Direction, 2);
        EXPECT_EQ(
            Shown(Dlg),
            (QStringList{"docs|docs|Directory Missing", "a.txt|a.txt|Size Different and Date Different",
                         "pipe|name|pipe|name|File Missing", "README|readme|OK, don't transfer",
                         "remote.bin|remote.bin|File Missing", "same.txt|same.txt|OK, don't transfer"}));
        // This click makes case count. README no longer pairs with readme, so the remote file
        // turns from "OK, don't transfer" into a missing one.
        Child<QCheckBox>(Dlg, "ckNoCase")->click();
        EXPECT_TRUE(Shown(Dlg).contains("readme|readme|File Missing"));
        // Switching folders off must remove the docs row altogether, not merely mark it as not to
        // be transferred.
        Child<QCheckBox>(Dlg, "ckIncludeDir")->click();
        EXPECT_FALSE(Shown(Dlg).join(",").contains("docs"));
        Child<QRadioButton>(Dlg, "rbBoth")->click();
        EXPECT_EQ(D.Direction, 3);
        Grab(Dlg, "sync-both");
        Child<QPushButton>(Dlg, "bCancel")->click();
    });
    EXPECT_EQ(RunModal(D), IDCANCEL);
}

TEST_F(SynchronizeTest, RowsCarryTheirColoursAndImages)
{
    TfrmSync D;
    Attach(D);
    Runner->Answer("frmSync", [&](QDialog& Dlg) {
        TSyncListView* List = Child<TSyncListView>(Dlg, "CompareList");
        TSyncListModel& Model = List->Model();
        ASSERT_EQ(Model.rowCount(), 4);
        EXPECT_EQ(Model.headerData(scLocal, Qt::Horizontal, Qt::DisplayRole), "Local");
        EXPECT_EQ(Model.headerData(scRemote, Qt::Horizontal, Qt::DisplayRole), "Remote");
        EXPECT_EQ(Model.headerData(scInfo, Qt::Horizontal, Qt::DisplayRole), "Info");
        EXPECT_EQ(List->columnWidth(scLocal), 150);
        EXPECT_EQ(List->columnWidth(scAction), 30);
        // "sub", missing on the server: blue, the server's side grey.
        EXPECT_EQ(Model.index(0, scLocal).data(Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 255));
        EXPECT_EQ(Model.index(0, scRemote).data(Qt::ForegroundRole).value<QColor>(), QColor(192, 192, 192));
        EXPECT_FALSE(Model.index(0, scAction).data(Qt::ForegroundRole).isValid());
        // Upload rows show the source image with the local name, the action apart.
        const auto Image = [&](int Row, int Column) {
            // QIcon has no equality operator. Copies of one icon share their cache key, so equal
            // keys show that the row uses that very entry of Images().
            return qvariant_cast<QIcon>(Model.index(Row, Column).data(Qt::DecorationRole)).cacheKey();
        };
        EXPECT_EQ(Image(0, scLocal), List->Images()[siFolder].cacheKey());
        EXPECT_EQ(Image(1, scLocal), List->Images()[siFile].cacheKey());
        EXPECT_EQ(Image(0, scAction), List->Images()[siUpload].cacheKey());
        // Row 2 is README, which matches readme while case is ignored, so its action is the
        // no-transfer image.
        EXPECT_EQ(Image(2, scAction), List->Images()[siNoTransfer].cacheKey());
        // Only the source side carries an image. The click on rbDownload below moves it from the
        // local to the remote column, where row 0 is then docs instead of sub.
        EXPECT_EQ(Model.index(0, scRemote).data(Qt::DecorationRole), QVariant());
        Child<QRadioButton>(Dlg, "rbDownload")->click();
        EXPECT_EQ(Model.index(0, scLocal).data(Qt::DecorationRole), QVariant());
        EXPECT_EQ(Image(0, scRemote), List->Images()[siFolder].cacheKey());
        EXPECT_EQ(Image(0, scAction), List->Images()[siDownload].cacheKey());
        Child<QPushButton>(Dlg, "bCancel")->click();
    });
    EXPECT_EQ(RunModal(D), IDCANCEL);
}

// The comparison list takes what the dialog gains when it is made bigger;
// the buttons stay in the bottom right corner.
TEST_F(SynchronizeTest, ListGrowsWithTheDialog)
{
    TfrmSync D;
    Attach(D);
    Runner->Answer("frmSync", [&](QDialog& Dlg) {
        TSyncListView* List = Child<TSyncListView>(Dlg, "CompareList");
        QPushButton* Cancel = Child<QPushButton>(Dlg, "bCancel");
        const QSize Before = List->size();
        Dlg.resize(Dlg.width() + 300, Dlg.height() + 200);
        // Lets the event loop deliver the resize and lay out the children before their geometry is
        // read.
        QTest::qWait(50);
        // The list has to gain exactly the 300 by 200 pixels added to the dialog; a smaller gain
        // would mean that another widget took part of the space.
        EXPECT_EQ(List->width(), Before.width() + 300);
        EXPECT_EQ(List->height(), Before.height() + 200);
        EXPECT_GT(Cancel->geometry().bottom(), List->geometry().bottom());
        EXPECT_GT(Cancel->geometry().right(), Dlg.width() - 30);
        List->setFocus();
        List->setCurrentIndex(List->model()->index(1, scInfo));
        Grab(Dlg, "sync-resized-selected");
        Child<QPushButton>(Dlg, "bCancel")->click();
    });
    EXPECT_EQ(RunModal(D), IDCANCEL);
}

TEST_F(SynchronizeTest, SynchronizeAndAddToQueueHandBackTheWorkLists)
{
    const QString Root = Temp.path();
    // Pins the row order that the indexes below depend on, so a changed sort fails here and not as
    // a puzzling difference between work lists.
    ASSERT_EQ(Local->Row(2).Name, "a.txt");
    // Both buttons must hand back the same lists and differ only in the modal result. Each pass
    // uses a fresh dialog, so no work is carried over from the one before.
    for (const auto& [Button, Result] :
         {std::pair{"bSync", SyncResultTransfer}, {"bQueue", SyncResultQueue}}) {
        TfrmSync D;
        Attach(D);
        // The init capture is needed because C++17 does not let a lambda capture a structured
        // binding directly.
        Runner->Answer("frmSync", [&, Button = Button](QDialog& Dlg) {
            Child<QRadioButton>(Dlg, "rbBoth")->click();
            Child<QPushButton>(Dlg, Button)->click();
        });
        EXPECT_EQ(RunModal(D), Result);
        // With both directions on, a.txt exists on each side but is listed only as an upload.
        // README and same.txt match and appear in neither list.
        EXPECT_EQ(D.Uploads, (TWorkList{WorkItemOf(Root, Local->Row(1), false),
                                        WorkItemOf(Root, Local->Row(2), false)}));
        EXPECT_EQ(D.Uploads[1].Path, (Root + "/a.txt").toStdString());
        // The size comes from the source side: 100 from the local file, not the 80 of the remote
        // one.
        EXPECT_EQ(D.Uploads[1].Size, 100);
        const TScanItem& RemoteBin = Remote->Row(5);
        ASSERT_EQ(RemoteBin.Name, "remote.bin");
        const TScanItem& Pipe = Remote->Row(3);
        ASSERT_EQ(Pipe.Name, "pipe|name");
        EXPECT_EQ(D.Downloads,
                  (TWorkList{WorkItemOf("/pub/", Remote->Row(1), true), WorkItemOf("/pub/", Pipe, true),
                             WorkItemOf("/pub/", RemoteBin, true)}));
        // A remote folder's path ends with a slash, unlike the paths of the files after it.
        EXPECT_EQ(D.Downloads[0].Path, "/pub/docs/");
        EXPECT_EQ(D.Downloads[1].Path, "/pub/pipe|name") << "a name is taken as it is";
        EXPECT_EQ(D.Downloads[2].Size, 7);
    }
}

TEST_F(SynchronizeTest, CancelAndEscapeGiveNoWork)
{
    TfrmSync D;
    Attach(D);
    // Escape takes QDialog's own reject path instead of the Cancel button. The attached lists do
    // hold differences, so empty work lists show that cancelling hands none of them over.
    Runner->Answer("frmSync", [](QDialog& Dlg) { QTest::keyClick(&Dlg, Qt::Key_Escape); });
    EXPECT_EQ(RunModal(D), IDCANCEL);
    EXPECT_TRUE(D.Uploads.empty());
    EXPECT_TRUE(D.Downloads.empty());
}

TEST_F(SynchronizeTest, WithoutListsTheComparisonIsEmpty)
{
    // Attach is left out on purpose: the dialog must cope with having no lists, and bSync still
    // reports a transfer, only with nothing in it.
    TfrmSync D;
    Runner->Answer("frmSync", [](QDialog& Dlg) {
        EXPECT_TRUE(Shown(Dlg).isEmpty());
        Child<QPushButton>(Dlg, "bSync")->click();
    });
    EXPECT_EQ(RunModal(D), SyncResultTransfer);
    EXPECT_TRUE(D.Uploads.empty());
    EXPECT_TRUE(D.Downloads.empty());
}

// After the connection is gone nothing can change the comparison and
// nothing can be sent; the list stays as it was, and Cancel closes.
TEST_F(SynchronizeTest, DisableTransferFreezesTheDialog)
{
    TfrmSync D;
    Attach(D);
    Runner->Answer("frmSync", [&](QDialog& Dlg) {
        const QStringList Before = Shown(Dlg);
        D.DisableTransfer();
        // Emptied after the freeze, so any later comparison would give other rows than those saved
        // in Before.
        Remote->Clear();
        for (const char* Name : {"gbDirection", "gbOptions"})
            EXPECT_FALSE(Child<QGroupBox>(Dlg, Name)->isEnabled()) << Name;
        for (const char* Name : {"rbUpload", "rbDownload", "rbBoth"})
            EXPECT_FALSE(Child<QRadioButton>(Dlg, Name)->isEnabled()) << Name;
        for (const char* Name : {"ckNoCase", "ckIncludeDir", "ckFileSize", "ckFileDate"})
            EXPECT_FALSE(Child<QCheckBox>(Dlg, Name)->isEnabled()) << Name;
        EXPECT_FALSE(Child<QPushButton>(Dlg, "bSync")->isEnabled());
        EXPECT_FALSE(Child<QPushButton>(Dlg, "bQueue")->isEnabled());
        EXPECT_TRUE(Child<QPushButton>(Dlg, "bCancel")->isEnabled());
        // Mouse and Return are both tried, since either could close the dialog if the button still
        // reacted.
        QTest::mouseClick(Child<QPushButton>(Dlg, "bSync"), Qt::LeftButton);
        QTest::keyClick(Child<QPushButton>(Dlg, "bSync"), Qt::Key_Return);
        EXPECT_TRUE(Dlg.isVisible());
        // Calls the comparison directly, past the disabled controls, to show that the freeze holds
        // inside Compare itself and not just in the widgets.
        D.Compare();
        EXPECT_EQ(Shown(Dlg), Before);
        Grab(Dlg, "sync-disabled");
        Child<QPushButton>(Dlg, "bCancel")->click();
    });
    EXPECT_EQ(RunModal(D), IDCANCEL);
    EXPECT_TRUE(D.Uploads.empty());
}

} // namespace
