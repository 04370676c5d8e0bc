#pragma once
// What the tests of editing through the main window share: the editor window
// the program block makes, a stub external editor started through the real
// process launcher, and picking a file row of a list as the user does.
//
// The stub editor is a shell script. It writes the path it was given into
// "opened", then, unless "exit-at-once" exists, waits: a file "save" in its
// folder is written over the edited file (in place, as many editors save) and
// removed; "quit" ends it.
#include "mainwindow_harness.h"

#include "support/TestFiles.h"
#include "ui/dialogs/KU_Editor.h"
#include "ui/lists/KU_FileListView.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

namespace kxtest {

class StubEditor
{
public:
    explicit StubEditor(const std::string& Name = "stub-editor")
        : Folder(QDir::currentPath().toStdString() + "/" + Name), Program(Folder + "/edit.sh")
    {
        QDir(QString::fromStdString(Folder)).removeRecursively(); // what an earlier test's stub left
        QDir().mkpath(QString::fromStdString(Folder));
        WriteFileBytes(Program,
                       "#!/bin/sh\n"
                       "dir=$(dirname \"$0\")\n"
                       "echo $$ > \"$dir/pid\"\n"
                       "printf '%s' \"$1\" > \"$dir/opened.part\" && mv \"$dir/opened.part\" "
                       "\"$dir/opened\"\n"
                       "[ -e \"$dir/exit-at-once\" ] && exit 0\n"
                       "while :; do\n"
                       "  if [ -e \"$dir/save\" ]; then cat \"$dir/save\" > \"$1\"; rm -f \"$dir/save\"; fi\n"
                       "  if [ -e \"$dir/quit\" ]; then rm -f \"$dir/quit\"; exit 0; fi\n"
                       "  sleep 0.05\n"
                       "done\n");
        QFile::setPermissions(QString::fromStdString(Program),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void ExitAtOnce() { WriteFileBytes(Folder + "/exit-at-once", ""); }
    // The file the editor was started with; empty until it was.
    std::string Opened() const { return ReadFileBytes(Folder + "/opened"); }
    bool WaitOpened() const
    {
        return QTest::qWaitFor([this] { return !Opened().empty(); }, 30000);
    }
    // The editor saves Bytes into its file; true once it has.
    bool Save(const std::string& Bytes) const
    {
        WriteFileBytes(Folder + "/save.part", Bytes);
        QFile::rename(QString::fromStdString(Folder + "/save.part"),
                      QString::fromStdString(Folder + "/save"));
        return QTest::qWaitFor([this] { return !QFile::exists(QString::fromStdString(Folder + "/save")); },
                               30000);
    }
    void Quit() const { WriteFileBytes(Folder + "/quit", ""); }
    // The editor's process is still there.
    bool Running() const
    {
        const int Pid = std::atoi(ReadFileBytes(Folder + "/pid").c_str());
        return Pid > 0 && ::kill(Pid, 0) == 0;
    }

    const std::string Folder;
    const std::string Program;
};

// Calls Seen for every close event a window gets (refused ones too).
class TCloseWatch : public QObject
{
public:
    TCloseWatch(QWidget* Window, std::function<void()> Seen) : FSeen(std::move(Seen))
    {
        Window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* Event) override
    {
        if (Event->type() == QEvent::Close)
            FSeen();
        return false;
    }

private:
    std::function<void()> FSeen;
};

// The list's row of that name; -1 when it is not there.
inline int RowOf(const TCustomFileListView& List, const QString& Name)
{
    for (int I = 0; I < List.RowCount(); ++I)
        if (List.Row(I).Name == Name)
            return I;
    return -1;
}

// Selects that row alone, waiting for it to be listed; the actions are updated.
inline bool PickRow(TfrmMain& Window, TCustomFileListView& List, const QString& Name)
{
    if (!QTest::qWaitFor([&] { return RowOf(List, Name) >= 0; }, 30000))
        return false;
    List.ClearSelection();
    List.SetSelected(RowOf(List, Name), true);
    Window.ActionList1->UpdateActions();
    return true;
}

inline bool PaneHas(const MainWindowEnv& Env, const std::string& Part)
{
    const auto Texts = Env.PaneTexts();
    return std::any_of(Texts.begin(), Texts.end(),
                       [&Part](const std::string& T) { return T.find(Part) != std::string::npos; });
}

// The commands the pane shows (its ">" lines) with that verb, such as "STOR":
// a reply may name a command in its text ("350 ... Send STORE or RETRIEVE").
inline int PaneCommandCount(const MainWindowEnv& Env, const std::string& Verb)
{
    const auto Texts = Env.PaneTexts();
    return static_cast<int>(std::count_if(Texts.begin(), Texts.end(), [&Verb](const std::string& T) {
        return T.rfind(">\t " + Verb + " ", 0) == 0;
    }));
}

} // namespace kxtest
