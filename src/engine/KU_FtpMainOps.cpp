// The session's work on remote folders and files once it is logged in:
// listings (with one switch between active and passive mode), the folder
// tree, making, renaming and deleting (folders recursively), flag changes,
// raw commands, and one file fetched or stored outside the queue.
#include "KU_FtpMain.h"

#include "KU_Utilities.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

bool Contains(const std::string& Text, const char* Part)
{
    return Text.find(Part) != std::string::npos;
}

std::string ListingText(TMemoryStream& Stream)
{
    return std::string(Stream.Memory(), static_cast<std::size_t>(Stream.Size()));
}

} // namespace

// A name without a leading "/" lies in the current folder.
std::string TFtpMainThread::FullPath(const std::string& Name) const
{
    if (Name.empty() || Name[0] == '/' || FRemoteDir.empty())
        return Name;
    return IncludeTrailingChar(FRemoteDir, '/') + Name;
}

// ---------------------------------------------------------------------------
// Changing and listing a folder
// ---------------------------------------------------------------------------

void TFtpMainThread::ChangeDir(const std::string& Dir, bool AReport)
{
    FReport = AReport;
    FInitialFolder = false;
    FRemoteDir = Dir.empty() ? Dir : IncludeTrailingChar(Dir, '/');
    ListDir();
}

// TYPE A, CWD to RemoteDir, LIST.
void TFtpMainThread::ListDir()
{
    FContinuation = nullptr;
    if (FLastError != 0)
        return;
    FListing->Clear();
    FWalkListing = false;
    FFtp->TypeChar = 'A';
    FFtp->HostDirName = FRemoteDir;
    FFtp->HostFileName.clear();
    FFtp->SetLocalStream(FListing.get());
    Queue({fcTypeSet, fcCwd, fcDir});
    Kick();
}

// Any CWD the server accepts moves the session there; PWD then tells the
// folder's own name. A start folder that cannot be entered leaves the session
// in its home folder, without an error.
void TFtpMainThread::CwdDone()
{
    const bool Initial = FInitialFolder;
    FInitialFolder = false;
    if (FLastError == 0) {
        FRemoteDir = IncludeTrailingChar(FFtp->HostDirName, '/');
        FServerDir = FRemoteDir;
        FQueue.Insert(0, {fcPwd});
        return;
    }
    if (!Initial) {
        FRemoteDir = FServerDir; // the session stays where the server is
        return;
    }
    FLastError = 0;
    FRemoteDir = FHomeDir;
    FServerDir = FHomeDir;
    FFtp->HostDirName = FRemoteDir;
}

void TFtpMainThread::PwdDone()
{
    // A keep-alive PWD must not move the session: the main window may have
    // chosen a folder from its cache that the server was never sent to.
    if (FKeepAliveRunning || FLastError != 0 || FLastStatus != 257 || FFtp->DirResult.empty())
        return;
    const std::string Folder = IncludeTrailingChar(FFtp->DirResult, '/');
    if (!FHomeDir.empty()) {
        FRemoteDir = Folder;
        FServerDir = Folder;
        return;
    }
    // The login's PWD names the home folder, and the first CWD goes to the
    // start folder. Only then: a later PWD may run while a change of folder
    // asked for meanwhile waits with its CWD.
    FHomeDir = Folder;
    const std::string& StartDir = FLogin.StartDir;
    if (StartDir.empty())
        FFtp->HostDirName = FHomeDir;
    else
        FFtp->HostDirName = StartDir[0] == '/' ? StartDir : FHomeDir + StartDir;
}

void TFtpMainThread::DirDone()
{
    // The client accepts 226 and 250 after the data has come; a 226 without
    // a preliminary reply still carries a (possibly empty) listing.
    if (FLastError == 0 || FLastStatus == 226) {
        FLastError = 0;
        if (FWalkListing)
            return; // the delete walk reads it; it is not the folder shown
        if (FReport)
            Fire(OnListingReceived);
        StartTreeUpdate();
        return;
    }
    if (RetryListingInOtherMode())
        return;
    if (FDisconnectRequested != 2)
        Error("Error receiving directory list.", FLastError);
}

// A server that refuses PORT (or PASV) gets the other mode once per
// connection; the session's login keeps the mode that works, so the
// transfers that the main window starts with the session's login use it too.
bool TFtpMainThread::RetryListingInOtherMode()
{
    if (FFtp->FtpCommandKind() != fcPortStep || FLastStatus < 500 || FLastStatus > 599)
        return false;
    if (FTriedPassive || FTriedActive)
        return false;
    const bool ToPassive = !FFtp->Passive();
    (ToPassive ? FTriedPassive : FTriedActive) = true;
    FLastError = 0;
    FFtp->SetPassive(ToPassive);
    FLogin.Passive = ToPassive;
    FListing->Clear();
    ClearQueue();
    Queue({fcDir});
    return true;
}

// ---------------------------------------------------------------------------
// The folder tree
// ---------------------------------------------------------------------------

void TFtpMainThread::SetTreeView(TRemoteTree* Tree)
{
    if (FTree && FTree != Tree)
        FTree->OnChange = nullptr;
    FTree = Tree;
    if (FTree)
        FTree->OnChange = [this](TObject*, TRemoteTreeNode* Node) { TreeChanged(Node); };
}

void TFtpMainThread::SetRemoteDir(const std::string& Dir)
{
    FRemoteDir = Dir.empty() ? Dir : IncludeTrailingChar(Dir, '/');
    if (!FTree)
        return;
    if (TRemoteTreeNode* Node = FTree->FindNode(FRemoteDir))
        FTree->Select(Node, true);
}

// A folder selected in the tree: one not listed yet is listed, a listed one
// is handed to the main window (which may show it from its cache).
void TFtpMainThread::TreeChanged(TRemoteTreeNode* Node)
{
    if (!Node)
        return;
    if (!Node->Info().Listed)
        ChangeDir(Node->Info().Path, true);
    else if (OnTreeFolderSelected)
        OnTreeFolderSelected(this, IncludeTrailingChar(Node->Info().Path, '/'));
}

// The root (the host) and a node for every folder on the way to RemoteDir.
TRemoteTreeNode* TFtpMainThread::EnsurePathNodes(TRemoteTree& Tree)
{
    if (Tree.IsEmpty()) {
        TTreeInfo Info;
        Info.Path = "/";
        Tree.AddRoot(FLogin.Host, Info, tiClosed, tiOpened);
    }
    TRemoteTreeNode* Node = Tree.Root();
    std::string SoFar;
    std::size_t Start = 0;
    while (Start < FRemoteDir.size()) {
        std::size_t End = FRemoteDir.find('/', Start);
        if (End == std::string::npos)
            End = FRemoteDir.size();
        if (End > Start) {
            const std::string Name = FRemoteDir.substr(Start, End - Start);
            SoFar += "/" + Name;
            TRemoteTreeNode* Child = Tree.FindNode(SoFar);
            if (!Child) {
                TTreeInfo Info;
                Info.Path = SoFar;
                Child = Tree.AddChild(Node, Name, Info, tiDisabled, tiDisabled);
            }
            Node = Child;
        }
        Start = End + 1;
    }
    return Node;
}

// The folders of RemoteDir's listing become its children (folders that are
// gone leave the tree); its node counts as listed and is shown selected. A
// long listing goes in over several turns of the event loop (TreeStep).
void TFtpMainThread::StartTreeUpdate()
{
    if (!FTree)
        return;
    TRemoteTreeNode* Node = EnsurePathNodes(*FTree);
    std::string Text = ListingText(*FListing);
    const std::size_t Padding = ListingNamePadding(Text);
    FTreeJob.reset(new TTreeJob{FTree, std::move(Text), Padding, 0, TFolderUpdate(Node)});
    if (RunTreeJob())
        FTreeJob.reset();
    else
        PostMessage(FWindow, WM_TREESTEP, FOperationGen, 0);
}

// Reads lines, then compares, until the part's time is up; the last part
// changes the tree. True when it is done.
bool TFtpMainThread::RunTreeJob()
{
    TTreeJob& Job = *FTreeJob;
    const auto Deadline = std::chrono::steady_clock::now() + FTreeSlice;
    std::string_view Line;
    for (int Count = 0; NextListingLine(Job.Text, Job.Offset, Line); ++Count) {
        TFtpDirInfo Entry;
        if (ParseListingLine(std::string(Line), Entry, Job.Padding) && Entry.IsDir)
            Job.Update.Add(std::move(Entry));
        if (Count % 64 == 63 && std::chrono::steady_clock::now() >= Deadline)
            return false;
    }
    if (!Job.Update.Compare(Deadline))
        return false;
    TRemoteTreeNode* Node = Job.Update.Node();
    FTree->ApplyFolders(Job.Update);
    FTree->SetIcons(Node, tiClosed, tiOpened);
    FTree->SetListed(Node, true);
    FTree->Expand(Node);
    // The session is there already: selecting it is no request to go there.
    FTree->Select(Node, false);
    return true;
}

void TFtpMainThread::TreeStep()
{
    if (!FTreeJob)
        return;
    // A tree the main window swapped meanwhile is not the one to change.
    if (FTreeJob->Tree == FTree && !RunTreeJob()) {
        PostMessage(FWindow, WM_TREESTEP, FOperationGen, 0);
        return;
    }
    FTreeJob.reset();
    EndOfRequest();
}

// ---------------------------------------------------------------------------
// Making a folder
// ---------------------------------------------------------------------------

void TFtpMainThread::MakeDir(const std::string& Name, bool AReport)
{
    FContinuation = nullptr;
    if (FLastError != 0)
        return;
    FReport = AReport;
    std::string Relative = Name;
    std::replace(Relative.begin(), Relative.end(), '\\', '/');
    QueueTarget(fcMkd, FullPath(Relative));
    Kick();
}

// Made, or there already (a folder upload goes on), or refused. Servers that
// answer an existing folder and a refusal alike (550) are asked with CWD.
void TFtpMainThread::MkdDone()
{
    if (FatalReply())
        return;
    FMkdError = FLastError;
    if (FLastError != 0) {
        const std::string Text = LowerCase(FFtp->ErrorMessage + " " + FFtp->LastResponse);
        FMkdExists = FLastStatus == 521 ||
                     (Contains(Text, "exist") && !Contains(Text, "not exist") && !Contains(Text, "no such"));
        const bool Refused = Contains(Text, "denied") || Contains(Text, "permission") || FLastStatus != 550;
        if (!FMkdExists && !Refused) {
            StartMkdProbe();
            return;
        }
    } else {
        FMkdExists = true;
    }
    if (FMkdExists)
        FLastError = 0;
    ReportMakeDir();
}

void TFtpMainThread::StartMkdProbe()
{
    FLastError = 0;
    FManualCommand = "CWD " + FMkdName;
    FManualAccepted = {200, 250, 257};
    FContinuation = &TFtpMainThread::MkdProbeDone;
    Queue({fcManualCmd});
}

// The folder could be entered: it exists. The server goes back to RemoteDir,
// where relative names of later commands lie.
void TFtpMainThread::MkdProbeDone()
{
    FMkdExists = FEndError == 0;
    if (!FMkdExists || FRemoteDir.empty()) {
        FinishMakeDir();
        return;
    }
    FManualCommand = "CWD " + FRemoteDir;
    FManualAccepted = {200, 250, 257};
    FContinuation = &TFtpMainThread::FinishMakeDir;
    Queue({fcManualCmd});
    Kick();
}

void TFtpMainThread::ReportMakeDir()
{
    if (!FMkdExists)
        Error(Format("No permission to create directory %s on %s", FMkdName.c_str(), FLogin.Host.c_str()),
              FMkdError);
    else if (OnDirCreated)
        OnDirCreated(this, FMkdName);
}

// The end of a probed MKD: reported, then the operation ends like any other.
void TFtpMainThread::FinishMakeDir()
{
    const uint32_t Gen = FOperationGen;
    ReportMakeDir();
    if (Gen == FOperationGen && !Busy() && !FContinuation)
        Fire(OnDone);
}

// ---------------------------------------------------------------------------
// Renaming, raw commands
// ---------------------------------------------------------------------------

void TFtpMainThread::Rename(const std::string& OldName, const std::string& NewName)
{
    FReport = true;
    FContinuation = nullptr;
    FFtp->HostFileName = FullPath(OldName);
    FFtp->SetLocalFileName(FullPath(NewName));
    Queue({fcRename});
    Kick();
}

void TFtpMainThread::RenameDone()
{
    if (FatalReply())
        return;
    if (FLastError == 0)
        ListDir();
}

void TFtpMainThread::SendCommand(const std::string& Text)
{
    FManualCommand = Text;
    FReport = true;
    FContinuation = nullptr;
    FManualAccepted.clear();
    Queue({fcManualCmd});
    Kick();
}

// ---------------------------------------------------------------------------
// Recursive delete
// ---------------------------------------------------------------------------

void TFtpMainThread::DeleteItems(const TStrings& Items, bool AReport)
{
    FReport = AReport;
    FWalkReport = AReport;
    FWalkHome = FRemoteDir;
    FContinuation = nullptr;
    ClearWalkLists();
    for (int I = 0; I < Items.Count(); ++I) {
        const std::string Item = Items[I];
        if (Item.empty())
            continue;
        if (Item.back() == '/') {
            FDeleteFolders.Add(Item);
            FToList.Add(Item);
        } else {
            FDeleteFiles.Add(Item);
        }
    }
    if (FToList.Count() == 0)
        PostStep(WM_DELETENEXT);
    else
        StartListing();
}

void TFtpMainThread::StartListing()
{
    if (FToList.Count() == 0)
        return;
    FListedFolder = FToList[0];
    FToList.Delete(0);
    PostStep(WM_LISTFORDELETE);
}

void TFtpMainThread::ListForDelete()
{
    FListing->Clear();
    FFtp->SetLocalStream(FListing.get());
    FFtp->HostDirName = FListedFolder;
    FFtp->HostFileName.clear();
    FWalkListing = true;
    Queue({fcCwd, fcDir});
    FContinuation = &TFtpMainThread::ListingDoneForDelete;
    Kick();
}

// Paths come from the folder that was asked for and the entries' own names,
// never from where the server happens to be. A link is deleted as a file, so
// the walk never leaves the folders it was given.
void TFtpMainThread::ListingDoneForDelete()
{
    FWalkListing = false;
    const std::string Base = IncludeTrailingChar(FListedFolder, '/');
    const std::string Text = ListingText(*FListing);
    const std::size_t Padding = ListingNamePadding(Text);
    std::size_t Offset = 0;
    for (std::string_view Line; NextListingLine(Text, Offset, Line);) {
        TFtpDirInfo Entry;
        if (!ParseListingLine(std::string(Line), Entry, Padding))
            continue;
        if (Entry.IsDir && !Entry.IsLink) {
            FDeleteFolders.Add(Base + Entry.Name + "/");
            FToList.Add(Base + Entry.Name + "/");
        } else {
            FDeleteFiles.Add(Base + Entry.Name);
        }
    }
    if (FToList.Count() == 0)
        PostStep(WM_DELETENEXT);
    else
        StartListing();
}

// Files in the order found, then folders from the last found to the first,
// so every folder goes after the folders inside it. A refusal is told and
// the walk goes on.
void TFtpMainThread::DeleteNext()
{
    FReport = false;
    FContinuation = nullptr;
    std::string Target;
    TFtpCommand Code = fcDele;
    if (FDeleteFiles.Count() > 0) {
        Target = FDeleteFiles[0];
        FDeleteFiles.Delete(0);
    } else if (FDeleteFolders.Count() > 0) {
        const int Last = FDeleteFolders.Count() - 1;
        Target = TrimTrailingChar(FDeleteFolders[Last], '/');
        FDeleteFolders.Delete(Last);
        Code = fcRmd;
    } else {
        FinishDelete();
        return;
    }
    FContinuation = &TFtpMainThread::DeleteNext;
    QueueTarget(Code, Target);
    Kick();
}

void TFtpMainThread::DeleDone()
{
    if (FLastError != 0)
        WalkRefused("Could not delete %s: %s");
}

// What the walk could not delete stays on the server: each refusal is told
// with its path and the server's reply (the walk does not show its DELE and
// RMD exchange), and counted for the end.
void TFtpMainThread::WalkRefused(const char* Text)
{
    ++FWalkRefusals;
    FWalkRefusalCode = FLastError;
    const std::string& Reply = FFtp->ErrorMessage.empty() ? FFtp->LastResponse : FFtp->ErrorMessage;
    Error(Format(Text, FFtp->HostFileName.c_str(), Reply.c_str()), FLastError);
}

// The walk moved the server and RemoteDir through the folders it listed: the
// session goes back and lists the folder the delete changed, after telling
// how many items stayed.
void TFtpMainThread::FinishDelete()
{
    if (const int Refused = std::exchange(FWalkRefusals, 0); Refused > 0)
        Error(Refused == 1 ? std::string("1 item could not be deleted.")
                           : Format("%d items could not be deleted.", Refused),
              FWalkRefusalCode);
    FReport = FWalkReport;
    FRemoteDir = FWalkHome;
    if (FRemoteDir.empty())
        Fire(OnDone);
    else
        ListDir();
}

// ---------------------------------------------------------------------------
// Removing folders one by one
// ---------------------------------------------------------------------------

void TFtpMainThread::RemoveFolders(const TStrings& Folders, bool AReport)
{
    FReport = AReport;
    FContinuation = nullptr;
    FRemoveFolders.Clear();
    for (int I = 0; I < Folders.Count(); ++I) {
        const std::string Folder = TrimTrailingChar(Folders[I], '/');
        if (!Folder.empty())
            FRemoveFolders.Add(Folder);
    }
    RemoveNextFolder();
}

void TFtpMainThread::RemoveNextFolder()
{
    FContinuation = nullptr;
    FRemovingFolder.clear();
    if (FRemoveFolders.Count() == 0) {
        Fire(OnDone);
        return;
    }
    FRemovingFolder = FRemoveFolders[0];
    FRemoveFolders.Delete(0);
    FContinuation = &TFtpMainThread::RemoveNextFolder;
    QueueTarget(fcRmd, FRemovingFolder);
    Kick();
}

void TFtpMainThread::RmdDone()
{
    if (FRemovingFolder.empty()) {
        if (FLastError != 0)
            WalkRefused("Could not remove directory %s: %s");
        return;
    }
    if (FatalReply())
        return;
    if (FLastError != 0)
        Error(Format("Could not remove directory %s", FRemovingFolder.c_str()), FLastError);
}

// ---------------------------------------------------------------------------
// Flag changes
// ---------------------------------------------------------------------------

void TFtpMainThread::SetAttributes(const TStrings& Items, const std::string& Mode, bool AReport)
{
    FChmodChanged = false;
    FReport = AReport;
    FChmodMode = Mode;
    FChmodItems.Assign(Items);
    PostStep(WM_CHMODNEXT);
}

// One SITE CHMOD per name, whatever the replies; OnDone only when at least
// one of them was accepted.
void TFtpMainThread::ChmodNext()
{
    FReport = true;
    if (FChmodItems.Count() == 0) {
        FContinuation = nullptr;
        if (FChmodChanged)
            Fire(OnDone);
        return;
    }
    FContinuation = &TFtpMainThread::ChmodNext;
    FFtp->ChmodMode = FChmodMode;
    FFtp->HostFileName = FullPath(FChmodItems[0]);
    FChmodItems.Delete(0);
    Queue({fcChMod});
    Kick();
}

void TFtpMainThread::ChmodDone()
{
    if (FatalReply())
        return;
    if (FLastError == 0 && FLastStatus == 200)
        FChmodChanged = true;
}

// ---------------------------------------------------------------------------
// One file outside the queue
// ---------------------------------------------------------------------------

void TFtpMainThread::GetFile(const std::string& RemoteName, const std::string& LocalName, bool Binary)
{
    FFtp->HostDirName = FRemoteDir;
    StartSingleFile(true, RemoteName, LocalName, Binary);
}

void TFtpMainThread::PutFile(const std::string& LocalName, const std::string& RemoteName, bool Binary)
{
    StartSingleFile(false, RemoteName, LocalName, Binary);
}

// The TYPE goes first, whatever the connection was left in: a binary file
// goes byte for byte, a text file with the line ends of each side. A binary
// fetch asks the file's size first, so a transfer that the server ends as
// complete but cut short is seen; a text file's size is that of the server's
// form (and some servers refuse SIZE in ASCII mode), so it is not asked.
void TFtpMainThread::StartSingleFile(bool Get, const std::string& RemoteName, const std::string& LocalName,
                                     bool Binary)
{
    FReport = true;
    FSingleGet = Get;
    FSingleOk = false;
    FSingleSize = -1;
    FSingleName = FullPath(RemoteName);
    FSingleLocal = LocalName;
    FFtp->SetBinary(Binary);
    FFtp->HostFileName = FSingleName;
    FFtp->SetLocalFileName(LocalName);
    FContinuation = &TFtpMainThread::FinishSingleFile;
    if (!Get)
        Queue({fcTypeSet, fcPut});
    else if (Binary)
        Queue({fcTypeSet, fcSize, fcGet});
    else
        Queue({fcTypeSet, fcGet});
    Kick();
}

// A size the server will not tell leaves the fetch to its word alone.
void TFtpMainThread::SizeDone()
{
    FSingleSize = FLastError == 0 ? FFtp->SizeResult : -1;
    FLastError = 0;
}

// Success only when the whole transfer ended well; a failed fetch must not
// be opened by the editor.
void TFtpMainThread::FinishSingleFile()
{
    std::string Reason;
    if (FSingleOk && FSingleGet && FSingleSize >= 0) {
        const int64_t Have = std::max<int64_t>(0, GetFileSizeByName(FSingleLocal));
        if (Have != FSingleSize) {
            FSingleOk = false;
            Reason = Format(": %lld of %lld bytes arrived", static_cast<long long>(Have),
                            static_cast<long long>(FSingleSize));
        }
    }
    if (!FSingleOk)
        Error(Format(FSingleGet ? "Could not download %s" : "Could not upload %s", FSingleName.c_str()) +
                  Reason,
              FEndError);
    const TSessionTransferDone& Done = FSingleGet ? OnGetDone : OnPutDone;
    const uint32_t Gen = FOperationGen;
    if (Done)
        Done(this, FSingleOk);
    if (Gen == FOperationGen && !Busy() && !FContinuation)
        Fire(OnDone);
}
