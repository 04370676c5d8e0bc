/*
 * Converts the store's flat list, in which Site.Level gives each record's depth, into nested nodes
 * and back. Building follows the list with a path of open ancestors and sorts at the end;
 * flattening walks depth first and numbers the levels anew from the nesting. The sort and the
 * unique names both ignore case. Saving turns an exception into a message box and a false result.
 */
#include "ui/dialogs/KU_SiteTree.h"

#include "engine/KU_uSiteManager.h"
#include "platform/Prompt.h"
#include "rtl/SysUtils.h"

#include <QString>

#include <algorithm>

namespace {

// Comparing UTF-8 bytes orders by code point, not by language rules: "é" sorts after "z".
QByteArray SortKey(const std::string& Name)
{
    return QString::fromStdString(Name).toLower().toUtf8();
}

void Flatten(const TSiteNode& Node, int Level, std::vector<std::unique_ptr<TFtpSiteInfo>>& Out)
{
    for (const TSiteNode& Child : Node.Children) {
        auto Record = std::make_unique<TFtpSiteInfo>(Child.Info);
        // The copy's old Level is overwritten, so a node moved to another depth is written
        // correctly.
        Record->Site.Level = Level;
        Out.push_back(std::move(Record));
        Flatten(Child, Level + 1, Out);
    }
}

} // namespace

TSiteNode BuildSiteTree(const std::vector<std::unique_ptr<TFtpSiteInfo>>& Sites)
{
    TSiteNode Root;
    // The path from the root to the node added last; Path[d] is the node at
    // depth d (the root is depth 0, records sit at Level + 1).
    std::vector<TSiteNode*> Path{&Root};
    for (const auto& Site : Sites) {
        TSiteNode Node{*Site, {}};
        if (Node.Info.Site.Name.empty())
            Node.Info.Site.Name = Node.Info.Detail.Host;
        const size_t Depth = static_cast<size_t>(std::max(Site->Site.Level, 0)) + 1;
        // Deeper than one below the last node: under the last node.
        const size_t ParentDepth = std::min(Depth - 1, Path.size() - 1);
        // Cutting the path first also drops pointers to earlier siblings, which the push_back
        // below may move in memory.
        Path.resize(ParentDepth + 1);
        TSiteNode* Parent = Path.back();
        Parent->Children.push_back(std::move(Node));
        Path.push_back(&Parent->Children.back());
    }
    // Sorting moves nodes and would break the pointers in Path, so it waits until the last record
    // is in.
    SortSiteTree(Root);
    return Root;
}

std::vector<std::unique_ptr<TFtpSiteInfo>> FlattenSiteTree(const TSiteNode& Root)
{
    std::vector<std::unique_ptr<TFtpSiteInfo>> Out;
    Flatten(Root, 0, Out);
    return Out;
}

bool SiteNodeLess(const TFtpSiteInfo& A, const TFtpSiteInfo& B)
{
    if (A.Site.IsFolder != B.Site.IsFolder)
        return A.Site.IsFolder;
    return SortKey(A.Site.Name) < SortKey(B.Site.Name);
}

void SortSiteTree(TSiteNode& Node)
{
    // Stable, so names that differ in case alone keep their order.
    std::stable_sort(Node.Children.begin(), Node.Children.end(),
                     [](const TSiteNode& A, const TSiteNode& B) { return SiteNodeLess(A.Info, B.Info); });
    for (TSiteNode& Child : Node.Children)
        SortSiteTree(Child);
}

std::string UniqueSiteName(const std::vector<std::string>& SiblingNames, const std::string& Base)
{
    const auto Taken = [&](const std::string& Name) {
        const QString Candidate = QString::fromStdString(Name);
        return std::any_of(SiblingNames.begin(), SiblingNames.end(), [&](const std::string& Sibling) {
            return QString::fromStdString(Sibling).compare(Candidate, Qt::CaseInsensitive) == 0;
        });
    };
    std::string Name = Base;
    for (int N = 1; Taken(Name); ++N)
        Name = Format("%s %d", Base.c_str(), N);
    return Name;
}

bool SaveSiteStore()
{
    // No store means nothing to save, which counts as success.
    if (!SiteManager)
        return true;
    try {
        SiteManager->SaveToFile();
        return true;
    } catch (const std::exception& E) {
        MessageDlg(E.what(), mtError, MB_OK);
        return false;
    }
}
