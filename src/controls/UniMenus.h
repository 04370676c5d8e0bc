// Hot keys in captions: a single "&" marks the next character as the hot key,
// "&&" is a literal ampersand.
#pragma once

#include <QString>

// Index of the hot-key character (the one after the last single "&"), or -1;
// an "&" at the very end marks nothing.
qsizetype WideGetHotkeyPos(const QString& Caption);
// The hot-key character, or an empty text.
QString WideGetHotkey(const QString& Caption);
// The caption without hot-key marks: every single "&" goes and "&&" becomes
// "&". Under a Far-East locale (Chinese, Japanese or Korean as the default
// locale) an accelerator written "(&X)" goes whole.
QString WideStripHotkey(const QString& Caption);
QString WideStripHotkey(const QString& Caption, bool FarEast);
// The stripped captions are equal, without regard to case.
bool WideSameCaption(const QString& Text1, const QString& Text2);
// The stripped captions are equal, with regard to case.
bool WideSameCaptionStr(const QString& Text1, const QString& Text2);
// A name shown as a menu caption as it is: every "&" doubled, so a site or
// bookmark name never gains a hot key or loses its ampersands.
QString WideEscapeHotkeys(const QString& Text);
