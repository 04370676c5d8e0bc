/*
 * Shows a fixed-size box whose panel, picture and labels are told apart by a "Tag" property.
 * BuildForm() creates them, and Track() gives each its tag, turns on mouse tracking and installs
 * the dialog as event filter. From there eventFilter() is the single entry for the mouse: moves go
 * to LabelMouseMove(), left-button releases to LabelClick(), and both switch on the tag. The same
 * filter fits the picture to the panel.
 */
#include "ui/dialogs/KUAbout.h"

#include "platform/Shell.h"
#include "ui/widgets/ModalRunner.h"
#include "ui/widgets/KU_WidgetUtils.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
#include <QVBoxLayout>

const char* const TfrmAbout::ContactAddress = "support@kestrix.example";
const char* const TfrmAbout::SiteAddress = "https://www.kestrix.example/";

namespace {

constexpr int ClientWidth = 519;
constexpr int ClientHeight = 203;
constexpr int PanelHeight = 160;
const QColor LinkColour(255, 255, 0);
const QColor HoverColour(0, 128, 0);

// A control without the property yields 0, the tag that turns both links yellow and opens nothing.
int TagOf(const QObject* object)
{
    return object->property("Tag").toInt();
}

// The palette is fetched, changed and set again, so the widget's other colours stay as they were.
void SetTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

// The picture: a dusk sky with a kestrel hovering, drawn rather than shipped
// as a file so the program carries no image resources.
QPixmap Picture(QSize size)
{
    QPixmap pixmap(size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(8, 10, 30));
    sky.setColorAt(0.75, QColor(40, 30, 70));
    sky.setColorAt(1, QColor(150, 70, 40));
    painter.fillRect(pixmap.rect(), sky);
    // For the 519 by 160 picture the glow's centre is at about x 405 on the bottom edge, with a
    // radius of 144; it lies right below the bird, which uses the same 0.78.
    QRadialGradient glow(size.width() * 0.78, size.height(), size.height() * 0.9);
    glow.setColorAt(0, QColor(255, 170, 60, 150));
    glow.setColorAt(1, QColor(255, 170, 60, 0));
    painter.fillRect(pixmap.rect(), glow);

    // Wings spread and tail fanned, seen from below.
    const double x = size.width() * 0.78;
    // The bird is drawn in fixed pixel offsets, not scaled: with x at about 405 the wing tips
    // reach 321 and 489, inside the width of 519. A much narrower picture would cut them off.
    const double y = size.height() * 0.38;
    QPainterPath bird;
    bird.moveTo(x, y);
    bird.cubicTo(x - 30, y - 22, x - 62, y - 14, x - 84, y + 4);
    bird.cubicTo(x - 58, y - 2, x - 30, y + 2, x - 8, y + 12);
    bird.lineTo(x - 10, y + 36);
    bird.lineTo(x + 10, y + 36);
    bird.lineTo(x + 8, y + 12);
    bird.cubicTo(x + 30, y + 2, x + 58, y - 2, x + 84, y + 4);
    bird.cubicTo(x + 62, y - 14, x + 30, y - 22, x, y);
    painter.fillPath(bird, QColor(230, 200, 150));
    return pixmap;
}

} // namespace

TfrmAbout::TfrmAbout(QWidget* owner) : QDialog(owner)
{
    setObjectName("frmAbout");
    setWindowTitle("About");
    // CustomizeWindowHint drops the default title bar buttons and leaves only the title, so the
    // box is closed with OK or Escape.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    BuildForm();
    setFixedSize(ClientWidth, ClientHeight);
}

void TfrmAbout::BuildForm()
{
    auto* frame = new QFrame(this);
    frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    frame->setAutoFillBackground(true);
    frame->setPalette(QPalette(Qt::black));
    frame->setFixedHeight(PanelHeight);
    Panel1 = frame;
    Panel1->setObjectName("Panel1");
    Track(Panel1, 0);

    // Created before the text labels so that it lies beneath them, and kept out of the layout:
    // eventFilter() sets its geometry whenever the panel is resized.
    Image1 = new QLabel(Panel1);
    Image1->setObjectName("Image1");
    Image1->setScaledContents(true);
    Image1->setPixmap(Picture(QSize(ClientWidth, PanelHeight)));
    Track(Image1, 0);

    LblProgram = new QLabel("Kestrix", Panel1);
    LblProgram->setObjectName("LblProgram");
    QFont font = LblProgram->font();
    font.setPointSize(font.pointSize() + 10);
    font.setBold(true);
    LblProgram->setFont(font);
    SetTextColour(LblProgram, Qt::white);
    Track(LblProgram, 0);
    LblVersion = new QLabel(QString("FTP client, version %1").arg(KX_VERSION), Panel1);
    LblVersion->setObjectName("LblVersion");
    SetTextColour(LblVersion, Qt::white);
    Track(LblVersion, 0);

    LblContact = LinkLabel("LblContact", 1, ContactAddress);
    LblContact->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The shown text is shorter than the address; LabelClick() opens SiteAddress by tag and does
    // not read the label.
    LblSite = LinkLabel("LblSite", 2, "www.kestrix.example");

    auto* inner = new QVBoxLayout(Panel1);
    inner->setContentsMargins(16, 12, 16, 10);
    inner->addWidget(LblProgram);
    inner->addWidget(LblVersion);
    inner->addStretch();
    auto* links = new QHBoxLayout;
    links->addWidget(LblSite);
    links->addStretch();
    links->addWidget(LblContact);
    inner->addLayout(links);

    bOk = new QPushButton("OK", this);
    bOk->setObjectName("bOk");
    bOk->setDefault(true);
    connect(bOk, &QPushButton::clicked, this, [this] { done(1); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->addWidget(Panel1);
    layout->addStretch();
    layout->addWidget(bOk, 0, Qt::AlignHCenter);
}

QLabel* TfrmAbout::LinkLabel(const char* name, int tag, const char* text)
{
    auto* label = new QLabel(text, Panel1);
    label->setObjectName(name);
    label->setCursor(Qt::PointingHandCursor);
    label->setFont(FontFromStored("Tahoma", label->font().pointSize(), {}));
    SetTextColour(label, LinkColour);
    Track(label, tag);
    return label;
}

// Mouse tracking matters here: without it Qt reports moves only while a button is held, and
// hovering would not recolour the links.
void TfrmAbout::Track(QWidget* widget, int tag)
{
    widget->setProperty("Tag", tag);
    widget->setMouseTracking(true);
    widget->installEventFilter(this);
}

bool TfrmAbout::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Resize:
        if (watched == Panel1)
            Image1->setGeometry(Panel1->contentsRect()); // the picture stretches over the panel
        break;
    case QEvent::MouseMove:
        // Taken here: passed on, a move over a link would reach the panel
        // beneath it and turn the link yellow again at once.
        LabelMouseMove(watched);
        return true;
    // A release is passed on after it is handled; if it then reaches the panel, Tag 0 makes
    // LabelClick() do nothing.
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            LabelClick(watched);
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmAbout::LabelMouseMove(QObject* sender)
{
    switch (TagOf(sender)) {
    // No leave event is used: a link goes back to yellow at the next move over a Tag 0 control.
    case 0:
        SetTextColour(LblContact, LinkColour);
        SetTextColour(LblSite, LinkColour);
        break;
    case 1:
        SetTextColour(LblContact, HoverColour);
        break;
    case 2:
        SetTextColour(LblSite, HoverColour);
        break;
    }
}

void TfrmAbout::LabelClick(QObject* sender)
{
    switch (TagOf(sender)) {
    case 1:
        ShellOpen(std::string("mailto:") + ContactAddress);
        break;
    case 2:
        ShellOpen(SiteAddress);
        break;
    }
}

void ShowAboutBox(QWidget* owner)
{
    TfrmAbout about(owner);
    RunModal(about);
}
