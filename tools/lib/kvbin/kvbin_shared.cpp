#include "kvbin/kvbin_shared.h"

#include <cstring>

#include "include/data_keys.h"
#include "resources/checksums.h"

uint32_t KvbinNameHash(const void* data, size_t length)
{
    return MurmurHash2(data, length, 0);
}

void KvbinScriptKey(uint8_t key[4])
{
    // The key is the Crc32 of the shared key text, most significant byte first.
    uint32_t crc = Crc32(kScriptKeyText, std::strlen(kScriptKeyText));
    key[0] = static_cast<uint8_t>(crc >> 24);
    key[1] = static_cast<uint8_t>(crc >> 16);
    key[2] = static_cast<uint8_t>(crc >> 8);
    key[3] = static_cast<uint8_t>(crc);
}

void KvbinScrambleSection(uint8_t* data, size_t size)
{
    uint8_t key[4];
    KvbinScriptKey(key);
    for (size_t i = 0; i < size; ++i) data[i] ^= key[i & 3];
}
