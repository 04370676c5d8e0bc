/*
 * Splits hints at the first bar: "a|b|c" gives "a" and "b|c".
 */
#include "controls/UniControls.h"

QString WideShortHint(const QString& Hint)
{
    const qsizetype Bar = Hint.indexOf(u'|');
    return Bar < 0 ? Hint : Hint.left(Bar);
}

QString WideLongHint(const QString& Hint)
{
    const qsizetype Bar = Hint.indexOf(u'|');
    return Bar < 0 ? Hint : Hint.mid(Bar + 1);
}
