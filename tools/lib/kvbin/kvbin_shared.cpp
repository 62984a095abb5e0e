#include "kvbin/kvbin_shared.h"

#include "include/script_file.h"
#include "resources/checksums.h"
#include "resources/packs.h"

uint32_t KvbinNameHash(const void* data, size_t length)
{
    return MurmurHash2(data, length, 0);
}

void KvbinScriptKey(uint8_t key[4])
{
    BuildScriptKey(key);
}

void KvbinScrambleSection(uint8_t* data, size_t size)
{
    uint8_t key[4];
    BuildScriptKey(key);
    ScrambleSection(data, size, key);
}
