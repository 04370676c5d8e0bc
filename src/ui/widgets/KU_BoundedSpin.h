// The numeric edit of every dialog: a spin box with a minimum, a default and
// a maximum of its own. Only digits can be typed or pasted, and never a text
// whose number passes the maximum. When the edit is left (or Enter pressed),
// an empty text becomes the default and a number below the minimum becomes
// the minimum (or, for edits such as ports where a small number means
// nothing, the default).
//
// A dialog reads an edit through Value(), which takes the text as it stands,
// so OK never sees a stale number even when it was pressed without the edit
// losing the focus.
#pragma once

#include <QSpinBox>

// The limits of an edit and the number an empty text stands for.
struct TEditBounds
{
    int Minimum;
    int Default;
    int Maximum;
};
// The time-out (seconds), the number of retries and the retry delay (seconds)
// of a connection or of a transfer, wherever they are edited.
constexpr TEditBounds RetryEditBounds[3] = {{1, 30, 1000}, {0, 1, 1000}, {0, 5, 1000}};

class TBoundedSpinBox : public QSpinBox
{
    Q_OBJECT

public:
    TBoundedSpinBox(int Minimum, int Default, int Maximum, QWidget* Parent = nullptr);
    TBoundedSpinBox(const TEditBounds& Bounds, QWidget* Parent = nullptr)
        : TBoundedSpinBox(Bounds.Minimum, Bounds.Default, Bounds.Maximum, Parent)
    {
    }

    void SetBounds(int Minimum, int Default, int Maximum);
    int Minimum() const { return minimum(); }
    int Default() const { return FDefault; }
    int Maximum() const { return maximum(); }

    // A number below the minimum gives the default instead of the minimum.
    void SetBelowMinimumGivesDefault(bool Value) { FBelowMinimumGivesDefault = Value; }

    // The number after the text as it stands has been taken in.
    int Value();
    // Shows a stored number under the rules of a typed one: below the minimum
    // it gives the minimum (or the default), above the maximum the maximum.
    // A stored port of 0 thus shows 21, never 1.
    void SetValue(int Value);

protected:
    QValidator::State validate(QString& Text, int& Pos) const override;
    void fixup(QString& Text) const override;

private:
    int FDefault;
    bool FBelowMinimumGivesDefault = false;
};

// Takes in the text of every bounded edit below Root (a dialog's OK runs this
// before it reads anything).
void CommitNumericEdits(QWidget* Root);

// A port edit: up to 65535, 21 when empty or below Minimum, no arrows.
TBoundedSpinBox* NewPortEdit(QWidget* Parent, const char* Name, int Minimum = 1);
