/*
 * Lets the user rename one bookmark while its site and directory are only shown. SetBookmark()
 * fills the form from an item and stores it in Bookmark. OkClick() writes back the name alone, so
 * after OK Bookmark holds the item under its new name.
 */
#include "ui/dialogs/KU_BookmarkEdit.h"

#include "ui/widgets/KU_DialogParts.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmEditBookmark::TfrmEditBookmark(QWidget* Owner) : QDialog(Owner)
{
    setObjectName("frmEditBookmark");
    setWindowTitle("Edit Bookmark");
    eName = new QLineEdit(this);
    eName->setObjectName("eName");
    eName->setMinimumWidth(320);
    lSite = new QLabel(this);
    lSite->setObjectName("lSite");
    lDir = new QLabel(this);
    lDir->setObjectName("lDir");
    lDir->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* Fields = new QFormLayout;
    Fields->addRow("Bookmark &Name:", eName);
    Fields->addRow("Site:", lSite);
    Fields->addRow("Directory:", lDir);

    const TOkCancel Buttons = MakeOkCancel(*this);
    auto* Layout = new QVBoxLayout(this);
    Layout->addLayout(Fields);
    Layout->addWidget(Buttons.Box);
    FixDialogSize(*this);
    connect(Buttons.Ok, &QPushButton::clicked, this, &TfrmEditBookmark::OkClick);
}

void TfrmEditBookmark::SetBookmark(const TFtpBookmarkItem& Item)
{
    Bookmark = Item;
    eName->setText(QString::fromStdString(Item.Name));
    // Host is shown only for remote bookmarks.
    lSite->setText(Item.IsLocal ? QStringLiteral("Local") : QString::fromStdString(Item.Host));
    lDir->setText(QString::fromStdString(Item.Directory));
    eName->setFocus();
}

void TfrmEditBookmark::OkClick()
{
    // Trimmed first, so a name made of blanks alone counts as empty.
    const QString Name = eName->text().trimmed();
    // The name is the bookmark's menu item; an empty one is refused.
    if (Name.isEmpty()) {
        // The dialog stays open and Bookmark keeps its earlier name.
        eName->setFocus();
        return;
    }
    Bookmark.Name = Name.toStdString();
    accept();
}
