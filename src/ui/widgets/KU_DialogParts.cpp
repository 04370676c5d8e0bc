/*
 * Builds the pieces that dialogs share: buttons, edits, rows, the proxy type box, the font choice
 * and a window width that fits the title. Widgets are made under the parent or dialog passed in,
 * which then owns them, and get object names by which they can be found. The title width is kept
 * by an event filter that lives as long as its dialog, while the proxy functions work together
 * through the type id stored with each entry.
 */
#include "ui/widgets/KU_DialogParts.h"

#include "engine/KU_Utilities.h"
#include "ui/widgets/ModalRunner.h"
#include "ui/widgets/KU_WidgetUtils.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QFontDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QValidator>

namespace {

// Accepts any text and turns its ASCII small letters into capitals; the edit
// shows the changed text, so typing and pasting alike come out in capitals.
class TUpperCaseValidator : public QValidator
{
public:
    using QValidator::QValidator;

    State validate(QString& Text, int& Pos) const override
    {
        Q_UNUSED(Pos);
        // One letter replaces one letter, so the length and the cursor position stay right;
        // letters outside a to z are left as typed.
        for (QChar& C : Text)
            if (C >= u'a' && C <= u'z')
                C = QChar(C.unicode() - (u'a' - u'A'));
        return Acceptable;
    }
};

// Widens its dialog whenever it is shown, laid out again or given another
// title. A layout of fixed size sets the dialog's size when it is laid out,
// so the dialog is widened after that, in the same event.
class TTitleFit : public QObject
{
public:
    explicit TTitleFit(QDialog* Dialog) : QObject(Dialog)
    {
        setObjectName(QStringLiteral("TitleFit"));
        // The filter is put on the dialog alone, so the cast to QWidget in eventFilter holds.
        Dialog->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        const QEvent::Type Type = Event->type();
        if (Type == QEvent::Show || Type == QEvent::LayoutRequest || Type == QEvent::WindowTitleChange)
            Fit(*static_cast<QWidget*>(Watched));
        // False lets the dialog handle the event as well.
        return false;
    }

private:
    static void Fit(QWidget& Window)
    {
        const int Needed = TitleBarWidth(Window.windowTitle());
        // Equal limits mean a fixed width, so both have to move together. With 200 fixed and 320
        // needed, both become 320; raising only the minimum would not keep the width fixed by
        // intent.
        if (Window.minimumWidth() == Window.maximumWidth()) {
            if (Window.width() < Needed)
                Window.setFixedWidth(Needed);
            return;
        }
        // The minimum is only raised, so a shorter title later does not shrink the window.
        if (Window.minimumWidth() < Needed)
            Window.setMinimumWidth(Needed);
        if (Window.width() < Needed)
            Window.resize(Needed, Window.height());
    }
};

} // namespace

// Only Cancel is connected here. Ok closes nothing until the caller connects it, and the caller
// also places Box in its layout.
TOkCancel MakeOkCancel(QDialog& Dialog, const QString& OkText, const QString& CancelText)
{
    TOkCancel Buttons;
    Buttons.Box = new QDialogButtonBox(&Dialog);
    Buttons.Ok = Buttons.Box->addButton(OkText, QDialogButtonBox::AcceptRole);
    Buttons.Ok->setObjectName("bOk");
    Buttons.Ok->setDefault(true);
    Buttons.Cancel = Buttons.Box->addButton(CancelText, QDialogButtonBox::RejectRole);
    Buttons.Cancel->setObjectName("bCancel");
    QObject::connect(Buttons.Cancel, &QPushButton::clicked, &Dialog, &QDialog::reject);
    return Buttons;
}

QIcon ThemeIcon(const char* Name, QStyle::StandardPixmap Fallback)
{
    return QIcon::fromTheme(QString::fromLatin1(Name), QApplication::style()->standardIcon(Fallback));
}

void UpperCaseTyping(QLineEdit* Edit)
{
    Edit->setValidator(new TUpperCaseValidator(Edit));
}

void FixDialogSize(QDialog& Dialog)
{
    // The dialog must have its layout by now, since layout() is null before that.
    Dialog.layout()->setSizeConstraint(QLayout::SetFixedSize);
    KeepTitleWhole(Dialog);
}

// Window managers commonly write titles in a bold face.
int TitleBarWidth(const QString& Title)
{
    QFont Font = QApplication::font();
    Font.setBold(true);
    const QFontMetrics Metrics(Font);
    // An estimate from the application font: at a height of 17, Button is 25, and a title 204 wide
    // needs 204 + 100 + 16 = 320.
    const int Button = Metrics.height() + 8;
    return Metrics.horizontalAdvance(Title) + 4 * Button + 16;
}

void KeepTitleWhole(QDialog& Dialog)
{
    // One filter per dialog is enough, so repeated calls add nothing. Only direct children count,
    // because a dialog nested below this one may have a filter of its own.
    if (!Dialog.findChild<QObject*>(QStringLiteral("TitleFit"), Qt::FindDirectChildrenOnly))
        new TTitleFit(&Dialog);
}

void FillProxyTypes(QComboBox* Box)
{
    Box->clear();
    // The id goes in as item data, so selecting and reading do not depend on the order of the
    // list.
    for (const TProxyNames& Type : ListedProxyTypes())
        Box->addItem(QString::fromStdString(Type.Name), int(Type.Id));
}

bool SelectProxyType(QComboBox* Box, int Type)
{
    const int Index = Box->findData(Type);
    // An unlisted type shows the first entry, and SelectedProxyType then gives that entry's id;
    // the false result is the only sign that the type was not found.
    Box->setCurrentIndex(Index >= 0 ? Index : 0);
    return Index >= 0;
}

int SelectedProxyType(const QComboBox* Box)
{
    return Box->currentIndex() >= 0 ? Box->currentData().toInt() : 0;
}

QLineEdit* NewEdit(QWidget* Parent, const char* Name, bool Masked)
{
    auto* Edit = new QLineEdit(Parent);
    Edit->setObjectName(Name);
    if (Masked) {
        Edit->setEchoMode(QLineEdit::Password);
        ShowStarsInPasswordEdit(Edit);
    }
    return Edit;
}

QCheckBox* NewCheck(QWidget* Parent, const char* Name, const QString& Text)
{
    auto* Check = new QCheckBox(Text, Parent);
    Check->setObjectName(Name);
    return Check;
}

QRadioButton* NewRadio(QWidget* Parent, const char* Name, const QString& Text)
{
    auto* Radio = new QRadioButton(Text, Parent);
    Radio->setObjectName(Name);
    return Radio;
}

QPushButton* NewButton(QWidget* Parent, const char* Name, const QString& Text)
{
    auto* Button = new QPushButton(Text, Parent);
    Button->setObjectName(Name);
    // In a dialog a push button is otherwise auto-default, and Enter could press it instead of the
    // OK button.
    Button->setAutoDefault(false);
    return Button;
}

QPushButton* NewBrowseButton(QWidget* Parent, const char* Name)
{
    QPushButton* Button = NewButton(Parent, Name, "...");
    Button->setFixedWidth(Button->fontMetrics().horizontalAdvance("....") + 16);
    return Button;
}

QHBoxLayout* EditWithButton(QWidget* Edit, QWidget* Button)
{
    auto* Row = new QHBoxLayout;
    Row->setContentsMargins(0, 0, 0, 0);
    Row->addWidget(Edit, 1);
    Row->addWidget(Button);
    // Both widgets must already be in the same window for the tab order to hold.
    QWidget::setTabOrder(Edit, Button);
    return Row;
}

void AddBuddyRow(QFormLayout* Form, const QString& Label, QLayout* Field, QWidget* Buddy)
{
    // The field is a layout, for which the form sets no buddy itself, so the label is made by hand
    // to let its shortcut key reach Buddy.
    auto* Text = new QLabel(Label, Form->parentWidget());
    Text->setBuddy(Buddy);
    Form->addRow(Text, Field);
}

bool PickFont(QWidget* Owner, std::string& Name, int32_t& Size, int32_t& Style)
{
    QFontDialog Dialog(FontFromStored(QString::fromStdString(Name), Size, Style), Owner);
    Dialog.setObjectName("dlgFont");
    // Cancelling leaves all three values as they were.
    if (RunModal(Dialog) != QDialog::Accepted)
        return false;
    const QFont Font = Dialog.currentFont();
    Name = Font.family().toStdString();
    Size = Font.pointSize();
    Style = FontStyles(Font);
    return true;
}
