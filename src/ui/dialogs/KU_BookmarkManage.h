// Lists the bookmarks for renaming and deleting. The dialog works on the
// caller's list itself: a rename changes the caller's record, a delete
// removes and frees it. The caller rebuilds its Bookmarks menu afterwards.
#pragma once

#include "engine/KU_Utilities.h"

#include <QDialog>

class QListWidget;

class TfrmManageBookmarks : public QDialog
{
public:
    explicit TfrmManageBookmarks(QWidget* Owner = nullptr);

    void SetBookmarks(TBookmarkList& List);

    // Closing the dialog in any way counts as done (OK).
    void reject() override { accept(); }

private:
    int SelectedRow() const; // -1 when no row is selected
    void EditClick();
    void DeleteClick();

    TBookmarkList* FItems = nullptr; // the caller's list
    QListWidget* lbBookmarks;
};
