// Stored colours and Qt's colours. The settings keep colours as the GUI of the
// stored files did: 0x00BBGGRR for a plain colour, or a system colour code,
// a value with the top bit set and the system colour's index in its low byte
// (0xFF0000nn; older files have 0x800000nn). A system colour follows the
// desktop's theme, so here it is the colour of a role of the application's
// palette, looked up each time a colour is converted.
#pragma once

#include "engine/KU_Consts.h"

#include <QColor>
#include <QPalette>

#include <optional>

// The class library's "no colour" and "default colour" values.
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

// The palette role a system colour code stands for.
struct TPaletteRole
{
    QPalette::ColorGroup Group;
    QPalette::ColorRole Role;
    bool operator==(const TPaletteRole&) const = default;
};

bool IsSystemColor(TColor Value);
// The role of a system colour code; none for plain colours and for indexes
// that name no system colour.
std::optional<TPaletteRole> SystemColorRole(TColor Value);
// The code (0xFF0000nn) that stands for a role of the active colour group,
// none when no system colour stands for it.
std::optional<TColor> SystemColorOfRole(QPalette::ColorRole Role);

// A stored colour as a QColor: a system colour code gives its role's colour
// in Palette, a plain value its RGB. clNone, clDefault and system codes that
// name no system colour give an invalid QColor: the caller's default colour
// (for the log pane, the automatic text colour).
QColor ColorToQColor(TColor Value, const QPalette& Palette);
QColor ColorToQColor(TColor Value); // with the application's palette

// A QColor as a plain stored colour, 0x00BBGGRR (alpha is dropped); an
// invalid QColor gives clDefault.
TColor QColorToColor(const QColor& Value);
// The same for a colour chosen for Role: when it is Palette's colour of that
// role and a system colour stands for the role, that system colour's code,
// so the stored colour keeps following the theme.
TColor QColorToColor(const QColor& Value, QPalette::ColorRole Role, const QPalette& Palette);
TColor QColorToColor(const QColor& Value, QPalette::ColorRole Role); // the application's palette
