// Stored colours to QColor and back: plain values, system colour codes in
// both stored forms, the class library's special values, every default of the
// display settings, and codes kept when a palette colour is converted back by
// its role.
#include "controls/KxColors.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {

// A palette whose every role of every group has a colour of its own, so a
// code that lands on the wrong role shows.
QPalette DistinctPalette()
{
    QPalette P;
    const QPalette::ColorGroup Groups[] = {QPalette::Active, QPalette::Inactive, QPalette::Disabled};
    for (const QPalette::ColorGroup G : Groups)
        for (int R = 0; R < QPalette::NColorRoles; ++R)
            P.setColor(G, QPalette::ColorRole(R), QColor(10 + 70 * int(G), 5 + 9 * R, 200 - 7 * R));
    return P;
}

// The stored form of an RGB colour, worked out here on its own.
uint32_t Bgr(const QColor& C)
{
    return uint32_t(C.blue()) << 16 | uint32_t(C.green()) << 8 | uint32_t(C.red());
}

QString Describe(const QColor& C)
{
    return C.isValid() ? C.name() : QStringLiteral("invalid");
}

struct TToQColorCase
{
    uint32_t Stored;
    // Either an RGB value or a palette role.
    QColor Rgb;
    QPalette::ColorGroup Group = QPalette::Active;
    QPalette::ColorRole Role = QPalette::NoRole;
};

const TToQColorCase ToQColorCases[] = {
    {0x000000, QColor(0, 0, 0)},            // black
    {0xFF0000, QColor(0, 0, 255)},          // blue: the blue byte is the high one
    {0x008000, QColor(0, 128, 0)},          // green
    {0x000080, QColor(128, 0, 0)},          // maroon
    {0x0000FF, QColor(255, 0, 0)},          // red
    {0x00C0A080, QColor(0x80, 0xA0, 0xC0)}, //
    {0x02123456, QColor(0x56, 0x34, 0x12)}, // palette-relative: its RGB bytes
    {0xFF000005, {}, QPalette::Active, QPalette::Base},
    {0x80000005, {}, QPalette::Active, QPalette::Base}, // the older stored form
    {0xFF000008, {}, QPalette::Active, QPalette::Text},
    {0x80000008, {}, QPalette::Active, QPalette::Text},
    {0x8000000F, {}, QPalette::Active, QPalette::Button},
    {0xFF00000D, {}, QPalette::Active, QPalette::Highlight},
    {0xFF00000E, {}, QPalette::Active, QPalette::HighlightedText},
    {0x80000012, {}, QPalette::Active, QPalette::ButtonText},
    {0xFF000004, {}, QPalette::Active, QPalette::Window},
    {0xFF000007, {}, QPalette::Active, QPalette::WindowText},
    {0xFF000011, {}, QPalette::Disabled, QPalette::Text},
    {0xFF000003, {}, QPalette::Inactive, QPalette::Highlight},
    {0xFF000014, {}, QPalette::Active, QPalette::Light},
    {0xFF000015, {}, QPalette::Active, QPalette::Shadow},
    {0xFF000017, {}, QPalette::Active, QPalette::ToolTipText},
    {0xFF000018, {}, QPalette::Active, QPalette::ToolTipBase},
    {0xFF00001A, {}, QPalette::Active, QPalette::Link},
    {0xFF00001E, {}, QPalette::Active, QPalette::Window},
    {0xFFAB0005, {}, QPalette::Active, QPalette::Base}, // only the low byte names the colour
    // No colour: the caller's default.
    {0xFF000019, {}},
    {0xFF00001F, {}},
    {0xFF0000FF, {}},
    {0x1FFFFFFF, {}}, // clNone
    {0x20000000, {}}, // clDefault
};

TEST(Colors, StoredValuesBecomeRgbOrTheirPaletteRole)
{
    const QPalette Palette = DistinctPalette();
    for (const TToQColorCase& C : ToQColorCases) {
        const TColor Stored = static_cast<TColor>(C.Stored);
        const QColor Expected = C.Role != QPalette::NoRole ? Palette.color(C.Group, C.Role) : C.Rgb;
        const QColor Got = ColorToQColor(Stored, Palette);
        EXPECT_EQ(Got.isValid(), Expected.isValid()) << std::hex << C.Stored;
        if (Expected.isValid()) {
            EXPECT_EQ(Got.rgba(), Expected.rgba())
                << std::hex << C.Stored << " " << Describe(Got).toStdString();
        }
        EXPECT_EQ(IsSystemColor(Stored), (C.Stored & 0x80000000u) != 0) << std::hex << C.Stored;
    }
}

TEST(Colors, EveryStoredDefaultOfTheDisplaySettingsConverts)
{
    const QPalette Palette = DistinctPalette();
    const TDisplaySettings D;
    const struct
    {
        TColor Stored;
        QColor Expected;
    } Cases[] = {
        {D.LogInfoColor, QColor(0, 0, 0)},
        {D.LogCommandColor, QColor(0, 0, 255)},
        {D.LogResponseColor, QColor(0, 128, 0)},
        {D.LogResponseErrColor, QColor(128, 0, 0)},
        {D.LogErrorColor, QColor(255, 0, 0)},
        {D.LVQueue.FontColor, Palette.color(QPalette::Text)},
        {D.LVQueue.Color, Palette.color(QPalette::Base)},
        {D.LVUpload.FontColor, Palette.color(QPalette::Text)},
        {D.LVUpload.Color, Palette.color(QPalette::Base)},
        {D.LVDownload.FontColor, Palette.color(QPalette::Text)},
        {D.LVDownload.Color, Palette.color(QPalette::Base)},
        {TEditorSettings().EFontColor, QColor(0, 0, 0)},
    };
    for (const auto& C : Cases) {
        EXPECT_EQ(ColorToQColor(C.Stored, Palette).rgba(), C.Expected.rgba()) << std::hex << C.Stored;
        // Converted back by the role the views use them for, the stored
        // value comes back unchanged.
        const QPalette::ColorRole Role = C.Stored == clWindow ? QPalette::Base : QPalette::Text;
        EXPECT_EQ(QColorToColor(ColorToQColor(C.Stored, Palette), Role, Palette), C.Stored)
            << std::hex << C.Stored;
    }
}

TEST(Colors, QColorsBecomePlainValuesUnlessTheyAreTheRolesColour)
{
    const QPalette Palette = DistinctPalette();
    const QColor Base = Palette.color(QPalette::Base);
    const struct
    {
        QColor Value;
        QPalette::ColorRole Role; // NoRole: converted without a role
        uint32_t Expected;
    } Cases[] = {
        {QColor(1, 2, 3), QPalette::NoRole, 0x030201},
        {QColor(0, 0, 255), QPalette::NoRole, 0xFF0000},
        {QColor(255, 255, 255), QPalette::NoRole, 0xFFFFFF},
        {QColor(1, 2, 3, 40), QPalette::NoRole, 0x030201}, // alpha is not stored
        {QColor::fromHsv(0, 255, 255), QPalette::NoRole, 0x0000FF},
        {QColor(), QPalette::NoRole, 0x20000000},
        {Base, QPalette::NoRole, Bgr(Base)},
        {Base, QPalette::Base, 0xFF000005},
        {Palette.color(QPalette::Text), QPalette::Text, 0xFF000008},
        {Palette.color(QPalette::Highlight), QPalette::Highlight, 0xFF00000D},
        {Palette.color(QPalette::Button), QPalette::Button, 0xFF00000F},
        {Base, QPalette::Text, Bgr(Base)},           // not the Text colour
        {QColor(1, 2, 3), QPalette::Base, 0x030201}, // not the Base colour
        {Palette.color(QPalette::AlternateBase), QPalette::AlternateBase,
         Bgr(Palette.color(QPalette::AlternateBase))}, // no system colour stands for it
        {QColor(), QPalette::Base, 0x20000000},
    };
    for (const auto& C : Cases) {
        const TColor Got =
            C.Role == QPalette::NoRole ? QColorToColor(C.Value) : QColorToColor(C.Value, C.Role, Palette);
        EXPECT_EQ(static_cast<uint32_t>(Got), C.Expected) << Describe(C.Value).toStdString() << " " << C.Role;
    }
    EXPECT_EQ(QColorToColor(QColor(1, 2, 3)) & 0xFF000000, 0) << "plain values leave the top byte empty";
}

TEST(Colors, EverySystemColourComesBackAsACodeOfTheSameColour)
{
    const QPalette Palette = DistinctPalette();
    int Mapped = 0;
    for (uint32_t Index = 0; Index < 32; ++Index) {
        const TColor Code = static_cast<TColor>(0xFF000000u | Index);
        const std::optional<TPaletteRole> Role = SystemColorRole(Code);
        if (!Role)
            continue;
        ++Mapped;
        const QColor Color = ColorToQColor(Code, Palette);
        if (Role->Group != QPalette::Active)
            continue; // only the active group is chosen by role
        const TColor Back = QColorToColor(Color, Role->Role, Palette);
        ASSERT_TRUE(IsSystemColor(Back)) << Index;
        EXPECT_EQ(ColorToQColor(Back, Palette).rgba(), Color.rgba()) << Index;
        EXPECT_EQ(SystemColorRole(Back), SystemColorRole(Code)) << Index;
    }
    EXPECT_EQ(Mapped, 30) << "indexes 0 to 30 without 25";
    EXPECT_EQ(SystemColorOfRole(QPalette::Base), clWindow);
    EXPECT_EQ(SystemColorOfRole(QPalette::Text), clWindowText);
    EXPECT_EQ(SystemColorOfRole(QPalette::PlaceholderText), std::nullopt);
}

TEST(Colors, WithoutAPaletteTheApplicationsPaletteIsUsed)
{
    const QPalette Saved = QGuiApplication::palette();
    QGuiApplication::setPalette(DistinctPalette());
    EXPECT_EQ(ColorToQColor(clWindow).rgba(), DistinctPalette().color(QPalette::Base).rgba());
    EXPECT_EQ(QColorToColor(DistinctPalette().color(QPalette::Text), QPalette::Text), clWindowText);
    QGuiApplication::setPalette(Saved);
    EXPECT_EQ(ColorToQColor(clWindowText).rgba(), Saved.color(QPalette::Text).rgba());
}

} // namespace
