// Every dialog of the program's own runs modally through RunModal, never
// through QDialog::exec() directly. The program installs nothing and gets
// exec(); tests install TScriptedModalRunner, which answers each dialog from a
// queued script (fill fields, press buttons) so no test blocks in a nested
// event loop. Message boxes and input prompts are not dialogs of this kind:
// they go through the prompt service (platform/Prompt.h).
#pragma once

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>

class QDialog;

class IModalRunner
{
public:
    virtual ~IModalRunner() = default;
    // Runs the dialog modally and returns its result (the value passed to
    // QDialog::done, so 11 and 12 come back as they were given).
    virtual int Run(QDialog& dialog) = 0;
};

// Installs the runner (null reinstalls the real one, which calls exec()).
void SetModalRunner(std::shared_ptr<IModalRunner> runner);
int RunModal(QDialog& dialog);

// The test runner. Each Answer is taken by the next dialog that is run, in
// order: the dialog is shown (its show-time set-up runs as under exec()), the
// step is called with it and may set fields and press buttons; the result is
// what the dialog ended with. A dialog still open after its step, or one that
// meets an empty queue or an answer meant for another objectName, is rejected
// and listed in Errors(), which a test checks to be empty. A step may run
// further dialogs (a dialog that opens another): their answers follow it in
// the queue.
class TScriptedModalRunner : public IModalRunner
{
public:
    using TStep = std::function<void(QDialog&)>;

    void Answer(const QString& objectName, TStep step);
    // The dialog is closed with this result without touching anything.
    void AnswerResult(const QString& objectName, int result);

    int Run(QDialog& dialog) override;

    const QStringList& Shown() const { return FShown; } // objectNames in run order
    const QStringList& Errors() const { return FErrors; }
    size_t PendingAnswers() const { return FAnswers.size(); }

private:
    struct TAnswer
    {
        QString ObjectName;
        TStep Step;
    };
    std::deque<TAnswer> FAnswers;
    QStringList FShown;
    QStringList FErrors;
};
