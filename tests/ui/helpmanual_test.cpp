// The user manual: where the program finds it, what the user is told when it
// cannot be shown, and the pages themselves as the build puts them beside
// the programs: every local link leads to a file of the manual and every
// fragment to an id of its page, and every page can be reached from the first.
#include "ui/main/KU_HelpManual.h"

#include "platform/Prompt.h"
#include "platform/Shell.h"
#include "support/TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Puts a scripted prompt and a recording shell in place of the real services, so a test opens no
// dialog and starts no program, and can read afterwards what was asked for.
class HelpManualTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Temp.isValid());
        SetPromptService(Prompt);
        SetShell(Shell);
    }
    void TearDown() override
    {
        // An answer that was queued but not used fails the test as well, so queuing one amounts to
        // claiming that a message box appears.
        EXPECT_TRUE(Prompt->Errors().empty());
        EXPECT_EQ(Prompt->PendingAnswers(), 0u);
        // The services are shared by the whole process; resetting them keeps later tests from
        // using this test's objects.
        SetPromptService(nullptr);
        SetShell(nullptr);
    }

    std::string Path(const std::string& Relative) const { return Temp.path().toStdString() + "/" + Relative; }
    void MakeFolder(const std::string& Relative) const
    {
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Path(Relative))));
    }
    // The content does not matter to the search, which looks for the file.
    void MakeIndex(const std::string& ManualFolder) const
    {
        MakeFolder(ManualFolder);
        ASSERT_TRUE(kxtest::WriteFileBytes(Path(ManualFolder + "/index.html"), "<html></html>"));
    }

    QTemporaryDir Temp;
    // Held by shared pointer, so the test can still read the recorded calls while the service is
    // installed.
    std::shared_ptr<TScriptedPrompt> Prompt = std::make_shared<TScriptedPrompt>();
    std::shared_ptr<TRecordingShell> Shell = std::make_shared<TRecordingShell>();
};

// The manual's pages as the build put them where the programs find them.
struct TManualPage
{
    std::string Text;
    std::set<std::string> Ids;
    std::vector<std::string> Links; // href and src values
};

// Reads the HTML files lying directly in Folder, keyed by bare file name, which is also how the
// pages link to each other.
std::map<QString, TManualPage> ReadManual(const QString& Folder)
{
    // The white space before the name keeps attributes such as data-id from matching. Values must
    // stand in double quotes: <h2 id="top"> yields "top".
    static const QRegularExpression Id(R"re(\sid="([^"]*)")re");
    static const QRegularExpression Link(R"re(\s(?:href|src)="([^"]*)")re");
    std::map<QString, TManualPage> Pages;
    for (const QFileInfo& File : QDir(Folder).entryInfoList({"*.html"}, QDir::Files)) {
        // Creates the entry even if the page has no ids or links, so that such a page still takes
        // part in the later checks.
        TManualPage& Page = Pages[File.fileName()];
        Page.Text = kxtest::ReadFileBytes(File.absoluteFilePath().toStdString());
        const QString Text = QString::fromStdString(Page.Text);
        for (auto M = Id.globalMatch(Text); M.hasNext();)
            Page.Ids.insert(M.next().captured(1).toStdString());
        for (auto M = Link.globalMatch(Text); M.hasNext();)
            Page.Links.push_back(M.next().captured(1).toStdString());
    }
    return Pages;
}

} // namespace

TEST_F(HelpManualTest, TheManualIsFoundBesideTheProgramInstalledOrInTheBuildTree)
{
    struct TCase
    {
        const char* Name;
        std::vector<std::string> Manuals; // folders holding an index.html
        std::string ProgramFolder;
        std::string Expected; // relative to the temporary folder, empty: none
    };
    // The manual is looked for one folder above the program (usr/bin) and two above
    // (build/src/ui), but not three (a/b/c). Where both exist the nearer one wins: from p/bin,
    // p/share is one step up and share is two.
    const TCase Cases[] = {
        {"installed", {"usr/share/kestrix/manual"}, "usr/bin", "usr/share/kestrix/manual/index.html"},
        {"build tree",
         {"build/share/kestrix/manual"},
         "build/src/ui",
         "build/share/kestrix/manual/index.html"},
        {"both: the one of the program's own prefix",
         {"p/share/kestrix/manual", "share/kestrix/manual"},
         "p/bin",
         "p/share/kestrix/manual/index.html"},
        {"not installed", {}, "opt/bin", ""},
        {"three folders up is not beside the program", {"share/kestrix/manual"}, "a/b/c", ""},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        // A folder of its own for each case, so that a manual made for one is not found by the
        // next.
        QTemporaryDir Root;
        ASSERT_TRUE(Root.isValid());
        const std::string Base = Root.path().toStdString() + "/";
        for (const std::string& Manual : C.Manuals) {
            ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Base + Manual)));
            ASSERT_TRUE(kxtest::WriteFileBytes(Base + Manual + "/index.html", "<html></html>"));
        }
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Base + C.ProgramFolder)));
        // The strings must be equal, so a result that still contained "../" would fail even if it
        // led to the right file.
        EXPECT_EQ(FindManualIndex(Base + C.ProgramFolder), C.Expected.empty() ? "" : Base + C.Expected);
    }
}

TEST_F(HelpManualTest, AFolderNamedLikeTheIndexIsNoManual)
{
    MakeFolder("bin");
    // mkpath makes index.html itself a folder, so a search that only asked whether the path exists
    // would accept it.
    MakeFolder("share/kestrix/manual/index.html");
    EXPECT_EQ(FindManualIndex(Path("bin")), "");
}

TEST_F(HelpManualTest, OpeningGoesThroughTheShellAndFailuresAreTold)
{
    MakeFolder("bin");
    // Queued before the call, because the scripted prompt answers from this queue while OpenManual
    // is running.
    Prompt->AnswerMessageBox(IDOK);
    OpenManual(Path("bin"));
    EXPECT_TRUE(Shell->Opened().empty());
    ASSERT_EQ(Prompt->Calls().size(), 1u);
    EXPECT_EQ(Prompt->Calls()[0].Caption, "Error");
    EXPECT_NE(Prompt->Calls()[0].Text.find("The manual is not installed"), std::string::npos)
        << Prompt->Calls()[0].Text;
    EXPECT_NE(Prompt->Calls()[0].Text.find(Path("bin")), std::string::npos) << "names where it looked";

    // The same program folder now has a manual one level up, so the second call reaches the shell.
    MakeIndex("share/kestrix/manual");
    const std::string Index = Path("share/kestrix/manual/index.html");
    OpenManual(Path("bin"));
    EXPECT_EQ(Shell->Opened(), std::vector<std::string>{Index});
    EXPECT_EQ(Prompt->Calls().size(), 1u) << "no message when the desktop took it";

    // Makes the shell report failure from now on, as a desktop without a program for HTML files
    // might.
    Shell->Result = false;
    Prompt->AnswerMessageBox(IDOK);
    OpenManual(Path("bin"));
    // One message from the missing manual and one from this failure; the successful opening
    // between them added none.
    ASSERT_EQ(Prompt->Calls().size(), 2u);
    EXPECT_NE(Prompt->Calls()[1].Text.find(Index), std::string::npos) << "names the file to open by hand";
}

// The pages the build copied beside this test program, as the installed
// program finds its own.
TEST(HelpManualPages, EveryLinkLeadsToAPageAndEveryPageCanBeReached)
{
    // The search starts from the folder of this test program and so uses the manual the build put
    // there, not one made by the test.
    const std::string Index = FindManualIndex(QCoreApplication::applicationDirPath().toStdString());
    ASSERT_FALSE(Index.empty()) << "the build puts the manual into <build>/share/kestrix/manual";
    const QString Folder = QFileInfo(QString::fromStdString(Index)).absolutePath();
    const std::map<QString, TManualPage> Pages = ReadManual(Folder);
    // A lower bound, so that a manual copied only in part does not pass merely because there is
    // little to check.
    ASSERT_GE(Pages.size(), 8u);

    // Reached holds every file name met so far, ToVisit the pages whose links are still to be
    // followed. A page is pushed only when first met, so the walk ends although pages link to each
    // other in circles.
    std::set<QString> Reached{"index.html"};
    std::vector<QString> ToVisit{"index.html"};
    while (!ToVisit.empty()) {
        const QString Name = ToVisit.back();
        ToVisit.pop_back();
        for (const std::string& Link : Pages.at(Name).Links) {
            SCOPED_TRACE(Name.toStdString() + ": " + Link);
            const QUrl Url(QString::fromStdString(Link));
            ASSERT_TRUE(Url.isValid());
            EXPECT_TRUE(Url.scheme().isEmpty() && Url.host().isEmpty())
                << "the manual works without a network";
            // A link such as "#top" has no path and means the page it stands on; "page.html#top"
            // names both the file and the id.
            const QString Target = Url.path().isEmpty() ? Name : Url.path();
            EXPECT_FALSE(Target.contains('/')) << "the pages lie side by side";
            EXPECT_TRUE(QFileInfo::exists(Folder + "/" + Target)) << "a missing file";
            if (Url.hasFragment()) {
                const auto Page = Pages.find(Target);
                // Has to stop the test here, because the next line reads through the iterator.
                ASSERT_NE(Page, Pages.end()) << "a fragment of a file that is not a page";
                EXPECT_TRUE(Page->second.Ids.count(Url.fragment().toStdString())) << "a missing anchor";
            }
            // The order matters: insert is true only the first time a name is met, and the last
            // condition keeps names without a page out of ToVisit, where Pages.at would throw.
            if (Target.endsWith(".html") && Reached.insert(Target).second && Pages.count(Target))
                ToVisit.push_back(Target);
        }
    }
    // Goes over the files found on disk, not the ones visited, so a page that nothing links to is
    // reported. The link back to the contents is required of index.html as well.
    for (const auto& [Name, Page] : Pages) {
        EXPECT_TRUE(Reached.count(Name)) << Name.toStdString() << " cannot be reached from the first page";
        EXPECT_NE(Page.Text.find("<title>"), std::string::npos) << Name.toStdString();
        EXPECT_NE(Page.Text.find("href=\"index.html\""), std::string::npos)
            << Name.toStdString() << " leads back to the contents";
    }
}
