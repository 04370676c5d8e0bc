#include "ui/main/KU_QueueFileJob.h"

#include "platform/SaveFile.h"
#include "rtl/SysUtils.h"

#include <chrono>
#include <exception>
#include <utility>

namespace {

// The longest one slice of work on the GUI thread (the file's bytes made,
// the items read taken in) may take before the window's events run again.
constexpr std::chrono::milliseconds SliceTime{10};
// A write looks whether it is to stop after each block.
constexpr size_t WriteBlock = size_t(1) << 20;

// Data as the whole content of FileName (private: it holds passwords),
// unless the job is stopped first: the old file then stays. The error text,
// empty when written or stopped.
std::string WriteWhole(const std::string& FileName, const std::string& Data, const TRoadWork& Work)
{
    TSaveFile File(FileName, TNewFileAccess::Private);
    if (!File.Open())
        return Format("Cannot create file %s", FileName.c_str());
    for (size_t At = 0; At < Data.size() && !Work.Stopped(); At += WriteBlock)
        File.Write(Data.data() + At, std::min(WriteBlock, Data.size() - At));
    if (Work.Stopped())
        return {};
    return File.Commit() ? std::string() : File.ErrorText();
}

QString ReadingText(const TQueueFileReading& Reading)
{
    const int Count = Reading.Count;
    return Count < 0 ? QStringLiteral("Reading the queue file...")
                     : QStringLiteral("Reading the queue file: %1 of %2 items...")
                           .arg(Reading.Read.load())
                           .arg(Count);
}

} // namespace

TQueueFileJob::TQueueFileJob(TThreadManager& Queue, std::function<void(const QString& Text)> ShowProgress,
                             QObject* Parent)
    : QObject(Parent), FQueue(Queue), FProgress(std::move(ShowProgress))
{
    FSliceTimer.setSingleShot(true);
    FSliceTimer.setInterval(0);
    connect(&FSliceTimer, &QTimer::timeout, this, [this] { Slice(); });
}

// A worker still busy is let go of with FWorker, and stops.
TQueueFileJob::~TQueueFileJob()
{
    if (FReading)
        FReading->Stop = true;
}

void TQueueFileJob::ReadAtStart(std::string FileName, std::function<void()> Done)
{
    Begin(jkStart);
    FQueue.BeginLoad(); // nothing runs yet
    Read(std::move(FileName), [this, Done = std::move(Done)](std::shared_ptr<TQueueFileLoad> Load) {
        Put(std::move(Load), false, [this, Done](int) {
            FQueue.EndLoad();
            End();
            Done();
        });
    });
}

void TQueueFileJob::Save(std::string FileName, TSaved Done)
{
    Begin(jkSave);
    const auto Ended = [this, Done = std::move(Done)](bool Written, const std::string& Error) {
        End();
        Done(Written, Error);
    };
    FStopped = [Ended] { Ended(false, {}); };
    MakeImage(
        FileName,
        [this, FileName, Ended](std::string Data) {
            Write(FileName, std::move(Data), [this, FileName, Ended](const std::string& Error) {
                if (Error.empty())
                    FQueue.QueueFileSaved(FileName);
                Ended(Error.empty(), Error);
            });
        },
        [Ended](const std::string& Error) { Ended(false, Error); });
}

void TQueueFileJob::Load(std::string FileName, std::string Backup, TLoaded Done)
{
    if (!FQueue.BeginLoad()) {
        Done(QueueLoadRefused, {});
        return;
    }
    Begin(jkLoad);
    const auto Ended = [this, Backup, Done = std::move(Done)](int Result, const std::string& NotKept) {
        DeleteFile(Backup);
        FQueue.EndLoad();
        End();
        Done(Result, NotKept);
    };
    FStopped = [Ended] { Ended(QueueLoadStopped, {}); };
    const auto NotKept = [Ended](const std::string& Error) { Ended(QueueLoadRefused, Error); };
    MakeImage(
        Backup,
        [this, FileName, Backup, Ended, NotKept](std::string Data) {
            Write(Backup, std::move(Data), [this, FileName, Ended, NotKept](const std::string& Error) {
                if (!Error.empty())
                    return NotKept(Error);
                Read(FileName, [this, Ended](std::shared_ptr<TQueueFileLoad> Read) {
                    Put(std::move(Read), true, [Ended](int Result) { Ended(Result, {}); });
                });
            });
        },
        NotKept);
}

void TQueueFileJob::Stop()
{
    if (!FStopped)
        return;
    const std::function<void()> Stopped = std::exchange(FStopped, nullptr);
    if (FReading)
        FReading->Stop = true;
    FWorker.Release();
    Stopped();
}

void TQueueFileJob::Begin(TKind Kind)
{
    FKind = Kind;
}

void TQueueFileJob::End()
{
    FKind = jkNone;
    FStopped = nullptr;
    FSliceTimer.stop();
    FStep = nullptr;
    FThen = nullptr;
    FReading.reset();
    FQueue.DropQueueFileCopy();
    FWorker.Release();
    FProgress.Stop();
}

// The first slice runs once the handler that asked for the job has returned.
void TQueueFileJob::RunSlices(TStep Step, std::function<void()> Then)
{
    FStep = std::move(Step);
    FThen = std::move(Then);
    FSliceTimer.start();
}

void TQueueFileJob::Slice()
{
    if (!FStep(std::chrono::steady_clock::now() + SliceTime)) {
        FSliceTimer.start();
        return;
    }
    FStep = nullptr;
    std::exchange(FThen, nullptr)();
}

// The bytes of the queue at one moment (made again from the start when it
// changes between two slices); the damaged file of that name is kept first.
void TQueueFileJob::MakeImage(const std::string& FileName, std::function<void(std::string Data)> Then,
                              std::function<void(const std::string& Error)> Failed)
{
    FProgress.Start([this] {
        const TQueueFileImage& Image = FQueue.QueueFileCopyImage();
        return QStringLiteral("Saving the queue: %1 of %2 items...").arg(Image.Written()).arg(Image.Count());
    });
    auto Data = std::make_shared<std::string>();
    auto Error = std::make_shared<std::string>();
    RunSlices(
        [this, FileName, Data, Error](TQueueFileImage::TDeadline Until) {
            try {
                return FQueue.QueueFileCopy(FileName, *Data, Until);
            } catch (const std::exception& E) {
                *Error = E.what();
                return true;
            }
        },
        [Data, Error, Then = std::move(Then), Failed = std::move(Failed)] {
            if (Error->empty())
                Then(std::move(*Data));
            else
                Failed(*Error);
        });
}

// The worker owns the bytes; its answer reaches the job only while the job
// holds it.
void TQueueFileJob::Write(std::string FileName, std::string Data,
                          std::function<void(const std::string& Error)> Then)
{
    FProgress.Start([] { return QStringLiteral("Writing the queue file..."); });
    FWorker.Start([FileName = std::move(FileName), Data = std::move(Data),
                   Then = std::move(Then)](TRoadWork& Work) -> TRoadWorker::TThen {
        std::string Error = WriteWhole(FileName, Data, Work);
        return [Then, Error] { Then(Error); };
    });
}

void TQueueFileJob::Read(std::string FileName, std::function<void(std::shared_ptr<TQueueFileLoad> Load)> Then)
{
    FReading = std::make_shared<TQueueFileReading>();
    FProgress.Start([Reading = FReading] { return ReadingText(*Reading); });
    FWorker.Start([FileName = std::move(FileName), Reading = FReading,
                   Then = std::move(Then)](TRoadWork&) -> TRoadWorker::TThen {
        std::shared_ptr<TQueueFileLoad> Load = TThreadManager::ReadQueueFile(FileName, Reading.get());
        return [Then, Load] { Then(Load); };
    });
}

// Taking the items in is short and is not undone halfway: it cannot be
// stopped. A load that does not fit is given up at once.
void TQueueFileJob::Put(std::shared_ptr<TQueueFileLoad> Load, bool WholeOnly,
                        std::function<void(int Result)> Then)
{
    FStopped = nullptr;
    const auto PutIn = [this, Load, WholeOnly, Then = std::move(Then)] {
        Then(FQueue.PutLoad(*Load, WholeOnly));
    };
    if (!Load->Fits(WholeOnly)) {
        PutIn();
        return;
    }
    RunSlices([this, Load](TQueueFileImage::TDeadline Until) { return FQueue.AdoptLoad(*Load, Until); },
              PutIn);
}
