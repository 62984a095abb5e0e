// What the shell asks of the movie players and the E-mote players.
#pragma once

#include <cstdint>

#include "media/emote_layers.h"

struct PlatLibrary;

// Theora movie playing into a layer.
extern uint8_t g_bTheoraPlaying;
struct TheoraMovieState {
    uint32_t mStartTime = 0;     // timeGetTime when the movie started
    uint32_t mElapsed = 0;       // ms since the start, as the frame tick last saw it
    uint32_t mFrame = 0;         // the frame to show
    uint32_t mFrameCount = 0;    // total frames
    void* mLayerNode = nullptr;  // the layer node the movie plays into
};
extern TheoraMovieState g_theoraMovie;
void CloseTheoraMovie();
// Decodes g_theoraMovie.mFrame into the movie's layer.
void DecodeTheoraFrame();

// MPEG movies: 0 MCI, 1 DirectShow (g_nMovieBackend).
extern uint8_t g_bMpegPlaying;     // DirectShow movie playing
extern uint8_t g_bMciMovieOpen;    // MCI movie open
void DShowRelease();
void MciCloseMovie();
// Flash movies.
void FlashRelease();
void DestroyFlashWindow();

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

// The MPEG movie's window inside the main window.
// Serves the DirectShow movie's events (a finished movie clears g_bMpegPlaying).
void DShowPumpEvents();
// Scales the DirectShow movie's window by the main window's scale.
void DShowMoveWindow(double scaleX, double scaleY);
// Places the MCI movie's window over the displayed game image.
void MciMoveWindow(int32_t gameWidth, int32_t gameHeight);
