// TfrmAuto: the countdown that announces a completion action (disconnect,
// close the program, shut the computer down, hibernate it). It counts down
// once a second and closes with OK when the count has run out; "OK" carries
// the action out at once, "Cancel" (also Escape and the window's close)
// cancels it. The caller acts on the result: 1 OK, 2 Cancel.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QTimer;

class TfrmAuto : public QDialog
{
public:
    explicit TfrmAuto(QWidget* Owner = nullptr);

    // The action: 0 disconnect, 1 close, 2 shut down, 3 hibernate; any other
    // mode has no text and no picture.
    void SetMode(int AMode);
    int Mode() const { return FMode; }
    // The length of the countdown, set before showing.
    int Seconds = 10;
    int Remaining() const { return FRemaining; }
    QString PanelText() const;
    // One second of the countdown.
    void TimerTick();
    QTimer* Timer() const { return tmrTimer; }

    void done(int Result) override;
    void reject() override;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void ShowRemaining();

    int FMode = 0;
    int FRemaining = 10;
    QString FormatText;
    QLabel* pText = nullptr;
    QLabel* imgPicture = nullptr;
    QTimer* tmrTimer = nullptr;
};
