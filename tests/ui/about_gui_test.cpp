// The about box: what it shows, the links' hover colours and where a click
// on a link goes.
#include "ui/dialogs/KUAbout.h"

#include "platform/Prompt.h"
#include "platform/Shell.h"
#include "ui/widgets/ModalRunner.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Shows a real about box and checks its texts, its colours and what its links send out, with a
// recording shell and a scripted prompt in place so that a click ends in a list and not in the
// desktop. The fixture installs both before it shows the box; the tests then find the child
// widgets by object name and send them mouse events. Link colours are read back from the widgets'
// palettes after each event. The last test opens a second box through the modal runner, which
// answers it while the call that opened it is still running.
const QColor Yellow(255, 255, 0);
const QColor Green(0, 128, 0);

// Reads the palette role a label draws its plain text with, so a colour set only inside rich text
// would not show here.
QColor TextColour(const QWidget* widget)
{
    return widget->palette().color(QPalette::WindowText);
}

// The move event a widget gets while the pointer crosses it.
void MoveMouseOver(QWidget* widget)
{
    // The same point in two coordinate systems: the centre of the widget in its own coordinates,
    // and that point on the screen.
    const QPointF local = widget->rect().center();
    QMouseEvent move(QEvent::MouseMove, local, widget->mapToGlobal(local), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    // sendEvent delivers at once, so the handlers have run when this returns. The real pointer is
    // not moved and no event loop is needed.
    QApplication::sendEvent(widget, &move);
}

struct About : ::testing::Test
{
    std::shared_ptr<TRecordingShell> Shell = std::make_shared<TRecordingShell>();
    std::shared_ptr<TScriptedPrompt> Prompt = std::make_shared<TScriptedPrompt>();
    TfrmAbout Box;

    void SetUp() override
    {
        SetShell(Shell);
        SetPromptService(Prompt);
        Box.show();
    }
    void TearDown() override
    {
        // The services are global. They are taken back before the check, while the fixture's own
        // pointers still keep the shell and the prompt alive.
        SetShell(nullptr);
        SetPromptService(nullptr);
        EXPECT_TRUE(Prompt->Calls().empty()); // nothing here asks the user anything
    }
    // Gives null when no label has that name. The tests use the result unchecked, so a renamed
    // label crashes them rather than failing an expectation.
    QLabel* Label(const char* name) { return Box.findChild<QLabel*>(name); }
};

} // namespace

TEST_F(About, ShowsTheProgramsNameVersionPictureAndLinks)
{
    EXPECT_EQ(Box.windowTitle(), "About");
    EXPECT_EQ(Box.size(), QSize(519, 203));
    EXPECT_EQ(Label("LblProgram")->text(), "Kestrix");
    EXPECT_EQ(Label("LblVersion")->text(), QString("FTP client, version %1").arg(KX_VERSION));
    EXPECT_FALSE(QString(KX_VERSION).isEmpty());
    const QLabel* picture = Label("Image1");
    EXPECT_FALSE(picture->pixmap().isNull());
    EXPECT_EQ(picture->geometry(), Box.findChild<QWidget*>("Panel1")->contentsRect());
    for (const char* name : {"LblContact", "LblSite"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Label(name)->isVisible());
        EXPECT_EQ(Label(name)->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_EQ(TextColour(Label(name)), Yellow);
        // The link lies on the picture and is not hidden behind it.
        EXPECT_TRUE(picture->geometry().contains(Label(name)->geometry()));
        EXPECT_EQ(Box.findChild<QWidget*>("Panel1")->childAt(Label(name)->geometry().center()), Label(name));
    }
    EXPECT_EQ(Label("LblContact")->text(), TfrmAbout::ContactAddress);
}

TEST_F(About, ALinkIsGreenUnderTheMouseAndYellowAgainOnTheBackground)
{
    // One walk of the pointer, not separate cases: each row starts from the colours the row before
    // it left. After "LblContact" has turned green, for example, crossing "LblVersion" must turn
    // it yellow again.
    struct
    {
        const char* Over;
        QColor Contact;
        QColor Site;
    } const moves[] = {
        {"LblSite", Yellow, Green},     {"Image1", Yellow, Yellow},    {"LblContact", Green, Yellow},
        {"LblVersion", Yellow, Yellow}, {"LblContact", Green, Yellow}, {"Panel1", Yellow, Yellow},
    };
    for (const auto& m : moves) {
        SCOPED_TRACE(m.Over);
        QWidget* target = Box.findChild<QWidget*>(m.Over);
        MoveMouseOver(target);
        EXPECT_EQ(TextColour(Label("LblContact")), m.Contact);
        EXPECT_EQ(TextColour(Label("LblSite")), m.Site);
    }
}

TEST_F(About, AClickOnALinkReachesTheShell)
{
    QTest::mouseClick(Label("LblContact"), Qt::LeftButton);
    QTest::mouseClick(Label("LblSite"), Qt::LeftButton);
    QTest::mouseClick(Label("Image1"), Qt::LeftButton);
    QTest::mouseClick(Label("LblSite"), Qt::RightButton);
    // Four clicks, two entries: neither the picture nor the right button may add one, and the
    // order is that of the clicks.
    EXPECT_EQ(Shell->Opened(), (std::vector<std::string>{std::string("mailto:") + TfrmAbout::ContactAddress,
                                                         TfrmAbout::SiteAddress}));

    // The call is still recorded, as the third entry, though it reports failure. TearDown sees to
    // it that no message came up.
    Shell->Result = false; // a link the desktop cannot open is ignored
    QTest::mouseClick(Label("LblSite"), Qt::LeftButton);
    EXPECT_EQ(Shell->Opened().size(), 3u);
    EXPECT_TRUE(Box.isVisible());
}

TEST_F(About, TheHelpMenusBoxIsCentredOnItsOwnerAndEndsWithOk)
{
    auto runner = std::make_shared<TScriptedModalRunner>();
    SetModalRunner(runner);
    QMainWindow owner;
    owner.setGeometry(100, 100, 700, 500);
    owner.show();
    // The answer has to be scripted before ShowAboutBox. It may hold the owner by reference
    // because it runs within that call.
    runner->Answer("frmAbout", [&](QDialog& d) {
        EXPECT_EQ(d.parentWidget(), &owner);
        // The sum of both distances, which leaves room for rounding: 2 pixels off each way passes,
        // 3 and 2 does not.
        EXPECT_LE((d.geometry().center() - owner.geometry().center()).manhattanLength(), 4);
        d.findChild<QPushButton*>("bOk")->click();
        EXPECT_EQ(d.result(), 1);
    });
    ShowAboutBox(&owner);
    EXPECT_TRUE(runner->Errors().isEmpty()) << runner->Errors().join("; ").toStdString();
    EXPECT_EQ(runner->Shown(), QStringList{"frmAbout"});
    SetModalRunner(nullptr);
}
