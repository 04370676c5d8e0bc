// The one place where the program makes its main window.
#pragma once

class QMainWindow;

// A new main window, not yet shown. Its title contains "Kestrix", and a
// second start brings whatever window this returns to the front.
QMainWindow* CreateMainWindow();
