// The prompt service as real Qt dialogs: message boxes, input boxes, file
// dialogs and the folder picker. Each dialog runs through RunModal, so tests
// can answer these dialogs too, not only the scripted prompt service.
//
// Message boxes show their text as plain text (server replies never become
// markup); an empty caption shows the program's name. Every question is also
// written to the "kestrix.prompt" log category (info level), which is how a
// session without a screen can tell what it was asked.
#pragma once

#include "platform/Prompt.h"

#include <QStringList>

class QLineEdit;

class TQtPromptService : public IPromptService
{
public:
    int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
    bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value,
                    bool masked) override;
    // The process's current folder is the same after the dialog as before:
    // the store files are opened by bare names relative to it.
    bool PromptForFile(TFileDialog& dialog) override;
    // The folder picker, with the title shown above its tree.
    bool PromptForFolder(const std::string& title, std::string& folder) override;
};

// "Text files|*.txt;*.log|Any files (*.*)|*.*" as Qt's name filters:
// "Text files (*.txt *.log)", "Any files (*)" ("*.*" would miss names without
// a dot here).
QStringList QtNameFilters(const std::string& filter);

