#include "uCrypt.h"

#include <algorithm>
#include <array>

namespace {

constexpr size_t PadBlock = 24;

// State of one call: the working key and the PC1 registers. Nothing is kept
// between calls, so the routines may run on any thread.
class TPc1
{
public:
    explicit TPc1(std::span<const uint8_t> Key)
    {
        // The key's first byte is not used; the rest fills the working key from its start.
        if (Key.size() > 1) {
            const size_t n = std::min(Key.size() - 1, KeyBlock.size());
            std::copy_n(Key.begin() + 1, n, KeyBlock.begin());
        }
    }

    // The keystream byte for the next text byte (the XOR of the two halves of
    // the assembled word).
    uint8_t NextMask()
    {
        Words[0] = KeyWord(0);
        uint16_t Inter = Step(0);
        for (int k = 1; k < 8; ++k) {
            Words[k] = Words[k - 1] ^ KeyWord(k);
            Inter ^= Step(k);
        }
        return static_cast<uint8_t>((Inter >> 8) ^ (Inter & 0xFF));
    }

    // The plain byte feeds back into the working key.
    void Feed(uint8_t Plain)
    {
        for (uint8_t& b : KeyBlock)
            b ^= Plain;
    }

private:
    uint16_t KeyWord(int k) const
    {
        return static_cast<uint16_t>(KeyBlock[2 * k] << 8 | KeyBlock[2 * k + 1]);
    }

    uint16_t Step(int i)
    {
        const uint16_t a = Words[i];
        const uint16_t t = static_cast<uint16_t>((Sum + i) * 20021 + a * 346);
        Sum = static_cast<uint16_t>(Carry + t);
        Carry = static_cast<uint16_t>(a * 346);
        Words[i] = static_cast<uint16_t>(a * 20021 + 1);
        return Words[i] ^ Sum;
    }

    std::array<uint8_t, 16> KeyBlock{};
    std::array<uint16_t, 8> Words{};
    uint16_t Sum = 0;
    uint16_t Carry = 0;
};

char Letter(unsigned Nibble)
{
    return static_cast<char>('A' + Nibble);
}

} // namespace

std::string EncryptText(std::span<const uint8_t> Key, const std::string& Text)
{
    std::string Padded = Text;
    if (Padded.size() % PadBlock != 0)
        Padded.resize(Padded.size() + PadBlock - Padded.size() % PadBlock, '\0');
    TPc1 Cipher(Key);
    std::string Result;
    Result.reserve(Padded.size() * 2);
    for (char ch : Padded) {
        const uint8_t c = static_cast<uint8_t>(ch);
        const uint8_t Mask = Cipher.NextMask();
        Cipher.Feed(c);
        const uint8_t e = c ^ Mask;
        Result += Letter(e >> 4);
        Result += Letter(e & 15);
    }
    return Result;
}

std::string DecryptText(std::span<const uint8_t> Key, const std::string& Text)
{
    TPc1 Cipher(Key);
    std::string Result;
    Result.reserve(Text.size() / 2);
    for (size_t i = 0; i + 1 < Text.size(); i += 2) {
        const unsigned Hi = static_cast<uint8_t>(Text[i]) - 65u;
        const unsigned Lo = static_cast<uint8_t>(Text[i + 1]) - 65u;
        const uint8_t e = static_cast<uint8_t>((Hi << 4) + Lo);
        const uint8_t c = e ^ Cipher.NextMask();
        Cipher.Feed(c);
        Result += static_cast<char>(c);
    }
    // Only the zero padding goes: blanks a password really has stay.
    Result.erase(Result.find_last_not_of('\0') + 1);
    return Result;
}
