// Work the window runs beside itself: deleting local files and folders
// (KU_LocalDelete) and reading and writing queue files (KU_QueueFileJob).
// Their progress goes to the status bar's first panel; Stop ends the one the
// user may stop. The window never waits for their workers.
#include "ui/main/KU_Main.h"

#include "platform/Messages.h"
#include "ui/main/KU_LocalDelete.h"
#include "ui/main/KU_QueueFileJob.h"

#include <QLabel>
#include <QLoggingCategory>

namespace {

// The program's own steps (the program block logs to the same category).
Q_LOGGING_CATEGORY(lcQueueFile, "kestrix.program", QtWarningMsg)

// How long a close waits for the queue file of the last run to be read.
constexpr int64_t QueueReadGraceMs = 10000;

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

// Items queued while the queue file of the last run is read are saved with
// the file's items, so a close in that time gives the read a few seconds to
// end (the window goes on meanwhile). A read that does not end by then (a
// data folder on a mount that stopped answering) is let go of: the file
// stays as it was, and only the items queued meanwhile are lost.
void TfrmMain::LetQueueFileReadEnd()
{
    if (ReadingQueueFile() && FQueueChangedWhileRead)
        WaitUntil([this] { return !ReadingQueueFile(); }, QueueReadGraceMs);
}

void TfrmMain::QueueStoreChanged()
{
    if (ReadingQueueFile())
        FQueueChangedWhileRead = true;
    else
        StoreSaver->Changed(FQueueStore);
}
