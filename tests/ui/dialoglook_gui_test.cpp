// What a user would find wrong in the look of the site, connection, bookmark,
// folder and option dialogs: texts cut short, titles cut short in the title
// bar (every dialog's, the prompt service's input boxes too), two controls
// with one hot key, edits that no hot key reaches, a Tab order that jumps
// around the page, and layouts that do not follow the window's size; and the
// queue views' Status columns, which show their texts whole. Each page is
// also saved as a picture into $KX_GRAB_DIR when that is set.
#include "ui/dialogs/KU_Bookmark.h"
#include "ui/dialogs/KU_BookmarkEdit.h"
#include "ui/dialogs/KU_BookmarkManage.h"
#include "ui/dialogs/KU_ConnectDlg.h"
#include "ui/dialogs/KU_InputExt.h"
#include "ui/dialogs/KU_InputPswd.h"
#include "ui/dialogs/KU_Options.h"
#include "ui/dialogs/KU_SiteManager.h"
#include "ui/dialogs/KU_Sound.h"
#include "ui/dialogs/ufSelectFolder.h"

#include "ui/dialogs/KUAbout.h"
#include "ui/dialogs/KU_AutoDlg.h"
#include "ui/dialogs/KU_ManualTrans.h"
#include "ui/dialogs/KU_Password.h"
#include "ui/dialogs/KU_Schedule.h"
#include "ui/dialogs/KU_SetAttrib.h"
#include "ui/dialogs/KU_Synchronize.h"

#include "DialogTestHelpers.h"
#include "controls/uReportView.h"
#include "engine/KU_Consts.h"
#include "engine/KU_FtpQueue.h"
#include "engine/KU_uSiteManager.h"
#include "mainwindow_harness.h"
#include "ui/app/QtPrompt.h"
#include "ui/widgets/KU_DialogParts.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace {

using kxdialog::Grab;

QString Describe(const QWidget* Widget)
{
    return Widget->objectName().isEmpty() ? QString(Widget->metaObject()->className()) : Widget->objectName();
}

// The letter a text's hot key is, or a null character.
QChar HotKey(const QString& Text)
{
    for (qsizetype I = 0; I + 1 < Text.size(); ++I)
        if (Text[I] == u'&') {
            if (Text[I + 1] != u'&')
                return Text[I + 1].toLower();
            ++I;
        }
    return {};
}

// A control of its own, not the inner edit of a spin box or a combo box.
bool OwnControl(const QWidget* Widget)
{
    const QWidget* Parent = Widget->parentWidget();
    return !qobject_cast<const QAbstractSpinBox*>(Parent) && !qobject_cast<const QComboBox*>(Parent);
}

bool Inside(const QWidget* Widget, const QWidget* Excluded)
{
    return Excluded && (Widget == Excluded || Excluded->isAncestorOf(Widget));
}

// The visible widgets of Root (Root itself too), except those in Excluded.
QList<QWidget*> Shown(QWidget& Root, const QWidget* Excluded = nullptr)
{
    QList<QWidget*> Result{&Root};
    for (QWidget* Widget : Root.findChildren<QWidget*>())
        if (Widget->isVisible() && !Inside(Widget, Excluded))
            Result << Widget;
    return Result;
}

// Hot keys that two visible controls share: the key does not do what the
// label says.
QStringList HotKeyClashes(QWidget& Window)
{
    std::map<QChar, QStringList> Owners;
    for (QWidget* Widget : Shown(Window)) {
        if (auto* Button = qobject_cast<QAbstractButton*>(Widget))
            Owners[HotKey(Button->text())] << Button->text();
        else if (auto* Label = qobject_cast<QLabel*>(Widget); Label && Label->buddy())
            Owners[HotKey(Label->text())] << Label->text();
        else if (auto* Box = qobject_cast<QGroupBox*>(Widget); Box && Box->isCheckable())
            Owners[HotKey(Box->title())] << Box->title();
        else if (auto* Tabs = qobject_cast<QTabBar*>(Widget))
            for (int I = 0; I < Tabs->count(); ++I)
                Owners[HotKey(Tabs->tabText(I))] << Tabs->tabText(I);
    }
    QStringList Clashes;
    for (const auto& [Key, Texts] : Owners)
        if (!Key.isNull() && Texts.size() > 1)
            Clashes << QString(Key) + ": " + Texts.join(" | ");
    return Clashes;
}

QRect Place(const QWidget* Widget)
{
    return {Widget->mapToGlobal(QPoint()), Widget->size()};
}

bool SameRow(const QWidget* A, const QWidget* B)
{
    return Place(A).top() < Place(B).bottom() && Place(B).top() < Place(A).bottom();
}

// The controls of Container (those in Excluded left out) that Tab stops at,
// in the order Tab visits them, starting from the top left one.
QList<QWidget*> TabChain(QWidget& Container, const QWidget* Excluded = nullptr)
{
    QList<QWidget*> Controls;
    for (QWidget* Widget : Shown(Container, Excluded))
        if (Widget != &Container && (Widget->focusPolicy() & Qt::TabFocus) && OwnControl(Widget) &&
            !Widget->focusProxy())
            Controls << Widget;
    if (Controls.isEmpty())
        return {};
    // The topmost control, or the leftmost of those in its row.
    QWidget* First = *std::min_element(Controls.begin(), Controls.end(), [](QWidget* A, QWidget* B) {
        return A->mapToGlobal(QPoint()).y() < B->mapToGlobal(QPoint()).y();
    });
    for (QWidget* Control : Controls)
        if (SameRow(Control, First) && Control->mapToGlobal(QPoint()).x() < First->mapToGlobal(QPoint()).x())
            First = Control;
    QList<QWidget*> Chain{First};
    for (QWidget* Next = First->nextInFocusChain(); Next != First && Chain.size() < 1000;
         Next = Next->nextInFocusChain())
        if (Controls.contains(Next))
            Chain << Next;
    return Chain;
}

// Edits, spin boxes and lists to choose from that no hot key reaches: one is
// reached through its label's hot key, or by one Tab from the check box or
// radio button with a hot key just before it (the choice that switches it
// on), or from the part before it in the same row (hours, minutes and
// seconds of one value).
QStringList EditsWithoutHotKey(QWidget& Window)
{
    std::set<const QWidget*> Reached;
    for (QLabel* Label : Window.findChildren<QLabel*>())
        if (Label->buddy() && !HotKey(Label->text()).isNull())
            Reached.insert(Label->buddy());
    const auto Input = [](const QWidget* Widget) {
        const auto* Edit = qobject_cast<const QLineEdit*>(Widget);
        return (Edit && !Edit->isReadOnly()) || qobject_cast<const QAbstractSpinBox*>(Widget) ||
               qobject_cast<const QComboBox*>(Widget);
    };
    const QList<QWidget*> Chain = TabChain(Window);
    QStringList Missing;
    for (qsizetype I = 0; I < Chain.size(); ++I) {
        const QWidget* Widget = Chain[I];
        if (!Input(Widget) || Reached.count(Widget))
            continue;
        const QWidget* Before = Chain[(I + Chain.size() - 1) % Chain.size()];
        const auto* Choice = qobject_cast<const QAbstractButton*>(Before);
        if ((Choice && Choice->isCheckable() && !HotKey(Choice->text()).isNull()) ||
            (Input(Before) && Reached.count(Before) && SameRow(Before, Widget)))
            Reached.insert(Widget);
        else
            Missing << Describe(Widget);
    }
    return Missing;
}

// Labels, check boxes and buttons narrower than their text.
QStringList ClippedTexts(QWidget& Window)
{
    QStringList Clipped;
    for (QWidget* Widget : Shown(Window)) {
        const auto* Label = qobject_cast<QLabel*>(Widget);
        int Needed = 0;
        if (auto* Button = qobject_cast<QPushButton*>(Widget))
            Needed = Button->fontMetrics().horizontalAdvance(QString(Button->text()).remove('&')) + 6;
        else if ((Label && !Label->wordWrap() && !Label->text().isEmpty()) ||
                 qobject_cast<QAbstractButton*>(Widget))
            Needed = Widget->sizeHint().width();
        if (Widget->width() < Needed)
            Clipped << QString("%1 (%2 of %3 pixels)").arg(Describe(Widget)).arg(Widget->width()).arg(Needed);
    }
    return Clipped;
}

// The window, when it is narrower than its title bar needs.
QString TitleCut(const QWidget& Window)
{
    const int Needed = TitleBarWidth(Window.windowTitle());
    if (Window.width() >= Needed)
        return {};
    return QString("\"%1\" (%2 of %3 pixels)").arg(Window.windowTitle()).arg(Window.width()).arg(Needed);
}

// Steps of the Tab order that go back: to a control wholly above the one
// left (unless it starts a column further right), or to one on its left in
// the same row.
QStringList TabOrderJumps(QWidget& Container, const QWidget* Excluded = nullptr)
{
    const QList<QWidget*> Chain = TabChain(Container, Excluded);
    QStringList Jumps;
    for (qsizetype I = 1; I < Chain.size(); ++I) {
        const QRect From = Place(Chain[I - 1]);
        const QRect To = Place(Chain[I]);
        if ((To.bottom() < From.top() && To.left() <= From.right()) ||
            (SameRow(Chain[I - 1], Chain[I]) && To.right() < From.left()))
            Jumps << Describe(Chain[I - 1]) + " -> " + Describe(Chain[I]);
    }
    return Jumps;
}

// Every check on what is shown now, named for the failure message.
void CheckLook(QWidget& Window, QWidget& Container, const QString& Name, const QWidget* Excluded = nullptr)
{
    SCOPED_TRACE(Name.toStdString());
    QApplication::processEvents();
    EXPECT_EQ(HotKeyClashes(Window).join("\n").toStdString(), "");
    EXPECT_EQ(EditsWithoutHotKey(Window).join(" ").toStdString(), "");
    EXPECT_EQ(ClippedTexts(Window).join(" ").toStdString(), "");
    EXPECT_EQ(TitleCut(*Window.window()).toStdString(), "");
    EXPECT_EQ(TabOrderJumps(Container, Excluded).join(" ").toStdString(), "");
    Grab(Window, Name);
}

// Each page of a tab widget in turn, then the dialog around it.
void CheckTabbedDialog(QDialog& Dialog, QTabWidget* Pages, const QString& Name)
{
    for (int I = 0; I < Pages->count(); ++I) {
        Pages->setCurrentIndex(I);
        CheckLook(Dialog, *Pages->currentWidget(), Name + "-" + QString::number(I));
    }
    Pages->setCurrentIndex(0);
    CheckLook(Dialog, Dialog, Name, Pages->currentWidget());
}

void ExpectFixedSize(QDialog& Dialog)
{
    QApplication::processEvents();
    EXPECT_EQ(Dialog.minimumSize(), Dialog.maximumSize()) << Describe(&Dialog).toStdString();
    EXPECT_EQ(Dialog.size(), Dialog.minimumSize()) << Describe(&Dialog).toStdString();
}

class DialogLook : public kxdialog::DialogTest
{
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        SavedOptions = Options;
        QFile::remove(SiteStoreFileName);
        CreateSiteManager();
        auto Folder = std::make_unique<TFtpSiteInfo>();
        Folder->Site = {0, true, 0, "Clients", ""};
        SiteManager->Add(std::move(Folder));
        auto Site = std::make_unique<TFtpSiteInfo>();
        Site->Site = {SiteManager->NewSiteId(), false, 1, "Example with a rather long name", ""};
        Site->Detail.Host = "ftp.example.com";
        Site->Detail.Port = 21;
        Site->Detail.User = "ann";
        Site->Proxy.ProxyPort = 21;
        Site->UploadCount = 12;
        Site->UploadBytes = int64_t(5) << 30;
        Site->UploadSeconds = 60;
        Site->LastConnected = -1.0;
        SiteManager->Add(std::move(Site));
    }
    void TearDown() override
    {
        delete SiteManager;
        SiteManager = nullptr;
        Options = SavedOptions;
        DialogTest::TearDown();
    }

    TOptions SavedOptions;
};

} // namespace

TEST_F(DialogLook, SiteManager)
{
    TfrmSiteManager D;
    D.show();
    QTreeWidget* Tree = kxdialog::Child<QTreeWidget>(D, "tvSites");
    Tree->setCurrentItem(Tree->findItems("Example", Qt::MatchStartsWith | Qt::MatchRecursive).value(0));
    EXPECT_EQ(D.focusWidget(), Tree) << "the tree has the focus at first";
    CheckTabbedDialog(D, kxdialog::Child<QTabWidget>(D, "pcSite"), "sitemanager");

    // The tree and the edits take what a larger window gives.
    QLineEdit* Host = kxdialog::Child<QLineEdit>(D, "eHost");
    const QSize Before = D.size();
    const int TreeHeight = Tree->height();
    const int HostWidth = Host->width();
    D.resize(Before + QSize(300, 200));
    QApplication::processEvents();
    EXPECT_GT(Tree->height(), TreeHeight + 150);
    EXPECT_GT(Host->width(), HostWidth + 100);
    Grab(D, "sitemanager-larger");
    D.reject();
}

TEST_F(DialogLook, QuickConnect)
{
    TfrmConnectTo D;
    D.show();
    QApplication::processEvents();
    EXPECT_EQ(D.focusWidget(), kxdialog::Child<QComboBox>(D, "cbHost"));
    kxdialog::Child<QComboBox>(D, "cbHost")->setEditText("ftp.example.com");
    CheckTabbedDialog(D, kxdialog::Child<QTabWidget>(D, "pcConnect"), "quickconnect");
    ExpectFixedSize(D);
    D.done(QDialog::Rejected);
}

TEST_F(DialogLook, Options)
{
    TfrmOptions D;
    D.show();
    QListWidget* Pages = kxdialog::Child<QListWidget>(D, "lvPages");
    auto* Stack = kxdialog::Child<QStackedWidget>(D, "pcOptions");
    for (int I = 0; I < Pages->count(); ++I) {
        Pages->setCurrentRow(I);
        CheckLook(D, *Stack->currentWidget(),
                  "options-" + Pages->item(I)->text().toLower().replace(' ', '-').replace('/', '-'));
    }
    Pages->setCurrentRow(0);
    CheckLook(D, D, "options", Stack);
    ExpectFixedSize(D);
    D.reject();
}

TEST_F(DialogLook, SmallDialogs)
{
    TfrmBookmark Bookmark;
    Bookmark.SetLocalName("Local - /home/ann/projects/kestrix");
    Bookmark.SetRemoteName("Example - /pub/incoming/");
    Bookmark.show();
    CheckLook(Bookmark, Bookmark, "bookmark");
    ExpectFixedSize(Bookmark);

    TFtpBookmarkItem Item;
    Item.Name = "Example - /pub/incoming/";
    Item.Host = "ftp.example.com";
    Item.Directory = "/pub/incoming/";
    TfrmEditBookmark Edit;
    Edit.SetBookmark(Item);
    Edit.show();
    CheckLook(Edit, Edit, "editbookmark");
    ExpectFixedSize(Edit);

    TBookmarkList List;
    List.push_back(std::make_unique<TFtpBookmarkItem>(Item));
    TfrmManageBookmarks Manage;
    Manage.SetBookmarks(List);
    Manage.show();
    CheckLook(Manage, Manage, "managebookmarks");
    ExpectFixedSize(Manage);

    TfrmSound Sound;
    Sound.SetEventName("Transfer Error");
    Sound.SetSoundKind(skFile);
    Sound.SetSoundFile("/usr/share/sounds/error.wav");
    Sound.show();
    CheckLook(Sound, Sound, "sound");
    ExpectFixedSize(Sound);

    TfrmInputExt Ext;
    Ext.SetExtension("TXT");
    Ext.SetProgram("/usr/bin/kate");
    Ext.show();
    CheckLook(Ext, Ext, "inputext");
    ExpectFixedSize(Ext);

    TfrmInputPassword Password;
    Password.setWindowTitle("ann: Password Required");
    Password.show();
    CheckLook(Password, Password, "inputpassword");
    ExpectFixedSize(Password);
}

TEST_F(DialogLook, FolderPicker)
{
    TfrmSelectFolder D;
    D.SetCaptionText("Select Folder:");
    D.Tree()->OpenAt(QDir::homePath());
    D.show();
    CheckLook(D, D, "selectfolder");
    const int TreeHeight = D.Tree()->height();
    D.resize(D.size() + QSize(200, 200));
    QApplication::processEvents();
    EXPECT_GT(D.Tree()->height(), TreeHeight + 150);
    Grab(D, "selectfolder-larger");
    D.reject();
}

TEST_F(DialogLook, EnterTakesTheDefaultButtonAndEscapeCancels)
{
    struct TCase
    {
        const char* Name;
        std::function<std::unique_ptr<QDialog>()> Make;
        Qt::Key Key;
        int Result;
    };
    const auto Bookmark = [] {
        auto D = std::make_unique<TfrmBookmark>();
        D->SetLocalName("Local - /tmp");
        D->SetBookmarkKind(0);
        return D;
    };
    const TCase Cases[] = {
        {"site manager, Escape", [] { return std::make_unique<TfrmSiteManager>(); }, Qt::Key_Escape, 2},
        {"quick connect, Enter in the host box",
         [] {
             auto D = std::make_unique<TfrmConnectTo>();
             D->findChild<QComboBox*>("cbHost")->setEditText("ftp.example.com");
             return D;
         },
         Qt::Key_Return, QDialog::Accepted},
        {"quick connect, Escape", [] { return std::make_unique<TfrmConnectTo>(); }, Qt::Key_Escape,
         QDialog::Rejected},
        {"options, Enter", [] { return std::make_unique<TfrmOptions>(); }, Qt::Key_Return, QDialog::Accepted},
        {"options, Escape", [] { return std::make_unique<TfrmOptions>(); }, Qt::Key_Escape,
         QDialog::Rejected},
        {"bookmark, Enter", Bookmark, Qt::Key_Return, QDialog::Accepted},
        {"bookmark, Escape", Bookmark, Qt::Key_Escape, QDialog::Rejected},
        {"manage bookmarks, Escape is Close", [] { return std::make_unique<TfrmManageBookmarks>(); },
         Qt::Key_Escape, QDialog::Accepted},
        {"association, Enter",
         [] {
             auto D = std::make_unique<TfrmInputExt>();
             D->SetExtension("TXT");
             D->SetProgram("/usr/bin/kate");
             return D;
         },
         Qt::Key_Return, QDialog::Accepted},
        {"sound, Enter", [] { return std::make_unique<TfrmSound>(); }, Qt::Key_Return, QDialog::Accepted},
        {"password, Enter", [] { return std::make_unique<TfrmInputPassword>(); }, Qt::Key_Return,
         QDialog::Accepted},
        {"password, Escape", [] { return std::make_unique<TfrmInputPassword>(); }, Qt::Key_Escape,
         QDialog::Rejected},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::unique_ptr<QDialog> D = C.Make();
        Runner->Answer(D->objectName(), [&C](QDialog& Shown) {
            Shown.activateWindow();
            QApplication::processEvents();
            QWidget* Target = Shown.focusWidget() ? Shown.focusWidget() : &Shown;
            QTest::keyClick(Target, C.Key);
            if (Shown.isVisible())
                Shown.done(-1);
        });
        EXPECT_EQ(RunModal(*D), C.Result);
    }
}

// Every dialog's title bar shows its whole title at the default font, as the
// program runs the dialog; so do the prompt service's input boxes, which the
// commands make with titles of their own ("Create New Directory").
TEST_F(DialogLook, TitlesAreShownWhole)
{
    const QFontMetrics Metrics(QApplication::font());
    EXPECT_GE(TitleBarWidth("Kestrix") - Metrics.horizontalAdvance("Kestrix"), 4 * Metrics.height())
        << "room for the window's icon and its buttons";

    const auto Password = [](const char* User) {
        return [User] {
            auto D = std::make_unique<TfrmInputPassword>();
            D->setWindowTitle(QString(User) + ": Password Required");
            return std::unique_ptr<QDialog>(std::move(D));
        };
    };
    const auto Of = [](auto Make) { return [Make] { return std::unique_ptr<QDialog>(Make()); }; };
    const std::pair<const char*, std::function<std::unique_ptr<QDialog>()>> Dialogs[] = {
        {"site manager", Of([] { return new TfrmSiteManager; })},
        {"quick connect", Of([] { return new TfrmConnectTo; })},
        {"options", Of([] { return new TfrmOptions; })},
        {"bookmark", Of([] { return new TfrmBookmark; })},
        {"edit bookmark", Of([] { return new TfrmEditBookmark; })},
        {"manage bookmarks", Of([] { return new TfrmManageBookmarks; })},
        {"sound", Of([] { return new TfrmSound; })},
        {"association", Of([] { return new TfrmInputExt; })},
        {"password of a short name", Password("ann")},
        {"password of a long name", Password("anonymous.visitor@example.org")},
        {"folder picker", Of([] { return new TfrmSelectFolder; })},
        {"about", Of([] { return new TfrmAbout; })},
        {"program password", Of([] { return new TfrmPass; })},
        {"schedule", Of([] { return new TfrmSchedule; })},
        {"flags", Of([] { return new TfrmSetAttrib; })},
        {"manual transfer", Of([] { return new TfrmManualTransfer; })},
        {"synchronize", Of([] { return new TfrmSync; })},
        {"countdown", Of([] { return new TfrmAuto; })},
    };
    QString Cut;
    const auto Measure = [&Cut](QDialog& Shown) {
        QApplication::processEvents();
        Cut = TitleCut(Shown);
        Shown.done(QDialog::Rejected);
    };
    for (const auto& [Name, Make] : Dialogs) {
        SCOPED_TRACE(Name);
        std::unique_ptr<QDialog> D = Make();
        Runner->Answer(D->objectName(), Measure);
        RunModal(*D);
        EXPECT_EQ(Cut.toStdString(), "");
    }

    TQtPromptService Prompts;
    for (const char* Title : {"Create New Directory", "Rename File or Directory", "Enter FTP Command"}) {
        SCOPED_TRACE(Title);
        Runner->Answer("InputQuery", Measure);
        std::string Value;
        Prompts.InputQuery(Title, "Directory name:", Value, false);
        EXPECT_EQ(Cut.toStdString(), "");
    }
}

// The queue's Status column and those of the uploaded and downloaded views
// show every status the queue gives whole, at the default font of the views,
// in the real window.
TEST(QueueViewLook, StatusTextsAreShownWhole)
{
    kxtest::MainWindowEnv Env;
    Env.SetUp();
    TfrmMain& Win = Env.Open();
    Win.resize(900, 650);
    Win.show();
    QApplication::processEvents();
    const auto Cut = [](const TReportView* View, int Column, const QStringList& Texts) {
        QStringList Cut;
        const int Room = View->columnWidth(Column) - View->TextMargin() - 2;
        for (const QString& Text : Texts)
            if (View->fontMetrics().elidedText(Text, View->textElideMode(), Room) != Text)
                Cut << Text;
        return Cut.join(" | ").toStdString();
    };
    const QStringList QueueTexts = {"Waiting...",
                                    "Uploading...",
                                    "Downloading...",
                                    "Exploring directory...",
                                    "Paused.",
                                    "Stopped.",
                                    "Done.",
                                    "Error.",
                                    "Error - Waiting for retry...",
                                    "Error - Waiting for retry... (5)",
                                    "Error - Waiting for retry... (120)"};
    const QStringList DoneTexts = {"Done.", "Already complete, skipped."};
    EXPECT_EQ(Cut(Win.findChild<TReportView*>("QueueList"), qcStatus, QueueTexts), "");
    EXPECT_EQ(Cut(Win.findChild<TReportView*>("UploadedView"), dcStatus, DoneTexts), "");
    EXPECT_EQ(Cut(Win.findChild<TReportView*>("DownloadedView"), dcStatus, DoneTexts), "");
    Env.TearDown();
}
