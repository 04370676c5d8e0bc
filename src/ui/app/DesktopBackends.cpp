/*
 * Connects the process-wide service hooks to their desktop implementations and takes them out
 * again in reverse order. Exceptions and registry errors both end in ShowErrorLater, which queues
 * the message box on the application object's event loop. The caller therefore goes on before the
 * user has seen or answered the box.
 */
#include "ui/app/DesktopBackends.h"

#include "platform/Power.h"
#include "platform/Prompt.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "platform/Sound.h"
#include "rtl/SysUtils.h"
#include "ui/app/QtPrompt.h"
#include "ui/app/QtShell.h"

#include <QCoreApplication>
#include <QtDebug>

namespace {

void ShowErrorLater(const std::string& text)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        qWarning("%s", text.c_str());
        return;
    }
    // The lambda keeps its own copy of the text, since the exception it came from may be gone when
    // the box opens.
    QMetaObject::invokeMethod(
        app, [text] { MessageBox(text, "Kestrix", MB_OK | MB_ICONERROR); }, Qt::QueuedConnection);
}

} // namespace

void InstallDesktopBackends()
{
    SetPromptService(std::make_shared<TQtPromptService>());
    SetShell(std::make_shared<TQtShell>());
    SetSoundPlayer(std::make_shared<TCanberraSoundPlayer>());
    SetPowerControl(std::make_shared<TLogindPowerControl>());
    TRegistry::SetErrorHandler(ReportRegistryError);
    ApplicationHandleException = ShowApplicationException;
}

void RemoveDesktopBackends()
{
    ApplicationHandleException = nullptr;
    TRegistry::SetErrorHandler(nullptr);
    SetPowerControl(nullptr);
    SetSoundPlayer(nullptr);
    SetShell(nullptr);
    SetPromptService(nullptr);
}

void ShowApplicationException(const std::exception& E)
{
    if (dynamic_cast<const EAbort*>(&E))
        return;
    ShowErrorLater(E.what());
}

void ReportRegistryError(const std::string& message)
{
    ShowErrorLater(message);
}
