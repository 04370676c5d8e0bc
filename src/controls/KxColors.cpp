#include "controls/KxColors.h"

#include <QGuiApplication>

#include <cstdint>

namespace {

constexpr uint32_t SystemColorBit = 0x80000000u;
constexpr uint32_t SystemColorCode = 0xFF000000u; // the form this program stores
constexpr uint32_t RgbMask = 0x00FFFFFFu;

struct TSystemColor
{
    int Index;
    TPaletteRole Palette;
    // The one code a role converts back to when several stand for it.
    bool Primary;
};

constexpr QPalette::ColorGroup Active = QPalette::Active;
constexpr QPalette::ColorGroup Inactive = QPalette::Inactive;
constexpr QPalette::ColorGroup Disabled = QPalette::Disabled;

// The desktop's system colours by index and the palette roles that play their
// part in Qt's styles: a window's background and text are Base and Text, a
// button face (also a form's background) is Button, the 3-D edges are Light,
// Midlight, Dark and Shadow, captions take the selection colours. Index 25 is
// no system colour.
const TSystemColor SystemColors[] = {
    {0, {Active, QPalette::Midlight}, false},           // scroll bar
    {1, {Active, QPalette::Dark}, false},               // desktop
    {2, {Active, QPalette::Highlight}, false},          // active caption
    {3, {Inactive, QPalette::Highlight}, false},        // inactive caption
    {4, {Active, QPalette::Window}, true},              // menu
    {5, {Active, QPalette::Base}, true},                // window
    {6, {Active, QPalette::Shadow}, false},             // window frame
    {7, {Active, QPalette::WindowText}, true},          // menu text
    {8, {Active, QPalette::Text}, true},                // window text
    {9, {Active, QPalette::HighlightedText}, false},    // caption text
    {10, {Active, QPalette::Window}, false},            // active border
    {11, {Inactive, QPalette::Window}, false},          // inactive border
    {12, {Active, QPalette::Mid}, true},                // application workspace
    {13, {Active, QPalette::Highlight}, true},          // highlight
    {14, {Active, QPalette::HighlightedText}, true},    // highlight text
    {15, {Active, QPalette::Button}, true},             // button face
    {16, {Active, QPalette::Dark}, true},               // button shadow
    {17, {Disabled, QPalette::Text}, false},            // grey text
    {18, {Active, QPalette::ButtonText}, true},         // button text
    {19, {Inactive, QPalette::HighlightedText}, false}, // inactive caption text
    {20, {Active, QPalette::Light}, true},              // button highlight
    {21, {Active, QPalette::Shadow}, true},             // 3-D dark shadow
    {22, {Active, QPalette::Midlight}, true},           // 3-D light
    {23, {Active, QPalette::ToolTipText}, true},        // info text
    {24, {Active, QPalette::ToolTipBase}, true},        // info background
    {26, {Active, QPalette::Link}, true},               // hot-tracked item
    {27, {Active, QPalette::Highlight}, false},         // gradient of the active caption
    {28, {Inactive, QPalette::Highlight}, false},       // gradient of the inactive caption
    {29, {Active, QPalette::Highlight}, false},         // menu highlight
    {30, {Active, QPalette::Window}, false},            // menu bar
};

const TSystemColor* FindSystemColor(int Index)
{
    for (const TSystemColor& S : SystemColors)
        if (S.Index == Index)
            return &S;
    return nullptr;
}

uint32_t Bits(TColor Value)
{
    return static_cast<uint32_t>(Value);
}

} // namespace

bool IsSystemColor(TColor Value)
{
    // The class library takes every value with the top bit set as a system
    // colour and reads the index from the low byte alone.
    return (Bits(Value) & SystemColorBit) != 0;
}

std::optional<TPaletteRole> SystemColorRole(TColor Value)
{
    if (!IsSystemColor(Value))
        return std::nullopt;
    const TSystemColor* S = FindSystemColor(static_cast<int>(Bits(Value) & 0xFF));
    if (!S)
        return std::nullopt;
    return S->Palette;
}

std::optional<TColor> SystemColorOfRole(QPalette::ColorRole Role)
{
    for (const TSystemColor& S : SystemColors)
        if (S.Primary && S.Palette == TPaletteRole{Active, Role})
            return static_cast<TColor>(SystemColorCode | static_cast<uint32_t>(S.Index));
    return std::nullopt;
}

QColor ColorToQColor(TColor Value, const QPalette& Palette)
{
    if (IsSystemColor(Value)) {
        const std::optional<TPaletteRole> R = SystemColorRole(Value);
        return R ? Palette.color(R->Group, R->Role) : QColor();
    }
    if (Value == clNone || Value == clDefault)
        return QColor();
    // Anything else below the top bit is read for its RGB bytes alone, as the
    // platform reads a palette-relative colour.
    const uint32_t Rgb = Bits(Value) & RgbMask;
    return QColor(static_cast<int>(Rgb & 0xFF), static_cast<int>((Rgb >> 8) & 0xFF),
                  static_cast<int>(Rgb >> 16));
}

QColor ColorToQColor(TColor Value)
{
    return ColorToQColor(Value, QGuiApplication::palette());
}

TColor QColorToColor(const QColor& Value)
{
    if (!Value.isValid())
        return clDefault;
    const QColor Rgb = Value.toRgb();
    return static_cast<TColor>(static_cast<uint32_t>(Rgb.red()) | static_cast<uint32_t>(Rgb.green()) << 8 |
                               static_cast<uint32_t>(Rgb.blue()) << 16);
}

TColor QColorToColor(const QColor& Value, QPalette::ColorRole Role, const QPalette& Palette)
{
    const std::optional<TColor> Code = SystemColorOfRole(Role);
    if (Code && Value.isValid() && Value.rgba() == Palette.color(Active, Role).rgba())
        return *Code;
    return QColorToColor(Value);
}

TColor QColorToColor(const QColor& Value, QPalette::ColorRole Role)
{
    return QColorToColor(Value, Role, QGuiApplication::palette());
}
