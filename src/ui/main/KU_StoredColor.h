// The colours the display settings store (0x00BBGGRR, or a system colour as
// 0xFF0000nn with the platform's colour index nn) as the widgets paint them.
// The main window converts every stored colour through this one function.
#pragma once

#include "engine/KU_Consts.h"

#include <QColor>

QColor StoredColorToQColor(TColor Color);
