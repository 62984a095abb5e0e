#include "codecs/sequence_mask.h"

uint8_t SequenceMaskByte(uint32_t i)
{
    // A byte from the position's low bits, stirred by its higher ones so the
    // pattern never repeats within 256 bytes of a 256-byte block.
    const uint32_t low = (i & 0xFFu) * 167u + 89u;
    return static_cast<uint8_t>(low ^ (low >> 5) ^ (i >> 8) ^ (i >> 16) * 13u);
}

void MaskSequenceStream(uint8_t* data, uint32_t length)
{
    for (uint32_t i = 0; i < length; ++i) data[i] ^= SequenceMaskByte(i);
}
