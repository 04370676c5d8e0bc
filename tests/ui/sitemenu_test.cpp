// The Connect drop-down menu built from the site store's pre-order records.
#include "ui/main/KU_SiteMenu.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The tables below fill this by position: folder flag, level, name, host, id. Swapping Name and
// Host would still compile but change what the cases mean.
struct TRecord
{
    bool IsFolder;
    // Nesting is given only by this number and the order of the records, so the tables can also
    // hold levels that skip a step.
    int Level;
    std::string Name;
    std::string Host;
    int Id;
};

std::vector<std::unique_ptr<TFtpSiteInfo>> Store(const std::vector<TRecord>& Records)
{
    // The order of Records is kept, because the tree is built from the sequence as much as from
    // the levels.
    std::vector<std::unique_ptr<TFtpSiteInfo>> Sites;
    for (const TRecord& R : Records) {
        auto Site = std::make_unique<TFtpSiteInfo>();
        Site->Site.IsFolder = R.IsFolder;
        Site->Site.Level = R.Level;
        Site->Site.Name = R.Name;
        Site->Site.Id = R.Id;
        // The host sits in Detail, apart from the other four values. The case with an empty name
        // needs it, since the caption then comes from here.
        Site->Detail.Host = R.Host;
        Sites.push_back(std::move(Site));
    }
    return Sites;
}

// The menu as text: one line per item, indented by depth; folders end in
// "/", disabled items are in brackets, sites carry their tag.
void Render(const std::vector<TSiteMenuNode>& Nodes, int Depth, std::string& Out)
{
    for (const TSiteMenuNode& N : Nodes) {
        Out += std::string(Depth * 2, ' ');
        std::string Caption = N.Caption.toStdString();
        // The brackets go on before the "/" or the tag, so the disabled entry in an empty folder
        // reads "[Empty folder] #-1".
        if (!N.Enabled)
            Caption = "[" + Caption + "]";
        Out += Caption;
        // A folder's tag is left out of the text, so these tests do not check it.
        if (N.IsFolder)
            Out += "/";
        else
            Out += " #" + std::to_string(N.Tag);
        Out += "\n";
        // Children follow their parent's line at once, one step deeper. An "A" with id 1 inside
        // "Work" gives "Work/\n  A #1\n".
        Render(N.Children, Depth + 1, Out);
    }
}

std::string Menu(const std::vector<TRecord>& Records)
{
    std::string Out;
    // The temporary store and node list both live until Render returns.
    Render(BuildSiteMenuTree(Store(Records)), 0, Out);
    return Out;
}

} // namespace

TEST(SiteMenu, TreeFromPreOrderRecords)
{
    struct TCase
    {
        const char* Name;
        // Levels here are input and may differ from the depth shown: "F" at 0 followed by "A" at 2
        // prints "A" with a single indent of two spaces.
        std::vector<TRecord> Records;
        const char* Menu;
    } Cases[] = {
        {"empty store", {}, ""},
        {"sites at the top", {{false, 0, "A", "a.net", 1}, {false, 0, "B", "b.net", 2}}, "A #1\nB #2\n"},
        {"a site without a name shows its host", {{false, 0, "", "host.example", 3}}, "host.example #3\n"},
        {"folder with sites",
         {{true, 0, "Work", "", 0}, {false, 1, "A", "", 1}, {false, 1, "B", "", 2}, {false, 0, "C", "", 3}},
         "Work/\n  A #1\n  B #2\nC #3\n"},
        {"two-level climb lands beside the matching ancestor",
         {{true, 0, "F", "", 0},
          {true, 1, "G", "", 0},
          {false, 2, "deep", "", 1},
          {false, 0, "top", "", 2},
          {true, 0, "H", "", 0},
          {true, 1, "I", "", 0},
          {false, 2, "x", "", 3},
          {false, 1, "beside I", "", 4}},
         "F/\n  G/\n    deep #1\ntop #2\nH/\n  I/\n    x #3\n  beside I #4\n"},
        {"empty folder between sites",
         {{false, 0, "A", "", 1}, {true, 0, "Empty", "", 0}, {false, 0, "B", "", 2}},
         "A #1\nEmpty/\n  [Empty folder] #-1\nB #2\n"},
        {"empty folder inside a folder",
         {{true, 0, "F", "", 0}, {true, 1, "G", "", 0}, {false, 1, "A", "", 1}},
         "F/\n  G/\n    [Empty folder] #-1\n  A #1\n"},
        {"a folder as the last record is still a folder",
         {{false, 0, "A", "", 1}, {true, 0, "Last", "", 0}},
         "A #1\nLast/\n  [Empty folder] #-1\n"},
        {"nested empty folders at the end",
         {{true, 0, "F", "", 0}, {true, 1, "G", "", 0}},
         "F/\n  G/\n    [Empty folder] #-1\n"},
        {"names with ampersands are escaped",
         {{true, 0, "R&D", "", 0}, {false, 1, "Tom & Jerry", "", 7}, {false, 0, "", "a&b.net", 8}},
         "R&&D/\n  Tom && Jerry #7\na&&b.net #8\n"},
        {"a record deeper than a site lands beside it",
         {{false, 0, "A", "", 1}, {false, 1, "B", "", 2}},
         "A #1\nB #2\n"},
        {"a jump of two levels goes into the last folder",
         {{true, 0, "F", "", 0}, {false, 2, "A", "", 1}},
         "F/\n  A #1\n"},
    };
    // EXPECT lets the remaining cases run after a failure, and the case name tells which one
    // failed.
    for (const TCase& C : Cases)
        EXPECT_EQ(Menu(C.Records), C.Menu) << C.Name;
}
