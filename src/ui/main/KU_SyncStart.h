// The start of a folder synchronisation. The comparison must see what both
// folders hold now, never rows the window only marks "Refresh needed!": the
// start has the session list the remote folder again and the local folder
// read again, and opens the comparison once both lists show their fresh rows.
// It waits by following the window's events, never in a loop of its own.
//
// It gives up, and says why, when the session ends its work without the
// listing (the folder could not be entered or listed, or the request was
// swept away by another one's failure) or the connection goes meanwhile.
// Starting again while one waits starts over, so nothing can keep the
// command waiting for good.
#pragma once

#include <QString>

#include <functional>
#include <string>

class TSyncStart
{
public:
    struct THooks
    {
        // Has the session list the remote list's folder again.
        std::function<void()> ListRemote;
        // Reads the local list's folder again; false when it shows none.
        std::function<bool()> ScanLocal;
        // Both lists show fresh rows: compare them.
        std::function<void()> Open;
        // The start was given up; Why is for the log.
        std::function<void(const std::string& Why)> GiveUp;
    };

    explicit TSyncStart(THooks Hooks) : FHooks(std::move(Hooks)) {}

    // Asks for both lists afresh (again, when a start waits). RemoteFolder:
    // the folder the remote list shows, ending with "/".
    void Start(const QString& RemoteFolder);
    bool Pending() const { return FPending; }

    // The window's events, in the order they come.
    // The session's listing of Folder is about to reach the remote list:
    // true when it is the one awaited, which then replaces the list's rows.
    bool ListingArrived(const QString& Folder);
    // A list has shown the rows of its newest request (Folder: the remote one's).
    void RemoteShown(const QString& Folder);
    void LocalShown();
    // The session ended an operation, or the connection is gone.
    void SessionDone();
    void SessionGone();

private:
    void TryOpen();
    void Stop(const std::string& Why);

    THooks FHooks;
    bool FPending = false;
    QString FFolder;
    bool FListed = false;
    bool FRemoteShown = false;
    bool FLocalShown = false;
};
