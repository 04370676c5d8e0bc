// RTF for what the rich-text control holds: text, font, size, colour, bold,
// italic, underline and strike-out, paragraphs with their alignment, indents
// and tab stops. The reader ignores control words it does not know and skips
// the destinations it does not read (pictures, objects, style sheets, "\*"
// groups), so RTF from other programs loads as formatted text.
#pragma once

#include <QByteArray>

class QTextDocument;

// The most tab stops a paragraph holds; the reader keeps the first ones.
constexpr int MaxTabStops = 32;

// The characters First..Last (Last excluded) of Document as RTF. Lengths of
// the document (indents, tab stops) are in units of UnitsPerInch.
QByteArray DocumentToRtf(const QTextDocument& Document, int First, int Last, qreal UnitsPerInch);

// Reads RTF into Target, which should be empty; false when Data does not
// start with the RTF header (Target is then unchanged).
bool RtfToDocument(const QByteArray& Data, QTextDocument& Target, qreal UnitsPerInch);
