// Values of the data formats that the engine and the tools that make game
// data must share: the pack-name scramble and the script-file key text.
#pragma once

#include <cstdint>

// Each pack-entry name byte is complemented, then XOR-ed with this byte.
constexpr uint8_t kPackNameScrambleByte = 0x5A;

// The name-length table is the identity with these twelve pairs exchanged.
constexpr uint8_t kPackNameLengthSwaps[12][2] = {
    {3, 201},  {7, 150},  {12, 99},  {18, 240}, {25, 64},  {31, 177},
    {40, 222}, {52, 133}, {58, 111}, {73, 190}, {86, 249}, {104, 163},
};

// The compiled script files' key is the Crc32 of this text, most significant
// byte first.
constexpr char kScriptKeyText[] = "kavren";
