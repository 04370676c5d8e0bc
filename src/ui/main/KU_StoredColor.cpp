#include "ui/main/KU_StoredColor.h"

#include <QGuiApplication>
#include <QPalette>

namespace {

// The platform's colour indexes that the settings use, by palette role.
QPalette::ColorRole SystemColorRole(int Index)
{
    switch (Index) {
    case 5: // window
        return QPalette::Base;
    case 13: // highlight
        return QPalette::Highlight;
    case 14: // highlighted text
        return QPalette::HighlightedText;
    case 15: // button face
        return QPalette::Button;
    case 18: // button text
        return QPalette::ButtonText;
    default: // window text and the rest
        return QPalette::Text;
    }
}

} // namespace

QColor StoredColorToQColor(TColor Color)
{
    const uint32_t Value = static_cast<uint32_t>(Color);
    if ((Value >> 24) != 0)
        return QGuiApplication::palette().color(SystemColorRole(static_cast<int>(Value & 0xFF)));
    return QColor(static_cast<int>(Value & 0xFF), static_cast<int>((Value >> 8) & 0xFF),
                  static_cast<int>((Value >> 16) & 0xFF));
}
