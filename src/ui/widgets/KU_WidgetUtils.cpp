/*
 * Works on live Qt widgets: marks status tips with a window's tag, switches controls on and off,
 * places windows and turns stored style bits into fonts. Tagging walks the object tree and the
 * submenus of actions; a dynamic property on each tagged object keeps a second visit from
 * appending again, so the first tag wins. Group enabling recurses through child widgets and leaves
 * the colours to the single-control routine.
 */
#include "ui/widgets/KU_WidgetUtils.h"

#include "engine/KU_Utilities.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>
#include <QLoggingCategory>
#include <QWidget>

namespace {

const char* const TaggedProperty = "kxHintTagged";

void TagAction(QAction* action, int64_t tag)
{
    // The same action can sit in a menu, a toolbar and a window's own list. The mark is set before
    // the submenu is walked, so a menu reached twice ends the recursion.
    if (action->property(TaggedProperty).toBool())
        return;
    action->setProperty(TaggedProperty, true);
    action->setStatusTip(QString::fromStdString(AppendHintTag(action->statusTip().toStdString(), tag)));
    if (QMenu* sub = action->menu())
        TagMenuHints(sub, tag);
}

void TagWidget(QWidget* widget, int64_t tag)
{
    // The mark guards only the widget's own tip; its actions are walked at each call, so one added
    // later still gets its tag.
    if (!widget->property(TaggedProperty).toBool()) {
        widget->setProperty(TaggedProperty, true);
        widget->setStatusTip(QString::fromStdString(AppendHintTag(widget->statusTip().toStdString(), tag)));
    }
    for (QAction* action : widget->actions())
        TagAction(action, tag);
}

// Edits and lists are the controls that show a base colour of their own.
bool HasBaseColour(const QWidget* control)
{
    return qobject_cast<const QLineEdit*>(control) || qobject_cast<const QTextEdit*>(control) ||
           qobject_cast<const QPlainTextEdit*>(control) || qobject_cast<const QAbstractItemView*>(control);
}

} // namespace

void TagMenuHints(QMenu* menu, int64_t tag)
{
    for (QAction* action : menu->actions())
        TagAction(action, tag);
}

void TagHints(QObject* root, int64_t tag)
{
    if (auto* widget = qobject_cast<QWidget*>(root))
        TagWidget(widget, tag);
    else if (auto* action = qobject_cast<QAction*>(root))
        TagAction(action, tag);
    for (QObject* child : root->children())
        TagHints(child, tag);
}

int64_t WindowHintTag(const QWidget* window)
{
    // With its top bit cleared the address is never negative as an int64_t. Once the window is
    // destroyed, a later one may get the same number.
    return static_cast<int64_t>(reinterpret_cast<quintptr>(window) & 0x7fffffffffffffffULL);
}

QString StripHintTag(int64_t tag, const QString& hint)
{
    return QString::fromStdString(StripHintTag(tag, hint.toStdString()));
}

void SetControlEnabled(QWidget* control, bool enabled, bool systemColour)
{
    if (systemColour && HasBaseColour(control)) {
        // The disabled group of the control's own palette decides how it is
        // drawn while disabled; the active colours stay as they were.
        QPalette palette = control->palette();
        palette.setColor(QPalette::Disabled, QPalette::Base, palette.color(QPalette::Active, QPalette::Window));
        control->setPalette(palette);
    }
    control->setEnabled(enabled);
}

void ShowBusyCursor()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void RestoreNormalCursor()
{
    // Each ShowBusyCursor adds a cursor to Qt's stack, so two calls without a restore need two
    // pops; overrides set elsewhere go too.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

// Qt does not re-enable a child that was disabled by its own call when its parent is enabled,
// hence the recursion. Controls disabled for another reason are enabled as well.
void SetControlsEnabled(QWidget* container, bool enabled, bool systemColour)
{
    for (QWidget* child : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow())
            continue;
        SetControlsEnabled(child, enabled, systemColour);
        SetControlEnabled(child, enabled, systemColour);
    }
    container->setEnabled(enabled);
}

namespace {

// The program's own steps (the program block logs to the same category).
Q_LOGGING_CATEGORY(lcWindow, "kestrix.program", QtWarningMsg)

const char* StateText(const QWidget* window)
{
    if (window->isHidden())
        return "hidden";
    return window->isMinimized() ? "minimized" : "shown";
}

} // namespace

void BringWindowForward(QWidget* window)
{
    const char* before = StateText(window);
    // Clearing one flag keeps the others: minimized and maximized becomes maximized.
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    if (window->isHidden())
        window->show();
    window->raise();
    window->activateWindow();
    qCInfo(lcWindow, "came forward: was %s, now %s", before, StateText(window));
}

void ShowStarsInPasswordEdit(QLineEdit* edit)
{
    if (edit)
        edit->setStyleSheet("QLineEdit { lineedit-password-character: 42; }");
}

void CentreOnScreen(QWidget* window)
{
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QRect frame = window->frameGeometry();
    // In an area of 1920x1040 at 0,0 the centre is 959,519, so a frame of 800x600 goes to 559,219.
    window->move(area.center() - QPoint(frame.width() / 2, frame.height() / 2));
}

int TextWidthInFont(const QFont& font, const QString& text)
{
    return QFontMetrics(font).horizontalAdvance(text);
}

void ApplyFontStyles(QFont& font, TFontStyles styles)
{
    // All four are set, so a clear bit switches its style off: 5 gives bold and underlined,
    // neither italic nor struck out.
    font.setBold(styles & fsBold);
    font.setItalic(styles & fsItalic);
    font.setUnderline(styles & fsUnderline);
    font.setStrikeOut(styles & fsStrikeOut);
}

TFontStyles FontStyles(const QFont& font)
{
    return (font.bold() ? fsBold : 0) | (font.italic() ? fsItalic : 0) | (font.underline() ? fsUnderline : 0) |
           (font.strikeOut() ? fsStrikeOut : 0);
}

QFont FontFromStored(const QString& face, int pointSize, TFontStyles styles)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (!face.isEmpty() && QFontDatabase::hasFamily(face))
        font.setFamily(face);
    // A size of zero or less keeps the system font's size, since Qt accepts only positive ones.
    if (pointSize > 0)
        font.setPointSize(pointSize);
    ApplyFontStyles(font, styles);
    return font;
}
