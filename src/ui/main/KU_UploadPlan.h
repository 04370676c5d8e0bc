// What an upload of local files and folders consists of: the remote folders
// to make, parents before their contents, and the files to hand to the queue.
//
// Each selected path keeps its own base, the folder it lies in, so paths
// dropped from several folders all land in the remote target. A path that is
// not there is skipped. Below a selected folder, sub-folders whose names
// begin with "." are passed over (a selected one is not), links to folders
// are not entered, and only regular files are taken. Names that cannot travel
// in a work item (a line break) or be placed below the target are refused.
#pragma once

#include <string>
#include <vector>

// Ends the folder chain of an upload: when the chain reaches it, every remote
// folder has been made.
inline constexpr const char* UploadEndMarker = "\\\\ENDDIRLIST//";

struct TUploadFolder
{
    std::string Local;
    std::string Remote; // full remote path
    bool IsMarker() const { return Local == UploadEndMarker; }
};

struct TUploadPlan
{
    // Parents before their contents, then the end marker (when there are folders).
    std::vector<TUploadFolder> Folders;
    // Work items (KU_WorkItems.h) whose remote field holds the remote path.
    std::vector<std::string> Files;
    // "path: reason" of every path left out.
    std::vector<std::string> Refused;
};

TUploadPlan PlanUpload(const std::vector<std::string>& Paths, int Mode, const std::string& RemoteTarget);
