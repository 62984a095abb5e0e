// Single-file data (a pack appended to the executable behind an overlay
// header) and the screen-saver modes of a build whose appended data carry a
// preview picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "resources/single_file_link.h"  // g_bSingleFile: the data are appended to the executable

extern uint8_t g_bScreenSaver;      // a screen-saver build
extern uint32_t g_dwPreviewSize;    // bytes of the preview bitmap in the overlay

// The overlay header: "KVER", the pack's offset from the header, the preview
// size, 4 bytes not read; the preview bitmap follows at offset 16.
constexpr size_t kOverlayHeaderBytes = 16;
struct OverlayHeader {
    uint32_t mPackOffset = 0;
    uint32_t mPreviewSize = 0;
};
// 1 when bytes (count of them) start an overlay header ("KVER"), which is
// then read into out; else 0.
int32_t ParseOverlayHeader(const uint8_t* bytes, size_t count, OverlayHeader* out);

// The uint32 of the resource "KV_RES" 201, or 0 when it is missing.
uint32_t GetOverlayOffset();
// The size of the executable file (0 when it cannot be opened); at a non-zero
// overlay offset also the header: with the magic, the pack offset and the
// preview size (a preview makes a screen-saver build).
int64_t ReadOverlayHeader();
// 1 when the 4 bytes at the overlay offset are "KVER".
int32_t CheckOverlayMagic();
// -1 (no "KV_RES": the box "FS"; the process ends), 0 normal mode, 1
// single-file mode (g_bDataPacked and g_bSingleFile set).
int32_t DetectSingleFileData();
// Forgets the single-file and screen-saver state (a new run in the process).
void ResetSingleFileState();

// The screen-saver switches: 0 starts the game, non-zero ends the process
// (the lock mutexes have been released).
int32_t HandleScreenSaverCommandLine();
// The preview window inside g_hPreviewParent: 0, or 1 when it cannot be made.
int32_t CreateScreenSaverPreview();
int64_t ScreenSaverPreviewProc(uint64_t hwnd, uint32_t msg, uint64_t wParam, int64_t lParam);
// The preview bitmap file read from the executable (a new block the caller
// frees), or null when it cannot be read or does not lie within the file.
uint8_t* LoadPreviewBitmap(uint32_t* size);
// Checks a preview bitmap (the 54 bytes of its headers, 24 bits, a positive
// width and height whose rows of width x 3 bytes fit its size) and converts
// it to 32-bit top-down rows (B, G, R, 0). 0, or -1 when it does not hold.
int32_t DecodePreviewBitmap(const uint8_t* bmp, size_t size, std::vector<uint8_t>* pixels, int32_t* width,
                            int32_t* height);

extern uint64_t g_hPreviewParent;   // the window given on the command line
extern uint64_t g_hPreviewWnd;      // the preview child window
