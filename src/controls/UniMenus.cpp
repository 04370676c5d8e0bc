/*
 * Reads hot-key marks from left to right, judging each ampersand together with the character after
 * it, so a doubled one is consumed as a pair. Both comparisons strip their captions through the
 * overload that asks for the default locale, so their answers can change with it. Stripping an
 * escaped text gives the text back.
 */
#include "controls/UniMenus.h"

#include <QLocale>

namespace {

// An accelerator written "(&X)", as captions under Far-East locales have it.
bool IsParenthesisedHotkey(const QString& Caption, qsizetype I)
{
    // The length test comes first, so no index passes the end. The third test keeps "(&&)" out: it
    // holds a literal ampersand and strips to "(&)".
    return I + 3 < Caption.size() && Caption[I] == u'(' && Caption[I + 1] == u'&' && Caption[I + 2] != u'&' &&
           Caption[I + 3] == u')';
}

bool IsFarEastLocale()
{
    const QLocale::Language Language = QLocale().language();
    return Language == QLocale::Chinese || Language == QLocale::Japanese || Language == QLocale::Korean;
}

} // namespace

qsizetype WideGetHotkeyPos(const QString& Caption)
{
    qsizetype Result = -1;
    for (qsizetype I = 0; I + 1 < Caption.size(); ++I) {
        if (Caption[I] != u'&')
            continue;
        // A later mark replaces an earlier one: "&A&B" gives 3, not 1.
        if (Caption[I + 1] != u'&')
            Result = I + 1;
        ++I; // past the marked character, or the second "&" of a literal one
    }
    return Result;
}

QString WideGetHotkey(const QString& Caption)
{
    const qsizetype Pos = WideGetHotkeyPos(Caption);
    return Pos < 0 ? QString() : QString(Caption[Pos]);
}

QString WideStripHotkey(const QString& Caption)
{
    return WideStripHotkey(Caption, IsFarEastLocale());
}

QString WideStripHotkey(const QString& Caption, bool FarEast)
{
    QString Result;
    Result.reserve(Caption.size());
    for (qsizetype I = 0; I < Caption.size(); ++I) {
        if (FarEast && IsParenthesisedHotkey(Caption, I)) {
            I += 3;
            continue;
        }
        // A single "&" is dropped and the next character copied on the next turn; one at the very
        // end just disappears.
        if (Caption[I] == u'&') {
            if (I + 1 < Caption.size() && Caption[I + 1] == u'&')
                Result += Caption[++I];
            continue;
        }
        Result += Caption[I];
    }
    return Result;
}

bool WideSameCaption(const QString& Text1, const QString& Text2)
{
    return WideStripHotkey(Text1).compare(WideStripHotkey(Text2), Qt::CaseInsensitive) == 0;
}

bool WideSameCaptionStr(const QString& Text1, const QString& Text2)
{
    return WideStripHotkey(Text1) == WideStripHotkey(Text2);
}

QString WideEscapeHotkeys(const QString& Text)
{
    QString Result = Text;
    return Result.replace(u'&', QStringLiteral("&&"));
}
