// What an upload of local files and folders consists of: the remote folders
// to make, parents before their contents, and the files to hand to the queue.
//
// Each selected path keeps its own base, the folder it lies in, so paths
// dropped from several folders all land in the remote target. A path that is
// not there is skipped. Below a selected folder, sub-folders whose names
// begin with "." are passed over (a selected one is not), links to folders
// are not entered, and only regular files are taken. Names the server cannot
// take (a line break) and paths that cannot be placed below the target are
// refused, each named.
#pragma once

#include "ui/main/KU_RoadSteps.h"

#include <cstdint>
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

struct TUploadFile
{
    std::string Local;
    std::string Remote; // full remote path
    int64_t Size = 0;

    bool operator==(const TUploadFile&) const = default;
};

struct TUploadPlan
{
    // Parents before their contents, then the end marker (when there are folders).
    std::vector<TUploadFolder> Folders;
    std::vector<TUploadFile> Files;
    // "path: reason" of every path left out.
    std::vector<std::string> Refused;
};

// Reads the disk: may run on a worker, which then owns Paths and the plan.
// Walk, when given, counts the files found and stops the walk when asked;
// the plan then holds what was found.
TUploadPlan PlanUpload(const std::vector<std::string>& Paths, const std::string& RemoteTarget,
                       TRoadWork* Walk = nullptr);
