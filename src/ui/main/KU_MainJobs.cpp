// Work the window runs beside itself: deleting local files and folders
// (KU_LocalDelete) and reading and writing queue files (KU_QueueFileJob).
// Their progress goes to the status bar's first panel; Stop ends the one the
// user may stop. The window never waits for their workers.
#include "ui/main/KU_Main.h"

#include "ui/main/KU_LocalDelete.h"
#include "ui/main/KU_QueueFileJob.h"

#include <QLabel>
#include <QLoggingCategory>

namespace {

// The program's own steps (the program block logs to the same category).
Q_LOGGING_CATEGORY(lcQueueFile, "kestrix.program", QtWarningMsg)

} // namespace

void TfrmMain::CreateLocalJobs()
{
    const auto Show = [this](const QString& Text) { StatusPanels[0]->setText(Text); };
    LocalDeletes = std::make_unique<TLocalDelete>(Show);
    QueueFileJob = std::make_unique<TQueueFileJob>(*QueueManager, Show);
}

void TfrmMain::FreeLocalJobs()
{
    LocalDeletes.reset();
    QueueFileJob.reset();
}

bool TfrmMain::QueueFileBusy() const
{
    return QueueFileJob && QueueFileJob->Busy();
}

bool TfrmMain::LocalJobStoppable() const
{
    return (LocalDeletes && LocalDeletes->Running()) || (QueueFileJob && QueueFileJob->Stoppable());
}

void TfrmMain::StopLocalJobs()
{
    LocalDeletes->Stop();
    QueueFileJob->Stop();
}

bool TfrmMain::ReadingQueueFile() const
{
    return QueueFileJob && QueueFileJob->ReadingAtStart();
}

// What changed while the file was read is saved now, with the file's items.
void TfrmMain::QueueFileRead()
{
    qCInfo(lcQueueFile, "queue file read: %d items", QueueManager->Queue().Count());
    if (std::exchange(FQueueChangedWhileRead, false))
        StoreSaver->Changed(FQueueStore);
}

void TfrmMain::QueueStoreChanged()
{
    if (ReadingQueueFile())
        FQueueChangedWhileRead = true;
    else
        StoreSaver->Changed(FQueueStore);
}
