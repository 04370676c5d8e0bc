// TfrmSchedule: the "Schedule" dialog, where the user sets when the queue is
// to start by itself and, optionally, when it is to stop if it has not
// finished. The caller fills it with the current schedule and, after "Set"
// (result 1), takes StartAt and StopAt back.
#pragma once

#include "rtl/DateUtils.h"
#include "ui/rules/KU_ScheduleRules.h"

#include <QDialog>

class QCheckBox;
class QDateEdit;
class QTimeEdit;

class TfrmSchedule : public QDialog
{
public:
    explicit TfrmSchedule(QWidget* Owner = nullptr, TScheduleClock Clock = ::Now);

    // Shows a schedule; a start of 0 (none) proposes ten minutes from now,
    // a stop of 0 or less leaves "Stop if not complete by" unchecked.
    void SetSchedule(TDateTime AStartAt, TDateTime AStopAt);
    // The schedule after "Set": StopAt is 0 when there is no stop time.
    TDateTime StartAt() const { return FStartAt; }
    TDateTime StopAt() const { return FStopAt; }
    // Cancel, Escape and closing end with Cancel (2).
    void reject() override;

private:
    void BuildForm();
    void StopClick();
    void SetClick();

    TScheduleClock FClock;
    TDateTime FStartAt = 0;
    TDateTime FStopAt = 0;
    QDateEdit* dtStartDate = nullptr;
    QTimeEdit* dtStartTime = nullptr;
    QCheckBox* ckStop = nullptr;
    QWidget* pEnding = nullptr;
    QDateEdit* dtEndDate = nullptr;
    QTimeEdit* dtEndTime = nullptr;
};
