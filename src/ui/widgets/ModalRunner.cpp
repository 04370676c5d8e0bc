/*
 * Sends a dialog to whichever runner the shared slot holds: one that calls exec(), or a scripted
 * one that plays queued answers. The scripted runner matches the front answer by objectName, shows
 * the dialog, calls the step and returns the dialog's result.
 */
#include "ui/widgets/ModalRunner.h"

#include "ui/widgets/KU_DialogParts.h"

#include <QCoreApplication>
#include <QDialog>

namespace {

class TExecRunner : public IModalRunner
{
public:
    int Run(QDialog& dialog) override { return dialog.exec(); }
};

std::shared_ptr<IModalRunner>& Slot()
{
    static std::shared_ptr<IModalRunner> runner = std::make_shared<TExecRunner>();
    return runner;
}

} // namespace

void SetModalRunner(std::shared_ptr<IModalRunner> runner)
{
    Slot() = runner ? std::move(runner) : std::make_shared<TExecRunner>();
}

int RunModal(QDialog& dialog)
{
    // Every dialog run shows its whole title, the prompt service's input
    // boxes too (a message box sizes itself for its title).
    KeepTitleWhole(dialog);
    // Hold the runner while it runs: a step may install another one.
    std::shared_ptr<IModalRunner> runner = Slot();
    return runner->Run(dialog);
}

void TScriptedModalRunner::Answer(const QString& objectName, TStep step)
{
    FAnswers.push_back({objectName, std::move(step)});
}

void TScriptedModalRunner::AnswerResult(const QString& objectName, int result)
{
    Answer(objectName, [result](QDialog& dialog) { dialog.done(result); });
}

int TScriptedModalRunner::Run(QDialog& dialog)
{
    const QString name = dialog.objectName();
    FShown << name;
    // An answer for another name stays at the front of the queue, so the dialog it was meant for
    // can still take it.
    if (FAnswers.empty() || FAnswers.front().ObjectName != name) {
        FErrors << QStringLiteral("no answer for dialog \"%1\"").arg(name);
        return QDialog::Rejected;
    }
    // Taken off the queue before it is called: a step that runs another dialog re-enters Run and
    // must find the next answer in front.
    TStep step = std::move(FAnswers.front().Step);
    FAnswers.pop_front();

    // A dialog merely hidden by its step, without done(), then counts as rejected.
    dialog.setResult(QDialog::Rejected);
    dialog.setModal(true);
    dialog.show();
    QCoreApplication::processEvents();
    step(dialog);
    QCoreApplication::processEvents();
    if (dialog.isVisible()) {
        FErrors << QStringLiteral("dialog \"%1\" still open after its script").arg(name);
        dialog.reject();
    }
    return dialog.result();
}
