// The remote folder tree as the main window shows it: a read-only tree view
// over the browsing session's TRemoteTree, sharing the tree's own selection
// model, so a click selects through the session's rules. Each folder shows
// the icon the session gives it: closed, opened (when selected) or greyed
// while it has not been listed. The session's expansions open the view.
#pragma once

#include <QTreeView>

class TRemoteTree;

class TRemoteTreeView : public QTreeView
{
public:
    explicit TRemoteTreeView(QWidget* Parent = nullptr);
    ~TRemoteTreeView() override;

    // Shows Tree (null: nothing); the tree must outlive the view or be
    // detached first.
    void SetTree(TRemoteTree* Tree);
    TRemoteTree* Tree() const { return FTree; }

private:
    TRemoteTree* FTree = nullptr;
};
