// Enciphering of a whole stream with the block cipher of BxCipher.
#pragma once

#include "BxCipher.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"

// Raised with "Invalid file format" when a stream does not hold the bytes the
// cipher needs.
class ECipherException : public Exception
{
public:
    ECipherException() : Exception("Invalid file format") {}
};

// Enciphers or deciphers Input from its position to its end into Output.
// Enciphering writes the whole 8-byte blocks and then one final block that
// holds the remaining bytes with their number in its byte 7, so the output is
// one block longer than the whole blocks of the input. Deciphering writes of
// the final block as many bytes as its byte 7 says (above 7 is an error).
void BlowfishStream(TStream& Input, TStream& Output, const TBlowfishKey& Key, bool Encipher);
