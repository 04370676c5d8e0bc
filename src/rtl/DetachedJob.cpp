#include "DetachedJob.h"

#include "SysUtils.h"

#include <QObject>

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

// Shared by the owner and the work. Receiver is null once the owner has let
// go (only the owner's thread sets it, under the lock): a post checks it
// under the lock, so nothing is posted to a receiver on its way out, and a
// call already posted checks it again when it runs. The receiver is deleted
// later, since the owner may let go inside one of its calls.
struct TDetachedJob::TContext::TShared
{
    std::atomic<bool> Stop{false};
    std::mutex Lock;
    QObject* Receiver = nullptr;
};

bool TDetachedJob::TContext::Stopped() const
{
    return FShared->Stop.load();
}

void TDetachedJob::TContext::Post(std::function<void()> Call)
{
    std::lock_guard<std::mutex> Lock(FShared->Lock);
    if (FShared->Receiver)
        QMetaObject::invokeMethod(
            FShared->Receiver,
            [Shared = FShared, Call = std::move(Call)] {
                if (Shared->Receiver)
                    Call();
            },
            Qt::QueuedConnection);
}

TDetachedJob::~TDetachedJob()
{
    Release();
}

void TDetachedJob::Start(TWork Work)
{
    Release();
    FReceiver = std::make_unique<QObject>();
    FShared = std::make_shared<TContext::TShared>();
    FShared->Receiver = FReceiver.get();
    FRunning = true;
    std::thread([this, Context = TContext(FShared), Work = std::move(Work)]() mutable {
        try {
            Work(Context);
        } catch (...) {
            Context.Post([Error = std::current_exception()] { HandleException(Error); });
        }
        // Runs only while the owner holds this job, so `this` is alive then.
        Context.Post([this] { FRunning = false; });
    }).detach();
}

void TDetachedJob::Stop()
{
    if (FShared)
        FShared->Stop = true;
}

void TDetachedJob::Release()
{
    if (!FShared)
        return;
    FShared->Stop = true;
    {
        std::lock_guard<std::mutex> Lock(FShared->Lock);
        FShared->Receiver = nullptr;
    }
    FShared.reset();
    FReceiver.release()->deleteLater();
    FRunning = false;
}
