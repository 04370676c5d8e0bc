// The session log: a plain text copy of the log pane's messages in the log
// folder of the options, one file a day ("SessionLog 5 Mar 2026.log") or, with
// LogType set, one a month ("SessionLog Mar 2026.log"). Every run appends its
// lines between "Session begin" and "Session ended." and a line of dashes.
// Lines end in CR LF and may start with a time stamp "03/05/2026 02:07:09 PM - ".
// The file is held open while logging is on. A transfer writes a line per
// file, thousands a second: the lines of one moment (rtl/Pace.h) are handed
// to the system together at its end, so a crash loses at most that moment's
// lines. Flush hands them over at once; so does closing the file, which
// happens when logging is switched off, when the log moves to another file,
// at Close and at the end.
//
// A log holds servers, users and commands: a new log file is the user's
// alone (0600), and so are the folders made for it (0700); a file or folder
// that is there keeps its mode.
//
// The file is chosen once per run, when the log is first opened; it stays in
// use past midnight. A log folder left empty (or blank) in the stored options
// means the default one, never the root of the file system. A file that
// cannot be written is reported once through OnError, not once per line; the
// next line is tried again. GUI thread only.
#pragma once

#include "engine/KU_Consts.h"
#include "rtl/DateUtils.h"
#include "ui/main/KU_LogLines.h"

#include <functional>
#include <memory>
#include <string>

#include <QTimer>

class QFile;

class TSessionLog
{
public:
    using TClock = std::function<TDateTime()>;
    using TErrorEvent = std::function<void(const std::string& Text)>;

    // Reads LogEnabled, LogFolder, LogType, LogTimeStamp and the four kind
    // switches from AOptions whenever it writes, so changed options apply at once.
    explicit TSessionLog(const TOptions& AOptions);
    ~TSessionLog();
    TSessionLog(const TSessionLog&) = delete;
    TSessionLog& operator=(const TSessionLog&) = delete;

    // The local time of the stamps and the file name; Now() unless a test sets one.
    void SetClock(TClock Clock);

    // When logging is on and the log was not opened in this run: chooses the
    // file, creates it (and its folder) when missing, writes "Session begin".
    void Open();
    // After the options changed (WasEnabled: the LogEnabled before the
    // change): when logging has just been switched on, or the new log folder
    // or kind of file names another file than the one in use, the log is
    // opened anew in the file the new options name, with its "Session begin".
    // Otherwise the run goes on in the same file.
    void Reopen(bool WasEnabled);
    // One message on one line, when logging is on (opening the log first);
    // with logging off the file is closed.
    void Write(const std::string& Text);
    // The same when the option switch of the kind is 1.
    void WriteKind(TLogKind Kind, const std::string& Text);
    // "Session ended." and the dashes, and the file is closed. The log stays
    // opened: later lines go to the same file.
    void Close();
    // The lines written so far are in the file when it returns.
    void Flush();

    bool Opened() const { return FOpened; }
    const std::string& FileName() const { return FFileName; }

    // "SessionLog <d mmm yyyy>.log", or "SessionLog <mmm yyyy>.log" for a
    // LogType other than 0, in Folder.
    static std::string LogFileName(const std::string& Folder, int32_t LogType, TDateTime Now);
    // "mm/dd/yyyy hh:nn:ss AMPM - ".
    static std::string TimeStamp(TDateTime Now);

    TErrorEvent OnError;

private:
    std::string Folder() const;
    bool KindEnabled(TLogKind Kind) const;
    const std::string& StampOf(TDateTime Now);
    void AppendLine(const std::string& Text);
    bool OpenFile();
    void CloseFile();
    void Failed(const std::string& Reason);

    const TOptions& FOptions;
    TClock FClock;
    bool FOpened = false;
    bool FReported = false;
    std::string FFileName;
    std::unique_ptr<QFile> FFile; // FFileName while open for appending
    std::string FPending;         // lines that wait for the end of the moment
    QTimer FMoment;
    TDateTime FOpenedAt = 0;      // the file's date, kept however long the run lasts
    int64_t FStampSecond = -1;    // the second FStamp stands for
    std::string FStamp;
};
