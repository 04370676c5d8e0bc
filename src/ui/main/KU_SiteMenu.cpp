/*
 * Turns the flat list of records into nested menu nodes in two passes. The first hangs each node
 * under the folder its level calls for; the second walks the finished tree and fills the folders
 * that got nothing, since only then is it known which stayed empty.
 */
#include "ui/main/KU_SiteMenu.h"

#include "controls/UniMenus.h"

namespace {

TSiteMenuNode MakeNode(const TFtpSiteInfo& Record)
{
    TSiteMenuNode Node;
    const std::string& Name = Record.Site.Name.empty() ? Record.Detail.Host : Record.Site.Name;
    Node.Caption = WideEscapeHotkeys(QString::fromStdString(Name));
    Node.IsFolder = Record.Site.IsFolder;
    Node.Tag = Node.IsFolder ? 0 : Record.Site.Id;
    Node.Level = Record.Site.Level;
    return Node;
}

void AddEmptyFolderItems(std::vector<TSiteMenuNode>& Nodes)
{
    for (TSiteMenuNode& Node : Nodes) {
        if (!Node.IsFolder)
            continue;
        if (Node.Children.empty()) {
            TSiteMenuNode Empty;
            Empty.Caption = "Empty folder";
            Empty.Tag = EmptyFolderTag;
            Empty.Level = Node.Level + 1;
            Empty.Enabled = false;
            Node.Children.push_back(Empty);
        } else {
            AddEmptyFolderItems(Node.Children);
        }
    }
}

} // namespace

std::vector<TSiteMenuNode> BuildSiteMenuTree(const std::vector<std::unique_ptr<TFtpSiteInfo>>& Sites)
{
    std::vector<TSiteMenuNode> Root;
    // The last item made and the folders above it. A container only grows
    // after the items of deeper levels have left the path, so the pointers
    // stay valid.
    std::vector<TSiteMenuNode*> Path;
    for (const auto& Record : Sites) {
        TSiteMenuNode Node = MakeNode(*Record);
        // Leaves on the path only folders shallower than the node, the last being its parent. For
        // a folder at level 0, two sites at level 1 and a site at level 0, the second site pops
        // the first and joins the folder; the last pops both and lands in the root.
        while (!Path.empty() && (Path.back()->Level >= Node.Level || !Path.back()->IsFolder))
            Path.pop_back();
        std::vector<TSiteMenuNode>& Container = Path.empty() ? Root : Path.back()->Children;
        Container.push_back(std::move(Node));
        Path.push_back(&Container.back());
    }
    AddEmptyFolderItems(Root);
    return Root;
}
