// The sound of one program event: no sound, a system sound or a wave file.
// The options dialog presets it through the setters, runs it modally and
// reads the public fields after OK.
//
// Test plays the choice without holding the window: while it plays the button
// reads "Stop" and ends it; closing the dialog ends it too.
#pragma once

#include <QDialog>

#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;

// The alias of a system sound ("SystemAsterisk", ...; "SystemDefault" for any
// value outside the list), as the options dialog's sound list shows it.
std::string SoundAliasName(int32_t SystemSound);

class TfrmSound : public QDialog
{
public:
    explicit TfrmSound(QWidget* Owner = nullptr);

    void SetEventName(const std::string& Name);
    // 1 system sound, 2 file, anything else no sound.
    void SetSoundKind(int32_t Kind);
    // An index outside the list leaves no sound chosen.
    void SetSystemSound(int32_t Index);
    void SetSoundFile(const std::string& FileName);

    // The results.
    std::string EventName;
    int32_t Kind = 0; // TSoundKind, follows the checked radio button
    std::string SoundFile;
    int32_t SystemSound = 0; // TSystemSound

protected:
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;

private:
    void BuildControls();
    void KindClicked(QRadioButton* Button);
    void UpdateControls();
    void BrowseClick();
    void TestClick();
    void PlayChoice();
    void WatchTest();
    void EndTest();

    QLabel* lCaption;
    QRadioButton* rbNoSound;
    QRadioButton* rbSystem;
    QRadioButton* rbFile;
    QComboBox* cbSystem;
    QLineEdit* eFile;
    QPushButton* bBrowse;
    QPushButton* bTest;
    QTimer* FTestWatch; // while a test sound plays: has it ended?
};
