// The remote folder tree model on its own: a consistent Qt item model while it
// grows and shrinks (checked by Qt's model tester), sorted siblings, folders
// that differ only in case kept apart, children replaced by a listing, and
// which selections reach OnChange.
#include "engine/KU_RemoteTree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>

#include <chrono>
#include <string>
#include <vector>

using ::testing::ElementsAre;

namespace {

TTreeInfo InfoOf(const std::string& Path)
{
    TTreeInfo Info;
    Info.Path = Path;
    return Info;
}

TFtpDirInfo Folder(const std::string& Name)
{
    TFtpDirInfo Entry;
    Entry.Name = Name;
    Entry.IsDir = true;
    return Entry;
}

// A listing's folders put under Node, in parts that each end at once (so
// every part stops where the next goes on) or in one go.
void SetFolders(TRemoteTree& Tree, TRemoteTreeNode* Node, std::vector<TFtpDirInfo> Folders,
                bool InParts = false)
{
    TFolderUpdate Update(Node);
    for (TFtpDirInfo& Folder : Folders)
        Update.Add(std::move(Folder));
    int Parts = 1;
    const auto Deadline = [&] {
        return std::chrono::steady_clock::now() +
               (InParts ? std::chrono::seconds(0) : std::chrono::seconds(60));
    };
    while (!Update.Compare(Deadline()))
        ++Parts;
    if (InParts && Node->Count() + static_cast<int>(Folders.size()) > 256) {
        EXPECT_GT(Parts, 1) << "the deadline did not cut the work";
    }
    Tree.ApplyFolders(Update);
}

std::vector<std::string> ChildTexts(const TRemoteTreeNode* Node)
{
    std::vector<std::string> Out;
    for (int I = 0; I < Node->Count(); ++I)
        Out.push_back(Node->Item(I)->Text());
    return Out;
}

class RemoteTreeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Root = Tree.AddRoot("host", InfoOf("/"), tiClosed, tiOpened);
        Tree.OnChange = [this](TObject*, TRemoteTreeNode* N) {
            Changes.push_back(N ? N->Info().Path : "null");
        };
    }

    TRemoteTreeNode* add(TRemoteTreeNode* Parent, const std::string& Name)
    {
        const std::string Base = Parent->Info().Path == "/" ? "" : Parent->Info().Path;
        return Tree.AddChild(Parent, Name, InfoOf(Base + "/" + Name), tiDisabled, tiDisabled);
    }

    TRemoteTree Tree;
    QAbstractItemModelTester Tester{&Tree, QAbstractItemModelTester::FailureReportingMode::Fatal};
    TRemoteTreeNode* Root = nullptr;
    std::vector<std::string> Changes;
};

TEST_F(RemoteTreeTest, SiblingsSortByTheirTextsWithoutCase)
{
    for (const char* Name : {"beta", "alpha", "Alpha", "_x", "alpha2", "Zed", "gamma"})
        add(Root, Name);
    // Lower-cased bytes: "_" (0x5F) sorts before the letters, "Z" as "z";
    // names equal but for case go by their own bytes.
    EXPECT_THAT(ChildTexts(Root), ElementsAre("_x", "Alpha", "alpha", "alpha2", "beta", "gamma", "Zed"));
    EXPECT_EQ(Tree.rowCount(), 1);
    EXPECT_EQ(Tree.rowCount(Tree.IndexOf(Root)), 7);
    const QModelIndex Beta = Tree.index(4, 0, Tree.IndexOf(Root));
    EXPECT_EQ(Tree.data(Beta).toString(), "beta");
    EXPECT_EQ(Tree.data(Beta, TRemoteTree::PathRole).toString(), "/beta");
    EXPECT_EQ(Tree.data(Beta, TRemoteTree::ImageIndexRole).toInt(), tiDisabled);
    EXPECT_EQ(Tree.parent(Beta), Tree.IndexOf(Root));
    EXPECT_EQ(TRemoteTree::CompareTexts("ABC", "abd"), -1);
    EXPECT_EQ(TRemoteTree::CompareTexts("abc", "ABC"), 0);
    EXPECT_EQ(TRemoteTree::CompareTexts("b", "A"), 1);
}

TEST_F(RemoteTreeTest, FindNodeWalksThePathWithCase)
{
    TRemoteTreeNode* Pub = add(Root, "pub");
    TRemoteTreeNode* Docs = add(Pub, "docs");
    EXPECT_EQ(Tree.FindNode(""), Root);
    EXPECT_EQ(Tree.FindNode("/"), Root);
    EXPECT_EQ(Tree.FindNode("/pub/"), Pub);
    EXPECT_EQ(Tree.FindNode("/pub//docs//"), Docs);
    EXPECT_EQ(Tree.FindNode("/pub/missing"), nullptr);
    EXPECT_EQ(Tree.FindNode("/missing/docs"), nullptr);
    EXPECT_EQ(Tree.FindNode("/PUB/docs"), nullptr);
    EXPECT_EQ(Tree.FindNode("/pub/Docs"), nullptr);
    EXPECT_EQ(Docs->Text(), "docs");
}

// A server on Linux keeps "Docs" and "docs" apart: so does the tree, and
// finding one never renames or empties the other.
TEST_F(RemoteTreeTest, FoldersThatDifferOnlyInCaseAreTwoNodes)
{
    TRemoteTreeNode* Lower = add(Root, "docs");
    add(Lower, "inner");
    Tree.SetListed(Lower, true);
    SetFolders(Tree, Root, {Folder("docs"), Folder("Docs"), Folder("DOCS")});
    EXPECT_THAT(ChildTexts(Root), ElementsAre("DOCS", "Docs", "docs"));
    EXPECT_EQ(Tree.FindNode("/docs"), Lower);
    for (const char* Name : {"DOCS", "Docs"}) {
        TRemoteTreeNode* Other = Tree.FindNode(std::string("/") + Name);
        ASSERT_NE(Other, nullptr) << Name;
        EXPECT_NE(Other, Lower);
        EXPECT_EQ(Other->Text(), Name);
        EXPECT_EQ(Other->Info().Path, std::string("/") + Name);
    }
    EXPECT_EQ(Lower->Text(), "docs");
    EXPECT_TRUE(Lower->Info().Listed);
    EXPECT_EQ(Lower->Count(), 1);
}

TEST_F(RemoteTreeTest, OnlyUserSelectionsAndNotifyingOnesReachOnChange)
{
    TRemoteTreeNode* Pub = add(Root, "pub");
    TRemoteTreeNode* Docs = add(Pub, "docs");
    Tree.Select(Pub, false);
    EXPECT_EQ(Tree.Selected(), Pub);
    EXPECT_TRUE(Changes.empty());
    Tree.Select(Docs, true);
    Tree.Select(Docs, true); // the same node again: no change
    EXPECT_THAT(Changes, ElementsAre("/pub/docs"));
    // A view selects through the shared selection model.
    Tree.SelectionModel()->setCurrentIndex(Tree.IndexOf(Root), QItemSelectionModel::ClearAndSelect);
    EXPECT_THAT(Changes, ElementsAre("/pub/docs", "/"));
    // Edits of the program never do, also when they drop the selected node.
    Tree.Select(Docs, false);
    SetFolders(Tree, Pub, {});
    Tree.Clear();
    EXPECT_EQ(Changes.size(), 2u);
    EXPECT_TRUE(Tree.IsEmpty());
    EXPECT_EQ(Tree.Selected(), nullptr);
}

TEST_F(RemoteTreeTest, ExpandOpensTheWayFromTheTop)
{
    TRemoteTreeNode* Pub = add(Root, "pub");
    TRemoteTreeNode* Docs = add(Pub, "docs");
    std::vector<std::string> Expanded;
    Tree.OnExpand = [&](TObject*, TRemoteTreeNode* N) { Expanded.push_back(N->Info().Path); };
    Tree.Expand(Docs);
    EXPECT_THAT(Expanded, ElementsAre("/", "/pub", "/pub/docs"));
    EXPECT_TRUE(Root->Expanded());
    EXPECT_TRUE(Docs->Expanded());
}

// A listing replaces a node's children: the folders that stay keep their
// node and what lies below it, new ones come unlisted with the disabled
// icon, gone ones go. Qt's model tester checks every step, including a
// change scattered over many rows.
TEST_F(RemoteTreeTest, AListingReplacesTheChildrenAndKeepsWhatStays)
{
    TRemoteTreeNode* Pub = add(Root, "pub");
    SetFolders(Tree, Pub, {Folder("c"), Folder("a"), Folder("b"), Folder("a")});
    EXPECT_THAT(ChildTexts(Pub), ElementsAre("a", "b", "c"));
    TRemoteTreeNode* A = Pub->Item(0);
    TRemoteTreeNode* C = Pub->Item(2);
    add(A, "deep");
    Tree.SetListed(A, true);
    EXPECT_EQ(Pub->Item(1)->Info().Path, "/pub/b");
    EXPECT_EQ(Pub->Item(1)->ImageIndex(), tiDisabled);
    EXPECT_FALSE(Pub->Item(1)->Info().Listed);
    EXPECT_EQ(Pub->Item(1)->Info().Entry.Name, "b");

    SetFolders(Tree, Pub, {Folder("a"), Folder("c"), Folder("b2"), Folder("d")});
    EXPECT_THAT(ChildTexts(Pub), ElementsAre("a", "b2", "c", "d"));
    EXPECT_EQ(Pub->Item(0), A);
    EXPECT_EQ(Pub->Item(2), C);
    EXPECT_TRUE(A->Info().Listed);
    EXPECT_EQ(A->Count(), 1);

    // Every other folder new, every other one gone: many runs at once.
    std::vector<TFtpDirInfo> Many;
    std::vector<std::string> Expected;
    for (int I = 0; I < 200; ++I) {
        const std::string Name = (I < 10 ? "n00" : I < 100 ? "n0" : "n") + std::to_string(I);
        if (I % 2 == 0)
            add(Pub, Name);
        if (I % 4 != 2) {
            Many.push_back(Folder(Name));
            Expected.push_back(Name);
        }
    }
    Many.push_back(Folder("a"));
    Expected.insert(Expected.begin(), "a");
    TRemoteTreeNode* N0 = Tree.FindNode("/pub/n000");
    SetFolders(Tree, Pub, Many, true);
    EXPECT_EQ(ChildTexts(Pub), Expected);
    EXPECT_EQ(Tree.FindNode("/pub/n000"), N0) << "a folder that stays keeps its node";
    EXPECT_EQ(Tree.FindNode("/pub/a"), A);
    EXPECT_EQ(A->Count(), 1);
    for (int I = 0; I < Pub->Count(); ++I)
        EXPECT_EQ(Tree.IndexOf(Pub->Item(I)), Tree.index(I, 0, Tree.IndexOf(Pub))) << I;

    SetFolders(Tree, Pub, {});
    EXPECT_EQ(Pub->Count(), 0);
    SetFolders(Tree, Root, {});
    EXPECT_FALSE(Tree.IsEmpty()) << "the root goes only with Clear";
    Tree.AddRoot("other", InfoOf("/"), tiClosed, tiOpened);
    EXPECT_EQ(Tree.Root()->Text(), "other");
    EXPECT_EQ(Tree.Root()->Count(), 0);
}

} // namespace
