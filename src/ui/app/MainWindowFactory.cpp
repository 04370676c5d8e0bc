/*
 * Makes a new TfrmMain, which the caller must delete.
 */
#include "ui/app/MainWindowFactory.h"

#include "ui/main/KU_Main.h"

QMainWindow* CreateMainWindow()
{
    return new TfrmMain;
}
