// The program password: the dialog that asks for it or sets it, the registry
// routines that keep its enciphered form, the prompt at start-up and the
// bodies of the three Security actions of the main window.
//
// The password itself is never stored. It is padded with blanks to 31 bytes
// (of UTF-8), enciphered with the program-password block cipher into 32
// bytes, and those bytes are kept as the binary registry value "QVP". An
// entered password is checked by enciphering it the same way and comparing
// the bytes, so a password and the same password with blanks added at its end
// are the same password.
#pragma once

#include "engine/BxCipher.h"

#include <QDialog>

#include <array>
#include <cstdint>
#include <string>

class QLineEdit;
class QPushButton;
class QWidget;

constexpr int ProgramPasswordLength = 31; // bytes of UTF-8 before padding
using TProgramPasswordData = std::array<uint8_t, ProgramPasswordLength + 1>;

// The registry key and value (stored names, kept as they were).
extern const char* const ProgramPasswordKeyName;
extern const char* const ProgramPasswordValueName;

// The enciphered password as read or about to be written.
extern TProgramPasswordData ProgramPasswordData;
// True after a successful load or save, false after a clear or a load that
// found no usable value.
extern bool ProgramPasswordSet;
// The cipher key, built anew for every check.
extern TBlowfishKey ProgramPasswordKey;
// Set when the prompt at start-up refused entry: the program then makes no
// window and ends.
extern bool StartAtStopFlag;

// The 32 bytes a password text is kept as. A text longer than 31 bytes is
// cut there (the dialog's edits never give one).
TProgramPasswordData EncipherProgramPassword(const std::string& password);

// Stores ProgramPasswordData as "QVP" (creating the key) and saves the
// registry. On success ProgramPasswordSet becomes true. When the save fails
// the value is put back as it was, so no later save of other settings can
// store a password the user was told is not set; the result is then false.
bool SaveProgramPassword();
// Reads "QVP" without creating the key. A 32-byte binary value is read into
// ProgramPasswordData, sets ProgramPasswordSet and gives true. A key without
// the value clears ProgramPasswordSet; a missing key leaves it alone. A value
// of another length or type cannot be checked against anything: the user is
// told once per load, and it counts as no password (it stays in place until
// a new password replaces it), since anyone able to damage it could as well
// delete it, and a lock nobody can open would shut the user out for good.
bool LoadProgramPassword();
// Deletes "QVP" and saves the registry; ProgramPasswordSet becomes false.
// When the save fails the value is put back and ProgramPasswordSet is left
// as it was; the result is then false.
bool ClearProgramPassword();

// The password dialog, "Kestrix Security". Mode 0 (verify) asks for the
// password in ePass and ends with 1 OK (it matches), 4 Retry (it does not)
// or 5 Ignore (none is stored). Mode 1 (set) takes eInput and eConfirm and
// ends with 1 once the new password is saved. Cancel, Escape and closing the
// window end with 2.
class TfrmPass : public QDialog
{
public:
    explicit TfrmPass(QWidget* owner = nullptr);

    void SetMode(int mode);
    int Mode() const { return FMode; }

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildForm();
    void bOkClick();
    void VerifyOk();
    void SetOk();
    void RefuseEntry(const char* warning);
    QLineEdit* ModeEdit() const;

    int FMode = 1;
    QWidget* pInput = nullptr;
    QWidget* pEdit = nullptr;
    QLineEdit* ePass = nullptr;
    QLineEdit* eInput = nullptr;
    QLineEdit* eConfirm = nullptr;
    QPushButton* bOk = nullptr;
    QPushButton* bCancel = nullptr;
};

// Start-up, before the single-instance test: when a password is stored it is
// asked for, at most three times; a refusal or Cancel sets StartAtStopFlag.
void AskProgramPasswordAtStart();

// The two dialogs of the Security actions, owned by the main window.
bool VerifyProgramPassword(QWidget* owner);
bool SetProgramPassword(QWidget* owner);

// The Security actions: when each is enabled, and what it does.
bool PassSetEnabled();
bool PassChangeEnabled();
bool PassClearEnabled();
void PassSetExecute(QWidget* owner);
void PassChangeExecute(QWidget* owner);
void PassClearExecute(QWidget* owner);
