#pragma once
// A worker thread with its own message loop, for tests that need windows,
// timers or sockets owned by a thread other than the main one.

#include "platform/Messages.h"

#include <QThread>

#include <atomic>
#include <functional>
#include <future>
#include <memory>

class TWindowThread
{
public:
    TWindowThread()
    {
        std::promise<HWND> Ready;
        FThread.reset(QThread::create([this, &Ready] {
            const HWND Control = AllocateHWnd([](TMessage& M) {
                if (M.Msg == RunMessage)
                    reinterpret_cast<TJob*>(M.LParam)->Execute();
            });
            Ready.set_value(Control);
            WaitUntil([this] { return FStop.load(); }, QDeadlineTimer(QDeadlineTimer::Forever));
            DeallocateHWnd(Control);
        }));
        FThread->start();
        FControl = Ready.get_future().get();
    }
    ~TWindowThread()
    {
        Run([this] { FStop = true; });
        FThread->wait();
    }
    TWindowThread(const TWindowThread&) = delete;
    TWindowThread& operator=(const TWindowThread&) = delete;

    // Runs Fn inside a message handler of the worker and waits until it is done.
    void Run(const std::function<void()>& Fn)
    {
        TJob Job{Fn, {}};
        std::future<void> Done = Job.Done.get_future();
        PostMessage(FControl, RunMessage, 0, reinterpret_cast<LPARAM>(&Job));
        Done.get();
    }
    QThread* Thread() const { return FThread.get(); }

private:
    static constexpr UINT RunMessage = WM_USER + 100;
    struct TJob
    {
        std::function<void()> Fn;
        std::promise<void> Done;
        void Execute()
        {
            Fn();
            Done.set_value();
        }
    };
    std::unique_ptr<QThread> FThread;
    HWND FControl = 0;
    std::atomic<bool> FStop{false};
};
