// What the shell asks of the movie players and the E-mote players.
#pragma once

#include <cstdint>

#include "media/emote_layers.h"
#include "media/flash.h"
#include "media/mpeg.h"
#include "media/theora.h"

struct PlatLibrary;

// E-mote players.
struct FileLookup;
struct LayerRecord;
class IDirect3DDevice9;
constexpr int32_t kEmotePlayerSlots = 128;
// The entries of "DIRuzuv.dll" by EmoteEntryIndex (emote_entries.h).
struct EmoteEntryTable {
    void* mEntries[80];
};
extern EmoteEntryTable g_emoteEntries;
extern PlatLibrary* g_hEmoteDll;
extern uint8_t g_bEmoteEnabled;
extern void* g_hVevevAdored;                               // the E-mote driver
extern LayerRecord* g_apEmotePlayers[kEmotePlayerSlots];   // layers holding a player
extern float g_afEmoteElapsed[kEmotePlayerSlots];          // milliseconds owed to each
// Binds the E-mote runtime libraries; a bound runtime sets g_bEmoteEnabled. 0.
int32_t BindEmoteDlls();
// Frees the E-mote runtime library when it was bound.
void FreeEmoteLibrary();
// Makes the E-mote driver on the device: 0, or 1 when none was made.
int32_t InitVevevAdored(IDirect3DDevice9* device);
// Releases every player, then the driver.
void ReleaseAllEmotePlayers();
// 0, or 1 after its box.
int32_t LoadEmotePlayer(LayerRecord* layer, const void* data, uint32_t size);
void SetEmotePosition(LayerRecord* layer, float x, float y);
void SetEmoteZoom(LayerRecord* layer, float zoom);
void SetEmoteRotation(LayerRecord* layer, float angle);
void ProgressEmotePlayer(LayerRecord* layer, float elapsedMs);
void DrawEmotePlayer(LayerRecord* layer);
// The slot of a layer's player, -1 when it has none.
int32_t EmotePlayerSlot(const LayerRecord* layer);
// The Direct3D transforms of E-mote drawing (nothing without a device).
void SetupEmoteTransforms(float x, float y, float angle, float width, float height);
void ResetEmoteTransforms();
bool IsAnyEmoteAnimating();
// A new UTF-8 copy of a code page 932 text (freed with free()); null when
// memory runs out.
char* ConvertCp932ToUtf8(const char* text, int32_t length);

