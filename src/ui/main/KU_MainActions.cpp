// Every command of the main window: the actions of its action list with their
// captions, hints, keys and icons, the main menu, the pop-up menus of the
// lists and the tool bars, and the plain menu items of the frame.
//
// Icons come from the desktop's icon theme, with the style's own icons where
// the theme has none.
#include "ui/main/KU_Main.h"

#include "controls/KxRichEd.h"

#include <QActionGroup>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

namespace {

// Marks an action without a style icon. ThemeIcon() compares against it before it asks the style,
// since SP_CustomBase is where Qt's range for custom pixmaps starts and not a picture of its own.
constexpr QStyle::StandardPixmap NoIcon = QStyle::SP_CustomBase;

// One row of the action table, read by CreateActions(). Hint must not be null, because its first
// character is tested there, so an empty string stands for no hint. An empty Shortcut means no
// key. Theme and IconText may be null, which means no theme icon and no separate button caption.
struct TActionEntry
{
    // Pointer to the window's field that receives the action. It lets a single loop fill all the
    // fields, and the compiler checks that the field exists and is a QAction*.
    QAction* TfrmMain::*Member;
    const char* Name;
    const char* Caption;
    const char* Hint;
    const char* Shortcut;
    const char* Theme;
    // Used when the icon theme lacks the Theme name or when Theme is null; NoIcon leaves the
    // action without a picture in those cases.
    QStyle::StandardPixmap Fallback;
    const char* IconText; // the tool button's caption when it is not the caption
};

using S = QStyle;
// A new action needs a field in TfrmMain and a row here. Each field may appear in one row only,
// since a second row would overwrite the pointer and leave the first action out of reach through
// it. Some rows share a caption and icon, such as acLocalUpload and acUpCopy, yet they become
// separate actions, each with its own enabled and visible state. Row order is also the order in
// which ActionList1 receives the actions.
const TActionEntry ActionTable[] = {
    // connection and general
    {&TfrmMain::acConnectTo, "acConnectTo", "Connect to", "Connect to a server", "", "network-connect",
     S::SP_DriveNetIcon, nullptr},
    {&TfrmMain::acDisconnect, "acDisconnect", "Disconnect", "Disconnect from server", "",
     "network-disconnect", S::SP_DialogCloseButton, nullptr},
    {&TfrmMain::acStop, "acStop", "Stop", "", "", "process-stop", S::SP_BrowserStop, nullptr},
    {&TfrmMain::acRefresh, "acRefresh", "Refresh", "", "F5", "view-refresh", S::SP_BrowserReload, nullptr},
    {&TfrmMain::acOption, "acOption", "Options...", "Kestrix options...", "", "preferences-system",
     S::SP_FileDialogDetailedView, "Options"},
    {&TfrmMain::acFileSiteManager, "acFileSiteManager", "Site Manager...", "", "", "network-server",
     S::SP_DirLinkIcon, nullptr},
    {&TfrmMain::acSynchronize, "acSynchronize", "Synchronize...", "", "F7", "emblem-synchronizing",
     S::SP_BrowserReload, nullptr},
    {&TfrmMain::acSendCommand, "acSendCommand", "Send Command...", "", "F8", "utilities-terminal",
     S::SP_CommandLink, nullptr},
    // queue
    {&TfrmMain::acQueueProcess, "acQueueProcess", "Process Queue", "Process the queue", "",
     "media-playback-start", S::SP_MediaPlay, "Start Queue"},
    {&TfrmMain::acQueuePauseAll, "acQueuePauseAll", "Pause", "", "", "media-playback-pause", S::SP_MediaPause,
     nullptr},
    {&TfrmMain::acQueueAbortAll, "acQueueAbortAll", "Abort", "", "", "media-playback-stop", S::SP_MediaStop,
     nullptr},
    {&TfrmMain::acQueueRemove, "acQueueRemove", "Remove from Queue", "Remove item from queue", "",
     "list-remove", S::SP_TrashIcon, nullptr},
    {&TfrmMain::acQueueClear, "acQueueClear", "Clear Queue", "Clear the queue", "", "edit-clear",
     S::SP_DialogResetButton, nullptr},
    {&TfrmMain::acQueuePause, "acQueuePause", "Pause", "Stop the transfer", "", "media-playback-pause",
     S::SP_MediaPause, nullptr},
    {&TfrmMain::acQueueResume, "acQueueResume", "Resume", "Start transfer from last position", "",
     "media-playback-start", S::SP_MediaPlay, nullptr},
    {&TfrmMain::acQueueAbort, "acQueueAbort", "Abort", "Stop transfer and remove from queue", "",
     "media-playback-stop", S::SP_MediaStop, nullptr},
    {&TfrmMain::acQueueLoad, "acQueueLoad", "Load Queue...", "Load a saved queue", "", "document-open",
     S::SP_DialogOpenButton, nullptr},
    {&TfrmMain::acQueueSave, "acQueueSave", "Save Queue...", "Save the queue to a file", "", "document-save",
     S::SP_DialogSaveButton, nullptr},
    // local list
    {&TfrmMain::acLocalUpload, "acLocalUpload", "Upload", "Upload selected files and folders", "", "go-next",
     S::SP_ArrowRight, nullptr},
    {&TfrmMain::acLocalAddQueue, "acLocalAddQueue", "Add to Queue",
     "Add the selected items to transfer queue", "", "list-add", NoIcon, nullptr},
    {&TfrmMain::acUpCopy, "acUpCopy", "Upload", "Upload selected files and folders", "", "go-next",
     S::SP_ArrowRight, nullptr},
    {&TfrmMain::acUpMove, "acUpMove", "Move to Server", "Upload selected files and folders, then delete them",
     "", "go-last", S::SP_MediaSeekForward, nullptr},
    {&TfrmMain::acLocalDelete, "acLocalDelete", "Delete", "Delete selected files or folder", "",
     "edit-delete", S::SP_TrashIcon, nullptr},
    {&TfrmMain::acLocalRename, "acLocalRename", "Rename...", "Rename selected file or folder", "",
     "edit-rename", S::SP_FileIcon, nullptr},
    {&TfrmMain::acLocalCreateDir, "acLocalCreateDir", "Create Directory...",
     "Create new folder in the current folder", "", "folder-new", S::SP_FileDialogNewFolder, nullptr},
    {&TfrmMain::acLocalEdit, "acLocalEdit", "View / Edit", "", "", "document-edit", NoIcon, nullptr},
    {&TfrmMain::acLocalRefresh, "acLocalRefresh", "Refresh", "Refresh", "", "view-refresh",
     S::SP_BrowserReload, nullptr},
    {&TfrmMain::acLocalSortName, "acLocalSortName", "Sort by Name", "", "", nullptr, NoIcon, nullptr},
    {&TfrmMain::acLocalSortSize, "acLocalSortSize", "Sort by Size", "", "", nullptr, NoIcon, nullptr},
    {&TfrmMain::acLocalSortDate, "acLocalSortDate", "Sort by Date", "", "", nullptr, NoIcon, nullptr},
    // remote list
    {&TfrmMain::acRemoteDownload, "acRemoteDownload", "Download", "Download selected files and directories",
     "", "go-previous", S::SP_ArrowLeft, nullptr},
    {&TfrmMain::acRemoteAddQueue, "acRemoteAddQueue", "Add to Queue",
     "Add selected files and directories to transfer queue", "", "list-add", NoIcon, nullptr},
    {&TfrmMain::acDownCopy, "acDownCopy", "Download", "Download selected files and directories", "",
     "go-previous", S::SP_ArrowLeft, nullptr},
    {&TfrmMain::acDownMove, "acDownMove", "Move from Server",
     "Download selected files and directories, then delete them on the server", "", "go-first",
     S::SP_MediaSeekBackward, nullptr},
    {&TfrmMain::acRemoteDelete, "acRemoteDelete", "Delete", "Delete selected files and directories", "",
     "edit-delete", S::SP_TrashIcon, nullptr},
    {&TfrmMain::acRemoteRename, "acRemoteRename", "Rename...", "Rename selected file or directory", "",
     "edit-rename", S::SP_FileIcon, nullptr},
    {&TfrmMain::acRemoteCreateDir, "acRemoteCreateDir", "Create Directory...", "Create new directory", "",
     "folder-new", S::SP_FileDialogNewFolder, nullptr},
    {&TfrmMain::acRemoteSetAttrib, "acRemoteSetAttrib", "Set Attributes...", "", "", "document-properties",
     S::SP_FileDialogInfoView, nullptr},
    {&TfrmMain::acRemoteEdit, "acRemoteEdit", "View / Edit", "", "", "document-edit", NoIcon, nullptr},
    {&TfrmMain::acRemoteRefresh, "acRemoteRefresh", "Refresh", "Refresh and reload current directory", "",
     "view-refresh", S::SP_BrowserReload, nullptr},
    {&TfrmMain::acRemoteSortName, "acRemoteSortName", "Sort by Name", "", "", nullptr, NoIcon, nullptr},
    {&TfrmMain::acRemoteSortSize, "acRemoteSortSize", "Sort by Size", "", "", nullptr, NoIcon, nullptr},
    {&TfrmMain::acRemoteSortDate, "acRemoteSortDate", "Sort by Date", "", "", nullptr, NoIcon, nullptr},
    {&TfrmMain::acRemoteSortFlag, "acRemoteSortFlag", "Sort by Flag", "", "", nullptr, NoIcon, nullptr},
    // program password
    {&TfrmMain::acPassSet, "acPassSet", "Set Password...", "", "", "dialog-password", NoIcon, nullptr},
    {&TfrmMain::acPassChange, "acPassChange", "Change Password...", "", "", nullptr, NoIcon, nullptr},
    {&TfrmMain::acPassClear, "acPassClear", "Clear Password", "", "", nullptr, NoIcon, nullptr},
};

// Picks the icon in two steps: the theme's picture by name, else the style's. "go-next" with
// SP_ArrowRight yields an arrow even without a theme; "list-add" with NoIcon yields the theme's
// picture or an empty icon; a null Theme with NoIcon, as in the sort rows, is empty from the
// start.
QIcon ThemeIcon(const QWidget* Window, const char* Theme, QStyle::StandardPixmap Fallback)
{
    // The style is asked only for real pixmaps; NoIcon gives an empty QIcon, which then serves as
    // the fallback for fromTheme().
    const QIcon Standard = Fallback == NoIcon ? QIcon() : Window->style()->standardIcon(Fallback);
    return Theme ? QIcon::fromTheme(Theme, Standard) : Standard;
}

// One group of mutually exclusive check items (sort orders, transfer types).
void Exclusive(QObject* Owner, std::initializer_list<QAction*> Items)
{
    // A QActionGroup is exclusive by default, so checking one item unchecks the others. The group
    // belongs to Owner and lives as long as it. No item is checked here, so the caller has to set
    // the starting choice.
    auto* Group = new QActionGroup(Owner);
    for (QAction* Item : Items) {
        Item->setCheckable(true);
        Group->addAction(Item);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Actions
// ---------------------------------------------------------------------------

void TfrmMain::CreateActions()
{
    // Has to run before CreateMenus(), CreatePopupMenus() and CreateToolBars(), because they put
    // these pointers straight into their menus and bars. ActionList1 must already exist.
    for (const TActionEntry& Entry : ActionTable) {
        auto* Action = new QAction(ThemeIcon(this, Entry.Theme, Entry.Fallback), Entry.Caption, this);
        Action->setObjectName(Entry.Name);
        // Without a hint the tool tip shows the caption, so a button that shows only an icon can
        // still be identified. The status tip has no such substitute and stays empty.
        Action->setToolTip(*Entry.Hint ? Entry.Hint : Entry.Caption);
        Action->setStatusTip(Entry.Hint);
        // An empty string makes an empty key sequence, which gives the action no key.
        Action->setShortcut(QKeySequence(Entry.Shortcut));
        // Tool buttons show the icon text and menus the caption: acQueueProcess reads "Process
        // Queue" in a menu and "Start Queue" on the button. When it is not set, Qt derives it from
        // the caption.
        if (Entry.IconText)
            Action->setIconText(Entry.IconText);
        // Fills the field named by the row; from here on the rest of the class can use the action
        // by its member name.
        this->*Entry.Member = Action;
        // Keys reach every action while the window is active.
        addAction(Action);
        ActionList1->Add(Action);
    }
    // One group for each side, so that choosing a sort order in the local list leaves the remote
    // list's check mark alone.
    Exclusive(this, {acLocalSortName, acLocalSortSize, acLocalSortDate});
    Exclusive(this, {acRemoteSortName, acRemoteSortSize, acRemoteSortDate, acRemoteSortFlag});
    // Both sides start sorted by name as far as the check marks go. setChecked() emits toggled and
    // not triggered, so code connected to triggered does not run because of this.
    acLocalSortName->setChecked(true);
    acRemoteSortName->setChecked(true);
}

// Makes an action that belongs to the window but sits in no menu or bar yet. Callers place it
// through AddItem() or AddToolButton().
QAction* TfrmMain::NewItem(const char* Name, const QString& Caption, bool Checkable)
{
    auto* Item = new QAction(Caption, this);
    Item->setObjectName(Name);
    Item->setCheckable(Checkable);
    // An item starts greyed out and SetItemHandler() enables it, so an item that has no handler
    // cannot be chosen.
    Item->setEnabled(false);
    return Item;
}

// The menu only shows the item; the window stays its owner through NewItem(), so deleting the menu
// does not delete the item.
QAction* TfrmMain::AddItem(QMenu* Menu, const char* Name, const QString& Caption, bool Checkable)
{
    QAction* Item = NewItem(Name, Caption, Checkable);
    Menu->addAction(Item);
    return Item;
}

// A menu item that carries an action under a caption of its own.
QAction* TfrmMain::AddActionItem(QMenu* Menu, QAction* Action, const char* Name, const QString& Caption)
{
    // A QAction has a single caption, so showing the same command under another text takes a
    // second QAction that forwards to the first. For example, acConnectTo reads "Connect to" and
    // its item mnConnectTo reads "Connect to...".
    QAction* Item = AddItem(Menu, Name, Caption);
    Item->setIcon(Action->icon());
    Item->setStatusTip(Action->statusTip());
    // The item shows the action's key; the action itself answers it.
    Item->setShortcut(Action->shortcut());
    // If both held F7 for the whole window, as acSynchronize and mnSynchronize would, Qt would
    // find the key ambiguous and trigger neither. The narrower context leaves the key to the
    // action.
    Item->setShortcutContext(Qt::WidgetShortcut);
    // Copies the enabled and visible states only. Icon, status tip and key are taken once above,
    // so later changes to them on the action do not reach the item.
    auto Follow = [Item, Action] {
        Item->setEnabled(Action->isEnabled());
        Item->setVisible(Action->isVisible());
    };
    // Runs on each change of the action, so a state set directly on the item lasts only until the
    // action next changes. To grey out or hide the item, change the action. Item is the
    // connection's context, so the connection ends when the item is deleted.
    connect(Action, &QAction::changed, Item, Follow);
    // Choosing the item triggers the action itself, so handlers are attached to the action alone
    // and serve the menu, the buttons and the key alike.
    connect(Item, &QAction::triggered, Action, &QAction::trigger);
    // The first call replaces the disabled state left by NewItem() with the action's present one;
    // without it the item would stay grey until the action changed.
    Follow();
    return Item;
}

// Attaches the code behind an item and makes it available. The handler takes no argument, so
// handlers of check items read isChecked(), which Qt has already switched by the time triggered is
// emitted.
void TfrmMain::SetItemHandler(QAction* Item, std::function<void()> Handler)
{
    // Connecting adds a handler and does not replace an earlier one: a second call for the same
    // item would run both on a click.
    connect(Item, &QAction::triggered, this, [Handler = std::move(Handler)] { Handler(); });
    Item->setEnabled(true);
}

// ---------------------------------------------------------------------------
// The main menu
// ---------------------------------------------------------------------------

// "List View" of one side: the four view styles, in the menu's order, each
// tagged with its style plus FirstTag (0 local, 4 remote), and a separator
// before the column items.
QMenu* TfrmMain::AddListViewMenu(QMenu* Parent, const QString& Side, std::array<QAction*, 4>& Items,
                                 int FirstTag)
{
    // Shared by both sides so that their menus cannot drift apart. The menu is returned so that
    // the caller can append its column items below the separator.
    QMenu* Menu = Parent->addMenu("List View");
    Menu->setObjectName("mn" + Side + "ListView");
    // The rows are in menu order, but Items is indexed by the style's value, so the two orders may
    // differ. The vs values must lie within 0 to 3 to fit the array of four.
    const std::pair<int, const char*> Styles[] = {
        {vsReport, "Details"}, {vsList, "List"}, {vsIcon, "Large Icons"}, {vsSmallIcon, "Small Icons"}};
    for (const auto& [Style, Caption] : Styles) {
        // Builds names such as "mnLocalLargeIcons" from "Local" and "Large Icons". The byte array
        // has to be a named variable, because AddItem() takes a plain pointer into it that must
        // stay valid during the call.
        const QByteArray Name = ("mn" + Side + QString(Caption).remove(' ')).toUtf8();
        Items[Style] = AddItem(Menu, Name.constData(), Caption, true);
        // With FirstTag 0 the local tags run from 0 to 3, with 4 the remote ones from 4 to 7, so a
        // tag tells both side and style: 6 is style 2 on the remote side.
        Items[Style]->setData(Style + FirstTag);
    }
    Menu->addSeparator();
    return Menu;
}

void TfrmMain::CreateMenus()
{
    // The actions of the action list are added by pointer, so a change to one shows wherever it
    // appears. The items made by AddItem() exist only here and stay disabled until they get a
    // handler.
    QMenuBar* Bar = menuBar();
    Bar->setObjectName("MainMenu");

    QMenu* File = Bar->addMenu("&File");
    File->setObjectName("mnFile");
    File->addAction(acFileSiteManager);
    File->addSeparator();
    QMenu* Security = File->addMenu("Security");
    Security->setObjectName("mnSecurityMenu");
    // mnSecurity is the entry that opens the submenu, not the submenu itself. Hiding or disabling
    // this one action takes the whole submenu with it.
    mnSecurity = Security->menuAction();
    mnSecurity->setObjectName("mnSecurity");
    Security->addActions({acPassSet, acPassChange, acPassClear});
    File->addSeparator();
    AddActionItem(File, acConnectTo, "mnConnectTo", "Connect to...");
    File->addAction(acDisconnect);
    File->addSeparator();
    Exit1 = AddItem(File, "Exit1", "Exit");

    QMenu* Local = Bar->addMenu("&Local");
    Local->setObjectName("mnLocal");
    AddActionItem(Local, acLocalUpload, "mnLocalUpload", "Upload files");
    Local->addActions({acLocalAddQueue, acLocalDelete, acLocalRename, acLocalCreateDir});
    Local->addSeparator();
    // Fills LocalViewItems with the four styles; the Size and Date items that follow go into the
    // returned submenu, below its separator.
    QMenu* LocalView = AddListViewMenu(Local, "Local", LocalViewItems, 0);
    mnLocalSize = AddItem(LocalView, "mnLocalSize", "Size", true);
    mnLocalDate = AddItem(LocalView, "mnLocalDate", "Date", true);
    mnLocalTreeView = AddItem(Local, "mnLocalTreeView", "Tree View", true);

    QMenu* Remote = Bar->addMenu("&Remote");
    Remote->setObjectName("mnRemote");
    AddActionItem(Remote, acRemoteDownload, "mnRemoteDownload", "Download files");
    Remote->addActions({acRemoteAddQueue, acRemoteDelete, acRemoteRename, acRemoteCreateDir});
    Remote->addSeparator();
    QMenu* RemoteView = AddListViewMenu(Remote, "Remote", RemoteViewItems, 4);
    mnRemoteSize = AddItem(RemoteView, "mnRemoteSize", "Size", true);
    mnRemoteDate = AddItem(RemoteView, "mnRemoteDate", "Date", true);
    mnRemoteFlags = AddItem(RemoteView, "mnRemoteFlags", "Flags", true);
    mnRemoteTreeView = AddItem(Remote, "mnRemoteTreeView", "Tree View", true);
    // The tags of the column items, as the list layout reads them.
    for (QAction* Item : {mnLocalSize, mnRemoteSize})
        Item->setData(2);
    for (QAction* Item : {mnLocalDate, mnRemoteDate})
        Item->setData(4);
    // The column tags 2, 4 and 8 are single bits, so several columns can be combined in one
    // number. The values 2 and 4 also occur among the view style tags, so a tag has a meaning only
    // together with the kind of item it came from.
    mnRemoteFlags->setData(8);

    QMenu* Queue = Bar->addMenu("&Queue");
    Queue->setObjectName("mnQueue");
    Queue->addActions({acQueueProcess, acQueuePauseAll, acQueueAbortAll});
    Queue->addSeparator();
    // Keeps the action's caption but still makes a separate item, with its own object name and
    // field. Its enabled state follows acQueueLoad.
    mnQOpen = AddActionItem(Queue, acQueueLoad, "mnQOpen", acQueueLoad->text());
    mnQSave = AddActionItem(Queue, acQueueSave, "mnQSave", acQueueSave->text());
    Queue->addSeparator();
    Queue->addAction(acQueueClear);
    Queue->addSeparator();
    AddItem(Queue, "mnExport", "Export...")->setVisible(false);
    AddItem(Queue, "mnImport", "Import...")->setVisible(false);

    QMenu* Marks = Bar->addMenu("&Bookmarks");
    Marks->setObjectName("mnBookmarksMenu");
    mnBookmarks = Marks->menuAction();
    mnBookmarks->setObjectName("mnBookmarks");
    mnBookmarkDirectory = AddItem(Marks, "mnBookmarkDirectory", "Bookmark Current Directory...");
    mnEditBookmarks = AddItem(Marks, "mnEditBookmarks", "Edit Bookmarks...");
    Marks->addSeparator();

    QMenu* View = Bar->addMenu("&View");
    View->setObjectName("mnView");
    // The items of this menu are switches: Qt flips the check mark first, then the handler from
    // HookFrameItems() applies the new state to the bar or pane.
    mnToolBar = AddItem(View, "mnToolBar", "Toolbars", true);
    mnStatusBar = AddItem(View, "mnStatusBar", "Status Bar", true);
    mnTextLabels = AddItem(View, "mnTextLabels", "Text Labels", true);
    mnQuickConnectBar = AddItem(View, "mnQuickConnectBar", "Quick Connect Bar", true);
    View->addSeparator();
    mnMessageLog = AddItem(View, "mnMessageLog", "Message Log", true);
    mnTransferQueue = AddItem(View, "mnTransferQueue", "Transfer Queue", true);
    View->addSeparator();
    mnClearMessageLog = AddItem(View, "mnClearMessageLog", "Clear Message Log");

    QMenu* Tools = Bar->addMenu("&Tools");
    Tools->setObjectName("mnTools");
    QMenu* Type = Tools->addMenu("Transfer Type");
    Type->setObjectName("mnTransferType");
    // These three, and the overwrite modes below, become exclusive only in HookFrameItems(), which
    // also gives them their handlers.
    mnAuto = AddItem(Type, "mnAuto", "Auto", true);
    mnASCII = AddItem(Type, "mnASCII", "ASCII", true);
    mnBinary = AddItem(Type, "mnBinary", "Binary", true);
    QMenu* Replace = Tools->addMenu("File Overwrite Setting");
    Replace->setObjectName("mnOverwriteSetting");
    mnOverwrite = AddItem(Replace, "mnOverwrite", "Overwrite", true);
    mnResume = AddItem(Replace, "mnResume", "Resume", true);
    mnSkip = AddItem(Replace, "mnSkip", "Skip", true);
    Tools->addSeparator();
    mnFind = AddItem(Tools, "mnFind", "Find...");
    // Qt ignores the key of a disabled action, so a key set on an item here starts to work only
    // once SetItemHandler() has enabled the item.
    mnFind->setShortcut(QKeySequence("Ctrl+F"));
    mnFindNext = AddItem(Tools, "mnFindNext", "Find Next");
    mnFindNext->setShortcut(QKeySequence("F3"));
    Tools->addSeparator();
    mnMaskSelect = AddItem(Tools, "mnMaskSelect", "Mask Select...");
    mnMaskSelect->setShortcut(QKeySequence("Ctrl+S"));
    mnInvertSelect = AddItem(Tools, "mnInvertSelect", "Invert Selection");
    mnInvertSelect->setShortcut(QKeySequence("Ctrl+I"));
    Tools->addSeparator();
    mnManualTransfer = AddItem(Tools, "mnManualTransfer", "Manual Transfer...");
    mnManualTransfer->setShortcut(QKeySequence("F6"));
    AddActionItem(Tools, acSynchronize, "mnSynchronize", "Synchronize Directory...");
    Tools->addAction(acSendCommand);
    mnSchedule = AddItem(Tools, "mnSchedule", "Schedule...");
    Tools->addSeparator();
    Tools->addAction(acOption);

    QMenu* Help = Bar->addMenu("&Help");
    Help->setObjectName("mnHelp");
    mnContents = AddItem(Help, "mnContents", "Contents");
    mnContents->setShortcut(QKeySequence(Qt::Key_F1));
    Help->addSeparator();
    mnAbout = AddItem(Help, "mnAbout", "About");
    // Comes last because it attaches handlers to items created throughout this method; called
    // earlier, it would work on pointers not yet set.
    HookFrameItems();
}

void TfrmMain::CreatePopupMenus()
{
    // The pop-ups reuse the actions of CreateActions(), so their entries are greyed out and
    // handled exactly as elsewhere. The menus belong to the window.
    pmQueue = new QMenu(this);
    pmQueue->setObjectName("pmQueue");
    pmQueue->addActions({acQueueProcess, acQueueRemove, acQueueClear});
    pmQueue->addSeparator();
    // These are the actions without "All" in their names. They share the captions "Pause" and
    // "Abort" with acQueuePauseAll and acQueueAbortAll in the main menu but are different objects,
    // so take care which one a handler is attached to.
    pmQueue->addActions({acQueuePause, acQueueResume, acQueueAbort});
    pmQueue->addSeparator();
    mpMoveUp = AddItem(pmQueue, "mpMoveUp", "Move up");
    mpMovedown = AddItem(pmQueue, "mpMovedown", "Move down");
    mpMovetotop = AddItem(pmQueue, "mpMovetotop", "Move to top");
    mpMovetobottom = AddItem(pmQueue, "mpMovetobottom", "Move to bottom");
    pmQueue->addSeparator();
    AddItem(pmQueue, "mpProperties", "Properties...")->setVisible(false);

    pmLocal = new QMenu(this);
    pmLocal->setObjectName("pmLocal");
    pmLocal->addActions({acLocalUpload, acLocalAddQueue});
    pmLocal->addSeparator();
    pmLocal->addActions({acLocalEdit, acLocalRename, acLocalDelete, acLocalCreateDir});
    pmLocal->addSeparator();
    // The check mark moves among these entries by itself, through the exclusive group made in
    // CreateActions().
    QMenu* LocalSort = pmLocal->addMenu("Sort Order");
    LocalSort->setObjectName("mpLocalSortOrder");
    LocalSort->addActions({acLocalSortName, acLocalSortSize, acLocalSortDate});
    pmLocal->addSeparator();
    pmLocal->addAction(acLocalRefresh);

    pmRemote = new QMenu(this);
    pmRemote->setObjectName("pmRemote");
    pmRemote->addActions({acRemoteDownload, acRemoteAddQueue});
    pmRemote->addSeparator();
    pmRemote->addActions(
        {acRemoteEdit, acRemoteRename, acRemoteDelete, acRemoteCreateDir, acRemoteSetAttrib});
    pmRemote->addSeparator();
    QMenu* RemoteSort = pmRemote->addMenu("Sort Order");
    RemoteSort->setObjectName("mpRemoteSortOrder");
    RemoteSort->addActions({acRemoteSortName, acRemoteSortSize, acRemoteSortDate, acRemoteSortFlag});
    pmRemote->addSeparator();
    pmRemote->addAction(acRemoteRefresh);

    // Created empty here. CreateToolBars() hands this pointer to the Connect button, so this
    // method has to run first.
    ConnectMenu = new QMenu(this);
    ConnectMenu->setObjectName("ConnectMenu");
}

// ---------------------------------------------------------------------------
// Tool bars
// ---------------------------------------------------------------------------

QAction* TfrmMain::AddToolButton(QToolBar* Bar, QAction* Action, const char* Name)
{
    // addAction() makes the bar create a button for the action, and the name goes to that button,
    // not to the action. An action on two bars therefore has two buttons with names of their own.
    // The action is returned so that the caller can store it in the same statement.
    Bar->addAction(Action);
    Bar->widgetForAction(Action)->setObjectName(Name);
    return Action;
}

void TfrmMain::CreateToolBars()
{
    MainToolBar = addToolBar("Toolbars");
    MainToolBar->setObjectName("MainToolBar");
    MainToolBar->setMovable(false);
    AddToolButton(MainToolBar, acConnectTo, "tbConnect");
    // The cast holds because a QToolBar represents a plain action with a QToolButton; it would not
    // hold for an action that brings its own widget.
    auto* Connect = static_cast<QToolButton*>(MainToolBar->widgetForAction(acConnectTo));
    Connect->setMenu(ConnectMenu);
    // Splits the button: the main part triggers acConnectTo, the arrow opens ConnectMenu.
    Connect->setPopupMode(QToolButton::MenuButtonPopup);
    AddToolButton(MainToolBar, acDisconnect, "tbDisconnect");
    // The button has an action of its own and borrows only the icon of acStop, so its enabled
    // state is separate. It stays grey until it is given a handler or enabled directly.
    tbStop = AddToolButton(MainToolBar, NewItem("tbStopAction", "Stop"), "tbStop");
    tbStop->setIcon(acStop->icon());
    AddToolButton(MainToolBar, acQueueProcess, "tbStartQueue");
    AddToolButton(MainToolBar, acRefresh, "tbRefresh");
    AddToolButton(MainToolBar, acOption, "tbOption");
    tbSchedule = AddToolButton(MainToolBar, NewItem("tbScheduleAction", "Schedule", true), "tbSchedule");
    tbSchedule->setIcon(
        QIcon::fromTheme("appointment-new", style()->standardIcon(QStyle::SP_FileDialogListView)));
    // Called after the main bar is in place, so that the break it inserts puts the quick connect
    // bar on the row below.
    CreateQuickConnectBar();

    // This bar and the three after it are created without a parent and not through addToolBar(),
    // so they are not docked in the window's tool bar area and have to be placed elsewhere.
    LocalToolBar = new QToolBar("Local");
    LocalToolBar->setObjectName("LocalToolBar");
    AddToolButton(LocalToolBar, acLocalRename, "tbLocalRename");
    AddToolButton(LocalToolBar, acLocalDelete, "tbLocalDelete");
    AddToolButton(LocalToolBar, acLocalCreateDir, "tbLocalNewDir");
    LocalToolBar->addSeparator();
    AddToolButton(LocalToolBar, acLocalRefresh, "tbLocalRefresh");
    LocalToolBar->addSeparator();
    tbLocalAuto = AddToolButton(LocalToolBar, NewItem("tbLocalAutoAction", "Auto", true), "tbLocalAuto");
    tbLocalAscii = AddToolButton(LocalToolBar, NewItem("tbLocalAsciiAction", "ASCII", true), "tbLocalAscii");
    tbLocalBinary =
        AddToolButton(LocalToolBar, NewItem("tbLocalBinaryAction", "Binary", true), "tbLocalBinary");
    tbLocalAuto->setStatusTip("Transfer as Auto type");
    tbLocalAscii->setStatusTip("Transfer as ASCII type");
    tbLocalBinary->setStatusTip("Transfer as Binary type");
    // A group separate from the one for mnAuto, mnASCII and mnBinary in the menu. A click here
    // does not move the menu's check mark by itself; both sets only meet in SetTransferType().
    Exclusive(this, {tbLocalAuto, tbLocalAscii, tbLocalBinary});
    const std::pair<QAction*, int> Types[] = {
        {tbLocalAuto, ttAuto}, {tbLocalAscii, ttAscii}, {tbLocalBinary, ttBinary}};
    // Type is captured by value, because the handler runs long after this loop and its table are
    // gone. SetItemHandler() also enables the buttons, which NewItem() had left disabled.
    for (const auto& [Button, Type] : Types)
        SetItemHandler(Button, [this, Type] { SetTransferType(Type); });

    RemoteToolBar = new QToolBar("Remote");
    RemoteToolBar->setObjectName("RemoteToolBar");
    AddToolButton(RemoteToolBar, acRemoteRename, "tbRemoteRename");
    AddToolButton(RemoteToolBar, acRemoteDelete, "tbRemoteDelete");
    AddToolButton(RemoteToolBar, acRemoteCreateDir, "tbRemoteNewDir");
    AddToolButton(RemoteToolBar, acRemoteSetAttrib, "tbRemoteSetAttrib");
    RemoteToolBar->addSeparator();
    AddToolButton(RemoteToolBar, acRemoteRefresh, "tbRemoteRefresh");

    // The vertical bars carry acUpCopy and acUpMove, not acLocalUpload, so their buttons can be
    // enabled independently of the local list's menu entries.
    trUpload = new QToolBar("Upload");
    trUpload->setObjectName("trUpload");
    trUpload->setOrientation(Qt::Vertical);
    AddToolButton(trUpload, acUpCopy, "tbUpCopy");
    AddToolButton(trUpload, acUpMove, "tbUpMove");
    trDownload = new QToolBar("Download");
    trDownload->setObjectName("trDownload");
    trDownload->setOrientation(Qt::Vertical);
    AddToolButton(trDownload, acDownCopy, "tbDownCopy");
    AddToolButton(trDownload, acDownMove, "tbDownMove");
    for (QToolBar* Bar : {LocalToolBar, RemoteToolBar, trUpload, trDownload}) {
        Bar->setIconSize(QSize(16, 16));
        Bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
}

void TfrmMain::CreateQuickConnectBar()
{
    // Starts a new row; without it the bar would be appended to the row of the main tool bar.
    addToolBarBreak();
    QCCoolBar = addToolBar("Quick Connect Bar");
    QCCoolBar->setObjectName("QCCoolBar");
    QCCoolBar->setMovable(false);
    // Adds a label and an edit field side by side; the bar takes ownership of both, so the
    // returned pointer is valid as long as the bar exists. Width is an upper limit in pixels, and
    // the field may still shrink when the window is narrow.
    auto AddField = [this](const char* Name, const QString& Caption, int Width) {
        QCCoolBar->addWidget(new QLabel(Caption));
        auto* Edit = new QLineEdit;
        Edit->setObjectName(Name);
        Edit->setMaximumWidth(Width);
        QCCoolBar->addWidget(Edit);
        return Edit;
    };
    eQCAddress = AddField("eQCAddress", "Address:", 200);
    eQCUser = AddField("eQCUser", "Username:", 120);
    eQCPass = AddField("eQCPass", "Password:", 120);
    // Shows mask characters instead of the typed text; text() still returns the real password.
    eQCPass->setEchoMode(QLineEdit::Password);
    eQCPort = AddField("eQCPort", "Port:", 50);
    bQCConnect = new QPushButton("Connect");
    bQCConnect->setObjectName("bQCConnect");
    // A push button is not an action, so NewItem() and SetItemHandler() do not manage it: it has
    // to be enabled and connected directly.
    bQCConnect->setEnabled(false);
    QCCoolBar->addWidget(bQCConnect);
}

// Captions under the icons, or icons alone; a caption wider than the
// button widens it rather than being cut.
void TfrmMain::ApplyTextLabels(bool Show)
{
    // Keeps the menu item in step when the call does not come from the menu. When it does, the
    // mark already has this value. setChecked() does not emit triggered, so the item's handler is
    // not called again.
    mnTextLabels->setChecked(Show);
    // Whole-number scaling from 96 dpi: 120 dpi gives 1.25 and rounds to 1, 144 dpi gives 1.5 and
    // rounds to 2. The lower bound of 1 keeps very low resolutions from giving buttons of size
    // zero.
    const int Scale = std::max(1, qRound(logicalDpiX() / 96.0));
    // Base sizes at 96 dpi, multiplied by Scale below. expandedTo() then takes the larger value in
    // each direction: a caption button with a hint of 80 x 50 gets a minimum of 80 x 52 at scale
    // 1.
    const QSize Button = Show ? QSize(64, 52) : QSize(38, 39);
    // The style has to be set before the loop, because the size hints read there depend on whether
    // captions are shown.
    MainToolBar->setToolButtonStyle(Show ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
    // Never below the size the caption needs: a tool bar that runs out of
    // room squeezes its buttons down to their minimum and would cut their
    // captions short; with this it moves the last ones into its extension.
    for (QAction* Action : MainToolBar->actions())
        if (QWidget* Widget = MainToolBar->widgetForAction(Action))
            Widget->setMinimumSize((Button * Scale).expandedTo(Widget->sizeHint()));
}

// The main tool bar stays above the quick connect bar.
void TfrmMain::ShowQuickConnectBar(bool Show)
{
    // Updates the check mark as well as the bar, so the method can be called with any value from
    // outside the menu without the two disagreeing.
    mnQuickConnectBar->setChecked(Show);
    QCCoolBar->setVisible(Show);
}

// ---------------------------------------------------------------------------
// The frame's own items
// ---------------------------------------------------------------------------

void TfrmMain::HookFrameItems()
{
    // close() goes through the window's close event, so leaving by the menu takes the same path as
    // the window's close button.
    SetItemHandler(Exit1, [this] { close(); });
    // Affects the main tool bar only, although the caption is "Toolbars"; the quick connect bar
    // has its own item.
    SetItemHandler(mnToolBar, [this] { MainToolBar->setVisible(mnToolBar->isChecked()); });
    SetItemHandler(mnStatusBar, [this] { statusBar()->setVisible(mnStatusBar->isChecked()); });
    SetItemHandler(mnTextLabels, [this] { ApplyTextLabels(mnTextLabels->isChecked()); });
    SetItemHandler(mnQuickConnectBar, [this] { ShowQuickConnectBar(mnQuickConnectBar->isChecked()); });
    SetItemHandler(mnMessageLog, [this] { ShowMessageLog(mnMessageLog->isChecked()); });
    SetItemHandler(mnTransferQueue, [this] { ShowTransferQueue(mnTransferQueue->isChecked()); });
    // Both sides share ShowFolderTree() and differ only in the tree passed to it. The lambda reads
    // pLTree when it runs, so the tree may be created after the menus.
    SetItemHandler(mnLocalTreeView, [this] { ShowFolderTree(pLTree, mnLocalTreeView->isChecked()); });
    SetItemHandler(mnRemoteTreeView, [this] { ShowFolderTree(pRTree, mnRemoteTreeView->isChecked()); });

    // Makes each set behave like radio buttons. No item is checked at this point, so the starting
    // type and mode have to be set later.
    Exclusive(this, {mnAuto, mnASCII, mnBinary});
    Exclusive(this, {mnSkip, mnOverwrite, mnResume});
    const std::pair<QAction*, int> Types[] = {{mnAuto, ttAuto}, {mnASCII, ttAscii}, {mnBinary, ttBinary}};
    for (const auto& [Item, Type] : Types)
        SetItemHandler(Item, [this, Type] { SetTransferType(Type); });
    // Pairs each item with its rm value, so the handlers need no chain of comparisons; a further
    // mode takes a row here, an entry in the group above and a menu item.
    const std::pair<QAction*, int> Modes[] = {
        {mnSkip, rmSkip}, {mnOverwrite, rmOverwrite}, {mnResume, rmResume}};
    for (const auto& [Item, Mode] : Modes)
        SetItemHandler(Item, [this, Mode] { SetReplaceMode(Mode); });
}
