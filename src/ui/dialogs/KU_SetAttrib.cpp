/*
 * Edits UNIX file flags as nine check boxes and as a number. SetValue spreads digits over the
 * boxes and GetValue adds the boxes up to digits again. A click on a box rewrites the number,
 * while typing a number leaves the boxes alone. What counts in the end is the text of the edit:
 * Button1Click checks it with IsFlagsValueText and keeps it in FValue for the caller.
 */
#include "ui/dialogs/KU_SetAttrib.h"

#include "platform/Prompt.h"
#include "ui/widgets/KU_DialogParts.h"
#include "ui/widgets/KU_WidgetUtils.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Bits, BoxTexts and BoxLetters share one index, as does the second index of FBoxes, so their
// order must change together.
constexpr std::array<int, 3> Bits = {4, 2, 1}; // read, write, execute
constexpr std::array<const char*, 3> BoxTexts = {"&Read", "&Write", "&Execute"};
constexpr std::array<char, 3> BoxLetters = {'R', 'W', 'E'};

int DigitOf(const QString& Text, int Position)
{
    // A position past the end is tested first, so a short or empty text is never indexed out of
    // range. The digits 8 and 9 pass: 9 is 8 + 1, so it ticks just Execute.
    if (Position >= Text.size() || Text[Position] < u'0' || Text[Position] > u'9')
        return 0;
    return Text[Position].unicode() - u'0';
}

} // namespace

bool IsFlagsValueText(const QString& Text)
{
    // The length test also turns away an empty text, which the loop below would let through.
    if (Text.size() != 3 && Text.size() != 4)
        return false;
    for (const QChar C : Text)
        if (C < u'0' || C > u'7')
            return false;
    return true;
}

TfrmSetAttrib::TfrmSetAttrib(QWidget* Owner) : QDialog(Owner)
{
    setObjectName("frmSetAttrib");
    setWindowTitle("Kestrix UNIX File Flags");
    auto* Groups = new QHBoxLayout;
    Groups->addWidget(BuildGroup(0, "Owner", "ck_O_"));
    Groups->addWidget(BuildGroup(1, "Group", "ck_G_"));
    Groups->addWidget(BuildGroup(2, "Public", "ck_P_"));

    Button1 = NewButton(this, "Button1", "Set Attributes");
    Button1->setDefault(true);
    Button2 = NewButton(this, "Button2", "Cancel");
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { reject(); });
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch();
    Buttons->addWidget(Button1);
    Buttons->addWidget(Button2);

    auto* Layout = new QVBoxLayout(this);
    Layout->addLayout(Groups);
    Layout->addWidget(BuildValueGroup());
    Layout->addLayout(Buttons);
    FixDialogSize(*this);

    // With FValue empty, "000" counts as a change, so SetValue runs in full and the edit shows
    // three digits from the start.
    FValue.clear();
    SetValue("000");
}

QWidget* TfrmSetAttrib::BuildGroup(int Tag, const char* Title, const char* Prefix)
{
    auto* Box = new QGroupBox(Title, this);
    Box->setObjectName(QString("GroupBox%1").arg(Tag + 1));
    auto* Layout = new QVBoxLayout(Box);
    for (size_t I = 0; I < Bits.size(); ++I) {
        // The object name is prefix plus letter, such as ck_O_R for the owner's Read box.
        QCheckBox* Check = NewCheck(Box, (QByteArray(Prefix) + BoxLetters[I]).constData(), BoxTexts[I]);
        Check->setProperty("Tag", Tag + 1);
        connect(Check, &QCheckBox::clicked, this, [this] { BoxClicked(); });
        Layout->addWidget(Check);
        FBoxes[static_cast<size_t>(Tag)][I] = Check;
    }
    return Box;
}

QWidget* TfrmSetAttrib::BuildValueGroup()
{
    auto* Box = new QGroupBox("Numeric Value", this);
    Box->setObjectName("GroupBox4");
    eValue = NewEdit(Box, "eValue");
    eValue->setMaximumWidth(eValue->fontMetrics().horizontalAdvance("00000") * 2);
    auto* Layout = new QHBoxLayout(Box);
    Layout->addWidget(eValue);
    Layout->addWidget(new QLabel("( 1 = Execute, 2 = Write, 4 = Read )", Box));
    Layout->addStretch();
    return Box;
}

void TfrmSetAttrib::SetValue(const QString& Text)
{
    // For "750" the owner gets all three boxes (4 + 2 + 1), the group Read and Execute (4 + 1) and
    // the public none.
    if (Text != FValue) {
        for (size_t Group = 0; Group < FBoxes.size(); ++Group) {
            const int Digit = DigitOf(Text, static_cast<int>(Group));
            for (size_t I = 0; I < Bits.size(); ++I)
                FBoxes[Group][I]->setChecked((Digit & Bits[I]) != 0);
        }
        // Read back from the boxes, so FValue is three clean digits whatever Text was: "7x5"
        // becomes "705".
        FValue = GetValue();
    }
    eValue->setText(FValue);
}

QString TfrmSetAttrib::GetValue() const
{
    QString Digits;
    for (const auto& Group : FBoxes) {
        int Digit = 0;
        for (size_t I = 0; I < Bits.size(); ++I)
            if (Group[I]->isChecked())
                Digit += Bits[I];
        // The bits add up to 7 at most, so a group is always a single digit.
        Digits += QChar(u'0' + Digit);
    }
    return Digits;
}

void TfrmSetAttrib::BoxClicked()
{
    // FValue stays as it is until Button1Click accepts the edit, so cancelling does not pass a
    // clicked value to the caller.
    eValue->setText(GetValue());
}

// The typed value is taken as it stands, once it is a mode a server can be
// sent; anything else keeps the dialog open.
void TfrmSetAttrib::Button1Click()
{
    const QString Typed = eValue->text();
    if (!IsFlagsValueText(Typed)) {
        MessageBox("Please enter the flags as three or four octal digits (0 to 7).", "Kestrix",
                   MB_OK | MB_ICONEXCLAMATION);
        eValue->setFocus();
        return;
    }
    // Kept as typed and not rebuilt from the boxes, which have no place for a fourth digit: "1755"
    // stays "1755".
    FValue = Typed;
    done(IDOK);
}

void TfrmSetAttrib::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    CentreOnScreen(this);
}

void TfrmSetAttrib::reject()
{
    done(IDCANCEL);
}
