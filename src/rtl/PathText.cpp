#include "rtl/PathText.h"

#include "rtl/TextCodec.h"

namespace {

constexpr char16_t ByteMark = 0xDC00;

// The length of the valid UTF-8 sequence at the start of Bytes; 0 when the
// first byte does not start one.
std::size_t Utf8SequenceLength(std::string_view Bytes)
{
    const auto Lead = static_cast<unsigned char>(Bytes.front());
    const std::size_t Length = Lead < 0x80 ? 1 : Lead < 0xE0 ? 2 : Lead < 0xF0 ? 3 : 4;
    return Length <= Bytes.size() && IsValidUtf8(Bytes.substr(0, Length)) ? Length : 0;
}

// A byte kept by PathText: a low surrogate without the high one before it.
bool IsKeptByte(QStringView Text, qsizetype At)
{
    const char16_t C = Text[At].unicode();
    return C >= ByteMark + 0x80 && C <= ByteMark + 0xFF && (At == 0 || !Text[At - 1].isHighSurrogate());
}

} // namespace

QString PathText(std::string_view Bytes)
{
    if (IsValidUtf8(Bytes))
        return QString::fromUtf8(Bytes.data(), qsizetype(Bytes.size()));
    QString Text;
    std::size_t Run = 0; // start of the valid bytes not yet converted
    for (std::size_t At = 0; At < Bytes.size();) {
        const std::size_t Length = Utf8SequenceLength(Bytes.substr(At));
        if (Length > 0) {
            At += Length;
            continue;
        }
        Text += QString::fromUtf8(Bytes.data() + Run, qsizetype(At - Run));
        Text += QChar(char16_t(ByteMark + static_cast<unsigned char>(Bytes[At])));
        Run = ++At;
    }
    return Text + QString::fromUtf8(Bytes.data() + Run, qsizetype(Bytes.size() - Run));
}

std::string PathBytes(QStringView Text)
{
    std::string Bytes;
    qsizetype Run = 0;
    for (qsizetype At = 0; At < Text.size(); ++At) {
        if (!IsKeptByte(Text, At))
            continue;
        Bytes += Text.mid(Run, At - Run).toUtf8().toStdString();
        Bytes += static_cast<char>(Text[At].unicode() - ByteMark);
        Run = At + 1;
    }
    return Bytes + Text.mid(Run).toUtf8().toStdString();
}

QString PathDisplay(QStringView Text)
{
    const std::string Bytes = PathBytes(Text);
    return QString::fromUtf8(Bytes.data(), qsizetype(Bytes.size()));
}
