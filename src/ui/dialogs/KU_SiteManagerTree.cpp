// The site manager's tree and buttons: selection rules, new and deleted
// nodes, and writing the tree back to the store.
#include "ui/dialogs/KU_SiteManager.h"

#include "engine/KU_uSiteManager.h"
#include "platform/Prompt.h"
#include "ui/dialogs/KU_ProxyEdits.h"
#include "ui/widgets/KU_BoundedSpin.h"
#include "ui/widgets/KU_DialogParts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>

namespace {

// Transfers and logins that the main window counted in the store while the
// dialog was open stay counted; figures that "Reset Stats" reset stay reset.
void TakeLiveStatistics(TFtpSiteInfo& Site, const TFtpSiteInfo& Live, bool KeepTransfer, bool KeepConnection)
{
    // A set flag means the user reset these figures in the dialog, so the record's zeros win over
    // the store's counts.
    if (!KeepTransfer) {
        Site.UploadCount = Live.UploadCount;
        Site.UploadBytes = Live.UploadBytes;
        Site.UploadSpare = Live.UploadSpare;
        Site.UploadSeconds = Live.UploadSeconds;
        Site.DownloadCount = Live.DownloadCount;
        Site.DownloadBytes = Live.DownloadBytes;
        Site.DownloadSpare = Live.DownloadSpare;
        Site.DownloadSeconds = Live.DownloadSeconds;
    }
    if (!KeepConnection) {
        Site.Connections = Live.Connections;
        Site.Attempts = Live.Attempts;
        Site.ConnectedTime = Live.ConnectedTime;
        Site.LastConnected = Live.LastConnected;
    }
    // Transfers still running belong to the store's own bookkeeping.
    Site.UploadsRunning = Live.UploadsRunning;
    Site.UploadStartTick = Live.UploadStartTick;
    Site.UploadBytesRunning = Live.UploadBytesRunning;
    Site.DownloadsRunning = Live.DownloadsRunning;
    Site.DownloadStartTick = Live.DownloadStartTick;
    Site.DownloadBytesRunning = Live.DownloadBytesRunning;
}

} // namespace

// The cast relies on every tree item being a TSiteItem. Gives null when nothing is current.
TSiteItem* TfrmSiteManager::Selected() const
{
    return static_cast<TSiteItem*>(tvSites->currentItem());
}

TSiteItem* TfrmSiteManager::Root() const
{
    return static_cast<TSiteItem*>(tvSites->topLevelItem(0));
}

// Makes a node current without the leaving rules and without storing the pages. CurrentChanged is
// silenced, so FCurrentNode and the pages are set here by hand. Callers that want the edits kept
// call StoreSite first. Null leaves blank, disabled pages.
void TfrmSiteManager::SelectNode(TSiteItem* Node)
{
    FQuietSelection = true;
    tvSites->setCurrentItem(Node);
    FQuietSelection = false;
    FCurrentNode = Node;
    ShowNode(Node);
}

// Runs a change of selection in three steps: check whether the old node may be left, store its
// edits, then show the new node. FCurrentNode is the node the pages show, which can differ from
// Previous after a selection made in code.
void TfrmSiteManager::CurrentChanged(QTreeWidgetItem* Current, QTreeWidgetItem* Previous)
{
    if (FQuietSelection)
        return;
    auto* Left = static_cast<TSiteItem*>(Previous);
    if (Left && Left == FCurrentNode && !MayLeave(Left)) {
        // Moving the selection back would call this method again, so it is silenced meanwhile. The
        // pages were not touched and still show the edits.
        FQuietSelection = true;
        tvSites->setCurrentItem(Left);
        FQuietSelection = false;
        return;
    }
    auto* Node = static_cast<TSiteItem*>(Current);
    if (Node == FCurrentNode)
        return;
    // With an emptied host box nothing is stored: a site that already had a host keeps its former
    // record, and the other edits on its pages are dropped too.
    if (FCurrentNode && FCurrentNode->IsSite() && !eHost->text().isEmpty())
        StoreSite(FCurrentNode);
    FCurrentNode = Node;
    ShowNode(Node);
}

bool TfrmSiteManager::MayLeave(TSiteItem* Node)
{
    if (!Node->IsSite())
        return true;
    // Looks at the stored host, not the box. A site that has none yet cannot be left until one is
    // typed; a site with a stored host may be left even with the box emptied, and CurrentChanged
    // then skips the storing.
    if (Node->Info.Detail.Host.empty()) {
        if (eHost->text().isEmpty()) {
            MessageDlg("You must enter a server name!", mtError, MB_OK);
            eHost->setFocus();
            return false;
        }
        StoreSite(Node);
    }
    return ProxyRuleHolds();
}

// Stricter than MayLeave, since it goes by the host box alone. It guards the actions that store
// the pages without passing through CurrentChanged.
bool TfrmSiteManager::HostMissing()
{
    // A site shown with an empty host box: whether new or emptied, it cannot
    // be kept without a server name.
    if (!FCurrentNode || !FCurrentNode->IsSite() || !eHost->text().isEmpty())
        return false;
    MessageDlg("You must enter a server name!", mtError, MB_OK);
    eHost->setFocus();
    return true;
}

// Holds for null, folders and sites whose proxy setting needs no firewall. Otherwise both proxy
// host and port must be filled in; one of them is not enough.
bool TfrmSiteManager::ProxyRuleHolds()
{
    if (!FCurrentNode || !FCurrentNode->IsSite() || !FProxy->NeedsFirewall())
        return true;
    if (!FProxy->Host->text().isEmpty() && !FProxy->Port->text().isEmpty())
        return true;
    MessageDlg("Please fill the proxy information!", mtError, MB_OK);
    return false;
}

void TfrmSiteManager::LabelEdited(QTreeWidgetItem* Item)
{
    auto* Node = static_cast<TSiteItem*>(Item);
    if (Node->IsRoot())
        return;
    const QString Name = Node->text(0).trimmed();
    // An emptied label gets its name back: the menu shows names, not blanks.
    if (Name.isEmpty()) {
        Node->setText(0, QString::fromStdString(Node->Info.Site.Name));
        return;
    }
    Node->Info.Site.Name = Name.toStdString();
    // The zero timer puts the sort off until control is back in the event loop, so items do not
    // move while the tree is still busy with the edit.
    QTimer::singleShot(0, this, &TfrmSiteManager::SortSites);
}

void TfrmSiteManager::SortSites()
{
    tvSites->sortItems(0, Qt::AscendingOrder);
}

// Adds a folder or site inside the selected folder or root, or beside the selected site, and opens
// its label for editing.
void TfrmSiteManager::NewNodeClick(bool Folder)
{
    if (HostMissing() || (Folder && !ProxyRuleHolds()))
        return;
    TSiteItem* Node = Selected();
    if (!Node)
        return;
    QTreeWidgetItem* Parent = Node;
    if (Node->IsSite()) {
        // SelectNode below replaces the pages without storing them, so the edits are saved here.
        StoreSite(Node);
        Parent = Node->parent();
    }
    std::vector<std::string> Names;
    for (int I = 0; I < Parent->childCount(); ++I)
        Names.push_back(static_cast<TSiteItem*>(Parent->child(I))->Info.Site.Name);
    TFtpSiteInfo Record = InitSiteRecord(DialogOptions);
    Record.Site.IsFolder = Folder;
    Record.Site.Name = UniqueSiteName(Names, Folder ? "New Folder" : "New Site");
    // Folders carry id 0, as does a site made without a store; other new sites get their id from
    // the store.
    Record.Site.Id = Folder || !SiteManager ? 0 : SiteManager->NewSiteId();
    TSiteItem* Item = AddNode(Parent, Record);
    SortSites();
    Parent->setExpanded(true);
    tvSites->setFocus();
    SelectNode(Item);
    tvSites->editItem(Item);
}

// A node without children goes without a question; a folder with contents asks first. The root
// cannot be deleted.
void TfrmSiteManager::DeleteClick()
{
    TSiteItem* Node = Selected();
    if (!Node || Node->IsRoot())
        return;
    if (Node->childCount() > 0 &&
        MessageDlg("Delete this folder and all its contents?", mtConfirmation, MB_YESNO) != IDYES)
        return;
    // Nothing may point into the subtree once it is gone.
    FCurrentNode = nullptr;
    {
        // Deleting the current item makes the tree choose another one. Blocked signals keep
        // CurrentChanged from running in the middle of that; SelectNode then shows whatever became
        // current.
        QSignalBlocker Quiet(tvSites);
        delete Node;
    }
    SelectNode(Selected());
}

void TfrmSiteManager::SaveExitClick()
{
    if (HostMissing() || !ProxyRuleHolds())
        return;
    StoreSite(FCurrentNode);
    if (WriteBack())
        done(mrSaveExit);
}

void TfrmSiteManager::ConnectClick()
{
    if (HostMissing() || !ProxyRuleHolds())
        return;
    StoreSite(FCurrentNode);
    // An id rather than a pointer, because WriteBack replaces the store's records with new
    // objects. 0 means no site was selected.
    ConnectSiteId = FCurrentNode && FCurrentNode->IsSite() ? FCurrentNode->Info.Site.Id : 0;
    if (WriteBack())
        done(mrConnect);
}

// Copies an item and everything below it into a widget-free tree. Sites the store knows by id get
// its current figures; a new site is not found there and keeps its own. The items stay unchanged,
// so a failed save can be tried again.
TSiteNode TfrmSiteManager::NodeOf(const TSiteItem* Item) const
{
    TSiteNode Node{Item->Info, {}};
    const TFtpSiteInfo* Live =
        SiteManager && Item->IsSite() ? SiteManager->FindById(Item->Info.Site.Id) : nullptr;
    if (Live)
        TakeLiveStatistics(Node.Info, *Live, Item->ResetTransfer, Item->ResetConnection);
    for (int I = 0; I < Item->childCount(); ++I)
        Node.Children.push_back(NodeOf(static_cast<const TSiteItem*>(Item->child(I))));
    return Node;
}

// Puts the dialog's tree into the store and saves it. True without a store, as there is nothing to
// write.
bool TfrmSiteManager::WriteBack()
{
    if (!SiteManager)
        return true;
    // Must be complete before the swap, since NodeOf looks up live figures in the store's present
    // records.
    auto Records = FlattenSiteTree(NodeOf(Root()));
    // After the swap Records holds the old list, which makes the undo below a second swap.
    std::swap(SiteManager->Sites, Records);
    if (SaveSiteStore())
        return true;
    // The dialog stays open with every edit; the store keeps what it held.
    std::swap(SiteManager->Sites, Records);
    return false;
}
