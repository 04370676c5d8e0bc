// The folders that finished moves leave behind: the queue deletes the moved
// files, and the folders they lay in are removed here once empty, deepest
// first and never recursively, so a folder that still holds anything stays.
//
// Remote folders (download moves) are removed with RMD, by the browsing
// session, on the server each came from: a move's folders are kept with the
// identity of the login they were queued on, and only while the session is
// logged in with that identity are they removed; otherwise they stay, and the
// log says so. They go only once every folder of the moves has been walked
// and every moved entry has arrived (a folder that is done early may hold a
// selected folder still to be walked). Local folders (upload moves) are
// removed with rmdir when the queue reports the local moves done.
//
// Driven by the queue's events (OnMoveDone, and the count of its items, which
// the window hands on) and the session's (the end of the removal).
#pragma once

#include "engine/KU_FtpMain.h"
#include "engine/KU_FtpQueue.h"
#include "engine/KU_SessionLogin.h"
#include "rtl/Events.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

class TMoveCleanup
{
public:
    TMoveCleanup(TFtpMainThread& Session, TThreadManager& Queue);
    ~TMoveCleanup();
    TMoveCleanup(const TMoveCleanup&) = delete;
    TMoveCleanup& operator=(const TMoveCleanup&) = delete;

    // A remote folder queued for a download move on the server of Server.
    void DownloadMoveQueued(const std::string& Folder, const TLoginIdentity& Server);
    // Local folders an upload move copied (parents first), removed when the
    // queue reports the local moves done.
    void KeepLocalFolders(std::vector<std::string>& Folders);
    // The queue's items changed: a move's folder walk that the user took out
    // of the queue no longer holds back the removal of the folders moved.
    void QueueChanged();
    // Removes the local folders that are empty, from the last to the first
    // (parents come first, so a folder goes after the folders inside it).
    static void RemoveLocalFolders(std::vector<std::string>& Folders);

    // The server's side of a move has ended: the moved files are deleted and
    // the folders' removal (if any) has ended; the folder shown may have lost
    // some.
    std::function<void()> OnRemoteChanged;
    // Local folders were removed.
    std::function<void()> OnLocalFoldersRemoved;
    // A line for the log.
    std::function<void(const std::string& Text)> OnMessage;

private:
    void MoveDone(uint8_t Kind);
    void RemoveRemoteFolders();
    bool RemoteMovesPending() const;
    const TLoginIdentity* ServerOf(const std::string& Folder) const;
    void SessionDone();

    TFtpMainThread& FSession;
    TThreadManager& FQueue;
    TEventLinks FLinks;
    // Remote folders whose moved contents have all arrived, waiting for the
    // whole selection of their moves; the folders of download moves with the
    // identity of the server each lies on.
    std::vector<std::string> MovedRemoteFolders;
    std::vector<std::pair<std::string, TLoginIdentity>> MovedRemoteRoots;
    // Local folders of finished upload moves' roads, parents first.
    std::vector<std::string> MovedLocalFolders;
    bool FRemoving = false; // the session removes remote folders
};
