// The main window's dialogs: the options, the site manager, the quick connect
// dialog and the about box, and what the window does with their results; and
// the manual of the Help menu.
#include "ui/main/KU_Main.h"

#include "engine/KU_uSiteManager.h"
#include "platform/Folders.h"
#include "ui/widgets/ModalRunner.h"
#include "ui/dialogs/KUAbout.h"
#include "ui/dialogs/KU_ConnectDlg.h"
#include "ui/dialogs/KU_Options.h"
#include "ui/dialogs/KU_SiteManager.h"
#include "ui/lists/KU_FileListView.h"
#include "ui/main/KU_HelpManual.h"

void TfrmMain::HookDialogActions()
{
    ActionList1->SetExecute(acOption, [this] { acOptionExecute(); });
    ActionList1->SetExecute(acFileSiteManager, [this] { acFileSiteManagerExecute(); });
    ActionList1->SetExecute(acConnectTo, [this] { acConnectToExecute(); });
    SetItemHandler(mnContents, [this] { mnContentsClick(); });
    SetItemHandler(mnAbout, [this] { ShowAboutBox(this); });
}

// The manual belongs to the program that runs, so it is looked for from the
// running executable's folder, not from a path the settings remember.
void TfrmMain::mnContentsClick()
{
    OpenManual(Folders::ProgramFolder());
}

// The dialog works on copies; after OK the new options reach the session, the
// queue and the lists, the log pane takes the new display settings for the
// lines to come (keeping its lines), and the session log follows the new
// options.
void TfrmMain::acOptionExecute()
{
    const bool LogWasEnabled = Options.LogEnabled != 0;
    if (!RunOptionsDialog(this))
        return;
    ApplyOptions();
    ApplyDisplaySettings();
    SessionLog.Reopen(LogWasEnabled);
}

// "Save && Exit" and "Connect" have changed the store: the Connect menu is
// built anew.
void TfrmMain::acFileSiteManagerExecute()
{
    TfrmSiteManager Dialog(this);
    const int Result = RunModal(Dialog);
    if (Result != mrSaveExit && Result != mrConnect)
        return;
    BuildSiteMenu();
    if (Result == mrConnect)
        ConnectToSite(Dialog.ConnectSiteId, "");
}

// The dialog has stored the site (a new one with a fresh id, or the stored
// site of that host updated), so the connection belongs to that site: its
// statistics are counted there by id, and the Connect menu lists it.
void TfrmMain::acConnectToExecute()
{
    acConnectTo->setEnabled(false);
    TfrmConnectTo Dialog(this);
    if (RunModal(Dialog) != QDialog::Accepted)
        return;
    BuildSiteMenu();
    ConnectWithLogin(Dialog.SessionLogin());
}
