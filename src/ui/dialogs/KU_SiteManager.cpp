/*
 * Builds the site manager's window and fills its tree from the site store. The constructor sets up
 * the tree pane and the four pages first, then saves the store, loads the options, adds the nodes
 * and selects the root, since showing a node needs the pages and the options. Each TSiteItem
 * carries its own copy of a site record, so editing works on the tree and not on the store. The
 * connection and the transfer values share one set of code, with FConn and FTrans telling through
 * member pointers which fields are meant.
 */
#include "ui/dialogs/KU_SiteManager.h"

#include "engine/KU_Utilities.h"
#include "engine/KU_uSiteManager.h"
#include "platform/Prompt.h"
#include "ui/dialogs/KU_ProxyEdits.h"
#include "ui/widgets/KU_BoundedSpin.h"
#include "ui/widgets/KU_DialogParts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QIcon FolderIcon()
{
    // A selected folder shows itself open.
    const QIcon Closed = ThemeIcon("folder", QStyle::SP_DirClosedIcon);
    const QIcon Open = ThemeIcon("folder-open", QStyle::SP_DirOpenIcon);
    QIcon Icon;
    // An icon holds separate pixmaps for each mode, so both states are added in each size; the
    // view asks for the Selected ones when it draws a selected row.
    for (const QSize& Size : {QSize(16, 16), QSize(22, 22), QSize(32, 32)}) {
        Icon.addPixmap(Closed.pixmap(Size), QIcon::Normal);
        Icon.addPixmap(Open.pixmap(Size), QIcon::Selected);
    }
    return Icon;
}

QLabel* NewValueLabel(QWidget* Parent, const char* Name)
{
    auto* Label = new QLabel(Parent);
    Label->setObjectName(Name);
    return Label;
}

} // namespace

// A null Record makes the root, whose Info keeps its default values. The text and icon are set
// before the item joins a tree, so they cause no itemChanged signal.
TSiteItem::TSiteItem(const TFtpSiteInfo* Record) : FRoot(Record == nullptr)
{
    if (Record)
        Info = *Record;
    setText(0, FRoot ? QStringLiteral("All Ftp Sites") : QString::fromStdString(Info.Site.Name));
    setIcon(0, FRoot || Info.Site.IsFolder ? FolderIcon()
                                           : ThemeIcon("network-server", QStyle::SP_DriveNetIcon));
    // The root's label cannot be edited; folders and sites are renamed in place.
    if (!FRoot)
        setFlags(flags() | Qt::ItemIsEditable);
}

// The cast relies on the tree holding nothing but TSiteItem nodes, which BuildTree and AddNode
// keep to. An item of another class would be read as if it had an Info.
bool TSiteItem::operator<(const QTreeWidgetItem& Other) const
{
    // The names follow the labels (the tree sorts after each label edit).
    return SiteNodeLess(Info, static_cast<const TSiteItem&>(Other).Info);
}

TFtpSiteInfo InitSiteRecord(const TOptions& Options)
{
    TFtpSiteInfo Site;
    Site.Site.Name = "New Site";
    Site.Detail.Port = 21;
    Site.Detail.User = "anonymous";
    // Anonymous FTP takes an e-mail address as password by custom, hence the one from the options.
    Site.Detail.Password = Options.UserEmail;
    Site.Detail.Anonymous = true;
    // The options' values are copied in, so a site that later gets its own values starts from
    // them. Whatever is not set in this function keeps the default of TFtpSiteInfo.
    Site.ConnTimeout = Options.ConnTimeout;
    Site.ConnRetry = Options.NumRetry;
    Site.ConnDelay = Options.RetryDelay;
    Site.TransTimeout = Options.TransTimeout;
    Site.TransRetry = Options.TransRetry;
    Site.TransDelay = Options.TransDelay;
    Site.Proxy.ProxyPort = 21;
    Site.LastConnected = -1.0;
    return Site;
}

TfrmSiteManager::TfrmSiteManager(QWidget* Owner) : QDialog(Owner)
{
    setObjectName("frmSiteManager");
    setWindowTitle("Site Manager");
    // Own, Fields and Defaults have no initial values and BuildGroup reads Defaults, so both
    // groups must be filled before the pages are built. The index ties the arrays together: for
    // FConn, index 1 pairs ConnRetry with NumRetry and with the box for the number of retries.
    FConn.Own = &TFtpSiteInfo::UseOwnConnection;
    FConn.Fields[0] = &TFtpSiteInfo::ConnTimeout;
    FConn.Fields[1] = &TFtpSiteInfo::ConnRetry;
    FConn.Fields[2] = &TFtpSiteInfo::ConnDelay;
    FConn.Defaults[0] = &TOptions::ConnTimeout;
    FConn.Defaults[1] = &TOptions::NumRetry;
    FConn.Defaults[2] = &TOptions::RetryDelay;
    FTrans.Own = &TFtpSiteInfo::UseOwnTransfer;
    FTrans.Fields[0] = &TFtpSiteInfo::TransTimeout;
    FTrans.Fields[1] = &TFtpSiteInfo::TransRetry;
    FTrans.Fields[2] = &TFtpSiteInfo::TransDelay;
    FTrans.Defaults[0] = &TOptions::TransTimeout;
    FTrans.Defaults[1] = &TOptions::TransRetry;
    FTrans.Defaults[2] = &TOptions::TransDelay;

    pcSite = new QTabWidget(this);
    pcSite->setObjectName("pcSite");
    pcSite->addTab(BuildSitePage(), "Site");
    pcSite->addTab(BuildConnectionPage(), "Connection");
    pcSite->addTab(BuildProxyPage(), "Proxy / Firewall");
    pcSite->addTab(BuildStatisticPage(), "Statistic");

    auto* Layout = new QHBoxLayout(this);
    // A larger window gives the tree and the fields alike more room.
    Layout->addLayout(BuildTreePane(), 1);
    Layout->addWidget(pcSite, 2);

    // The file is written once at opening, so a store that cannot be saved
    // is known before any editing.
    SaveSiteStore();
    // A copy apart from the program's current Options. It starts from the defaults, so a value
    // that LoadOptions leaves alone is still defined.
    DialogOptions = DefaultOptions;
    LoadOptions(DialogOptions);
    BuildTree();
    // Needs the loaded options, so it comes after LoadOptions; it comes before SelectNode so that
    // the record is ready when the first node is shown.
    WorkingRecord = InitSiteRecord(DialogOptions);
    SelectNode(Root());
    tvSites->expandAll();
    pcSite->setCurrentIndex(0);
    // The size hint wins where it is larger than 640 by 420, taken separately for width and
    // height.
    resize(sizeHint().expandedTo(QSize(640, 420)));
}

// Defined here because the header only declares TProxyEdits, and the unique_ptr must see the whole
// class to delete it.
TfrmSiteManager::~TfrmSiteManager() = default;

void TfrmSiteManager::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    // Set after the base class has handled the event, so the tree ends up with the focus rather
    // than the first control in the tab order.
    tvSites->setFocus();
}

QLayout* TfrmSiteManager::BuildTreePane()
{
    tvSites = new QTreeWidget(this);
    tvSites->setObjectName("tvSites");
    tvSites->setHeaderHidden(true);
    tvSites->setMinimumWidth(200);
    // A label is edited with the platform's edit key or by a click on a node already selected. A
    // double click is not among the triggers and keeps its usual meaning of opening or closing a
    // folder.
    tvSites->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    QPushButton* NewSite = NewButton(this, "bNewSite", "New &Site");
    QPushButton* NewFolder = NewButton(this, "bNewFolder", "New &Folder");
    QPushButton* Delete = NewButton(this, "bDelete", "&Delete");
    QPushButton* SaveExit = NewButton(this, "bSaveExit", "Save && E&xit");
    // Kept as a member, unlike the other buttons, because the host edit on the site page switches
    // it on and off.
    bConnect = NewButton(this, "bConnect", "&Connect");
    bConnect->setDefault(true);
    QPushButton* Cancel = NewButton(this, "bCancel", "Cancel");

    auto* TreeButtons = new QHBoxLayout;
    TreeButtons->addWidget(NewSite);
    TreeButtons->addWidget(NewFolder);
    TreeButtons->addWidget(Delete);
    auto* DialogButtons = new QHBoxLayout;
    DialogButtons->addWidget(SaveExit);
    DialogButtons->addWidget(bConnect);
    DialogButtons->addWidget(Cancel);
    auto* Pane = new QVBoxLayout;
    Pane->addWidget(tvSites, 1);
    Pane->addLayout(TreeButtons);
    Pane->addLayout(DialogButtons);

    connect(tvSites, &QTreeWidget::currentItemChanged, this, &TfrmSiteManager::CurrentChanged);
    // itemChanged reports any change of an item's data, icon and flags included, and not just an
    // edited label. Code that alters items in the tree has to reckon with LabelEdited being
    // called.
    connect(tvSites, &QTreeWidget::itemChanged, this, &TfrmSiteManager::LabelEdited);
    connect(NewSite, &QPushButton::clicked, this, [this] { NewNodeClick(false); });
    connect(NewFolder, &QPushButton::clicked, this, [this] { NewNodeClick(true); });
    connect(Delete, &QPushButton::clicked, this, &TfrmSiteManager::DeleteClick);
    connect(SaveExit, &QPushButton::clicked, this, &TfrmSiteManager::SaveExitClick);
    connect(bConnect, &QPushButton::clicked, this, &TfrmSiteManager::ConnectClick);
    connect(Cancel, &QPushButton::clicked, this, &TfrmSiteManager::reject);
    return Pane;
}

QWidget* TfrmSiteManager::BuildSitePage()
{
    // Made without a parent: addTab in the constructor takes the page over. The other pages are
    // handed over in the same way.
    auto* Page = new QWidget;
    eHost = NewEdit(Page, "eHost");
    ePort = NewPortEdit(Page, "ePort");
    eUser = NewEdit(Page, "eUser");
    ePassword = NewEdit(Page, "ePassword", true);
    eLocalDir = NewEdit(Page, "eLocalDir");
    eRemoteDir = NewEdit(Page, "eRemoteDir");
    QPushButton* Browse = NewBrowseButton(Page, "bBrowseLocal");
    ckAnonymous = NewCheck(Page, "ckAnonymous", "Login as &Anonymous");
    ckPrompt = NewCheck(Page, "ckPrompt", "Prompt password on co&nnect");
    ckPassive = NewCheck(Page, "ckPassive", "Enable PASSIVE &mode");

    auto* HostRow = new QHBoxLayout;
    HostRow->addWidget(eHost, 1);
    auto* PortLabel = new QLabel("P&ort:", Page);
    PortLabel->setBuddy(ePort);
    HostRow->addWidget(PortLabel);
    HostRow->addWidget(ePort);
    auto* Form = new QFormLayout(Page);
    // The field of this row is a layout, for which QFormLayout sets no buddy by itself. Naming
    // eHost makes the label's hot key reach the edit.
    AddBuddyRow(Form, "&Host:", HostRow, eHost);
    Form->addRow("&User name:", eUser);
    Form->addRow("&Password:", ePassword);
    AddBuddyRow(Form, "&Local folder:", EditWithButton(eLocalDir, Browse), eLocalDir);
    Form->addRow("&Remote folder:", eRemoteDir);
    Form->addRow(ckAnonymous);
    Form->addRow(ckPrompt);
    Form->addRow(ckPassive);

    // textChanged also fires when code sets a different text, so the button follows the host both
    // while typing and when another site is shown.
    connect(eHost, &QLineEdit::textChanged, this,
            [this](const QString& Text) { bConnect->setEnabled(!Text.isEmpty()); });
    // clicked comes from the user alone; ticking these boxes from code with setChecked does not
    // run the handlers.
    connect(ckAnonymous, &QCheckBox::clicked, this, &TfrmSiteManager::AnonymousClick);
    connect(ckPrompt, &QCheckBox::clicked, this, &TfrmSiteManager::PromptClick);
    connect(Browse, &QPushButton::clicked, this, [this] {
        // Folder goes in with the present text and comes back with the choice; if the prompt
        // returns false, the edit keeps its text.
        std::string Folder = eLocalDir->text().toStdString();
        if (PromptForFolder("Select folder:", Folder))
            eLocalDir->setText(QString::fromStdString(Folder));
    });
    return Page;
}

QWidget* TfrmSiteManager::BuildConnectionPage()
{
    auto* Page = new QWidget;
    auto* Layout = new QVBoxLayout(Page);
    Layout->addWidget(BuildGroup(
        FConn, "Connection Settings", "Conn",
        {"Use default &values", "&Time-out (seconds):", "Number of &retries:", "Retry de&lay (seconds):"}));
    Layout->addWidget(BuildGroup(
        FTrans, "Transfer Settings", "Trans",
        {"Use def&ault values", "T&ime-out (seconds):", "N&umber of retries:", "Retr&y delay (seconds):"}));
    Layout->addStretch();
    return Page;
}

// Fills in the widget half of Group: the check box, the panel and the three boxes. Prefix goes
// into the object names, so "Conn" gives ckConnDefault, pConn and eConnTimeout. The panel holds
// the three boxes and leaves the check box outside, so it can be disabled without locking the user
// out of the box that enables it again.
QWidget* TfrmSiteManager::BuildGroup(TSettingsGroup& Group, const QString& Title, const char* Prefix,
                                     const char* const (&Captions)[4])
{
    auto* Box = new QGroupBox(Title);
    const QByteArray Name(Prefix);
    Group.Default = NewCheck(Box, "ck" + Name + "Default", Captions[0]);
    Group.Panel = new QWidget(Box);
    Group.Panel->setObjectName("p" + Name);
    const char* const Suffixes[3] = {"Timeout", "Retry", "Delay"};
    auto* Form = new QFormLayout(Group.Panel);
    Form->setContentsMargins(0, 0, 0, 0);
    for (int I = 0; I < 3; ++I) {
        // Both groups take their limits from the same RetryEditBounds, in the order time-out,
        // retries, delay.
        Group.Boxes[I] = new TBoundedSpinBox(RetryEditBounds[I], Group.Panel);
        Group.Boxes[I]->setObjectName("e" + Name + Suffixes[I]);
        // The pages are built before DialogOptions is loaded, so the built-in defaults stand in.
        // For FConn and index 0 this reads DefaultOptions.ConnTimeout.
        Group.Boxes[I]->SetValue(DefaultOptions.*Group.Defaults[I]);
        Form->addRow(Captions[I + 1], Group.Boxes[I]);
    }
    auto* Layout = new QVBoxLayout(Box);
    Layout->addWidget(Group.Default);
    Layout->addWidget(Group.Panel);
    // The lambda keeps a reference to Group, so Group must live as long as the dialog; FConn and
    // FTrans do, being its members. A local group would leave the reference dangling.
    connect(Group.Default, &QCheckBox::clicked, this, [this, &Group](bool On) { DefaultClick(Group, On); });
    return Box;
}

QWidget* TfrmSiteManager::BuildProxyPage()
{
    auto* Page = new QWidget;
    // Passing a name for the check box is what makes TProxyEdits offer "Use default settings" on
    // this page.
    FProxy = std::make_unique<TProxyEdits>(Page, "ckProxyDefault");
    auto* Layout = new QVBoxLayout(Page);
    Layout->addWidget(FProxy->Block);
    Layout->addStretch();
    return Page;
}

QWidget* TfrmSiteManager::BuildStatisticPage()
{
    auto* Page = new QWidget;
    sgTransfer = new QTableWidget(3, 3, Page);
    sgTransfer->setObjectName("sgTransfer");
    sgTransfer->setHorizontalHeaderLabels({"Transferred", "Upload", "Download"});
    sgTransfer->verticalHeader()->hide();
    sgTransfer->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgTransfer->setSelectionMode(QAbstractItemView::NoSelection);
    sgTransfer->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    const char* const Rows[3] = {"Total Files", "Total Bytes", "Speed (KB/s)"};
    const char* const Zero[3] = {"0", "0", "0.00"};
    for (int Row = 0; Row < 3; ++Row) {
        sgTransfer->setItem(Row, 0, new QTableWidgetItem(Rows[Row]));
        for (int Column = 1; Column < 3; ++Column) {
            // A QTableWidget has no item in a cell until one is set, and item() returns null
            // there. Filling the cells here means that code changing them later finds an item in
            // each.
            auto* Cell = new QTableWidgetItem(Zero[Row]);
            Cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            sgTransfer->setItem(Row, Column, Cell);
        }
    }
    // Room for the header, three rows and four more pixels, so the table needs no scrolling. The 3
    // is the row count and must change along with it.
    sgTransfer->setFixedHeight(sgTransfer->horizontalHeader()->sizeHint().height() +
                               3 * sgTransfer->verticalHeader()->defaultSectionSize() + 4);
    QPushButton* ResetTransfer = NewButton(Page, "bResetTransfer", "&Reset Stats");
    lConnections = NewValueLabel(Page, "lConnections");
    lTimeConnected = NewValueLabel(Page, "lTimeConnected");
    lLastConnected = NewValueLabel(Page, "lLastConnected");
    QPushButton* ResetConnection = NewButton(Page, "bResetConnection", "R&eset Stats");

    auto* Counters = new QFormLayout;
    Counters->addRow("Connections:", lConnections);
    Counters->addRow("Total Time Connected:", lTimeConnected);
    Counters->addRow("Last Connected:", lLastConnected);
    auto* Layout = new QVBoxLayout(Page);
    Layout->addWidget(sgTransfer);
    Layout->addWidget(ResetTransfer, 0, Qt::AlignRight);
    Layout->addLayout(Counters);
    Layout->addWidget(ResetConnection, 0, Qt::AlignRight);
    Layout->addStretch();
    // The flag picks the statistics to reset: true for the transfer table, false for the
    // connection counters below it.
    connect(ResetTransfer, &QPushButton::clicked, this, [this] { ResetStatsClick(true); });
    connect(ResetConnection, &QPushButton::clicked, this, [this] { ResetStatsClick(false); });
    return Page;
}

void TfrmSiteManager::BuildTree()
{
    // Without a site manager the tree shows the root alone. Tree may go at the end of the
    // function, since the items copy the records.
    const TSiteNode Tree = SiteManager ? BuildSiteTree(SiteManager->Sites) : TSiteNode{};
    auto* RootItem = new TSiteItem(nullptr);
    tvSites->addTopLevelItem(RootItem);
    // A lambda cannot name itself, so it is handed to itself as Self; the return type is spelled
    // out because the recursive call needs it before it could be deduced. AddNode returns the new
    // item, which becomes the parent one level down: a site in a folder is added under that
    // folder's item.
    const auto AddChildren = [this](auto& Self, QTreeWidgetItem* Parent, const TSiteNode& Node) -> void {
        for (const TSiteNode& Child : Node.Children)
            Self(Self, AddNode(Parent, Child.Info), Child);
    };
    AddChildren(AddChildren, RootItem, Tree);
    // One sort after all nodes are in, instead of one for each insertion.
    SortSites();
    RootItem->setExpanded(true);
}

TSiteItem* TfrmSiteManager::AddNode(QTreeWidgetItem* Parent, const TFtpSiteInfo& Record)
{
    // Blocks the signals of the tree widget until the function returns, so adding a node cannot
    // set off CurrentChanged or LabelEdited. The model's own signals still pass, so the view
    // learns of the new row.
    QSignalBlocker Quiet(tvSites);
    auto* Item = new TSiteItem(&Record);
    // The parent item owns the new one from here on and deletes it with itself; the returned
    // pointer is for use, not for deleting.
    Parent->addChild(Item);
    return Item;
}
