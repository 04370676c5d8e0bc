// The direction of includes: each library includes only the ones below it,
// and inside the user interface each folder only the folders below it, so
// that shared types and rules never depend on the windows that use them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct TViolation
{
    std::string File;
    std::string Included;
};

// Every "#include "<top>/<name>/..." of the files below Root whose <name>
// ranks higher than the folder the file is in.
std::vector<TViolation> UpwardIncludes(const fs::path& Root, const std::string& Top,
                                       const std::map<std::string, int>& Rank)
{
    std::vector<TViolation> Found;
    const std::regex Include("^\\s*#\\s*include\\s+\"" + Top + "([a-z]+)/([^\"]+)\"");
    for (const auto& [Folder, Own] : Rank) {
        const fs::path Dir = Root / Folder;
        if (!fs::exists(Dir))
            continue;
        for (const auto& Entry : fs::recursive_directory_iterator(Dir)) {
            if (!Entry.is_regular_file())
                continue;
            std::ifstream In(Entry.path());
            std::string Line;
            while (std::getline(In, Line)) {
                std::smatch M;
                if (!std::regex_search(Line, M, Include))
                    continue;
                const auto Other = Rank.find(M[1].str());
                if (Other != Rank.end() && Other->second > Own)
                    Found.push_back({fs::relative(Entry.path(), Root).string(), M[0].str()});
            }
        }
    }
    return Found;
}

std::string Describe(const std::vector<TViolation>& Found)
{
    std::string Text;
    for (const auto& V : Found)
        Text += V.File + ": " + V.Included + "\n";
    return Text;
}

const fs::path Sources = fs::path(KX_SOURCE_DIR) / "src";

} // namespace

TEST(Layers, LibrariesIncludeOnlyTheOnesBelowThem)
{
    const std::map<std::string, int> Rank{{"rtl", 0},    {"platform", 1}, {"protocol", 2},
                                          {"engine", 3}, {"controls", 4}, {"ui", 5}};
    const auto Found = UpwardIncludes(Sources, "", Rank);
    EXPECT_TRUE(Found.empty()) << Describe(Found);
}

TEST(Layers, UserInterfaceFoldersIncludeOnlyTheOnesBelowThem)
{
    // rules: widget-free types and rules; widgets: small shared widgets;
    // lists: the file lists; dialogs; main: the main window; app: the
    // program block and the desktop's services.
    const std::map<std::string, int> Rank{{"rules", 0},   {"widgets", 1}, {"lists", 2},
                                          {"dialogs", 3}, {"main", 4},    {"app", 5}};
    const auto Found = UpwardIncludes(Sources / "ui", "ui/", Rank);
    EXPECT_TRUE(Found.empty()) << Describe(Found);
}
