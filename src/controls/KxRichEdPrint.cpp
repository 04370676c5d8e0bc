#include "controls/KxRichEdPrint.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPrinter>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>

#include <memory>

namespace {

// The largest character of the text: the tallest line spacing and the
// widest average character of its fonts, in printer pixels.
QSizeF LargestCharacter(const QTextDocument& Document, QPrinter& Printer)
{
    QSet<QFont> Fonts{Document.defaultFont()};
    for (QTextBlock B = Document.begin(); B.isValid(); B = B.next())
        for (auto It = B.begin(); !It.atEnd(); ++It)
            Fonts.insert(It.fragment().charFormat().font().resolve(Document.defaultFont()));
    QSizeF Largest;
    for (const QFont& Font : Fonts) {
        const QFontMetricsF Metrics(Font, &Printer);
        Largest = Largest.expandedTo(QSizeF(Metrics.averageCharWidth(), Metrics.lineSpacing()));
    }
    return Largest;
}

// Margins that leave PageRect (printer pixels, relative to the printable
// area) as the printable area, in points.
QMarginsF MarginsFor(const QRect& PageRect, const QPrinter& Printer)
{
    const int Dpi = Printer.resolution();
    const QPageLayout Layout = Printer.pageLayout();
    const QRect Paper = Layout.fullRectPixels(Dpi);
    const QRect Area = PageRect.translated(Layout.paintRectPixels(Dpi).topLeft()).intersected(Paper);
    const QMargins Pixels(Area.left(), Area.top(), Paper.width() - Area.left() - Area.width(),
                          Paper.height() - Area.top() - Area.height());
    return QMarginsF(Pixels) * (72.0 / Dpi);
}

// Restores the caller's page layout however printing ends.
class TPageLayoutGuard
{
public:
    explicit TPageLayoutGuard(QPrinter& Printer) : FPrinter(Printer), FSaved(Printer.pageLayout()) {}
    ~TPageLayoutGuard() { FPrinter.setPageLayout(FSaved); }
    TPageLayoutGuard(const TPageLayoutGuard&) = delete;
    TPageLayoutGuard& operator=(const TPageLayoutGuard&) = delete;

private:
    QPrinter& FPrinter;
    QPageLayout FSaved;
};

} // namespace

bool PrintRichText(const QTextDocument& Document, const QRect& PageRect, const QString& Caption,
                   QPrinter& Printer)
{
    Printer.setDocName(Caption);
    TPageLayoutGuard Guard(Printer);
    if (!PageRect.isEmpty() && !Printer.setPageMargins(MarginsFor(PageRect, Printer), QPageLayout::Point))
        return false;
    const QSizeF Page(Printer.width(), Printer.height());
    const QSizeF Largest = LargestCharacter(Document, Printer);
    if (Page.width() < Largest.width() || Page.height() < Largest.height())
        return false;
    // Laid out on the printer itself, page by page of the printable area;
    // the document scales its indents and tab stops to the printer.
    const std::unique_ptr<QTextDocument> Copy(Document.clone());
    Copy->documentLayout()->setPaintDevice(&Printer);
    Copy->setDocumentMargin(0);
    Copy->setPageSize(Page);
    Copy->print(&Printer);
    return true;
}
