#pragma once
// What every test of the main window needs: the program's start-up state
// (folders and default settings, an empty registry, a site store in the
// test's folder), the scripted prompt and modal runner, a recording sound
// player, and readers of the log pane.
#include "controls/KxRichEd.h"
#include "engine/KU_Consts.h"
#include "engine/KU_uSiteManager.h"
#include "platform/Messages.h"
#include "platform/Prompt.h"
#include "platform/Registry.h"
#include "platform/Sound.h"
#include "support/FtpTestServer.h"
#include "support/ScriptedFtpServer.h"
#include "ui/widgets/ModalRunner.h"
#include "ui/lists/KU_FileListView.h"
#include "ui/main/KU_Main.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kxtest {

// One line of the log pane: its text and the colour of its first character.
struct TPaneLine
{
    std::string Text;
    QColor Color;
};

// A prompt that keeps each message box open as a user does: its event loop
// runs for OpenMs before the scripted answer is given, so timers, posted
// calls and sockets are served while the box is up.
class TLoopingPrompt : public TScriptedPrompt
{
public:
    explicit TLoopingPrompt(int OpenMs) : FOpenMs(OpenMs) {}

    int MessageBox(const std::string& Text, const std::string& Caption, unsigned Flags) override
    {
        QEventLoop Loop;
        QTimer::singleShot(FOpenMs, &Loop, &QEventLoop::quit);
        Loop.exec();
        return TScriptedPrompt::MessageBox(Text, Caption, Flags);
    }

private:
    int FOpenMs;
};

class MainWindowEnv
{
public:
    void SetUp()
    {
        static bool Started = false;
        if (!Started) {
            std::string Error;
            ASSERT_TRUE(ConstsUnitStart(Error)) << Error;
            Started = true;
        }
        TRegistry Reg;
        Reg.DeleteKey("\\Software\\Tolvane\\Kestrix");
        for (const char* Name : {"FtpSites.SMF", "Kestrix.QFL", "Kestrix.BMF"})
            QDir().remove(Name);
        delete SiteManager;
        SiteManager = new TSiteManager;
        Prompt = std::make_shared<TScriptedPrompt>();
        SetPromptService(Prompt);
        Runner = std::make_shared<TScriptedModalRunner>();
        SetModalRunner(Runner);
        Sounds = std::make_shared<TRecordingSoundPlayer>();
        SetSoundPlayer(Sounds);
    }

    void TearDown()
    {
        Window.reset();
        EXPECT_TRUE(Prompt->Errors().empty()) << Prompt->Errors().front();
        EXPECT_TRUE(Runner->Errors().isEmpty());
        SetPromptService(nullptr);
        SetModalRunner(nullptr);
        SetSoundPlayer(nullptr);
        delete SiteManager;
        SiteManager = nullptr;
    }

    // Options as the registry holds them before the window reads them.
    static void StoreOptions(const std::function<void(TOptions&)>& Change)
    {
        TOptions O = DefaultOptions;
        LoadOptions(O);
        Change(O);
        SaveOptions(O);
    }

    TfrmMain& Open()
    {
        Window = std::make_unique<TfrmMain>();
        return *Window;
    }

    // Closes the window through its close road and destroys it, as the
    // program block does when its event loop ends.
    void CloseAndDestroy()
    {
        if (!Window)
            return;
        Window->close();
        Window.reset();
    }

    TKxRichEdit& Pane() const { return *Window->findChild<TKxRichEdit*>("LogPane"); }

    std::vector<TPaneLine> PaneLines() const
    {
        std::vector<TPaneLine> Lines;
        for (QTextBlock B = Pane().document()->begin(); B.isValid(); B = B.next()) {
            if (B.text().isEmpty())
                continue;
            QColor Color;
            if (B.begin() != B.end())
                Color = B.begin().fragment().charFormat().foreground().color();
            Lines.push_back({B.text().toStdString(), Color});
        }
        return Lines;
    }

    std::vector<std::string> PaneTexts() const
    {
        std::vector<std::string> Texts;
        for (const TPaneLine& L : PaneLines())
            Texts.push_back(L.Text);
        return Texts;
    }

    // The whole pane, a line each, for failure messages.
    std::string PaneDump() const
    {
        std::string Text = "\nthe log pane:";
        for (const std::string& Line : PaneTexts())
            Text += "\n  " + Line;
        return Text;
    }

    // Saves a picture of the window into $KX_GRAB_DIR when that is set, to
    // look at the window as a user sees it.
    void Grab(const QString& Name) const
    {
        const QByteArray Dir = qgetenv("KX_GRAB_DIR");
        if (!Dir.isEmpty())
            Window->grab().save(QString::fromUtf8(Dir) + "/" + Name + ".png");
    }

    // Runs the event loop until Done or the deadline; false at the deadline.
    static bool WaitFor(const std::function<bool()>& Done, int TimeoutMs = 30000)
    {
        return WaitUntil(Done, TimeoutMs);
    }

    std::shared_ptr<TScriptedPrompt> Prompt;
    std::shared_ptr<TScriptedModalRunner> Runner;
    std::shared_ptr<TRecordingSoundPlayer> Sounds;
    std::unique_ptr<TfrmMain> Window;
};

// The main window against a real server (one run per server).
class MainWindowFtpTest : public RealServerTest
{
protected:
    void SetUp() override
    {
        RealServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Env.SetUp();
    }

    void TearDown() override
    {
        if (Env.Prompt)
            Env.TearDown();
        RealServerTest::TearDown();
    }

    MainWindowEnv Env;
};

// The rows of a file list that its view shows from top to bottom.
inline int WholeRowsShown(const TCustomFileListView& List)
{
    QApplication::processEvents();
    QAbstractItemView* View = List.CurrentView();
    const QRect Area = View->viewport()->rect();
    int Count = 0;
    for (int Row = 0; Row < List.RowCount(); ++Row) {
        const QRect Cell = View->visualRect(List.Model().index(Row, 0));
        if (Cell.height() > 0 && Cell.top() >= Area.top() && Cell.bottom() <= Area.bottom())
            ++Count;
    }
    return Count;
}

// A site record of the store: a site, or a folder when Host is empty.
inline TFtpSiteInfo* AddStoreRecord(const std::string& Name, int Level, const std::string& Host = "",
                                    int Port = 21, const std::string& User = "",
                                    const std::string& Password = "")
{
    auto Record = std::make_unique<TFtpSiteInfo>();
    Record->Site.Name = Name;
    Record->Site.Level = Level;
    Record->Site.IsFolder = Host.empty();
    Record->Site.Id = Host.empty() ? 0 : SiteManager->NewSiteId();
    Record->Detail.Host = Host;
    Record->Detail.Port = Port;
    Record->Detail.User = User;
    Record->Detail.Password = Password;
    Record->Detail.Passive = true;
    TFtpSiteInfo* Raw = Record.get();
    SiteManager->Add(std::move(Record));
    return Raw;
}

// The listing of "/" as the window's session asks for it (its TYPE A is
// one of the rules of ScriptBobLoginAndRootListing).
inline void ScriptRootListing(ScriptedFtpServer& Srv, const std::string& Listing)
{
    Srv.expect("CWD /").reply("250 OK.\r\n");
    Srv.expect("PWD").reply("257 \"/\" is the current directory.\r\n");
    Srv.expect("PASV").replyPasv();
    Srv.expect("LIST").reply("150 Here.\r\n").sendData(Listing).closeData().reply("226 Done.\r\n");
}

// bob's login (ConnectAsBob) and the listing of "/"; TYPE, NOOP and QUIT
// are answered whenever they come.
inline void ScriptBobLoginAndRootListing(ScriptedFtpServer& Srv, const std::string& Listing)
{
    Srv.greet("220 ready\r\n");
    Srv.allow("TYPE A").reply("200 Type set to A.\r\n");
    Srv.allow("TYPE I").reply("200 Type set to I.\r\n");
    Srv.allow("NOOP").reply("200 NOOP ok.\r\n");
    Srv.allow("QUIT").reply("221 Bye.\r\n");
    Srv.expect("USER bob").reply("331 Password required.\r\n");
    Srv.expect("PASS pw").reply("230 Logged in.\r\n");
    Srv.expect("REST 100").reply("502 No.\r\n");
    Srv.expect("PWD").reply("257 \"/\" is the current directory.\r\n");
    ScriptRootListing(Srv, Listing);
}

// Quick connect in passive mode, as bob with the password "pw" (the login
// the scripted servers of the window tests expect).
inline void ConnectAsBob(TfrmMain& Win, const std::string& Host, int Port)
{
    TFtpSiteInfo Site;
    Site.Detail.Host = Host;
    Site.Detail.Port = Port;
    Site.Detail.User = "bob";
    Site.Detail.Password = "pw";
    Site.Detail.Passive = true;
    Win.ConnectQuick(Site, true, 0);
}

} // namespace kxtest
