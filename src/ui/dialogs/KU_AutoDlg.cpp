/*
 * Counts down in a dialog and reports how it ended through its result code. showEvent() starts
 * each run: it takes the text for the current mode, loads FRemaining from Seconds and starts the
 * one-second timer. Each TimerTick() lowers the count until it closes the dialog. Every close made
 * here goes through done(), which stops the timer.
 */
#include "ui/dialogs/KU_AutoDlg.h"

#include "platform/Prompt.h"
#include "rtl/SysUtils.h"
#include "ui/widgets/KU_DialogParts.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace {

struct TModeLook
{
    const char* Text;
    const char* Theme;
    QStyle::StandardPixmap Fallback;
};

// Indexed by mode, so the order of the rows fixes the meaning of 0 to 3; the %d takes the seconds
// left.
const TModeLook ModeLooks[] = {
    {"Disconnecting in %d seconds", "network-disconnect", QStyle::SP_DialogCloseButton},
    {"Closing program in %d seconds", "application-exit", QStyle::SP_TitleBarCloseButton},
    {"Shutting down computer in %d seconds", "system-shutdown", QStyle::SP_MessageBoxWarning},
    {"Hibernating in %d seconds", "system-suspend-hibernate", QStyle::SP_MediaPause},
};

bool KnownMode(int Mode)
{
    return Mode >= 0 && Mode < static_cast<int>(std::size(ModeLooks));
}

constexpr int PictureSize = 48;

} // namespace

TfrmAuto::TfrmAuto(QWidget* Owner) : QDialog(Owner)
{
    setObjectName("frmAuto");
    setWindowTitle("Kestrix");
    imgPicture = new QLabel(this);
    imgPicture->setObjectName("imgPicture");
    imgPicture->setFixedSize(PictureSize, PictureSize);
    pText = new QLabel(this);
    pText->setObjectName("pText");
    pText->setMinimumWidth(260);
    const TOkCancel Buttons = MakeOkCancel(*this);
    connect(Buttons.Ok, &QPushButton::clicked, this, [this] { done(IDOK); });

    auto* Top = new QHBoxLayout;
    Top->addWidget(imgPicture);
    Top->addWidget(pText, 1);
    auto* Layout = new QVBoxLayout(this);
    Layout->addLayout(Top);
    Layout->addWidget(Buttons.Box);
    FixDialogSize(*this);

    tmrTimer = new QTimer(this);
    tmrTimer->setInterval(1000);
    connect(tmrTimer, &QTimer::timeout, this, [this] { TimerTick(); });
    SetMode(0);
    FormatText = ModeLooks[0].Text;
}

void TfrmAuto::SetMode(int AMode)
{
    FMode = AMode;
    if (!KnownMode(AMode)) {
        imgPicture->clear();
        return;
    }
    const TModeLook& Look = ModeLooks[AMode];
    imgPicture->setPixmap(ThemeIcon(Look.Theme, Look.Fallback).pixmap(PictureSize, PictureSize));
}

void TfrmAuto::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    // A spontaneous show comes from the window system, such as a restore after minimising, and
    // must not restart the count.
    if (Event->spontaneous())
        return;
    // The text is taken here, so a SetMode() call on a visible dialog changes only the picture
    // until the next show.
    FormatText = KnownMode(FMode) ? ModeLooks[FMode].Text : "";
    SetMode(FMode);
    FRemaining = Seconds;
    ShowRemaining();
    tmrTimer->start();
    raise();
    activateWindow();
}

QString TfrmAuto::PanelText() const
{
    return pText->text();
}

void TfrmAuto::ShowRemaining()
{
    pText->setText(QString::fromStdString(Format((FormatText + "...    ").toUtf8().constData(), FRemaining)));
}

// A count that starts at 0 or below closes at the first tick, never counts on.
void TfrmAuto::TimerTick()
{
    --FRemaining;
    ShowRemaining();
    // With Seconds at 10, the tenth tick brings the count to 0 and closes with OK.
    if (FRemaining <= 0)
        done(IDOK);
}

void TfrmAuto::done(int Result)
{
    tmrTimer->stop();
    QDialog::done(Result);
}

// QDialog::reject() would end with 0, but callers expect IDCANCEL.
void TfrmAuto::reject()
{
    done(IDCANCEL);
}
