// The main window's program password commands (File, Security): each is
// offered by whether a password is stored, and runs the password dialogs
// over the window.
#include "ui/main/KU_Main.h"

#include "ui/dialogs/KU_Password.h"

void TfrmMain::HookSecurityActions()
{
    ActionList1->SetExecute(acPassSet, [this] { PassSetExecute(this); });
    ActionList1->SetUpdate(acPassSet, PassSetEnabled);
    ActionList1->SetExecute(acPassChange, [this] { PassChangeExecute(this); });
    ActionList1->SetUpdate(acPassChange, PassChangeEnabled);
    ActionList1->SetExecute(acPassClear, [this] { PassClearExecute(this); });
    ActionList1->SetUpdate(acPassClear, PassClearEnabled);
}
