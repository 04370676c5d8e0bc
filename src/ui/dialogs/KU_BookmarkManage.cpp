/*
 * Lets the user rename and delete bookmarks in a list that belongs to the caller. SetBookmarks
 * stores a pointer to that list and shows one row per record, so the list must stay alive while
 * the dialog is in use. Row numbers double as indexes into the list, which is why both commands
 * change the record and the row together. There is nothing to take back on closing.
 */
#include "ui/dialogs/KU_BookmarkManage.h"

#include "ui/widgets/ModalRunner.h"
#include "ui/dialogs/KU_BookmarkEdit.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TfrmManageBookmarks::TfrmManageBookmarks(QWidget* Owner) : QDialog(Owner)
{
    setObjectName("frmManageBookmarks");
    setWindowTitle("Edit Bookmarks");
    lbBookmarks = new QListWidget(this);
    lbBookmarks->setObjectName("lbBookmarks");
    lbBookmarks->setMinimumSize(300, 220);
    auto* Edit = new QPushButton("&Edit", this);
    Edit->setObjectName("bEdit");
    auto* Delete = new QPushButton("&Delete", this);
    Delete->setObjectName("bDelete");
    auto* Close = new QPushButton("Close", this);
    Close->setObjectName("bClose");
    // Dialog buttons are auto-default in Qt, so without this Enter in the list would press one of
    // them.
    for (QPushButton* Button : {Edit, Delete, Close})
        Button->setAutoDefault(false);

    auto* Buttons = new QVBoxLayout;
    Buttons->addWidget(Edit);
    Buttons->addWidget(Delete);
    Buttons->addStretch();
    Buttons->addWidget(Close);
    auto* Layout = new QHBoxLayout(this);
    Layout->addWidget(lbBookmarks, 1);
    Layout->addLayout(Buttons);
    Layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(Edit, &QPushButton::clicked, this, &TfrmManageBookmarks::EditClick);
    connect(Delete, &QPushButton::clicked, this, &TfrmManageBookmarks::DeleteClick);
    connect(Close, &QPushButton::clicked, this, &QDialog::accept);
}

void TfrmManageBookmarks::SetBookmarks(TBookmarkList& List)
{
    FItems = &List;
    lbBookmarks->setUpdatesEnabled(false);
    lbBookmarks->clear();
    for (const auto& Item : List)
        lbBookmarks->addItem(QString::fromStdString(Item->Name));
    lbBookmarks->setUpdatesEnabled(true);
}

// An item can be current without being selected, so both are checked. Before SetBookmarks has run
// this also gives -1, which keeps the handlers from following a null FItems.
int TfrmManageBookmarks::SelectedRow() const
{
    const QListWidgetItem* Current = lbBookmarks->currentItem();
    return FItems && Current && Current->isSelected() ? lbBookmarks->row(Current) : -1;
}

void TfrmManageBookmarks::EditClick()
{
    const int Row = SelectedRow();
    if (Row < 0)
        return;
    TFtpBookmarkItem& Item = *(*FItems)[static_cast<size_t>(Row)];
    TfrmEditBookmark Dialog(this);
    Dialog.SetBookmark(Item);
    if (RunModal(Dialog) != QDialog::Accepted)
        return;
    Item = Dialog.Bookmark;
    lbBookmarks->item(Row)->setText(QString::fromStdString(Item.Name));
}

void TfrmManageBookmarks::DeleteClick()
{
    const int Row = SelectedRow();
    if (Row < 0)
        return;
    // With three rows, deleting row 1 moves row 2 to 1 in both containers. takeItem gives up
    // ownership, so the row item is deleted here.
    FItems->erase(FItems->begin() + Row);
    delete lbBookmarks->takeItem(Row);
}
