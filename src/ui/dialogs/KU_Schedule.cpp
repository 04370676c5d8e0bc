/*
 * Lets the user pick a start moment and, if wanted, a stop moment. Each moment is split over a
 * date picker and a time picker, and the helpers at the top convert between such a pair and
 * TDateTime. SetSchedule has ScheduleView work out what to show and what the results are so far;
 * SetClick has ScheduleFromPickers rewrite those results from the pickers. Cancelling therefore
 * leaves StartAt and StopAt as the last SetSchedule set them.
 */
#include "ui/dialogs/KU_Schedule.h"

#include "platform/Prompt.h"
#include "ui/widgets/KU_DialogParts.h"
#include "ui/widgets/KU_WidgetUtils.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

QDateEdit* NewDatePicker(QWidget* Parent, const char* Name)
{
    auto* Picker = new QDateEdit(Parent);
    Picker->setObjectName(Name);
    Picker->setCalendarPopup(true);
    return Picker;
}

QTimeEdit* NewTimePicker(QWidget* Parent, const char* Name)
{
    auto* Picker = new QTimeEdit(Parent);
    Picker->setObjectName(Name);
    Picker->setDisplayFormat("HH:mm:ss");
    return Picker;
}

void ShowIn(QDateEdit* DatePicker, QTimeEdit* TimePicker, TDateTime Value)
{
    const QDateTime Shown = DateTimeToQDateTime(Value);
    DatePicker->setDate(Shown.date());
    TimePicker->setTime(Shown.time());
}

TDateTime DateOf(const QDateEdit* Picker)
{
    // Midnight keeps the time of day out of this value; TimeOf delivers that part separately.
    return QDateTimeToDateTime(QDateTime(Picker->date(), QTime(0, 0)));
}

TDateTime TimeOf(const QTimeEdit* Picker)
{
    const QTime T = Picker->time();
    return EncodeTime(T.hour(), T.minute(), T.second(), 0);
}

} // namespace

TfrmSchedule::TfrmSchedule(QWidget* Owner, TScheduleClock Clock) : QDialog(Owner), FClock(std::move(Clock))
{
    setObjectName("frmSchedule");
    setWindowTitle("Schedule");
    BuildForm();
    // Must follow BuildForm, since it writes into the pickers and the check box.
    SetSchedule(0, 0);
}

void TfrmSchedule::BuildForm()
{
    auto* StartGroup = new QGroupBox("&Start at", this);
    StartGroup->setObjectName("gbStart");
    dtStartDate = NewDatePicker(StartGroup, "dtStartDate");
    dtStartTime = NewTimePicker(StartGroup, "dtStartTime");
    auto* StartRow = new QHBoxLayout(StartGroup);
    StartRow->addWidget(dtStartDate, 1);
    StartRow->addWidget(dtStartTime);

    auto* StopGroup = new QGroupBox("S&top at", this);
    StopGroup->setObjectName("gbStop");
    ckStop = NewCheck(StopGroup, "ckStop", "Stop if not &complete by");
    pEnding = new QWidget(StopGroup);
    pEnding->setObjectName("pEnding");
    // Both end pickers are children of pEnding, so StopClick can switch them with one call.
    dtEndDate = NewDatePicker(pEnding, "dtEndDate");
    dtEndTime = NewTimePicker(pEnding, "dtEndTime");
    auto* EndRow = new QHBoxLayout(pEnding);
    EndRow->setContentsMargins(0, 0, 0, 0);
    EndRow->addWidget(dtEndDate, 1);
    EndRow->addWidget(dtEndTime);
    auto* StopColumn = new QVBoxLayout(StopGroup);
    StopColumn->addWidget(ckStop);
    StopColumn->addWidget(pEnding);
    connect(ckStop, &QCheckBox::clicked, this, [this] { StopClick(); });

    const TOkCancel Buttons = MakeOkCancel(*this, "S&et");
    Buttons.Ok->setObjectName("bSet");
    connect(Buttons.Ok, &QPushButton::clicked, this, [this] { SetClick(); });

    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(StartGroup);
    Layout->addWidget(StopGroup);
    Layout->addWidget(Buttons.Box);
    FixDialogSize(*this);
}

void TfrmSchedule::SetSchedule(TDateTime AStartAt, TDateTime AStopAt)
{
    // The clock is read on each call, so a proposed start counts from this moment and not from
    // when the dialog was made.
    const TScheduleView View = ScheduleView(AStartAt, AStopAt, FClock());
    FStartAt = View.StartAt;
    FStopAt = View.StopAt;
    ShowIn(dtStartDate, dtStartTime, View.StartShown);
    ShowIn(dtEndDate, dtEndTime, View.StopShown);
    ckStop->setChecked(View.Stop);
    // setChecked does not emit clicked, so the end pickers are brought in line with the box here.
    StopClick();
}

void TfrmSchedule::StopClick()
{
    SetControlsEnabled(pEnding, ckStop->isChecked(), false);
}

void TfrmSchedule::reject()
{
    // QDialog's own reject would end with 0 instead of IDCANCEL.
    done(IDCANCEL);
}

void TfrmSchedule::SetClick()
{
    // The end pickers are read even while disabled; the check box state passed along tells whether
    // they count.
    ScheduleFromPickers(DateOf(dtStartDate), TimeOf(dtStartTime), ckStop->isChecked(), DateOf(dtEndDate),
                        TimeOf(dtEndTime), FStartAt, FStopAt);
    done(IDOK);
}
