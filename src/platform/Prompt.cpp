/*
 * Carries questions for the user to one replaceable service and returns the reply. The free
 * functions look the service up anew on each call; MessageDlg first turns its dialog kind into a
 * caption and an icon, then takes the MessageBox path. Of the two backends here, TCautiousPrompt
 * logs and declines, while TScriptedPrompt records the question and uses up the front answer of
 * its queue if the kinds match. Both rely on CautiousMessageBoxResult for a message box they have
 * no answer for.
 */
#include "Prompt.h"
#include "ServiceSlot.h"

#include <QtDebug>

namespace {

// Answers nothing and logs the question: a question asked before the program
// installed its dialogs (or by a test that forgot to script it) must not
// block, and must not be taken as a yes.
class TCautiousPrompt : public IPromptService
{
public:
    int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override
    {
        Log("message box", caption, text);
        return CautiousMessageBoxResult(flags);
    }
    // The value parameter is unnamed because it is left untouched, as for any prompt that is not
    // accepted.
    bool InputQuery(const std::string& caption, const std::string& prompt, std::string&, bool) override
    {
        Log("input prompt", caption, prompt);
        return false;
    }
    bool PromptForFile(TFileDialog& dialog) override
    {
        Log("file dialog", dialog.Title, dialog.FileName);
        return false;
    }
    bool PromptForFolder(const std::string& title, std::string& folder) override
    {
        Log("folder dialog", title, folder);
        return false;
    }

private:
    static void Log(const char* kind, const std::string& caption, const std::string& text)
    {
        qWarning("No prompt service for the %s \"%s\": %s", kind, caption.c_str(), text.c_str());
    }
};

const char* KindName(TPromptKind kind)
{
    switch (kind) {
    case TPromptKind::MessageBox:
        return "message box";
    case TPromptKind::InputQuery:
        return "input prompt";
    case TPromptKind::File:
        return "file dialog";
    case TPromptKind::Folder:
        return "folder dialog";
    }
    // Reached only by a value outside the enumeration.
    return "prompt";
}

// Fills the fields the four kinds share; callers add Flags, Masked or File themselves.
TPromptCall MakeCall(TPromptKind kind, const std::string& caption, const std::string& text,
                     const std::string& value)
{
    TPromptCall call;
    call.Kind = kind;
    call.Caption = caption;
    call.Text = text;
    call.Value = value;
    return call;
}

} // namespace

void SetPromptService(std::shared_ptr<IPromptService> service)
{
    ServiceSlot<IPromptService, TCautiousPrompt>().Set(std::move(service));
}

IPromptService& PromptService()
{
    return ServiceSlot<IPromptService, TCautiousPrompt>().Get();
}

int MessageBox(const std::string& text, const std::string& caption, unsigned flags)
{
    return PromptService().MessageBox(text, caption, flags);
}

int MessageDlg(const std::string& text, TMsgDlgType type, unsigned buttons)
{
    // Indexed directly by TMsgDlgType, so the rows must stay in the order of that enumeration, and
    // a new kind needs a row here.
    static const struct
    {
        const char* Caption;
        unsigned Icon;
    } Kinds[] = {{"Warning", MB_ICONWARNING},
                 {"Error", MB_ICONERROR},
                 {"Information", MB_ICONINFORMATION},
                 {"Confirmation", MB_ICONQUESTION},
                 {"Kestrix", 0}};
    // The icon of the kind replaces one passed in buttons; the button and default-button bits
    // stay. For mtWarning, MB_YESNO | MB_ICONERROR is 0x14: masking leaves 0x04, and adding 0x30
    // gives 0x34.
    return MessageBox(text, Kinds[type].Caption, (buttons & ~MB_ICONMASK) | Kinds[type].Icon);
}

bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value, bool masked)
{
    return PromptService().InputQuery(caption, prompt, value, masked);
}

bool PromptForFile(TFileDialog& dialog)
{
    return PromptService().PromptForFile(dialog);
}

bool PromptForFolder(const std::string& title, std::string& folder)
{
    return PromptService().PromptForFolder(title, folder);
}

int CautiousMessageBoxResult(unsigned flags)
{
    // Icon and default-button bits must go first: 0x34 & 0xF is 4, MB_YESNO, which has no Cancel
    // button and so gives IDNO.
    switch (flags & MB_TYPEMASK) {
    case MB_OK:
        return IDOK;
    case MB_YESNO:
        return IDNO;
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    // Takes in the three types with a Cancel button and also unknown type values.
    default:
        return IDCANCEL;
    }
}

// ---- TScriptedPrompt --------------------------------------------------------

void TScriptedPrompt::AnswerMessageBox(int result)
{
    // Only the result counts for a message box; the accepted flag is not read on that path.
    FAnswers.push_back({TPromptKind::MessageBox, result, true, {}});
}

void TScriptedPrompt::AnswerInput(bool accepted, const std::string& text)
{
    FAnswers.push_back({TPromptKind::InputQuery, 0, accepted, text});
}

void TScriptedPrompt::AnswerFile(bool accepted, const std::string& fileName)
{
    FAnswers.push_back({TPromptKind::File, 0, accepted, fileName});
}

void TScriptedPrompt::AnswerFolder(bool accepted, const std::string& folder)
{
    FAnswers.push_back({TPromptKind::Folder, 0, accepted, folder});
}

// Records the call and hands out the front answer, or null with an entry in FErrors when there is
// none of the right kind. The pointer refers to FCurrent, so the next matching call overwrites
// what it shows.
const TScriptedPrompt::TAnswer* TScriptedPrompt::Next(const TPromptCall& call)
{
    FCalls.push_back(call);
    const std::string asked = std::string(KindName(call.Kind)) + " \"" + call.Caption + "\": " + call.Text;
    if (FAnswers.empty()) {
        FErrors.push_back("unscripted " + asked);
        return nullptr;
    }
    // The answer stays in the queue on a mismatch. With one file answer queued, a message box is
    // listed as an error, and a file dialog asked after it still gets that answer.
    if (FAnswers.front().Kind != call.Kind) {
        FErrors.push_back("expected: " + std::string(KindName(FAnswers.front().Kind)) + "; asked: " + asked);
        return nullptr;
    }
    // Copied before the pop, which destroys the queue's element.
    FCurrent = FAnswers.front();
    FAnswers.pop_front();
    return &FCurrent;
}

// Shared by the three prompts that return text; value changes only when the scripted answer
// accepts.
bool TScriptedPrompt::Answer(const TPromptCall& call, std::string& value)
{
    const TAnswer* answer = Next(call);
    if (!answer || !answer->Accepted)
        return false;
    value = answer->Text;
    return true;
}

int TScriptedPrompt::MessageBox(const std::string& text, const std::string& caption, unsigned flags)
{
    TPromptCall call = MakeCall(TPromptKind::MessageBox, caption, text, {});
    call.Flags = flags;
    const TAnswer* answer = Next(call);
    return answer ? answer->Result : CautiousMessageBoxResult(flags);
}

bool TScriptedPrompt::InputQuery(const std::string& caption, const std::string& prompt, std::string& value,
                                 bool masked)
{
    TPromptCall call = MakeCall(TPromptKind::InputQuery, caption, prompt, value);
    call.Masked = masked;
    return Answer(call, value);
}

bool TScriptedPrompt::PromptForFile(TFileDialog& dialog)
{
    TPromptCall call = MakeCall(TPromptKind::File, dialog.Title, {}, dialog.FileName);
    // Copied before Answer writes the chosen name into dialog, so the record keeps the request as
    // it was asked.
    call.File = dialog;
    return Answer(call, dialog.FileName);
}

bool TScriptedPrompt::PromptForFolder(const std::string& title, std::string& folder)
{
    return Answer(MakeCall(TPromptKind::Folder, title, {}, folder), folder);
}
