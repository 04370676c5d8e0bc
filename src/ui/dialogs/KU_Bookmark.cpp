/*
 * Keeps two name edits, their radio buttons and BookmarkKind in step. SetLocalName() and
 * SetRemoteName() meet in SetName(), which enables or disables one side and may switch the kind
 * through SetBookmarkKind(). OkClick() sends the trimmed names back through the same path before
 * accepting, so callers read the results from the public fields.
 */
#include "ui/dialogs/KU_Bookmark.h"

#include "ui/widgets/KU_DialogParts.h"
#include "ui/widgets/KU_WidgetUtils.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TfrmBookmark::TfrmBookmark(QWidget* Owner) : QDialog(Owner)
{
    setObjectName("frmBookmark");
    setWindowTitle("Bookmark Directory");
    rbLocal = new QRadioButton("Bookmark current &local directory as:", this);
    rbLocal->setObjectName("rbLocal");
    eLocal = new QLineEdit(this);
    eLocal->setObjectName("eLocal");
    eLocal->setMinimumWidth(320);
    rbRemote = new QRadioButton("Bookmark current &remote directory as:", this);
    rbRemote->setObjectName("rbRemote");
    eRemote = new QLineEdit(this);
    eRemote->setObjectName("eRemote");

    const TOkCancel Buttons = MakeOkCancel(*this);
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(rbLocal);
    Layout->addWidget(eLocal);
    Layout->addSpacing(8);
    Layout->addWidget(rbRemote);
    Layout->addWidget(eRemote);
    Layout->addWidget(Buttons.Box);
    FixDialogSize(*this);

    // setChecked() does not emit clicked, so SetBookmarkKind() does not call itself again through
    // these connections.
    connect(rbLocal, &QRadioButton::clicked, this, [this] { SetBookmarkKind(0); });
    connect(rbRemote, &QRadioButton::clicked, this, [this] { SetBookmarkKind(1); });
    connect(Buttons.Ok, &QPushButton::clicked, this, &TfrmBookmark::OkClick);

    SetRemoteName({});
    SetLocalName({});
    // Emptying the local name has just chosen remote, so local is picked again as the start state;
    // both sides stay disabled until named.
    SetBookmarkKind(0);
}

void TfrmBookmark::SetBookmarkKind(int Kind)
{
    BookmarkKind = Kind;
    if (Kind != 0 && Kind != 1)
        return;
    QRadioButton* Choice = Kind == 0 ? rbLocal : rbRemote;
    QLineEdit* Edit = Kind == 0 ? eLocal : eRemote;
    Choice->setChecked(true);
    if (Edit->isEnabled())
        Edit->setFocus();
}

void TfrmBookmark::SetLocalName(const std::string& Name)
{
    SetName(true, Name);
}

void TfrmBookmark::SetRemoteName(const std::string& Name)
{
    SetName(false, Name);
}

void TfrmBookmark::SetName(bool Local, const std::string& Name)
{
    (Local ? LocalName : RemoteName) = Name;
    QLineEdit* Edit = Local ? eLocal : eRemote;
    QRadioButton* Choice = Local ? rbLocal : rbRemote;
    Edit->setText(QString::fromStdString(Name));
    // The other kind is chosen first, so the focus can leave this edit before it is disabled.
    if (Name.empty())
        SetBookmarkKind(Local ? 1 : 0);
    SetControlEnabled(Edit, !Name.empty(), true);
    Choice->setEnabled(!Name.empty());
}

void TfrmBookmark::OkClick()
{
    const QString Local = eLocal->text().trimmed();
    const QString Remote = eRemote->text().trimmed();
    // A bookmark needs a name for its menu item: with both names empty there
    // is nothing to make.
    if (Local.isEmpty() && Remote.isEmpty()) {
        (rbRemote->isChecked() ? eRemote : eLocal)->setFocus();
        return;
    }
    // The setters below may change this: with local checked but blank and remote "pub",
    // SetLocalName("") turns the kind to 1 and a remote bookmark results. At least one name is
    // non-empty here, so the kind ends on a side that has one.
    BookmarkKind = rbRemote->isChecked() ? 1 : 0;
    SetLocalName(Local.toStdString());
    SetRemoteName(Remote.toStdString());
    accept();
}
