// Hints of controls: a hint "short|long" shows its short part as a tool tip
// and its long part in the status bar.
#pragma once

#include <QString>

// The text before the first "|", or the whole hint when it has none.
QString WideShortHint(const QString& Hint);
// The text after the first "|", or the whole hint when it has none.
QString WideLongHint(const QString& Hint);
