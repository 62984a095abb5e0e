// What the shell asks of the movie players and the E-mote players.
#pragma once

#include <cstdint>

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
constexpr int32_t kEmotePlayerSlots = 128;
extern uint8_t g_bEmoteEnabled;
extern void* g_apEmotePlayers[kEmotePlayerSlots];
extern float g_afEmoteElapsed[kEmotePlayerSlots];
bool IsAnyEmoteAnimating();
void ProgressEmotePlayer(int32_t slot, float elapsedMs);
void ReleaseAllEmotePlayers();
// Frees the E-mote runtime library when it was bound.
void FreeEmoteLibrary();
// Binds the E-mote runtime libraries; a bound runtime sets g_bEmoteEnabled.
void BindEmoteDlls();

// The MPEG movie's window inside the main window.
// Serves the DirectShow movie's events (a finished movie clears g_bMpegPlaying).
void DShowPumpEvents();
// Scales the DirectShow movie's window by the main window's scale.
void DShowMoveWindow(double scaleX, double scaleY);
// Places the MCI movie's window over the displayed game image.
void MciMoveWindow(int32_t gameWidth, int32_t gameHeight);
// E-mote players: their transforms follow a new window size.
void ResetEmoteTransforms();
