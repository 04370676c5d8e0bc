#include "ui/app/MainWindowFactory.h"

#include <QMainWindow>

QMainWindow* CreateMainWindow()
{
    auto* window = new QMainWindow;
    window->setObjectName("frmMain");
    window->setWindowTitle("Kestrix");
    window->resize(900, 600);
    return window;
}
