// The block cipher of the program password, its stream form, MD5 and the
// buffer comparison.
#include "engine/BxCipher.h"
#include "engine/BxProc.h"
#include "engine/BxUtils.h"
#include "engine/golden/Golden.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// These tests check MD5 against published digests and the block cipher against golden vectors,
// then pin down properties that stored data depends on. KeyOf turns a password into a key, and
// Cipher runs a string through the stream form in either direction. Some tests also use the
// single-block form to look inside a stream or to forge one, which works because each block is
// masked in the same way wherever it stands.
std::string Md5Hex(const std::string& Text)
{
    const TMD5Digest Digest = MD5Digest(Text.data(), Text.size());
    return golden::ToHex(Digest.data(), Digest.size());
}

// The direction matters here although it does not for a single block: enciphering appends a final
// block with the length of the rest, and deciphering checks and removes it.
std::string Cipher(const std::string& Input, const TBlowfishKey& Key, bool Encipher)
{
    TStringStream In(Input);
    TStringStream Out("");
    BlowfishStream(In, Out, Key, Encipher);
    return Out.DataString();
}

TBlowfishKey KeyOf(const std::string& Password)
{
    TBlowfishKey Key;
    MD5KeyFromString(Password, Key);
    return Key;
}

TEST(MD5, MatchesTheTestSuiteOfRfc1321)
{
    const std::pair<const char*, const char*> Suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [Text, Digest] : Suite)
        EXPECT_EQ(Md5Hex(Text), Digest) << Text;
}

TEST(MD5, PiecewiseUpdatesGiveTheOneCallDigest)
{
    const std::string Text(1000, 'z');
    // MD5 works on blocks of 64 bytes, so these sizes leave the context's buffer partly filled,
    // fill it exactly or run over its edge. With 999 the second and last piece is a single byte.
    for (size_t Piece : {1u, 55u, 56u, 63u, 64u, 65u, 999u}) {
        TMD5Context Context;
        MD5Init(Context);
        for (size_t i = 0; i < Text.size(); i += Piece)
            MD5Update(Context, Text.data() + i, std::min(Piece, Text.size() - i));
        TMD5Digest Digest;
        MD5Final(Context, Digest);
        EXPECT_EQ(golden::ToHex(Digest.data(), 16), Md5Hex(Text)) << Piece;
    }
}

TEST(BlockCipher, BothDirectionsApplyTheSameMask)
{
    TBlowfishContext Context;
    BlowfishInit(KeyOf("x"), Context);
    const TBlowfishBlock Plain = {1, 2, 3, 4, 5, 6, 7, 8};
    TBlowfishBlock Forward = Plain, Backward = Plain;
    BlowfishBlock(Context, Forward, true);
    BlowfishBlock(Context, Backward, false);
    EXPECT_NE(Forward, Plain);
    EXPECT_EQ(Forward, Backward);
    // Applying the mask a second time removes it, whichever direction is named.
    BlowfishBlock(Context, Forward, false);
    EXPECT_EQ(Forward, Plain);
}

TEST(BlockCipher, StreamMatchesTheGoldenVectors)
{
    const auto Rows = golden::Rows("block_vectors.txt");
    ASSERT_EQ(Rows.size(), 21u);
    for (const auto& Row : Rows) {
        // Must stop the test, since the columns are read by index below: password, key, input and
        // output, all in hex.
        ASSERT_EQ(Row.size(), 4u);
        const std::string Password = golden::FromHex(Row[0]);
        const TBlowfishKey Key = KeyOf(Password);
        EXPECT_EQ(golden::ToHex(Key.data(), Key.size()), Row[1]);
        const std::string Input = golden::FromHex(Row[2]);
        const std::string Output = Cipher(Input, Key, true);
        EXPECT_EQ(golden::ToHex(Output.data(), Output.size()), Row[3]) << Row[0] << " " << Input.size();
        // Whole blocks are followed by one final block in every case: 0 bytes become 8, 8 become
        // 16 and 31 become 32. The copy of the last 8 bytes below relies on the output never being
        // empty.
        EXPECT_EQ(Output.size(), Input.size() / 8 * 8 + 8);
        TBlowfishContext Context;
        BlowfishInit(Key, Context);
        TBlowfishBlock Last;
        std::copy(Output.end() - 8, Output.end(), Last.begin());
        // A fresh context can unmask the last block alone, since the mask does not depend on the
        // blocks before it.
        BlowfishBlock(Context, Last, false);
        EXPECT_EQ(Last[7], Input.size() % 8); // the final block carries the length of the rest
        EXPECT_EQ(Cipher(Output, Key, false), Input);
    }
}

TEST(BlockCipher, IsAFixedMaskPerKey)
{
    const TBlowfishKey Key = KeyOf("password");
    std::string A(31, 'a');
    std::string B = A;
    // Only the byte at index 12 may differ in the output. A chained cipher would spread the change
    // over the following bytes.
    B[12] = 'b';
    const std::string CipherA = Cipher(A, Key, true);
    const std::string CipherB = Cipher(B, Key, true);
    ASSERT_EQ(CipherA.size(), 32u);
    for (size_t i = 0; i < CipherA.size(); ++i)
        EXPECT_EQ(CipherA[i] == CipherB[i], i != 12) << i;
    EXPECT_NE(Cipher(A, KeyOf("other"), true), CipherA);
}

TEST(BlockCipher, DecipheringRejectsStreamsOfTheWrongSize)
{
    const TBlowfishKey Key = KeyOf("k");
    // Even an empty text enciphers to 8 bytes, so an empty stream cannot be valid, and neither can
    // a length that is not a multiple of 8.
    EXPECT_THROW(Cipher("", Key, false), ECipherException);
    EXPECT_THROW(Cipher("1234567", Key, false), ECipherException);
    // A final block claiming more than 7 bytes is refused, not overrun.
    TBlowfishContext Context;
    BlowfishInit(Key, Context);
    // Builds a stream of valid size whose last byte says 9 once unmasked. Masking it with the same
    // key is what lets the false length reach the check.
    TBlowfishBlock Block{};
    Block[7] = 9;
    BlowfishBlock(Context, Block, true);
    try {
        Cipher(std::string(Block.begin(), Block.end()), Key, false);
        FAIL() << "no exception";
    } catch (const ECipherException& E) {
        EXPECT_EQ(E.Message, "Invalid file format");
    }
}

TEST(BuffersEqual, ComparesTheFirstCountBytesAndCountZeroIsFalse)
{
    const char A[] = "abcdef";
    const char B[] = "abcxef";
    // The buffers first differ at index 3, so a count of 3 stops just before the difference and 4
    // includes it. A count of 0 gives false even for a buffer compared with itself.
    EXPECT_TRUE(BuffersEqual(A, B, 3));
    EXPECT_FALSE(BuffersEqual(A, B, 4));
    EXPECT_FALSE(BuffersEqual(A, A, 0));
}

} // namespace
