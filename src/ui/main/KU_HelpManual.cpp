/*
 * Looks for the manual's first page at fixed places relative to the program's folder and hands the
 * first hit to the desktop; a failure at either step ends in a message box.
 */
#include "ui/main/KU_HelpManual.h"

#include "platform/Prompt.h"
#include "platform/Shell.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Tried in order. From /usr/bin the first gives /usr/share/kestrix/manual; from /b/src/ui the
// second gives /b/share/kestrix/manual.
const char* const ManualPlaces[] = {"/../share/kestrix/manual", "/../../share/kestrix/manual"};
const char* const ManualIndexName = "/index.html";

} // namespace

std::string FindManualIndex(const std::string& ProgramFolder)
{
    for (const char* Place : ManualPlaces) {
        const QFileInfo Index(QString::fromStdString(ProgramFolder + Place + ManualIndexName));
        if (Index.isFile())
            return QDir::cleanPath(Index.absoluteFilePath()).toStdString();
    }
    return {};
}

void OpenManual(const std::string& ProgramFolder)
{
    const std::string Index = FindManualIndex(ProgramFolder);
    if (Index.empty()) {
        MessageDlg("The manual is not installed: no share/kestrix/manual/index.html was found beside the "
                   "program in " +
                       ProgramFolder + ".",
                   mtError, MB_OK);
        return;
    }
    if (!ShellOpen(Index))
        MessageDlg("The desktop could not open the manual. Open " + Index + " in a web browser.", mtError,
                   MB_OK);
}
