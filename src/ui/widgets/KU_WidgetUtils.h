// The widget routines of the utility unit: hint tags on controls and menus,
// enabling whole groups of controls, text widths and the stored font style
// bits. The string rules (AppendHintTag, StripHintTag) live with the engine's
// utilities; these are the parts that need widgets.
#pragma once

#include "controls/KxRichEd.h"

#include <QFont>
#include <QString>

#include <cstdint>

class QAction;
class QLineEdit;
class QMenu;
class QObject;
class QWidget;

// Appends "\" and the tag to the status tip of every widget and action below
// root, and of every action of its menus, recursively. A window tags its own
// controls once, when it is built, with its own tag (WindowHintTag).
void TagHints(QObject* root, int64_t tag);
void TagMenuHints(QMenu* menu, int64_t tag);
// The tag of a window: a number that no other live window has.
int64_t WindowHintTag(const QWidget* window);
// The status tip without its tag when the tag is the given one, else "".
QString StripHintTag(int64_t tag, const QString& hint);

// Enables or disables one control. A disabled control is drawn greyed by the
// style's disabled palette, so its own colours are untouched and come back as
// they were when it is enabled again. systemColour: a disabled edit or list
// is drawn on the window's background colour rather than its base colour.
void SetControlEnabled(QWidget* control, bool enabled, bool systemColour);
// The same for a container and every control inside it, recursively.
void SetControlsEnabled(QWidget* container, bool enabled, bool systemColour);

// The hourglass over the whole program while a long step runs, and the
// normal cursor again, whatever an interrupted step left set.
void ShowBusyCursor();
void RestoreNormalCursor();

// Un-minimises the window (keeping it maximized when it was), shows it when
// hidden, raises and activates it: what a second start asks for, and a click
// on the notification icon.
void BringWindowForward(QWidget* window);

// Shows "*" for each character of a password edit.
void ShowStarsInPasswordEdit(QLineEdit* edit);

// Moves a window to the middle of the screen it is on (its frame included).
void CentreOnScreen(QWidget* window);

// Width in pixels of the text drawn in the font.
int TextWidthInFont(const QFont& font, const QString& text);

// Stored style bits (1 bold, 2 italic, 4 underline, 8 strike-out) and fonts.
void ApplyFontStyles(QFont& font, TFontStyles styles);
TFontStyles FontStyles(const QFont& font);
// A font from its stored face, size in points and style bits; a face that is
// not installed falls back to the system's default font family.
QFont FontFromStored(const QString& face, int pointSize, TFontStyles styles);
