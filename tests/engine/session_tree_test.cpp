// The remote folder tree model on its own: a consistent Qt item model while it
// grows, shrinks and renames (checked by Qt's model tester), sorted siblings,
// finding by path without case, and which selections reach OnChange.
#include "engine/KU_RemoteTree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>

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
    for (const char* Name : {"beta", "Alpha", "_x", "alpha2", "Zed", "gamma"})
        add(Root, Name);
    // Lower-cased bytes: "_" (0x5F) sorts before the letters, "Z" as "z".
    EXPECT_THAT(ChildTexts(Root), ElementsAre("_x", "Alpha", "alpha2", "beta", "gamma", "Zed"));
    EXPECT_EQ(Tree.rowCount(), 1);
    EXPECT_EQ(Tree.rowCount(Tree.IndexOf(Root)), 6);
    const QModelIndex Beta = Tree.index(3, 0, Tree.IndexOf(Root));
    EXPECT_EQ(Tree.data(Beta).toString(), "beta");
    EXPECT_EQ(Tree.data(Beta, TRemoteTree::PathRole).toString(), "/beta");
    EXPECT_EQ(Tree.data(Beta, TRemoteTree::ImageIndexRole).toInt(), tiDisabled);
    EXPECT_EQ(Tree.parent(Beta), Tree.IndexOf(Root));
    EXPECT_EQ(TRemoteTree::CompareTexts("ABC", "abd"), -1);
    EXPECT_EQ(TRemoteTree::CompareTexts("abc", "ABC"), 0);
    EXPECT_EQ(TRemoteTree::CompareTexts("b", "A"), 1);
}

TEST_F(RemoteTreeTest, FindNodeWalksThePathWithoutCase)
{
    TRemoteTreeNode* Pub = add(Root, "pub");
    TRemoteTreeNode* Docs = add(Pub, "docs");
    EXPECT_EQ(Tree.FindNode(""), Root);
    EXPECT_EQ(Tree.FindNode("/"), Root);
    EXPECT_EQ(Tree.FindNode("/pub/"), Pub);
    EXPECT_EQ(Tree.FindNode("/pub//docs//"), Docs);
    EXPECT_EQ(Tree.FindNode("/pub/missing"), nullptr);
    EXPECT_EQ(Tree.FindNode("/missing/docs"), nullptr);
    EXPECT_EQ(Docs->Text(), "docs");
}

// A node found under another spelling stands for the folder of that
// spelling now: renamed, emptied, not listed, and in its sorted place.
TEST_F(RemoteTreeTest, ANodeFoundInAnotherCaseTakesThatSpelling)
{
    TRemoteTreeNode* A = add(Root, "a");
    TRemoteTreeNode* Mid = add(Root, "mid");
    add(Root, "z");
    add(Mid, "inner");
    Tree.SetIcons(Mid, tiClosed, tiOpened);
    Tree.SetListed(Mid, true);
    TRemoteTreeNode* Found = Tree.FindNode("/MID");
    ASSERT_EQ(Found, Mid);
    EXPECT_EQ(Mid->Text(), "MID");
    EXPECT_EQ(Mid->Info().Path, "/MID");
    EXPECT_FALSE(Mid->Info().Listed);
    EXPECT_EQ(Mid->ImageIndex(), tiDisabled);
    EXPECT_EQ(Mid->Count(), 0);
    // A rename that changes the order moves the row.
    Tree.FindNode("/A");
    EXPECT_EQ(A->Text(), "A");
    TRemoteTreeNode* Zulu = add(Root, "Zulu");
    ASSERT_NE(Zulu, nullptr);
    Tree.FindNode("/zulu");
    EXPECT_THAT(ChildTexts(Root), ElementsAre("A", "MID", "z", "zulu"));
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
    Tree.RemoveChildren(Pub);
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

TEST_F(RemoteTreeTest, RemovingNodesKeepsTheModelConsistent)
{
    TRemoteTreeNode* Pub = add(Root, "pub");
    for (const char* Name : {"a", "b", "c"})
        add(Pub, Name);
    Tree.RemoveNode(Pub->Item(1));
    EXPECT_THAT(ChildTexts(Pub), ElementsAre("a", "c"));
    Tree.RemoveNode(Root); // the root goes only with Clear
    EXPECT_FALSE(Tree.IsEmpty());
    Tree.AddRoot("other", InfoOf("/"), tiClosed, tiOpened);
    EXPECT_EQ(Tree.Root()->Text(), "other");
    EXPECT_EQ(Tree.Root()->Count(), 0);
}

} // namespace
