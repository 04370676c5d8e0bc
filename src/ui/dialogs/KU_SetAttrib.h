// The UNIX file flags dialog, "Kestrix UNIX File Flags": nine boxes (read,
// write and execute for the owner, the group and everybody else) and the
// numeric value they make, three octal digits. The main window starts it
// from the flags of the first selected remote entry and sends SITE CHMOD with
// the value for every selected entry.
//
// The value may also be typed. What "Set Attributes" accepts is three or
// four octal digits and nothing else, since the text goes to the server as
// part of a command line.
#pragma once

#include <QDialog>
#include <QString>

#include <array>

class QCheckBox;
class QLineEdit;
class QPushButton;

// Three or four of the digits 0 to 7.
bool IsFlagsValueText(const QString& Text);

class TfrmSetAttrib : public QDialog
{
public:
    explicit TfrmSetAttrib(QWidget* Owner = nullptr);

    // Ticks the boxes from the first three characters of Text (a character
    // that is not a digit counts as 0, a missing one as 0; of each digit the
    // bits 4, 2 and 1 count) and shows the value they make. The text equal to
    // the current value changes nothing.
    void SetValue(const QString& Text);
    // The digits of the boxes: owner, group, others.
    QString GetValue() const;
    // After "Set Attributes": the text of the value edit as typed.
    const QString& Value() const { return FValue; }

    // Escape and closing the window end with 2, as Cancel does.
    void reject() override;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    QWidget* BuildGroup(int Tag, const char* Title, const char* Prefix);
    QWidget* BuildValueGroup();
    void BoxClicked();
    void Button1Click();

    // By group (owner, group, others), then read, write, execute.
    std::array<std::array<QCheckBox*, 3>, 3> FBoxes{};
    QLineEdit* eValue = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QString FValue;
};
