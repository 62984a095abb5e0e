// The engine routines that the writers of compiled games share with the
// loaders: the label hash and the key of the script sections. Everything that
// must match the engine byte for byte goes through these three calls.
#pragma once

#include <cstddef>
#include <cstdint>

// MurmurHash2 (seed 0) of a name, as the label lookup hashes it.
uint32_t KvbinNameHash(const void* data, size_t length);
// The 4-byte key of the compiled script sections.
void KvbinScriptKey(uint8_t key[4]);
// Scrambles (or unscrambles: the same step) one section in place with the
// script key; the key position restarts at 0 for every section.
void KvbinScrambleSection(uint8_t* data, size_t size);
