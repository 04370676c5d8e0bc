// The real backends of the platform's desktop services, installed by the
// program at start and removed at its end: Qt dialogs for the prompt service,
// QDesktopServices for the shell, libcanberra for sounds, logind for power,
// and message boxes for registry failures and for exceptions that reach the
// message loop. Tests install test backends instead and never call these.
#pragma once

#include <exception>
#include <string>

void InstallDesktopBackends();
void RemoveDesktopBackends();

// The program's ApplicationHandleException: the exception's message in an
// error box captioned "Kestrix"; EAbort is dropped silently. The box is shown
// from the GUI thread's event loop once the failing handler has returned,
// whichever thread the exception came from, so it never nests inside a
// socket or session handler.
void ShowApplicationException(const std::exception& E);
// The registry's error handler: the problem in an error box, shown the same way.
void ReportRegistryError(const std::string& message);
