// The rules of the roads to the queue that need no widget: the names the
// server takes, ASCII or binary, where remote entries land locally and
// local ones remotely, and the plan of an upload (folders parents first, dot
// folders skipped, the end marker last, refusals).
#include "engine/KU_Types.h"
#include "rtl/DateUtils.h"
#include "rtl/SysUtils.h"
#include "ui/main/KU_PathMapping.h"
#include "ui/main/KU_UploadPlan.h"
#include "ui/rules/KU_WorkItems.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// ------------------------------------------------------------------ work items

TEST(WorkItems, TheServerTakesEveryNameButOneWithALineBreakNulOrSlash)
{
    // The check works on bytes: blanks at both ends, pipes, a backslash and the lone byte E9,
    // which is not valid UTF-8, all pass.
    for (const char* Name : {"a|1|2.bin", " both ends ", "x", "|", "back\\slash", "caf\xe9"})
        EXPECT_TRUE(ServerCanTakeName(Name)) << Name;
    // The NUL case needs the explicit length 3. Built from a plain literal it would end at the NUL
    // and test the name "a", which is accepted.
    for (const std::string& Name : std::vector<std::string>{"a\nb", "a\rb", std::string("a\0b", 3), "a/b"})
        EXPECT_FALSE(ServerCanTakeName(Name)) << Name;
}

TEST(WorkItems, AsciiByTransferType)
{
    // A fixed transfer type overrides the list of extensions; only ttAuto consults it. There the
    // case of the letters does not matter (TXT matches txt), only the last extension counts
    // (a.htm.gz is judged by gz), and a dot in a folder name is no extension (dir.txt/x).
    struct
    {
        const char* Name;
        int Type;
        bool Ascii;
    } const Cases[] = {
        {"/pub/readme.TXT", ttAuto, true}, {"/pub/pic.png", ttAuto, false},
        {"/pub/noext", ttAuto, false},     {"/pub/dir.txt/x", ttAuto, false},
        {"/pub/pic.png", ttAscii, true},   {"/pub/readme.txt", ttBinary, false},
        {"/home/u/a.nfo", ttAuto, true},   {"/home/u/a.htm.gz", ttAuto, false},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(IsAsciiFile(C.Name, C.Type, "txt;htm;html;nfo;diz"), C.Ascii) << C.Name << " " << C.Type;
}

// ---------------------------------------------------------------- path mapping

struct TDownloadCase
{
    // Becomes part of the test's name through the generator at the end of the list, so it has to
    // be unique and made of letters and digits.
    const char* Name;
    std::string Base, Path;
    // The expected return value. When it is false the two strings below stay empty and are not
    // compared.
    bool Placed;
    // RemoteDir is the part of the path that was cut off: the base with a closing slash, or "/"
    // when the path does not lie below the base.
    std::string Local, RemoteDir;
};

class DownloadPlaces : public ::testing::TestWithParam<TDownloadCase>
{
};

TEST_P(DownloadPlaces, CutTheBaseOnWholeFolderNames)
{
    const TDownloadCase& C = GetParam();
    TDownloadPlace Place;
    ASSERT_EQ(PlaceDownload(C.Base, C.Path, "/home/u/dl", Place), C.Placed);
    if (!C.Placed)
        return;
    EXPECT_EQ(Place.LocalFile, C.Local);
    EXPECT_EQ(Place.RemoteDir, C.RemoteDir);
    // Holds for each placed case whatever its literals say. Folder lines land on the target
    // itself, so LiesInside has to count a folder as inside itself.
    EXPECT_TRUE(LiesInside("/home/u/dl", Place.LocalFile));
}

// With base /pub/ the path /pub/sub/a.txt leaves sub/a.txt, which is put below the target.
// /public/a.txt shares only letters with the base, so it keeps its whole path and RemoteDir is
// "/". A path ending in a slash is a folder line and gives the target itself, without the folder's
// name. Refused are "." and ".." as parts of a path, a remainder that is itself absolute
// (/pub//etc/passwd leaves /etc/passwd), and paths that do not start with a slash.
INSTANTIATE_TEST_SUITE_P(
    Roads, DownloadPlaces,
    ::testing::Values(
        TDownloadCase{"FileBelowTheBase", "/pub/", "/pub/a.txt", true, "/home/u/dl/a.txt", "/pub/"},
        TDownloadCase{"BaseWithoutSlash", "/pub", "/pub/sub/a.txt", true, "/home/u/dl/sub/a.txt", "/pub/"},
        TDownloadCase{"FolderIsTheTarget", "/pub/", "/pub/tree/", true, "/home/u/dl/", "/pub/"},
        TDownloadCase{"NotAWholeFolderName", "/pub/", "/public/a.txt", true, "/home/u/dl/public/a.txt", "/"},
        TDownloadCase{"ForeignFolderKeepsItsPath", "/pub/", "/other/x/a.txt", true,
                      "/home/u/dl/other/x/a.txt", "/"},
        TDownloadCase{"ForeignFolderLine", "/pub/", "/other/x/", true, "/home/u/dl/", "/"},
        TDownloadCase{"TheBaseOccursLater", "/pub/", "/x/pub/a.txt", true, "/home/u/dl/x/pub/a.txt", "/"},
        TDownloadCase{"DotDot", "/pub/", "/pub/../etc/passwd", false, "", ""},
        TDownloadCase{"DotDotAtTheEnd", "/pub/", "/pub/a/..", false, "", ""},
        TDownloadCase{"Dot", "/pub/", "/pub/./a.txt", false, "", ""},
        TDownloadCase{"AbsoluteRemainder", "/pub/", "/pub//etc/passwd", false, "", ""},
        TDownloadCase{"ForeignDotDot", "/pub/", "/../../etc/passwd", false, "", ""},
        TDownloadCase{"Relative", "/pub/", "a.txt", false, "", ""},
        TDownloadCase{"Empty", "/pub/", "", false, "", ""}),
    [](const ::testing::TestParamInfo<TDownloadCase>& I) { return std::string(I.param.Name); });

TEST(UploadPlaces, CutTheBaseOnWholeFolderNames)
{
    // Stricter than a download: a path outside the base is refused, not kept whole. The base
    // itself is refused too, since nothing remains to be named on the server. The target "/pub"
    // comes without a slash, and the join adds exactly one.
    struct
    {
        std::string Base, Path;
        bool Placed;
        std::string Remote;
    } const Cases[] = {
        {"/home/u/", "/home/u/a.txt", true, "/pub/a.txt"},
        {"/home/u/", "/home/u/tree/sub/a.txt", true, "/pub/tree/sub/a.txt"},
        {"/home/u/", "/home/user/a.txt", false, ""},
        {"/home/u/", "/home/u/../x", false, ""},
        {"/home/u/", "/home/u//x", false, ""},
        {"/home/u/", "/home/u/", false, ""},
        {"/home/u/", "/elsewhere/a.txt", false, ""},
    };
    for (const auto& C : Cases) {
        std::string Remote;
        EXPECT_EQ(PlaceUpload(C.Base, C.Path, "/pub", Remote), C.Placed) << C.Path;
        // Compared for refused paths as well, so a refusal must leave the result empty.
        EXPECT_EQ(Remote, C.Remote) << C.Path;
    }
}

TEST(UploadPlaces, NeedATarget)
{
    // The path fits its base, so the empty target is the only reason for the refusal.
    std::string Remote;
    EXPECT_FALSE(PlaceUpload("/home/u/", "/home/u/a.txt", "", Remote));
}

TEST(LiesInside, ResolvesDotsAsText)
{
    // None of these paths has to exist, as the comparison is made on the text.
    EXPECT_TRUE(LiesInside("/home/u/dl", "/home/u/dl/a/b"));
    // A folder lies inside itself, and a slash at its end makes no difference.
    EXPECT_TRUE(LiesInside("/home/u/dl/", "/home/u/dl"));
    // Resolves to /home/u/x before it is compared; a plain prefix test would accept it.
    EXPECT_FALSE(LiesInside("/home/u/dl", "/home/u/dl/../x"));
    EXPECT_FALSE(LiesInside("/home/u/dl", "/home/u/dlx"));
    // An empty folder holds nothing, although an empty prefix would match any path.
    EXPECT_FALSE(LiesInside("", "/x"));
}

// ------------------------------------------------------------------ upload plan

class UploadPlanTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running without a folder to work in.
    void SetUp() override { ASSERT_TRUE(Tmp.isValid()); }

    // path("") ends in a slash; folders() and files() cut off exactly that many characters to get
    // relative names.
    std::string path(const std::string& Name) const { return Tmp.path().toStdString() + "/" + Name; }
    // Creates missing parents too. A failed ASSERT leaves only this helper, the test itself goes
    // on.
    void folder(const std::string& Name) { ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path(Name)))); }
    // The parent folder must exist already. Tests give different sizes where the plan has to show
    // which file was measured.
    void file(const std::string& Name, int Size = 3)
    {
        QFile F(QString::fromStdString(path(Name)));
        ASSERT_TRUE(F.open(QIODevice::WriteOnly));
        ASSERT_EQ(F.write(QByteArray(Size, 'x')), Size);
    }

    // The local folders of the chain, relative to the temporary folder.
    std::vector<std::string> folders(const TUploadPlan& Plan) const
    {
        std::vector<std::string> Result;
        // The marker is sorted out first, because substr throws when Local is shorter than the
        // prefix.
        for (const TUploadFolder& F : Plan.Folders)
            Result.push_back(F.IsMarker() ? std::string("<marker>")
                                          : F.Local.substr(path("").size()) + " -> " + F.Remote);
        return Result;
    }

    std::vector<std::string> files(const TUploadPlan& Plan) const
    {
        std::vector<std::string> Result;
        for (const TUploadFile& W : Plan.Files) {
            Result.push_back(W.Local.substr(path("").size()) + " " + std::to_string(W.Size) + " -> " +
                             W.Remote);
        }
        return Result;
    }

    QTemporaryDir Tmp;
};

TEST_F(UploadPlanTest, ParentsFirstDotFoldersSkippedMarkerLast)
{
    // .hidden is met during the walk and is skipped with its content, while .dotfile is a plain
    // file and is taken.
    folder("tree/a/deep");
    folder("tree/.hidden");
    folder("tree/b");
    file("tree/top.txt", 1);
    file("tree/.dotfile", 2);
    file("tree/a/one.txt", 3);
    file("tree/a/deep/two.txt", 4);
    file("tree/.hidden/secret.txt");
    file("loose.txt", 5);
    // missing.txt does not exist. It is dropped without an entry in Refused, which the last check
    // confirms.
    const TUploadPlan Plan = PlanUpload({path("tree"), path("loose.txt"), path("missing.txt")}, "/pub/");
    EXPECT_THAT(folders(Plan),
                ElementsAre("tree -> /pub/tree", "tree/a -> /pub/tree/a", "tree/a/deep -> /pub/tree/a/deep",
                            "tree/b -> /pub/tree/b", "<marker>"));
    // Selected paths keep the order of the selection. Inside tree the entries go by name with a
    // folder's content in its place, so a/deep/two.txt comes before a/one.txt and both before
    // top.txt.
    EXPECT_THAT(files(Plan),
                ElementsAre("tree/.dotfile 2 -> /pub/tree/.dotfile",
                            "tree/a/deep/two.txt 4 -> /pub/tree/a/deep/two.txt",
                            "tree/a/one.txt 3 -> /pub/tree/a/one.txt", "tree/top.txt 1 -> /pub/tree/top.txt",
                            "loose.txt 5 -> /pub/loose.txt"));
    EXPECT_THAT(Plan.Refused, IsEmpty());
}

TEST_F(UploadPlanTest, ASelectedDotFolderIsUploaded)
{
    folder(".config/sub");
    file(".config/sub/x");
    // Dot folders are skipped only when the walk finds them; one that was selected itself is taken
    // with its subfolders.
    const TUploadPlan Plan = PlanUpload({path(".config")}, "/pub");
    EXPECT_THAT(folders(Plan),
                ElementsAre(".config -> /pub/.config", ".config/sub -> /pub/.config/sub", "<marker>"));
    EXPECT_THAT(files(Plan), ElementsAre(".config/sub/x 3 -> /pub/.config/sub/x"));
}

TEST_F(UploadPlanTest, FilesAloneMakeNoChain)
{
    file("a.txt");
    // A name with pipes beside a file whose name is its first part. The size 5 against 3 shows
    // that the whole name was used.
    file("a.txt|3|0", 5);
    const TUploadPlan Plan = PlanUpload({path("a.txt|3|0")}, "/pub/");
    // Without a folder there is no marker either: the chain is empty.
    EXPECT_THAT(Plan.Folders, IsEmpty());
    EXPECT_THAT(files(Plan), ElementsAre("a.txt|3|0 5 -> /pub/a.txt|3|0"));
    EXPECT_THAT(PlanUpload({path("a.txt")}, "/pub/").Files, ::testing::SizeIs(1));
    EXPECT_THAT(PlanUpload({}, "/pub/").Folders, IsEmpty());
}

// Paths dropped from several folders each keep their own base.
TEST_F(UploadPlanTest, EachSelectedPathKeepsItsOwnBase)
{
    folder("one");
    folder("two/deeper");
    file("one/a.txt");
    file("two/deeper/b.txt");
    // The base is the parent of each selected path, so one/a.txt loses "one/" and two/deeper loses
    // only "two/".
    const TUploadPlan Plan = PlanUpload({path("one/a.txt"), path("two/deeper")}, "/pub/");
    EXPECT_THAT(files(Plan),
                ElementsAre("one/a.txt 3 -> /pub/a.txt", "two/deeper/b.txt 3 -> /pub/deeper/b.txt"));
}

TEST_F(UploadPlanTest, LinksToFoldersAreNotEnteredAndSpecialFilesNotTaken)
{
    folder("tree");
    folder("elsewhere");
    file("elsewhere/outside.txt");
    file("target.txt", 7);
    // A link to a folder appears neither as a folder nor as a file, which also keeps a link to a
    // parent from making the walk endless.
    ASSERT_EQ(::symlink(path("elsewhere").c_str(), path("tree/link").c_str()), 0);
    ASSERT_EQ(::symlink(path("target.txt").c_str(), path("tree/filelink").c_str()), 0);
    ASSERT_EQ(::mkfifo(path("tree/fifo").c_str(), 0600), 0);
    const TUploadPlan Plan = PlanUpload({path("tree")}, "/pub/");
    EXPECT_THAT(folders(Plan), ElementsAre("tree -> /pub/tree", "<marker>"));
    // 7 is the size of the file the link leads to. The fifo is neither folder nor regular file and
    // is left out.
    EXPECT_THAT(files(Plan), ElementsAre("tree/filelink 7 -> /pub/tree/filelink"));
}

TEST_F(UploadPlanTest, NamesThatCannotTravelAreRefused)
{
    folder("tree/bad\nfolder");
    // Refused as a folder, although ServerCanTakeName accepts a backslash in a name: the plan has
    // a rule of its own for folders.
    folder("tree/back\\slash");
    file("tree/bad\nfolder/inside.txt");
    file("tree/bad\nname.txt");
    file("tree/good.txt");
    const TUploadPlan Plan = PlanUpload({path("tree")}, "/pub/");
    EXPECT_THAT(folders(Plan), ElementsAre("tree -> /pub/tree", "<marker>"));
    EXPECT_THAT(files(Plan), ElementsAre("tree/good.txt 3 -> /pub/tree/good.txt"));
    // inside.txt has no entry of its own, since a refused folder is not entered. The ASSERT guards
    // the indexing below.
    ASSERT_EQ(Plan.Refused.size(), 3u) << ::testing::PrintToString(Plan.Refused);
    EXPECT_EQ(Plan.Refused[0], path("tree/back\\slash") + ": a folder name with a backslash");
    EXPECT_EQ(Plan.Refused[1], path("tree/bad\nfolder") + ": the name holds a line break");
    EXPECT_EQ(Plan.Refused[2], path("tree/bad\nname.txt") + ": the name holds a line break");
}

} // namespace
