// The watch of a file edited by an external program, polled by the main
// window's 200 ms timer.
//
// A save is seen by the file's stamp (modification time to the nanosecond,
// size and file number), once the stamp has stayed the same for two looks in
// a row, so a file the editor is still writing is never taken; a missing file
// (an editor that saves by delete and rename) is waited for.
//
// While the program runs every save counts. When it ends, a last look is
// taken without waiting; the edit ends then, unless the file is one to upload
// and the program never saved it: many editors hand the file to an instance
// that already runs and end at once, so the file stays watched, and every
// later save counts, until the owner finishes the watch.
#pragma once

#include "platform/Process.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct TFileStamp
{
    bool Exists = false;
    int64_t ModifiedNs = 0;
    int64_t Size = 0;
    uint64_t FileNumber = 0;

    bool operator==(const TFileStamp&) const = default;
};
TFileStamp ReadFileStamp(const std::string& FileName);

class TEditWatch
{
public:
    using TStampReader = std::function<TFileStamp(const std::string& FileName)>;
    explicit TEditWatch(TStampReader Reader = ReadFileStamp);

    // Watches File edited by Program; KeepAfterExit: a file to upload, watched
    // on when the program ends without having saved it.
    void Start(std::unique_ptr<IProcess> Program, const std::string& File, bool KeepAfterExit);

    struct TTick
    {
        bool Changed = false; // a save to act on
        bool Ended = false;   // the edit is over: the watch has stopped
    };
    TTick Tick();
    // The last look before the owner ends the watch: true when the file
    // was saved since the last save acted on. The watch stops.
    bool Finish();
    // Ends the program (the user chose to exit anyway); the watch goes on.
    void TerminateProgram();

    bool Active() const { return FActive; }
    bool ProgramRunning() const;
    bool HandedOff() const { return FActive && !FProgram; }
    const std::string& File() const { return FFile; }

private:
    bool TakeSave(const TFileStamp& Stamp);

    TStampReader FReader;
    std::unique_ptr<IProcess> FProgram;
    std::string FFile;
    bool FKeepAfterExit = false;
    bool FActive = false;
    bool FSaved = false;  // a save was seen during this edit
    TFileStamp FActedOn;  // the stamp of the last save acted on (at first: the file as fetched)
    TFileStamp FLastSeen; // the stamp of the previous look
};
