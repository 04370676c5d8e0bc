/*
 * Copies a stream through the block cipher eight bytes at a time, treating the last block apart
 * because it carries the length.
 */
#include "BxProc.h"

namespace {

void ReadFully(TStream& Input, void* Buffer, int64_t Count)
{
    if (Input.Read(Buffer, Count) != Count)
        throw ECipherException();
}

// The final block of an enciphered stream: the rest of the input and its length.
TBlowfishBlock FinalBlock(TStream& Input, int64_t Rest)
{
    TBlowfishBlock Block{};
    ReadFully(Input, Block.data(), Rest);
    // Rest is Size % 8, at most 7, so the data never reaches byte 7.
    Block[7] = static_cast<uint8_t>(Rest);
    return Block;
}

} // namespace

void BlowfishStream(TStream& Input, TStream& Output, const TBlowfishKey& Key, bool Encipher)
{
    TBlowfishContext Context;
    BlowfishInit(Key, Context);
    const int64_t Size = Input.Size() - Input.Position();
    // Enciphering 20 bytes takes 2 + 1 = 3 blocks, the last holding 4 bytes and the count 4;
    // deciphering those 24 bytes takes 3 again.
    const int64_t Blocks = Size / 8 + (Encipher ? 1 : 0);
    if (Blocks == 0)
        throw ECipherException();
    TBlowfishBlock Block;
    for (int64_t i = 0; i + 1 < Blocks; ++i) {
        ReadFully(Input, Block.data(), 8);
        BlowfishBlock(Context, Block, Encipher);
        Output.WriteBuffer(Block.data(), 8);
    }
    if (Encipher) {
        Block = FinalBlock(Input, Size % 8);
        BlowfishBlock(Context, Block, true);
        Output.WriteBuffer(Block.data(), 8);
        return;
    }
    ReadFully(Input, Block.data(), 8);
    BlowfishBlock(Context, Block, false);
    // Any earlier blocks are in Output by now, so this failure can leave partial data there.
    if (Block[7] > 7)
        throw ECipherException();
    Output.WriteBuffer(Block.data(), Block[7]);
}
