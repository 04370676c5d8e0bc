// kx_store_driver: the real program, started by the same program block as
// kestrix, with a scripted user reading commands from standard input, so a
// test can work in it and then kill it like a crash would. One command per
// line; each is answered on standard output when it is done:
//   queue <remote path>   queues a download of that file        -> "ok"
//   bookmark              bookmarks the local folder (OK)       -> "ok"
//   remove <row>          removes that row of the queue         -> "ok"
//   list                  -> "queue: <remote paths>" and "bookmarks: <names>" ("," between)
//   messages              -> "message: <text>" for each message box shown so far (line
//                            breaks as "\n"), then "ok"
//   hang <folder>         from now on every walk that reaches an entry of a
//                         folder below <folder> blocks for good, as on a hung
//                         network mount                   -> "ok"
//   show <folder>         the local list shows <folder>     -> "ok"
//   upload <folder>       queues an upload of <folder>      -> "ok"
//   stuck <n>             once n walks are blocked          -> "ok"
//   quit                  closes the window as the user would
// "ready" is printed once the main window is there and has read the queue
// file of the last run; "ended" and the messages of the whole run when the
// program has ended.
#include "platform/FolderWalkProbe.h"
#include "platform/Prompt.h"
#include "ui/widgets/ModalRunner.h"
#include "ui/app/ProgramBlock.h"
#include "ui/lists/KU_FileListView.h"
#include "ui/main/KU_Main.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

void Say(const std::string& Text)
{
    std::printf("%s\n", Text.c_str());
    std::fflush(stdout);
}

std::string Joined(const std::vector<std::string>& Parts)
{
    std::string Text;
    for (const std::string& Part : Parts)
        Text += (Text.empty() ? "" : ",") + Part;
    return Text;
}

void SayMessages(const TScriptedPrompt& Prompt)
{
    for (const TPromptCall& Call : Prompt.Calls()) {
        std::string Text;
        for (const char C : Call.Text)
            Text += C == '\n' ? std::string("\\n") : std::string(1, C);
        if (Call.Kind == TPromptKind::MessageBox)
            Say("message: " + Text);
    }
}

// Walks blocked by "hang"; they never go on, whatever ends.
std::atomic<int> Stuck{0};

void HangBelow(const std::string& Root)
{
    SetFolderEntryProbeForTesting([Root](std::string_view Folder, std::string_view) {
        if (Folder.substr(0, Root.size()) != Root)
            return;
        ++Stuck;
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    });
}

class TDriver
{
public:
    TDriver(TfrmMain& Window, const TScriptedPrompt& Prompt)
        : FWindow(Window), FPrompt(Prompt), FInput(STDIN_FILENO, QSocketNotifier::Read)
    {
        QObject::connect(&FInput, &QSocketNotifier::activated, [this] { ReadInput(); });
        SayReady();
    }

private:
    void SayReady()
    {
        if (!FWindow.QueueFileBusy())
            return Say("ready");
        QTimer::singleShot(10, [this] { SayReady(); });
    }

    void ReadInput()
    {
        char Buffer[4096];
        const ssize_t Got = ::read(STDIN_FILENO, Buffer, sizeof Buffer);
        if (Got <= 0) {
            FInput.setEnabled(false);
            return;
        }
        FPending.append(Buffer, static_cast<size_t>(Got));
        for (size_t End; (End = FPending.find('\n')) != std::string::npos;) {
            const std::string Line = FPending.substr(0, End);
            FPending.erase(0, End + 1);
            Run(Line);
        }
    }

    void Run(const std::string& Line)
    {
        const std::string Command = Line.substr(0, Line.find(' '));
        const std::string Argument =
            Line.find(' ') == std::string::npos ? "" : Line.substr(Line.find(' ') + 1);
        if (Command == "queue")
            Queue(Argument);
        else if (Command == "bookmark")
            FWindow.findChild<QAction*>("mnBookmarkDirectory")->trigger();
        else if (Command == "remove")
            FWindow.QueueManager->Remove(std::stoi(Argument));
        else if (Command == "list")
            return List();
        else if (Command == "messages")
            SayMessages(FPrompt);
        else if (Command == "hang")
            HangBelow(Argument);
        else if (Command == "show")
            FWindow.findChild<TFileListView*>("LocalList")->SetDirectory(QString::fromStdString(Argument));
        else if (Command == "upload")
            FWindow.LocalSelectionToWorkList({{Argument, 0, -1.0}}, wkQueueOnly);
        else if (Command == "stuck")
            return WaitStuck(std::stoi(Argument));
        else if (Command == "quit")
            return (void)FWindow.close();
        Say("ok");
    }

    void WaitStuck(int Count)
    {
        if (Stuck.load() >= Count)
            return Say("ok");
        QTimer::singleShot(10, [this, Count] { WaitStuck(Count); });
    }

    void Queue(const std::string& RemoteFile)
    {
        TFtpInfo Info;
        Info.Host = "ftp.example.com";
        Info.Port = "21";
        Info.User = "anonymous";
        Info.RemoteFile = RemoteFile;
        Info.LocalFile = QDir::homePath().toStdString() + RemoteFile;
        FWindow.QueueManager->QueueDownload({}, Info);
    }

    void List()
    {
        std::vector<std::string> Items, Names;
        for (const TItemInfo* Item : FWindow.QueueManager->Queue().Items())
            Items.push_back(Item->Info.RemoteFile);
        for (const auto& Bookmark : FWindow.Bookmarks)
            Names.push_back(Bookmark->Name);
        Say("queue: " + Joined(Items));
        Say("bookmarks: " + Joined(Names));
    }

    TfrmMain& FWindow;
    const TScriptedPrompt& FPrompt;
    QSocketNotifier FInput;
    std::string FPending;
};

TfrmMain* MainWindow()
{
    for (QWidget* Widget : QApplication::topLevelWidgets())
        if (auto* Window = dynamic_cast<TfrmMain*>(Widget))
            return Window;
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication App(argc, argv);
    auto Prompt = std::make_shared<TScriptedPrompt>();
    SetPromptService(Prompt);
    auto Runner = std::make_shared<TScriptedModalRunner>();
    SetModalRunner(Runner);
    std::unique_ptr<TDriver> Driver;
    QTimer WaitForWindow;
    QObject::connect(&WaitForWindow, &QTimer::timeout, [&] {
        if (TfrmMain* Window = MainWindow()) {
            WaitForWindow.stop();
            Driver = std::make_unique<TDriver>(*Window, *Prompt);
            // Every bookmark dialog is answered with OK, however often it comes.
            for (int i = 0; i < 100; ++i)
                Runner->Answer("frmBookmark", [](QDialog& D) { D.findChild<QPushButton*>("bOk")->click(); });
        }
    });
    WaitForWindow.start(10);
    const int Code = RunProgram(QApplication::arguments());
    Driver.reset();
    Say("ended");
    SayMessages(*Prompt);
    SetModalRunner(nullptr);
    SetPromptService(nullptr);
    return Code;
}
