/*
 * Prints a rich text pane to PDF files in a temporary folder and judges the result by what ends up
 * there. The tests start from the same 150 lines, get a printer for a named file, print, and then
 * count the pages in that file or check that it was not created. The printer and the page count
 * must be given the same file name.
 */
#include "controls/KxRichEd.h"

#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

class PrintTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Folder.isValid());
        Pane.setFont(QFont("DejaVu Sans", 10));
        for (int I = 0; I < 150; ++I) {
            // The caret goes to the end first, so that the colour and size set next apply to the
            // line about to be added.
            Pane.SetSelStart(Pane.TextLength());
            Pane.SelAttributes()->SetColor(I % 2 ? Qt::blue : Qt::red);
            Pane.SelAttributes()->SetSize(I % 3 == 0 ? 14 : 9);
            Pane.Lines()->Add(">\t line " + std::to_string(I) + " of the session log");
        }
    }

    std::unique_ptr<QPrinter> MakePrinter(const QString& Name, const QPageSize& Size, qreal MarginMm)
    {
        auto Printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        Printer->setOutputFormat(QPrinter::PdfFormat);
        Printer->setOutputFileName(Folder.filePath(Name));
        Printer->setPageSize(Size);
        Printer->setPageMargins(QMarginsF(MarginMm, MarginMm, MarginMm, MarginMm), QPageLayout::Millimeter);
        return Printer;
    }

    int PagesIn(const QString& Name)
    {
        QFile F(Folder.filePath(Name));
        // -1 keeps a file that cannot be opened apart from one with no pages.
        if (!F.open(QIODevice::ReadOnly))
            return -1;
        const QString Pdf = QString::fromLatin1(F.readAll());
        // [^s] leaves out the "/Type /Pages" nodes, which group pages and are not pages
        // themselves.
        return static_cast<int>(Pdf.count(QRegularExpression("/Type\\s*/Page[^s]")));
    }

    QTemporaryDir Folder;
    TKxRichEdit Pane;
};

TEST_F(PrintTest, TheWholeTextPrintsOnSeveralPages)
{
    auto Printer = MakePrinter("log.pdf", QPageSize(QPageSize::A6), 10);
    const QPageLayout Before = Printer->pageLayout();
    ASSERT_TRUE(Pane.Print("Session log", *Printer));
    EXPECT_EQ(Printer->docName(), "Session log");
    // Printing must hand the printer back with the page layout it came with.
    EXPECT_TRUE(Printer->pageLayout().isEquivalentTo(Before));
    const int Pages = PagesIn("log.pdf");
    EXPECT_GE(Pages, 3);
    EXPECT_LE(Pages, 60);
}

TEST_F(PrintTest, APageRectMakesSmallerPages)
{
    auto Whole = MakePrinter("whole.pdf", QPageSize(QPageSize::A5), 10);
    ASSERT_TRUE(Pane.Print("whole", *Whole));
    auto Part = MakePrinter("part.pdf", QPageSize(QPageSize::A5), 10);
    const QRect Printable = Part->pageLayout().paintRectPixels(Part->resolution());
    // Half the width and half the height, in printer pixels, is a quarter of the area, so at least
    // twice the pages are expected.
    Pane.SetPageRect(
        QRect(Printable.width() / 4, Printable.height() / 4, Printable.width() / 2, Printable.height() / 2));
    ASSERT_TRUE(Pane.Print("part", *Part));
    EXPECT_GE(PagesIn("part.pdf"), 2 * PagesIn("whole.pdf"));
}

TEST_F(PrintTest, AnEmptyTextPrintsOneEmptyPage)
{
    Pane.Clear();
    auto Printer = MakePrinter("empty.pdf", QPageSize(QPageSize::A6), 10);
    ASSERT_TRUE(Pane.Print("empty", *Printer));
    EXPECT_EQ(PagesIn("empty.pdf"), 1);
}

TEST_F(PrintTest, APageTooSmallForOneCharacterEnds)
{
    auto Tiny = MakePrinter("tiny.pdf", QPageSize(QSizeF(2, 2), QPageSize::Millimeter), 0);
    // Where not even one character fits, no page would make progress. Print has to give up with
    // false and leave no file behind.
    EXPECT_FALSE(Pane.Print("tiny", *Tiny));
    EXPECT_FALSE(QFile::exists(Folder.filePath("tiny.pdf")));

    auto Normal = MakePrinter("rect.pdf", QPageSize(QPageSize::A6), 10);
    Pane.SetPageRect(QRect(0, 0, 3, 3)); // three printer pixels
    EXPECT_FALSE(Pane.Print("rect", *Normal));
    EXPECT_FALSE(QFile::exists(Folder.filePath("rect.pdf")));
}

} // namespace
