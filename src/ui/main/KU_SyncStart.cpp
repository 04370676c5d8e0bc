#include "ui/main/KU_SyncStart.h"

void TSyncStart::Start(const QString& RemoteFolder)
{
    FPending = true;
    FFolder = RemoteFolder;
    FListed = false;
    FRemoteShown = false;
    FLocalShown = false;
    FHooks.ListRemote();
    // A list that shows no folder has nothing to read again.
    if (!FHooks.ScanLocal())
        FLocalShown = true;
}

bool TSyncStart::ListingArrived(const QString& Folder)
{
    if (!FPending || FListed || Folder != FFolder)
        return false;
    FListed = true;
    return true;
}

// Every request of a list supersedes the ones before it, so the first rows
// shown after the fresh listing was handed over are that listing's.
void TSyncStart::RemoteShown(const QString& Folder)
{
    if (!FPending || !FListed || Folder != FFolder)
        return;
    FRemoteShown = true;
    TryOpen();
}

void TSyncStart::LocalShown()
{
    if (!FPending)
        return;
    FLocalShown = true;
    TryOpen();
}

// The listing comes before the end of the operation that brought it: an end
// without it means the session dropped or failed the listing.
void TSyncStart::SessionDone()
{
    if (FPending && !FListed)
        Stop("the remote folder could not be listed.");
}

void TSyncStart::SessionGone()
{
    if (FPending)
        Stop("the connection was closed.");
}

void TSyncStart::TryOpen()
{
    if (!FRemoteShown || !FLocalShown)
        return;
    FPending = false;
    FHooks.Open();
}

void TSyncStart::Stop(const std::string& Why)
{
    FPending = false;
    FHooks.GiveUp("The folders were not compared: " + Why);
}
