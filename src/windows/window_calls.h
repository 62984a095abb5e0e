// What the other subsystems ask of the engine windows: the window records
// and their creation, the screen layer, shapes, the drag map, the wrappers
// of the window calls, the window procedure, screen modes, menus and the cursor.
#pragma once

#include <cstdint>
#include <vector>

#include "include/game_window.h"
#include "windows/cursor.h"
#include "windows/menu_bar.h"
#include "windows/window_proc.h"

// Allocates the four window records (slot states -1). 0, or -1 when out of memory.
int32_t CreateGameWindows();
// Fills a record before its window is created (opacity 256, close mode 1, ...).
int32_t InitGameWindow(GameWindow* window, const char* title);
// Creates the native window of a record, hidden, with EngineWndProc: class,
// style by the project settings, size clamped and centred on the work area,
// the record as user data, z-order, dropped files, the screen layer. 1 on
// success, 0 on failure.
int32_t CreateEngineWindow(GameWindow* window, uint64_t instance, int32_t cmdShow, const char* className,
                           const char* title);
// The window's own screen layer of a size: 0, or 1 after its message.
int32_t CreateWindowScreenLayer(int32_t index, int32_t width, int32_t height);
void FreeWindowScreenLayer(GameWindow* window);
// Shapes a window by a layer: every pixel but opaque black is kept. 0, or -1.
struct LayerRecord;
int32_t SetWindowShapeFromLayer(PlatWnd hwnd, const LayerRecord* layer);
// The rectangles of a shape bitmap (32-bit pixels, top-down, width x height):
// false when it needs 2000 rectangles or more.
struct ShapeBitmap {
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    uint32_t* mPixels = nullptr;
};
bool BuildRegionFromLayer(const ShapeBitmap* bitmap, std::vector<PlatRect>* rects);
// The shape bitmap of the last shape (an engine-owned copy of the layer).
extern ShapeBitmap* g_hShapeBitmap;
void DeleteShapeBitmap();

// The drag map: a layer whose non-black pixels drag the window by its caption.
struct ObjectNode;
extern uint8_t g_bDragMapSet;
extern LayerRecord* g_pDragMapLayer;
extern ObjectNode* g_pDragMapNode;
// Forgets the drag map when the node that holds it is freed.
void ForgetDragMapNode(const ObjectNode* node);

// Thin wrappers of the window calls.
bool MoveWindowTo(PlatWnd hwnd, int32_t x, int32_t y);
uint32_t GetWindowStyle(PlatWnd hwnd);
void SetWindowStyle(PlatWnd hwnd, uint32_t style);
bool PlaceWindowAfter(PlatWnd hwnd, PlatWnd after);
int32_t FlashWindowCaption(PlatWnd hwnd, uint32_t count, uint32_t timeoutMs);

// Screen modes.
extern uint8_t g_bFullscreen;
extern uint8_t g_bMaximized;
// Leaves fullscreen for a window; 0 on success.
int32_t LeaveFullscreen(GameWindow* window);

// Back to the start-up state (tests; a new run).
void ResetEngineWindowState();
