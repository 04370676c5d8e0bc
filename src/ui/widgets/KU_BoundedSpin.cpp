/*
 * Holds a spin box to whole numbers typed as plain digits. While the user types, validate refuses
 * or tolerates the text; when an unfinished text is taken in, by leaving the edit or through
 * interpretText, fixup replaces it. Both read the text through DigitsValue, so they agree on what
 * counts as a number.
 */
#include "ui/widgets/KU_BoundedSpin.h"

namespace {

// The number of a text of digits only; -1 for an empty text, a text with
// anything but digits, or a number too long to be any edit's.
qint64 DigitsValue(const QString& Text)
{
    // Nine digits also fit an int, so the conversion cannot overflow.
    if (Text.isEmpty() || Text.size() > 9)
        return -1;
    for (QChar C : Text)
        if (C < u'0' || C > u'9')
            return -1;
    return Text.toLongLong();
}

} // namespace

TBoundedSpinBox::TBoundedSpinBox(int Minimum, int Default, int Maximum, QWidget* Parent)
    : QSpinBox(Parent), FDefault(Default)
{
    SetBounds(Minimum, Default, Maximum);
}

void TBoundedSpinBox::SetBounds(int Minimum, int Default, int Maximum)
{
    FDefault = Default;
    // A current value outside the new range moves to the nearest bound, not to the default.
    setRange(Minimum, Maximum);
}

int TBoundedSpinBox::Value()
{
    interpretText();
    return value();
}

void TBoundedSpinBox::SetValue(int Value)
{
    // setValue clamps the rest: in a port edit 70000 shows 65535.
    setValue(Value < minimum() && FBelowMinimumGivesDefault ? FDefault : Value);
}

QValidator::State TBoundedSpinBox::validate(QString& Text, int& Pos) const
{
    Q_UNUSED(Pos);
    if (Text.isEmpty())
        return QValidator::Intermediate;
    const qint64 Number = DigitsValue(Text);
    if (Number < 0 || Number > maximum())
        return QValidator::Invalid;
    // Too small must stay typable: with a minimum of 10, "1" is the way to "15".
    return Number < minimum() ? QValidator::Intermediate : QValidator::Acceptable;
}

void TBoundedSpinBox::fixup(QString& Text) const
{
    const qint64 Number = DigitsValue(Text);
    if (Number < 0)
        Text = QString::number(FDefault);
    else if (Number < minimum())
        Text = QString::number(FBelowMinimumGivesDefault ? FDefault : minimum());
}

void CommitNumericEdits(QWidget* Root)
{
    for (TBoundedSpinBox* Edit : Root->findChildren<TBoundedSpinBox*>())
        Edit->interpretText();
}

TBoundedSpinBox* NewPortEdit(QWidget* Parent, const char* Name, int Minimum)
{
    auto* Edit = new TBoundedSpinBox(Minimum, 21, 65535, Parent);
    Edit->setObjectName(Name);
    Edit->SetBelowMinimumGivesDefault(true);
    Edit->setButtonSymbols(QAbstractSpinBox::NoButtons);
    return Edit;
}
