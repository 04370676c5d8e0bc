// The 64-bit block cipher of the program password and the MD5 digest
// (RFC 1321) that turns the password text into its key.
//
// The block function has Blowfish's structure and initial tables, but its
// round lookups index a copy of the block taken before the first round, so
// the round terms cancel and a block is enciphered by XOR with a mask that
// depends on the key alone. Stored passwords were written this way, so the
// function must compute exactly this; a standard Blowfish gives other bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

using TBlowfishKey = std::array<uint8_t, 16>;
using TBlowfishBlock = std::array<uint8_t, 8>;

struct TBlowfishContext
{
    std::array<uint32_t, 18> P{};
    std::array<std::array<uint32_t, 256>, 4> S{};
};

// The key schedule.
void BlowfishInit(const TBlowfishKey& Key, TBlowfishContext& Context);
// One block in place; the words are little-endian (L bytes 0-3, R bytes 4-7).
void BlowfishBlock(const TBlowfishContext& Context, TBlowfishBlock& Block, bool Encipher);

using TMD5Digest = std::array<uint8_t, 16>;

struct TMD5Context
{
    std::array<uint32_t, 4> State{};
    uint64_t Length = 0; // bytes hashed so far
    std::array<uint8_t, 64> Buffer{};
};

void MD5Init(TMD5Context& Context);
void MD5Update(TMD5Context& Context, const void* Data, size_t Size);
void MD5Final(TMD5Context& Context, TMD5Digest& Digest);
// The digest of one buffer.
TMD5Digest MD5Digest(const void* Data, size_t Size);
// The digest of the text's bytes, used as a cipher key.
void MD5KeyFromString(const std::string& Text, TBlowfishKey& Key);
