// Saving the queue to a file the user names, loading a queue file, and the
// quick connect bar.
//
// Both run beside the window (KU_QueueFileJob), one at a time. A load
// replaces the queue. So that no item queued in this run is lost, the queue
// is first kept in the private temporary folder (a load is refused when it
// cannot be), and the queue is replaced only by a file read whole: one that
// cannot be loaded or turns out damaged after its head leaves the queue as it
// was. A load the queue refuses (transfers run) changes nothing; items queued
// while the file is read follow its items.
#include "ui/main/KU_Main.h"

#include "platform/Folders.h"
#include "platform/Prompt.h"
#include "rtl/SysUtils.h"
#include "ui/main/KU_QueueFileJob.h"

#include <QFileInfo>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

const char* const QueueFilter = "Kestrix Queue file list (*.QFL)|*.QFL|Any files (*.*)|*.*";
const char* const QueueExt = "QFL";
const char* const QueueBackupName = "queue-before-load.QFL";

void TellNotKept(const std::string& Error)
{
    MessageDlg(Format("The queue is not loaded: it could not be kept first (%s).", Error.c_str()), mtError,
               MB_OK);
}

TFileDialog QueueFileDialog(const char* Title, bool Save)
{
    TFileDialog Dialog;
    Dialog.Title = Title;
    Dialog.Filter = QueueFilter;
    Dialog.DefaultExt = QueueExt;
    Dialog.Save = Save;
    Dialog.OverwritePrompt = Save;
    Dialog.MustExist = !Save;
    return Dialog;
}

} // namespace

void TfrmMain::HookQueueFileActions()
{
    ActionList1->SetExecute(acQueueSave, [this] { acQueueSaveExecute(); });
    ActionList1->SetExecute(acQueueLoad, [this] { acQueueLoadExecute(); });
    for (QAction* Action : {acQueueSave, acQueueLoad})
        ActionList1->SetUpdate(Action, [this] { return !QueueFileBusy(); });
    eQCPort->setValidator(new QIntValidator(1, 65535, eQCPort));
    for (QLineEdit* Edit : {eQCAddress, eQCUser, eQCPass, eQCPort})
        connect(Edit, &QLineEdit::returnPressed, this, [this] { bQCConnectClick(); });
    connect(bQCConnect, &QPushButton::clicked, this, [this] { bQCConnectClick(); });
    bQCConnect->setEnabled(true);
}

// A queue that cannot be written is told, and the file in use stays; so it
// does when the save is stopped.
void TfrmMain::acQueueSaveExecute()
{
    TFileDialog Dialog = QueueFileDialog("Save Queue List as", true);
    if (!PromptForFile(Dialog))
        return;
    QueueFileJob->Save(Dialog.FileName,
                       [this, FileName = Dialog.FileName](bool Written, const std::string& Error) {
                           if (Written)
                               Settings.QueueFile = FileName;
                           else if (!Error.empty())
                               MessageDlg(Error, mtError, MB_OK);
                           pQueueFile->setText(QString::fromStdString(Settings.QueueFile));
                       });
}

void TfrmMain::acQueueLoadExecute()
{
    TFileDialog Dialog = QueueFileDialog("Open Queue List file", false);
    Dialog.InitialDir =
        Settings.QueueFile.empty()
            ? Settings.ProgPath
            : QFileInfo(QString::fromStdString(Settings.QueueFile)).absolutePath().toStdString();
    if (!PromptForFile(Dialog))
        return;
    // The private temporary folder is checked again: another instance may
    // have removed it, and one created again must be private.
    std::string Error;
    if (!Folders::PreparePrivateTempFolder(Error)) {
        TellNotKept(Error);
        return;
    }
    QueueFileJob->Load(Dialog.FileName, TempFolder + QueueBackupName,
                       [this, FileName = Dialog.FileName](int Result, const std::string& NotKept) {
                           if (!NotKept.empty())
                               TellNotKept(NotKept);
                           if (Result == QueueLoaded)
                               Settings.QueueFile = FileName;
                           pQueueFile->setText(QString::fromStdString(Settings.QueueFile));
                       });
}

// A server outside the site store, with the options' firewall; empty boxes
// take the anonymous login and the standard port, and show them.
void TfrmMain::bQCConnectClick()
{
    if (eQCAddress->text().trimmed().isEmpty()) {
        MessageDlg("Please enter a host!", mtWarning, MB_OK);
        return;
    }
    if (eQCUser->text().isEmpty())
        eQCUser->setText("anonymous");
    if (eQCPass->text().isEmpty())
        eQCPass->setText(QString::fromStdString(AnonymousPassword()));
    if (eQCPort->text().isEmpty())
        eQCPort->setText("21");
    TFtpSiteInfo Site;
    Site.Detail.Host = eQCAddress->text().trimmed().toStdString();
    Site.Detail.User = eQCUser->text().toStdString();
    Site.Detail.Password = eQCPass->text().toStdString();
    Site.Detail.Port = eQCPort->text().toInt();
    Site.Detail.RemoteDir = "/";
    Site.Detail.Passive = Options.PassiveMode == 1;
    ConnectQuick(Site, true, ptNone);
}
