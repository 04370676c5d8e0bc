// The editing rules without widgets: the local name of a fetched file, the
// program of a file association and of the default editor, and whether an
// edited file's server is the session's.
#include "ui/rules/KU_EditRules.h"

#include "engine/KU_FtpMain.h"
#include "support/FreePort.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An executable script in the test's folder; its name may hold blanks.
std::string MakeProgram(const std::string& Name)
{
    const std::string Path = QDir::currentPath().toStdString() + "/" + Name;
    QFile File(QString::fromStdString(Path));
    EXPECT_TRUE(File.open(QIODevice::WriteOnly));
    File.write("#!/bin/sh\nexit 0\n");
    File.close();
    File.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return Path;
}

} // namespace

TEST(EditRules, AFetchedFileKeepsOnlyTheLastPartOfItsName)
{
    const std::pair<std::string, std::string> Cases[] = {
        {"notes.txt", "notes.txt"},
        {"../x", "x"},
        {"a/b", "b"},
        {"../../etc/passwd", "passwd"},
        {"/abs/name", "name"},
        {"a\\..\\b", "b"},
        {"..", "file"},
        {".", "file"},
        {"", "file"},
        {"dir/", "file"},
        {"dir/..", "file"},
        {"..x", "..x"},
        {std::string("a\0b", 3), "ab"},
    };
    for (const auto& [Remote, Local] : Cases) {
        SCOPED_TRACE(Remote);
        EXPECT_EQ(EditorLocalName(Remote), Local);
    }
}

TEST(EditRules, ProgramTextsBecomeCommands)
{
    const std::string Spaced = MakeProgram("my editor");
    const std::string Plain = MakeProgram("plain-editor");
    TEditorCommand C;
    ASSERT_TRUE(ResolveEditorCommand(Spaced, C)); // a whole path with a blank is one program
    EXPECT_EQ(C.Program, Spaced);
    EXPECT_TRUE(C.Arguments.empty());

    ASSERT_TRUE(ResolveEditorCommand(Plain + " --wait -n", C));
    EXPECT_EQ(C.Program, Plain);
    EXPECT_EQ(C.Arguments, (std::vector<std::string>{"--wait", "-n"}));

    ASSERT_TRUE(ResolveEditorCommand("\"" + Spaced + "\" -x", C));
    EXPECT_EQ(C.Program, Spaced);
    EXPECT_EQ(C.Arguments, std::vector<std::string>{"-x"});

    ASSERT_TRUE(ResolveEditorCommand("sh -c", C)); // a bare name is looked up in PATH
    EXPECT_TRUE(QFileInfo(QString::fromStdString(C.Program)).isAbsolute());
    EXPECT_EQ(C.Arguments, std::vector<std::string>{"-c"});

    for (const std::string& Missing : {std::string(), std::string("   "), std::string("/no/such/editor"),
                                       std::string("no-such-editor-kx"), QDir::currentPath().toStdString()}) {
        SCOPED_TRACE(Missing);
        EXPECT_FALSE(ResolveEditorCommand(Missing, C));
    }
}

TEST(EditRules, AssociationsChooseTheProgram)
{
    TStringList Lines;
    Lines.NameValueSeparator = '=';
    Lines.Add("TXT;LOG=/bin/first");
    Lines.Add("HTM=/bin/web");
    Lines.Add("txt=/bin/later");
    const auto Exists = [](const std::string& P) { return P != "/bin/missing"; };
    std::vector<std::string> Asked;
    const auto Ask = [&Asked](bool Answer) {
        return [&Asked, Answer](const std::string& P) {
            Asked.push_back(P);
            return Answer;
        };
    };

    // The last line that holds the extension wins; case and the dot do not matter.
    EXPECT_EQ(ProgramForFile(Lines, "/f/read.me.TxT", Exists, Ask(true)).Program, "/bin/later");
    EXPECT_EQ(ProgramForFile(Lines, "/f/a.log", Exists, Ask(true)).Program, "/bin/first");
    for (const char* None : {"/f/a.png", "/f/noext", "/f/.txt/plain"}) {
        const TEditorChoice C = ProgramForFile(Lines, None, Exists, Ask(true));
        EXPECT_FALSE(C.Cancelled);
        EXPECT_TRUE(C.Program.empty()) << None;
    }
    EXPECT_TRUE(Asked.empty());

    // A missing program asks: OK goes on with the lines after it, Cancel stops.
    Lines.Add("TXT=/bin/missing");
    Lines.Add("LOG=/bin/missing");
    EXPECT_EQ(ProgramForFile(Lines, "a.txt", Exists, Ask(true)).Program, "/bin/later");
    EXPECT_EQ(Asked, std::vector<std::string>{"/bin/missing"});
    Lines.Add("TXT=/bin/last");
    EXPECT_EQ(ProgramForFile(Lines, "a.txt", Exists, Ask(true)).Program, "/bin/last");
    const TEditorChoice Stopped = ProgramForFile(Lines, "a.txt", Exists, Ask(false));
    EXPECT_TRUE(Stopped.Cancelled);
    EXPECT_TRUE(Stopped.Program.empty());
}

TEST(EditRules, TheDefaultEditor)
{
    for (const char* Internal : {"", "*", "*/usr/bin/vi"})
        EXPECT_TRUE(UsesInternalEditor(Internal)) << Internal;
    EXPECT_FALSE(UsesInternalEditor("/usr/bin/vi"));
}

// Where an edited file came from is the identity of the session's login
// (the cases of identities are the engine's tests); a session that is not
// logged in is no file's server.
TEST(EditRules, AnEditedFileGoesBackOnlyToItsServer)
{
    TSessionLogin Login;
    Login.SiteTag.Id = 7;
    Login.Host = "127.0.0.1";
    Login.Port = std::to_string(kxtest::FreePort()); // nobody listens
    Login.User = "ann";
    TFtpMainThread Session;
    Session.Connect(Login);
    const TEditOrigin Own = EditOriginOf(Session, "/pub/a.txt");
    EXPECT_TRUE(Own.Server == IdentityOf(Login));
    EXPECT_EQ(Own.RemotePath, "/pub/a.txt");
    EXPECT_FALSE(SessionIsOrigin(Session, Own));
}
