/*
 * Converts between a file row's raw values and the text a list shows for them. A row's name has
 * two forms: Name is for display, and NameBytes is filled only when decoding lost something. Code
 * that needs the real name therefore has to go through NameBytesOf or NameText, which prefer the
 * bytes.
 */
#include "KU_ScanItem.h"

#include "rtl/PathText.h"
#include "engine/KU_Utilities.h"

#include <QLocale>
#include <QStringDecoder>

namespace {

const QString Blank = QStringLiteral(" ");

} // namespace

// Indexed by column kind; the kinds from ckDebug on have width 0.
const std::array<int32_t, MaxColumns> LocalColumnWidths = {150, 80, 120, 120, 120, 0, 0, 0, 0, 0};
const std::array<int32_t, MaxColumns> RemoteColumnWidths = {150, 80, 100, 120, 120, 0, 0, 0, 0, 0};

bool IsParentRow(const TScanItem& Item)
{
    // The folder flag is needed too, so a row that is not a folder never counts as the parent row.
    return Item.IsDir && Item.Name == QStringView(ParentRowName);
}

std::string NameBytesOf(const TScanItem& Item)
{
    return Item.NameBytes.isEmpty() ? Item.Name.toStdString() : Item.NameBytes.toStdString();
}

QString NameText(const TScanItem& Item)
{
    return Item.NameBytes.isEmpty() ? Item.Name : PathText(Item.NameBytes.toStdString());
}

// Most names are valid UTF-8 and keep no second copy.
void SetNameFromBytes(TScanItem& Item, const char* Bytes, std::size_t Size)
{
    // Stateless makes a sequence cut off at the end count as an error instead of being held for a
    // next call.
    QStringDecoder Decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding runs during this assignment, so hasError() means something only after it.
    Item.Name = Decoder(QByteArrayView(Bytes, qsizetype(Size)));
    if (Decoder.hasError())
        Item.NameBytes = QByteArray(Bytes, qsizetype(Size));
    else
        Item.NameBytes.clear();
}

int ColumnMaskBit(uint8_t Kind)
{
    // Debug gets 128 instead of the 16 its value 4 would shift to, and a kind beyond it gets no
    // bit.
    return Kind == ckDebug ? 128 : Kind <= ckFlags ? 1 << Kind : 0;
}

QString ColumnCaption(uint8_t Kind)
{
    switch (Kind) {
    case ckName:
        return QStringLiteral("Filename");
    case ckSize:
        return QStringLiteral("Size");
    case ckDate:
        return QStringLiteral("Date");
    case ckFlags:
        return QStringLiteral("Flags");
    case ckDebug:
        return QStringLiteral("Debug");
    default:
        return QString();
    }
}

Qt::Alignment ColumnAlignment(uint8_t Kind)
{
    return (Kind == ckSize ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
}

QString CellText(const TScanItem& Item, uint8_t Kind, int SizeFormat, bool Remote)
{
    switch (Kind) {
    case ckName:
        return Item.Name;
    case ckSize:
        // A remote folder stays blank even when the server listed a size for it.
        if (Item.Size < 0 || (Remote && Item.IsDir))
            return Blank;
        return QString::fromStdString(FormatFileSize(SizeFormat, Item.Size));
    case ckDate:
        return Item.DateText;
    case ckFlags:
        return Remote ? Item.Flags : Blank;
    default:
        return Blank;
    }
}

QString ListDateText(TDateTime Date, int32_t DateStep)
{
    const QDateTime When = DateTimeToQDateTime(Date);
    const QLocale Locale = QLocale::system();
    return DateStep == ListedDay ? Locale.toString(When.date(), QLocale::ShortFormat)
                                 : Locale.toString(When, QLocale::ShortFormat);
}

uint32_t PackedFileDate(TDateTime Date)
{
    // The year is stored from 1980 in the top seven bits, so 2044 is 64 and sets bit 31; the cast
    // keeps such a date from reading as negative.
    return static_cast<uint32_t>(DateTimeToFileDate(Date));
}
