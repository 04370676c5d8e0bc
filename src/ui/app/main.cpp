#include "ui/app/DesktopBackends.h"
#include "ui/app/ProgramBlock.h"

#include <QApplication>

// The application object comes first: the password prompt of the start-up
// needs it. The desktop backends are installed before anything can ask the
// user a question and removed after the last one.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(KX_VERSION);
    InstallDesktopBackends();
    const int code = RunProgram(QApplication::arguments());
    RemoveDesktopBackends();
    return code;
}
