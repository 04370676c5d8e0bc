// One running instance per data folder: two instances on one data folder
// would write the same stores and share one temporary folder. The first
// instance takes an exclusive lock on "<mutex name>-<uid>.lock" in the data
// folder for its whole life (the kernel drops it when the process ends, so a
// crash leaves nothing stale) and listens on the local socket
// "<mutex name>-<uid>.sock" beside it. A second start finds the lock taken,
// connects and asks the first instance to come forward; the first raises
// OnActivate on its own thread and acknowledges.
//
// The first instance serves its clients from its event loop without ever
// waiting for one: a client that connects and says nothing costs it nothing
// and is dropped after a few seconds. Only the lock holder removes and
// re-creates the socket, so a stale socket of a crashed instance is replaced
// safely.
#pragma once

#include "rtl/Classes.h"

#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;

class TSingleInstance : public TObject
{
public:
    explicit TSingleInstance(const std::string& mutexName, const std::string& folder = DefaultFolder());
    ~TSingleInstance() override;
    TSingleInstance(const TSingleInstance&) = delete;
    TSingleInstance& operator=(const TSingleInstance&) = delete;

    // Takes the lock and starts listening on the calling thread. False only
    // when another instance holds the lock (AlreadyExists). A lock or socket
    // that cannot be made is logged and the start goes on unchecked (true),
    // as the program would run when its mutex cannot be created.
    bool Acquire();
    bool AlreadyExists() const { return FAlreadyExists; }
    bool Held() const { return FLockHandle >= 0; }

    // Second instance: asks the running one to come forward and waits for its
    // answer (a few seconds at most). True when it answered; false when it is
    // closing (it no longer listens) or too busy to answer.
    bool ActivatePrevious();

    // The instance is ending: it answers no one any more, so a start made
    // meanwhile learns it at once. The lock is kept until destruction.
    void StopAnswering();

    // Raised in the first instance when a second start asks it to come
    // forward; unassigned, the request is acknowledged and ignored.
    TNotifyEvent OnActivate;

    static std::string DefaultFolder();
    std::string LockPath() const;
    std::string SocketPath() const;

private:
    class TClient;

    bool Listen();
    void AcceptPending();
    void ClientDone(TClient* client, bool activate);

    std::string FBaseName; // folder + "/" + mutex name + "-" + uid
    int FLockHandle = -1;
    int FServerHandle = -1;
    bool FAlreadyExists = false;
    std::unique_ptr<QSocketNotifier> FNotifier;
    std::vector<TClient*> FClients; // connected, request not read yet
};
