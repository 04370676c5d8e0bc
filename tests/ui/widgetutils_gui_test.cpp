/*
 * Checks the widget helpers on real but never shown widgets. Status tips get a tag belonging to
 * their window and give their text back only for that tag. A group of controls is disabled and
 * enabled again without losing its own colours, and font styles survive the trip through their
 * stored bits. Each test builds its own widgets and shares no state with the others.
 */
#include "ui/widgets/KU_WidgetUtils.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QTreeView>
#include <QVBoxLayout>

#include <gtest/gtest.h>

TEST(WidgetUtils, HintsOfAWindowAreTaggedOnceAndOnlyItsOwnTagStripsThem)
{
    QWidget window;
    auto* edit = new QLineEdit(&window);
    edit->setStatusTip("Host name");
    auto* empty = new QLineEdit(&window);
    QMenu menu("File", &window);
    QAction* open = menu.addAction("Open");
    open->setStatusTip("Open a file");
    QMenu* sub = menu.addMenu("Recent");
    QAction* recent = sub->addAction("a");
    recent->setStatusTip("Recent file");

    const int64_t tag = WindowHintTag(&window);
    TagHints(&window, tag);
    // Were the tag added twice, stripping it once would leave a remainder in front of "Host name".
    TagHints(&window, tag); // a second pass must not tag twice

    EXPECT_EQ(StripHintTag(tag, edit->statusTip()), "Host name");
    // A foreign tag yields an empty text, not the raw tagged one; a tip without any tag is treated
    // the same way below.
    EXPECT_EQ(StripHintTag(tag + 1, edit->statusTip()), "");
    // An empty tip stays empty, so a control without a hint does not gain a text made only of a
    // tag.
    EXPECT_EQ(empty->statusTip(), "");
    EXPECT_EQ(StripHintTag(tag, open->statusTip()), "Open a file");
    EXPECT_EQ(StripHintTag(tag, recent->statusTip()), "Recent file");
    EXPECT_EQ(StripHintTag(tag, "no tag"), "");
}

TEST(WidgetUtils, DisablingTwiceAndEnablingOnceGivesBackEveryControlAsItWas)
{
    QWidget window;
    auto* group = new QGroupBox(&window);
    auto* layout = new QVBoxLayout(group);
    auto* edit = new QLineEdit;
    auto* check = new QCheckBox("x");
    auto* tree = new QTreeView;
    layout->addWidget(edit);
    layout->addWidget(check);
    layout->addWidget(tree);
    QPalette custom = edit->palette();
    custom.setColor(QPalette::Active, QPalette::Base, Qt::yellow);
    edit->setPalette(custom);

    SetControlsEnabled(group, false, true);
    // The second pass meets controls that are already greyed. It must not take that look for the
    // original, or the yellow base could not come back on enabling.
    SetControlsEnabled(group, false, true);
    for (QWidget* w : {static_cast<QWidget*>(group), static_cast<QWidget*>(edit), static_cast<QWidget*>(check),
                       static_cast<QWidget*>(tree)})
        EXPECT_FALSE(w->isEnabled());
    EXPECT_EQ(edit->palette().color(QPalette::Disabled, QPalette::Base),
              edit->palette().color(QPalette::Active, QPalette::Window));

    SetControlsEnabled(group, true, true);
    for (QWidget* w : {static_cast<QWidget*>(group), static_cast<QWidget*>(edit), static_cast<QWidget*>(check),
                       static_cast<QWidget*>(tree)})
        EXPECT_TRUE(w->isEnabled());
    EXPECT_EQ(edit->palette().color(QPalette::Active, QPalette::Base), QColor(Qt::yellow));
}

TEST(WidgetUtils, StoredStyleBitsAndFonts)
{
    // 0 to 15 covers every combination of four style bits; 5, for example, sets the first and
    // third and must be read back as 5.
    for (int bits = 0; bits < 16; ++bits) {
        QFont font;
        ApplyFontStyles(font, bits);
        EXPECT_EQ(FontStyles(font), bits);
    }
    const QFont missing = FontFromStored("No Such Face 123", 11, fsBold | fsUnderline);
    // An unknown face is replaced by another family, while the stored size and styles still apply.
    EXPECT_NE(missing.family(), "No Such Face 123");
    EXPECT_EQ(missing.pointSize(), 11);
    EXPECT_TRUE(missing.bold());
    EXPECT_TRUE(missing.underline());
    EXPECT_FALSE(missing.italic());

    QFont f = FontFromStored({}, 10, 0);
    EXPECT_GT(TextWidthInFont(f, "Response"), TextWidthInFont(f, ">"));
    EXPECT_EQ(TextWidthInFont(f, ""), 0);
}
