/*
 * Turns selected local paths into an ordered list of remote folders, a list of files and a list of
 * refusals. One TPlanner gathers all three: AddSelected finds the base of a path, and AddFolder
 * and ScanFolder call each other down the tree with that base unchanged. A folder is recorded
 * before it is scanned, which puts parents ahead of their contents. Take moves the plan out, so it
 * is called once, after the last path.
 */
#include "ui/main/KU_UploadPlan.h"

#include "engine/KU_Utilities.h"
#include "platform/FolderWalkProbe.h"
#include "rtl/SysUtils.h"
#include "ui/main/KU_PathMapping.h"
#include "ui/rules/KU_WorkItems.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

class TPlanner
{
public:
    TPlanner(std::string Target, TRoadWork* Walk) : FTarget(std::move(Target)), FWalk(Walk) {}

    void AddSelected(const std::string& Path);
    TUploadPlan Take();

private:
    bool Placed(const std::string& Base, const std::string& Path, std::string& Remote);
    void AddFile(const std::string& Base, const std::string& Path, int64_t Size);
    void AddFolder(const std::string& Base, const std::string& Path);
    void ScanFolder(const std::string& Base, const std::string& Folder);

    bool Stopped() const { return FWalk && FWalk->Stopped(); }

    std::string FTarget;
    // Not owned, and null when nobody counts or stops the walk.
    TRoadWork* FWalk;
    TUploadPlan FPlan;
};

bool TPlanner::Placed(const std::string& Base, const std::string& Path, std::string& Remote)
{
    if (!ServerCanTakeName(ExtractFileName(Path))) {
        FPlan.Refused.push_back(Path + ": the name holds a line break");
        return false;
    }
    if (!PlaceUpload(Base, Path, FTarget, Remote)) {
        FPlan.Refused.push_back(Path + ": no place below " + FTarget);
        return false;
    }
    return true;
}

void TPlanner::AddFile(const std::string& Base, const std::string& Path, int64_t Size)
{
    std::string Remote;
    if (!Placed(Base, Path, Remote))
        return;
    // Recorded and counted only once placed, so the progress count leaves refused files out.
    FPlan.Files.push_back({Path, Remote, Size});
    if (FWalk)
        FWalk->Counted();
}

// The session's MKD takes "\" for a separator, so such a folder would be
// made under another name.
void TPlanner::AddFolder(const std::string& Base, const std::string& Path)
{
    std::string Remote;
    if (!Placed(Base, Path, Remote))
        return;
    if (Remote.find('\\') != std::string::npos) {
        FPlan.Refused.push_back(Path + ": a folder name with a backslash");
        return;
    }
    FPlan.Folders.push_back({Path, Remote});
    ScanFolder(Base, Path);
}

// Entries in name order; only the folder itself is taken through a link.
void TPlanner::ScanFolder(const std::string& Base, const std::string& Folder)
{
    std::error_code Error;
    std::vector<fs::directory_entry> Entries;
    for (const fs::directory_entry& Entry : fs::directory_iterator(Folder, Error)) {
        if (Stopped())
            return;
        Entries.push_back(Entry);
    }
    // The folder itself is already in the plan and stays there without contents.
    if (Error) {
        FPlan.Refused.push_back(Folder + ": " + Error.message());
        return;
    }
    // The iterator's order is unspecified; sorting by name gives the same plan for the same tree.
    std::sort(Entries.begin(), Entries.end(),
              [](const auto& A, const auto& B) { return A.path().filename() < B.path().filename(); });
    for (const fs::directory_entry& Entry : Entries) {
        if (Stopped())
            return;
        ProbeFolderEntry(Folder, Entry.path().filename().native());
        const std::string Path = Entry.path().string();
        // is_directory follows links, so the link has to be noticed separately. A link to a folder
        // ends in the first branch and is dropped, while a link to a regular file is taken with
        // the size of its target.
        const bool Link = Entry.is_symlink(Error);
        if (Entry.is_directory(Error)) {
            if (!Link && Entry.path().filename().string()[0] != '.')
                AddFolder(Base, Path);
        } else if (Entry.is_regular_file(Error)) {
            AddFile(Base, Path, static_cast<int64_t>(Entry.file_size(Error)));
        }
    }
}

void TPlanner::AddSelected(const std::string& Path)
{
    std::error_code Error;
    const fs::file_status Status = fs::status(Path, Error);
    // With the trailing "/" left on, the base of "/home/docs/" would be the folder itself and its
    // name would be lost on the server. Trimmed to "/home/docs", its base is the parent, and
    // "docs" is made below the target.
    const std::string Clean = ExcludeTrailingPathDelimiter(Path);
    const std::string Base = ExtractFilePath(Clean);
    if (fs::is_directory(Status))
        AddFolder(Base, Clean);
    else if (fs::is_regular_file(Status))
        AddFile(Base, Clean, static_cast<int64_t>(fs::file_size(Clean, Error)));
}

TUploadPlan TPlanner::Take()
{
    // At this entry the upload road refreshes the remote list and goes on to the files. It
    // recognises the marker by Local, so the empty Remote is never sent as a folder to make.
    if (!FPlan.Folders.empty())
        FPlan.Folders.push_back({UploadEndMarker, ""});
    return std::move(FPlan);
}

} // namespace

TUploadPlan PlanUpload(const std::vector<std::string>& Paths, const std::string& RemoteTarget,
                       TRoadWork* Walk)
{
    TPlanner Planner(RemoteTarget, Walk);
    for (const std::string& Path : Paths)
        Planner.AddSelected(Path);
    return Planner.Take();
}
