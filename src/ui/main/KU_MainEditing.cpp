// The edit commands of both lists and the close of the window while an edit
// runs. The edit itself (the editors, the watch of an external program, the
// uploads of edited files) is the edit session's (KU_EditSession.h); the
// window makes it, lends it what it needs and hands it the rows chosen.
#include "ui/main/KU_Main.h"

#include "platform/Process.h"
#include "platform/Prompt.h"
#include "rtl/PathText.h"
#include "ui/dialogs/KU_Editor.h"
#include "ui/lists/KU_FileListView.h"

namespace {

// One file row selected that is a file; -1 otherwise.
int SingleFileRow(const TCustomFileListView* List)
{
    if (!List || List->SelectedCount() != 1)
        return -1;
    const int Row = List->SelectedRows().front();
    return List->IsFolder(Row) || List->IsParentRow(Row) ? -1 : Row;
}

} // namespace

// The editor window is made after the main window, so it is looked up when
// it is needed; so are the prompt service and the process launcher, which
// tests replace.
void TfrmMain::CreateEditSession()
{
    TEditSession::THooks Hooks;
    Hooks.Editor = [] { return frmEditor; };
    Hooks.Ask = [](const std::string& Text, TMsgDlgType Type, unsigned Buttons) {
        return MessageDlg(Text, Type, Buttons);
    };
    Hooks.StartProgram = [](const std::string& Program, const std::vector<std::string>& Arguments,
                            std::string& Error) {
        return ProcessLauncher().Start(Program, Arguments, Error);
    };
    Hooks.IsBinary = [this](const std::string& RemotePath) { return QueueManager->IsBinary(RemotePath); };
    Hooks.Log = [this](const std::string& Text) { LogMessage(lkInfo, Text); };
    Hooks.CloseWindow = [this] { close(); };
    EditSession = std::make_unique<TEditSession>(*Session, std::move(Hooks));
}

void TfrmMain::HookEditingActions()
{
    ActionList1->SetExecute(acLocalEdit, [this] { acLocalEditExecute(); });
    ActionList1->SetUpdate(acLocalEdit,
                           [this] { return !EditSession->Busy() && SingleFileRow(LocalList) >= 0; });
    ActionList1->SetExecute(acRemoteEdit, [this] { acRemoteEditExecute(); });
    ActionList1->SetUpdate(acRemoteEdit, [this] {
        return !EditSession->Busy() && Session && Session->LoggedIn() && SingleFileRow(RemoteList) >= 0;
    });
}

void TfrmMain::acLocalEditExecute()
{
    const int Row = SingleFileRow(LocalList);
    if (Row >= 0)
        EditSession->EditLocal(PathBytes(LocalList->RowPath(Row)));
}

void TfrmMain::acRemoteEditExecute()
{
    const int Row = SingleFileRow(RemoteList);
    if (Row >= 0)
        EditSession->EditRemote(PathBytes(RemoteList->RowPath(Row)), RemoteList->Row(Row).Name.toStdString());
}

// False refuses the close: an edit runs, or an edited file is still to be
// uploaded; the window then closes by itself when that is done.
bool TfrmMain::FormCloseQuery()
{
    return EditSession->CloseQuery();
}
