// The prompt service: message boxes, input prompts, file and folder dialogs.
// Every question the program asks the user goes through the one service that
// start-up installs: the program installs the Qt dialogs of src/ui, tests the
// scripted backend, which answers from a queue and records what was asked, so
// no test ever blocks in a modal dialog. Until a service is installed the
// fail-safe default answers every question with its most cautious reply
// (Cancel, No, not accepted) and logs it. The service belongs to the GUI thread.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

// Buttons of a message box (the low four bits of the flags).
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_RETRYCANCEL = 0x5;
constexpr unsigned MB_TYPEMASK = 0xF;
// Icons.
constexpr unsigned MB_ICONHAND = 0x10;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONSTOP = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONEXCLAMATION = 0x30;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONASTERISK = 0x40;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr unsigned MB_ICONMASK = 0xF0;
// The default button.
constexpr unsigned MB_DEFBUTTON1 = 0x000;
constexpr unsigned MB_DEFBUTTON2 = 0x100;
constexpr unsigned MB_DEFBUTTON3 = 0x200;
constexpr unsigned MB_DEFMASK = 0xF00;

// Results; the class library's modal results (mrOk ...) have the same values.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// The kinds of the class library's message dialog: each gives the dialog its
// caption ("Warning", "Error", "Information", "Confirmation"; the program's
// name "Kestrix" for mtCustom) and its icon.
enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// A file dialog. Filter is in the "Description|*.EXT|Any files (*.*)|*.*" form;
// FileName is the proposed name on the way in and the chosen one on the way out.
struct TFileDialog
{
    std::string Title;
    std::string Filter;
    std::string DefaultExt;
    std::string InitialDir;
    std::string FileName;
    bool Save = false;            // a save dialog, else an open dialog
    bool MustExist = false;       // open: the file must exist
    bool OverwritePrompt = false; // save: ask before replacing a file
};

class IPromptService
{
public:
    virtual ~IPromptService() = default;
    // Returns one of the ID values above.
    virtual int MessageBox(const std::string& text, const std::string& caption, unsigned flags) = 0;
    // value: the proposed text on the way in, the entered one on the way out
    // (changed only when accepted). Masked shows "*" for each character.
    virtual bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value,
                            bool masked) = 0;
    virtual bool PromptForFile(TFileDialog& dialog) = 0;
    // folder: the start folder on the way in, the chosen one on the way out.
    virtual bool PromptForFolder(const std::string& title, std::string& folder) = 0;
};

// Installs the service (null reinstalls the fail-safe default) and returns it.
void SetPromptService(std::shared_ptr<IPromptService> service);
IPromptService& PromptService();

// The calls the program makes.
int MessageBox(const std::string& text, const std::string& caption, unsigned flags);
int MessageDlg(const std::string& text, TMsgDlgType type, unsigned buttons);
bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value,
                bool masked = false);
bool PromptForFile(TFileDialog& dialog);
bool PromptForFolder(const std::string& title, std::string& folder);

// The most cautious answer a message box with these flags can give: IDOK for
// MB_OK, IDNO for MB_YESNO, IDABORT for MB_ABORTRETRYIGNORE, else IDCANCEL.
int CautiousMessageBoxResult(unsigned flags);

enum class TPromptKind { MessageBox, InputQuery, File, Folder };

// One question as the scripted backend saw it.
struct TPromptCall
{
    TPromptKind Kind = TPromptKind::MessageBox;
    std::string Caption; // message box caption, input caption, dialog title
    std::string Text;    // message box text, input prompt
    unsigned Flags = 0;  // message box flags
    std::string Value;   // input value, file name or folder on the way in
    bool Masked = false;
    TFileDialog File; // the whole request of a file dialog
};

// The test backend: answers from a queue of scripted answers, in order, and
// records every call. A call whose next answer is of another kind, or that
// finds the queue empty, gets the cautious answer and is listed in Errors(),
// which a test checks to be empty.
class TScriptedPrompt : public IPromptService
{
public:
    void AnswerMessageBox(int result);
    void AnswerInput(bool accepted, const std::string& text = {});
    void AnswerFile(bool accepted, const std::string& fileName = {});
    void AnswerFolder(bool accepted, const std::string& folder = {});

    const std::vector<TPromptCall>& Calls() const { return FCalls; }
    const std::vector<std::string>& Errors() const { return FErrors; }
    size_t PendingAnswers() const { return FAnswers.size(); }

    int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
    bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value,
                    bool masked) override;
    bool PromptForFile(TFileDialog& dialog) override;
    bool PromptForFolder(const std::string& title, std::string& folder) override;

private:
    struct TAnswer
    {
        TPromptKind Kind;
        int Result;
        bool Accepted;
        std::string Text;
    };
    const TAnswer* Next(const TPromptCall& call);
    bool Answer(const TPromptCall& call, std::string& value);

    std::deque<TAnswer> FAnswers;
    TAnswer FCurrent{};
    std::vector<TPromptCall> FCalls;
    std::vector<std::string> FErrors;
};
