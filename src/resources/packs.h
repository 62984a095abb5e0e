// Pack registration: the packs of the game folder and its "pac" folder, the
// update packs, and the in-memory index that the pack lookup scans.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kPackMinVersion = 234;
constexpr int32_t kPackPathSlots = 100;
constexpr int32_t kMaxPacks = 99;
constexpr int32_t kMaxPackEntries = 200000;
constexpr int32_t kPackHeaderBytes = 32;
// Bytes of an index record besides its name.
constexpr int32_t kPackIndexFixedBytes = 27;

extern char* g_apszPackPath[kPackPathSlots];
extern int32_t g_nPackCount;
extern int32_t g_nPackEntryCount;
extern uint32_t* g_adwPackEntryHash;
extern uint32_t* g_anPackEntryPack;
extern uint32_t* g_adwPackEntryPos;
extern char* g_apszUpdatePack[9];
extern uint8_t g_bDataPacked;

extern uint8_t g_abPackNameLength[256];
extern uint8_t g_abScriptKey[4];

// Scrambles or unscrambles (the same two steps) count name bytes in place.
void PackNameScramble(uint8_t* bytes, size_t count);
// The script-file key: Crc32 of the key text, most significant byte first.
void BuildScriptKey(uint8_t key[4]);
int32_t InitScrambleTables();

int32_t RegisterPacks();
int32_t ScanPackFolders(int32_t depthLimit, const char* startFolder);
int32_t AddPack(const char* path);
void SortPackEntries(int32_t first, int32_t last);
void SwapPackEntries(int32_t a, int32_t b);
void LowerCaseSjis(char* text);
// Frees the registration state (tests and shutdown).
void ClearPackRegistry();
