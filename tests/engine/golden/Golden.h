/*
 * Loads expected test data from the source tree: a file is read whole, split into rows of text
 * fields, and hex helpers carry binary values through those fields.
 */
#pragma once
// Access to the golden files that make_golden.py writes beside this header.
#include "support/TestFiles.h"

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace golden {

inline std::string Path(const std::string& Name)
{
    return std::string(KX_SOURCE_DIR) + "/tests/engine/golden/" + Name;
}

inline std::string Bytes(const std::string& Name)
{
    return kxtest::ReadFileBytes(Path(Name));
}

// The lines of a vector file, each split at blanks; "-" stands for an empty field.
inline std::vector<std::vector<std::string>> Rows(const std::string& Name)
{
    std::vector<std::vector<std::string>> Result;
    std::istringstream Lines(Bytes(Name));
    for (std::string Line; std::getline(Lines, Line);) {
        std::istringstream Fields(Line);
        std::vector<std::string> Row;
        // Extraction skips runs of blanks and cannot yield an empty field, hence the "-" marker.
        for (std::string Field; Fields >> Field;)
            Row.push_back(Field == "-" ? std::string() : Field);
        // A blank line still adds an empty row, so check a row's size before indexing.
        Result.push_back(Row);
    }
    return Result;
}

inline std::string FromHex(const std::string& Hex)
{
    std::string Result;
    // "4a0" gives the single byte 0x4A, as an unpaired last digit is dropped; "zz" makes std::stoi
    // throw.
    for (size_t i = 0; i + 1 < Hex.size(); i += 2)
        Result += static_cast<char>(std::stoi(Hex.substr(i, 2), nullptr, 16));
    return Result;
}

inline std::string ToHex(const void* Data, size_t Size)
{
    static const char Digits[] = "0123456789abcdef";
    std::string Result;
    for (size_t i = 0; i < Size; ++i) {
        // Unsigned, so both indexes stay within 0..15: 0xE9 gives 14 and 9, "e9".
        const uint8_t b = static_cast<const uint8_t*>(Data)[i];
        Result += Digits[b >> 4];
        Result += Digits[b & 15];
    }
    return Result;
}

} // namespace golden
