// The text cipher of stored user names and passwords: a text becomes a text of
// the capital letters "A" to "P" (two per byte, high nibble first) and back,
// under a key of a few bytes. The stream is PC1 with a 128-bit working key;
// the key loading (the key's first byte is skipped), the zero padding to a
// multiple of 24 bytes and the letters are part of the stored format.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// An empty text gives an empty result; otherwise the result holds two letters
// for each byte of the text padded with zero bytes to a multiple of 24.
std::string EncryptText(std::span<const uint8_t> Key, const std::string& Text);

// Deciphers pairs of letters (an odd last letter is ignored) and removes the
// trailing zero padding; every other byte, blanks included, is kept.
std::string DecryptText(std::span<const uint8_t> Key, const std::string& Text);
