/*
 * Converts between UTF-16 units and UTF-7 bytes with a small bit buffer: the encoder puts in 16
 * bits and takes out 6, the decoder puts in 6 and takes out 16. Both look characters up in one
 * shared pair of tables. The two converters report a full target or bad input by their result, and
 * the two wrappers choose a capacity and turn such results into exceptions.
 */
#include "controls/UniSystem.h"

#include "controls/UniSysUtils.h"

#include <array>
#include <cstdint>

namespace {

constexpr char Base64Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint16_t NotBase64 = 0xFFFF;
// A unit written in base-64 costs at most five bytes: "+", three letters for its 16 bits and a
// "-". Seven therefore leaves room to spare.
constexpr int EncodeBytesPerChar = 7;

struct TUTF7Tables
{
    std::array<uint16_t, 128> Inverse; // base-64 value of a letter, NotBase64 otherwise
    std::array<bool, 128> Direct;      // written without a shift: Set D, Set O and the blanks
};

// Built at the first conversion.
const TUTF7Tables& Tables()
{
    // A function-local static is initialised once, even when two threads get here together, and is
    // only read afterwards.
    static const TUTF7Tables T = [] {
        TUTF7Tables R;
        R.Inverse.fill(NotBase64);
        R.Direct.fill(false);
        for (uint16_t I = 0; I < 64; ++I)
            R.Inverse[static_cast<unsigned char>(Base64Letters[I])] = I;
        const char SetD[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789'(),-./:?";
        const char SetO[] = "!\"#$%&*;<=>@[]^_`{|}";
        const char Blanks[] = " \t\r\n";
        // The inner loop ends at the terminating zero, so the zero character itself is not direct.
        // Neither are "\" and "~", which go into base-64 runs.
        for (const char* Set : {SetD, SetO, Blanks})
            for (const char* P = Set; *P; ++P)
                R.Direct[static_cast<unsigned char>(*P)] = true;
        return R;
    }();
    return T;
}

bool IsBase64(char16_t C)
{
    // The range test must come first, as the table has only 128 entries.
    return C < 128 && Tables().Inverse[C] != NotBase64;
}

uint32_t LowBits(uint32_t Bits, int Count)
{
    return Bits & ((1u << Count) - 1);
}

// Appends to a target of fixed capacity; false once it is full.
template <typename TTarget, typename TUnit> bool Append(TTarget& Target, qsizetype Capacity, TUnit Unit)
{
    if (Target.size() >= Capacity)
        return false;
    Target.append(Unit);
    return true;
}

} // namespace

TUTF7Result WideStringToUTF7(QStringView Source, QByteArray& Target, qsizetype TargetCapacity)
{
    const TUTF7Tables& T = Tables();
    Target.clear();
    auto Put = [&](char C) { return Append(Target, TargetCapacity, C); };
    bool InRun = false;
    uint32_t Bits = 0;
    int BitCount = 0;
    // Pads the bits left over with zeros to a full letter. U+00E9 gives "AO" and leaves 1001,
    // which becomes 100100, "k", so the run reads "+AOk".
    auto EndRun = [&](bool Last, char16_t Next) {
        bool Ok = BitCount == 0 || Put(Base64Letters[LowBits(Bits << (6 - BitCount), 6)]);
        // Without this "-" the decoder would read the next letter as part of the run, or absorb a
        // "-" that belongs to the text.
        if (!Last && (IsBase64(Next) || Next == u'-'))
            Ok = Ok && Put('-');
        InRun = false;
        Bits = 0;
        BitCount = 0;
        return Ok;
    };
    for (const QChar Char : Source) {
        const char16_t U = Char.unicode();
        if (U == u'+' || (U < 128 && T.Direct[U])) {
            if (InRun && !EndRun(false, U))
                return utf7TargetFull;
            const bool Ok = U == u'+' ? Put('+') && Put('-') : Put(static_cast<char>(U));
            if (!Ok)
                return utf7TargetFull;
            continue;
        }
        if (!InRun && !Put('+'))
            return utf7TargetFull;
        InRun = true;
        // At most 4 bits are left from the unit before, so the buffer never holds more than 20 of
        // its 32 bits.
        Bits = (Bits << 16) | U;
        BitCount += 16;
        while (BitCount >= 6) {
            BitCount -= 6;
            if (!Put(Base64Letters[LowBits(Bits >> BitCount, 6)]))
                return utf7TargetFull;
        }
        Bits = LowBits(Bits, BitCount);
    }
    if (InRun && !EndRun(true, 0))
        return utf7TargetFull;
    return utf7Ok;
}

TUTF7Result UTF7ToWideString(QByteArrayView Source, QString& Target, qsizetype TargetCapacity)
{
    const TUTF7Tables& T = Tables();
    Target.clear();
    auto Put = [&](char16_t U) { return Append(Target, TargetCapacity, QChar(U)); };
    TUTF7Result Result = utf7Ok;
    qsizetype I = 0;
    while (I < Source.size()) {
        const unsigned char C = static_cast<unsigned char>(Source[I++]);
        if (C != '+') {
            // Decoding goes on after illegal input and the result stays illegal, unless the target
            // fills, which returns at once and takes precedence.
            if (C > 127)
                Result = utf7Illegal;
            if (!Put(C))
                return utf7TargetFull;
            continue;
        }
        if (I < Source.size() && Source[I] == '-') {
            ++I;
            if (!Put(u'+'))
                return utf7TargetFull;
            continue;
        }
        uint32_t Bits = 0;
        int BitCount = 0;
        bool Produced = false;
        for (; I < Source.size() && IsBase64(static_cast<unsigned char>(Source[I])); ++I) {
            Bits = (Bits << 6) | T.Inverse[static_cast<unsigned char>(Source[I])];
            BitCount += 6;
            if (BitCount >= 16) {
                BitCount -= 16;
                if (!Put(static_cast<char16_t>(Bits >> BitCount)))
                    return utf7TargetFull;
                Produced = true;
            }
            Bits = LowBits(Bits, BitCount);
        }
        if (Bits != 0 || !Produced)
            Result = utf7Illegal;
        if (I < Source.size() && Source[I] == '-')
            ++I;
    }
    return Result;
}

QByteArray UTF7Encode(QStringView Source)
{
    QByteArray Target;
    if (WideStringToUTF7(Source, Target, Source.size() * EncodeBytesPerChar) == utf7TargetFull)
        throw EUniInternalError("Buffer overflow");
    return Target;
}

QString UTF7Decode(QByteArrayView Source)
{
    QString Target;
    // Each unit written uses up at least one source byte, so a capacity of the source's length is
    // enough.
    const TUTF7Result Result = UTF7ToWideString(Source, Target, Source.size());
    if (Result == utf7Illegal)
        throw EUniGeneralError("Invalid UTF7");
    if (Result == utf7TargetFull)
        throw EUniInternalError("Buffer overflow");
    return Target;
}
