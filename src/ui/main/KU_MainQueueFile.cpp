// Saving the queue to a file the user names, loading a queue file, and the
// quick connect bar.
//
// A load replaces the queue. So that no item queued in this run is lost, the
// queue is first saved to the private temporary folder and put back when the
// file cannot be loaded or turns out damaged after its head; a load the queue
// refuses (transfers run) changes nothing.
#include "ui/main/KU_Main.h"

#include "platform/Folders.h"
#include "platform/Prompt.h"
#include "rtl/SysUtils.h"

#include <QFileInfo>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

const char* const QueueFilter = "Kestrix Queue file list (*.QFL)|*.QFL|Any files (*.*)|*.*";
const char* const QueueExt = "QFL";
const char* const QueueBackupName = "queue-before-load.QFL";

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
    eQCPort->setValidator(new QIntValidator(1, 65535, eQCPort));
    for (QLineEdit* Edit : {eQCAddress, eQCUser, eQCPass, eQCPort})
        connect(Edit, &QLineEdit::returnPressed, this, [this] { bQCConnectClick(); });
    connect(bQCConnect, &QPushButton::clicked, this, [this] { bQCConnectClick(); });
    bQCConnect->setEnabled(true);
}

// A queue that cannot be written is told, and the file in use stays.
void TfrmMain::acQueueSaveExecute()
{
    TFileDialog Dialog = QueueFileDialog("Save Queue List as", true);
    if (!PromptForFile(Dialog))
        return;
    StoreSaver->Wait(); // a save running on a worker must not land after this one
    try {
        QueueManager->SaveQueue(Dialog.FileName);
        Settings.QueueFile = Dialog.FileName;
    } catch (const std::exception& E) {
        MessageDlg(E.what(), mtError, MB_OK);
    }
    pQueueFile->setText(QString::fromStdString(Settings.QueueFile));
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
    const std::string Backup = TempFolder + QueueBackupName;
    std::string Error;
    try {
        if (Folders::PreparePrivateTempFolder(Error))
            QueueManager->SaveQueue(Backup);
    } catch (const std::exception& E) {
        Error = E.what();
    }
    if (!Error.empty()) {
        MessageDlg(Format("The queue is not loaded: it could not be kept first (%s).", Error.c_str()),
                   mtError, MB_OK);
        return;
    }
    const int Result = QueueManager->LoadQueue(Dialog.FileName);
    if (Result == QueueLoaded)
        Settings.QueueFile = Dialog.FileName;
    else if (Result != QueueLoadRefused)
        QueueManager->LoadQueue(Backup);
    DeleteFile(Backup);
    pQueueFile->setText(QString::fromStdString(Settings.QueueFile));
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
