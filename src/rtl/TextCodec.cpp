/*
 * Brings stored bytes of unknown encoding to UTF-8. IsValidUtf8 walks the string one sequence at a
 * time, and a single bad sequence sends the whole string, not just that part, through the
 * byte-by-byte Windows-1252 conversion. Windows-1252 text whose bytes happen to form valid UTF-8
 * is therefore kept as it is.
 */
#include "rtl/TextCodec.h"

#include <cstdint>

namespace {

// Windows-1252 0x80..0x9F; the undefined bytes keep their own number.
const char16_t Cp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// There is no four-byte form, so C must stay below 0x10000; the table's largest value is 0x2122.
// For example, 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& Out, char32_t C)
{
    if (C < 0x80) {
        Out += static_cast<char>(C);
    } else if (C < 0x800) {
        Out += static_cast<char>(0xC0 | (C >> 6));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else {
        Out += static_cast<char>(0xE0 | (C >> 12));
        Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    }
}

bool InRange(std::string_view S, size_t I, unsigned char Low, unsigned char High)
{
    // A sequence cut off by the end of the string fails here instead of being read past it.
    if (I >= S.size())
        return false;
    const auto C = static_cast<unsigned char>(S[I]);
    return C >= Low && C <= High;
}

// Length of the valid sequence at S[I], or 0 when it is not valid UTF-8.
size_t SequenceLength(std::string_view S, size_t I)
{
    const auto Lead = static_cast<unsigned char>(S[I]);
    if (Lead < 0x80)
        return 1;
    if (Lead < 0xC2 || Lead > 0xF4)
        return 0; // a continuation byte, an overlong lead or beyond U+10FFFF
    size_t Length = Lead < 0xE0 ? 2 : (Lead < 0xF0 ? 3 : 4);
    // The second byte's range rules out overlong forms, surrogates and
    // code points above U+10FFFF.
    unsigned char Low = 0x80, High = 0xBF;
    if (Lead == 0xE0)
        Low = 0xA0;
    else if (Lead == 0xED)
        High = 0x9F;
    else if (Lead == 0xF0)
        Low = 0x90;
    else if (Lead == 0xF4)
        High = 0x8F;
    // For example, ED A0 80 would encode a surrogate: after ED the second byte may be at most 9F,
    // so A0 gives 0.
    if (!InRange(S, I + 1, Low, High))
        return 0;
    for (size_t K = 2; K < Length; ++K)
        if (!InRange(S, I + K, 0x80, 0xBF))
            return 0;
    return Length;
}

} // namespace

bool IsValidUtf8(std::string_view S)
{
    for (size_t I = 0; I < S.size();) {
        const size_t Length = SequenceLength(S, I);
        if (Length == 0)
            return false;
        I += Length;
    }
    return true;
}

std::string Windows1252ToUtf8(std::string_view S)
{
    std::string Out;
    Out.reserve(S.size() + S.size() / 2);
    for (char Byte : S) {
        const auto C = static_cast<unsigned char>(Byte);
        // Bytes from 0xA0 up equal their Unicode code points, so only 0x80 to 0x9F need the table:
        // 0xE9 goes straight to C3 A9.
        AppendUtf8(Out, (C >= 0x80 && C < 0xA0) ? Cp1252High[C - 0x80] : C);
    }
    return Out;
}

std::string StoredStringToUtf8(std::string_view S)
{
    return IsValidUtf8(S) ? std::string(S) : Windows1252ToUtf8(S);
}
