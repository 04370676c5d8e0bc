// Printing of a rich text, page after page, over QTextDocument::print.
#pragma once

#include <QRect>
#include <QString>

class QPrinter;
class QTextDocument;

// Prints the whole of Document with Caption as the job title. PageRect is
// the area of each page in printer pixels relative to the printable area;
// empty means all of it. Returns false, with nothing printed, when a page
// cannot hold one character of the text's largest font (the page loop
// would otherwise never end, or print a page per fragment of a line).
bool PrintRichText(const QTextDocument& Document, const QRect& PageRect, const QString& Caption,
                   QPrinter& Printer);
