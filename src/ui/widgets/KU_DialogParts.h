// Small pieces that the program's dialogs share: the OK and Cancel buttons,
// icons from the desktop's theme, edits that turn typed letters into
// capitals, stored texts as edits show them, the fixed size of a dialog laid
// out in code, the list of firewall login styles, and the font dialog.
#pragma once

#include <QIcon>
#include <QString>
#include <QStyle>

#include <cstdint>
#include <string>

class QCheckBox;
class QComboBox;
class QDialog;
class QDialogButtonBox;
class QFormLayout;
class QHBoxLayout;
class QLayout;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

struct TOkCancel
{
    QDialogButtonBox* Box = nullptr;
    QPushButton* Ok = nullptr;     // objectName "bOk", the default button
    QPushButton* Cancel = nullptr; // objectName "bCancel", rejects the dialog
};

// OK and Cancel in the desktop's order. OK is the default button (Enter) and
// is not connected: the dialog decides when it closes. Cancel rejects.
TOkCancel MakeOkCancel(QDialog& Dialog, const QString& OkText = QStringLiteral("OK"),
                       const QString& CancelText = QStringLiteral("Cancel"));

// A stored setting's text as an edit shows it.
inline QString FromStd(const std::string& Value)
{
    return QString::fromStdString(Value);
}

// The theme's icon of that name, else the style's standard icon.
QIcon ThemeIcon(const char* Name, QStyle::StandardPixmap Fallback);

// Small letters a to z typed or pasted into the edit become capitals.
void UpperCaseTyping(QLineEdit* Edit);

// The dialog keeps the size its layout asks for, widened to show its title
// whole (KeepTitleWhole); it cannot be resized.
void FixDialogSize(QDialog& Dialog);

// The width a window needs for its title bar to show Title whole: the title
// in the application's font made bold, the window's icon and three frame
// buttons, each a square a little taller than the title's line, and the
// frame's margins.
int TitleBarWidth(const QString& Title);
// From now on the dialog is at least TitleBarWidth of its title wide, whatever
// its layout or a later title asks; a dialog of fixed size stays fixed, at
// that width. Calling it again changes nothing.
void KeepTitleWhole(QDialog& Dialog);

// The offered firewall login styles, each item carrying its type number.
void FillProxyTypes(QComboBox* Box);
// Selects the item of that type; a type the list does not offer selects the
// first item ("None") and gives false.
bool SelectProxyType(QComboBox* Box, int Type);
int SelectedProxyType(const QComboBox* Box);

// Controls with their objectName. A masked edit shows "*" for each character
// (as the program's other password edits);
// a dialog's push buttons other than OK never take Enter.
QLineEdit* NewEdit(QWidget* Parent, const char* Name, bool Masked = false);
QCheckBox* NewCheck(QWidget* Parent, const char* Name, const QString& Text);
QRadioButton* NewRadio(QWidget* Parent, const char* Name, const QString& Text);
QPushButton* NewButton(QWidget* Parent, const char* Name, const QString& Text);
// The small "..." button beside an edit that opens a file or folder dialog.
QPushButton* NewBrowseButton(QWidget* Parent, const char* Name);

// An edit with its button on the right (a "..." that fills it): the edit
// takes the room, and Tab goes from the edit to its button.
QHBoxLayout* EditWithButton(QWidget* Edit, QWidget* Button);

// A form row whose field is a layout: the label's hot key goes to Buddy.
void AddBuddyRow(QFormLayout* Form, const QString& Label, QLayout* Field, QWidget* Buddy);

// The font dialog ("dlgFont", run by RunModal) over a stored font: face, size
// in points and style bits; false (and nothing changed) when cancelled.
bool PickFont(QWidget* Owner, std::string& Name, int32_t& Size, int32_t& Style);
