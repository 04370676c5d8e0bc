/*
 * Polls one edited file and the program editing it. Start takes the stamp that later looks are
 * measured against, Tick and Finish read fresh ones, and TakeSave decides whether a stamp counts
 * as a new save. Nothing is called back, so the owner must act on each result as it gets it.
 */
#include "ui/main/KU_EditWatch.h"

#include <sys/stat.h>

TFileStamp ReadFileStamp(const std::string& FileName)
{
    struct stat St = {};
    if (::stat(FileName.c_str(), &St) != 0 || !S_ISREG(St.st_mode))
        return {};
    TFileStamp Stamp;
    Stamp.Exists = true;
    Stamp.ModifiedNs = static_cast<int64_t>(St.st_mtim.tv_sec) * 1000000000 + St.st_mtim.tv_nsec;
    Stamp.Size = St.st_size;
    Stamp.FileNumber = St.st_ino;
    return Stamp;
}

TEditWatch::TEditWatch(TStampReader Reader) : FReader(std::move(Reader)) {}

void TEditWatch::Start(std::unique_ptr<IProcess> Program, const std::string& File, bool KeepAfterExit)
{
    FProgram = std::move(Program);
    FFile = File;
    FKeepAfterExit = KeepAfterExit;
    FActive = true;
    FSaved = false;
    FActedOn = FReader(File);
    FLastSeen = FActedOn;
}

bool TEditWatch::ProgramRunning() const
{
    return FProgram && FProgram->Running();
}

TEditWatch::TTick TEditWatch::Tick()
{
    TTick Result;
    if (!FActive)
        return Result;
    // With stamps A at the start, then B, C, C, the first two ticks report nothing and the third
    // reports the save.
    const TFileStamp Stamp = FReader(FFile);
    if (FProgram && !FProgram->Running()) {
        FProgram.reset();
        Result.Changed = TakeSave(Stamp);
        if (FSaved || !FKeepAfterExit) {
            FActive = false;
            Result.Ended = true;
        }
    } else if (Stamp == FLastSeen) {
        Result.Changed = TakeSave(Stamp);
    }
    FLastSeen = Stamp;
    return Result;
}

bool TEditWatch::TakeSave(const TFileStamp& Stamp)
{
    if (!Stamp.Exists || Stamp == FActedOn)
        return false;
    // Marked before the owner acts, so an upload the user declines isn't offered again for the
    // same stamp.
    FActedOn = Stamp;
    FSaved = true;
    return true;
}

bool TEditWatch::Finish()
{
    if (!FActive)
        return false;
    FActive = false;
    FProgram.reset();
    return TakeSave(FReader(FFile));
}

void TEditWatch::TerminateProgram()
{
    if (FProgram)
        FProgram->Terminate();
}
