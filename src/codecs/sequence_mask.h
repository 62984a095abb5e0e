// The mask of the JPEG streams inside an image sequence file: each byte is
// combined (exclusive or) with a byte that depends only on its position in
// its stream. The same call masks and unmasks.
#pragma once

#include <cstdint>

// The mask byte of stream position i.
uint8_t SequenceMaskByte(uint32_t i);
// Masks or unmasks length bytes of one stream in place.
void MaskSequenceStream(uint8_t* data, uint32_t length);
