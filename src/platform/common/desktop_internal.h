// Internal seams of the desktop parts of the platform layer: what the common
// code asks of the gtk back end (main thread only, marshalled by the caller)
// and what the back end reports to the common code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/test_controls.h"

// ---- gtk (gtk/desktop.cpp) -------------------------------------------------
void PlatGtkApplyStyle(void* native, uint32_t style, uint32_t exStyle);
// insertAfter: a special HWND_ value, or afterNative the window to go below.
void PlatGtkApplyZOrder(void* native, PlatWnd insertAfter, void* afterNative, bool topmost);
// rects null: no shape. Offsets turn outer-window coordinates into the
// toplevel's own (the desktop draws the frame).
void PlatGtkApplyRegion(void* native, const std::vector<PlatRect>* rects, int32_t offsetX, int32_t offsetY);
void PlatGtkSetUrgent(void* native, bool on);
void PlatGtkAcceptDrops(void* native, bool on);
// Client-size limits of a resizable window (0 or less: none).
void PlatGtkSetSizeHints(void* native, int32_t minW, int32_t minH, int32_t maxW, int32_t maxH);
// Brings the toplevel back to the state the engine keeps (a desktop change
// the engine swallowed).
void PlatGtkApplyShowState(void* native, bool iconic, bool zoomed);
bool PlatGtkGetCursorPos(int32_t* x, int32_t* y);
bool PlatGtkSetCursorPos(int32_t x, int32_t y);
// Screen position of the client area's top-left pixel.
bool PlatGtkClientOrigin(void* native, int32_t* x, int32_t* y);
void PlatGtkSetCursorVisible(bool visible);
void PlatGtkQueryMonitors(std::vector<PlatMonitorInfo>& out);
bool PlatGtkResizeFromOutside(void* native, int32_t w, int32_t h);
// The window takes the client size that the procedure left for the user's
// border drag (PlatQueueUserSizing).
void PlatGtkApplyUserSizing(void* native, int32_t clientWidth, int32_t clientHeight);
// The screen rectangle of the title bar the runtime draws (false: none shown).
bool PlatGtkCaptionRect(void* native, PlatRect* rect);
// The screen rectangle of one of its buttons ("minimize", "maximize",
// "close"; false: not shown).
bool PlatGtkTitleButtonRect(void* native, const std::string& name, PlatRect* rect);

// ---- reports to the common code ---------------------------------------------
// The user drags a window's border: the procedure hears of it as WM_SIZING
// (the moving edge, the outer rectangle) at the next dispatch of the window's
// messages, never inside the toolkit's own handling, so only where the engine
// lets its procedure run; a drag that goes on meanwhile replaces the
// rectangle still waiting. The window then takes the client size of the
// rectangle the procedure left, and that size is noted (WM_SIZE).
void PlatQueueUserSizing(PlatWnd hwnd, uint64_t edge, const PlatRect& outer);
// A key or button went down or up (virtual-key code).
void PlatNoteKeyState(uint32_t vk, bool down);
// Every key up (the application lost the focus).
void PlatClearKeyStates();
// The ShowCursor count now.
int32_t PlatCursorCount();
// A drop of files (engine paths) becomes a drop handle.
PlatDrop PlatNewDrop(const std::vector<std::string>& enginePaths);
bool PlatWindowAcceptsFiles(PlatWnd hwnd);
// The outer frame of a window's style (left, top, right, bottom widths).
bool PlatWindowFrame(PlatWnd hwnd, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
// The monitors as the desktop (or the headless settings) has them.
std::vector<PlatMonitorInfo> PlatMonitorList();

// ---- observability (common/observe.cpp) --------------------------------------
// After a paint of a window: writes its framebuffer as a numbered PNG when
// KAVREN_FRAMES asks for it (label names the window).
void PlatObservePaint(PlatWnd hwnd, const std::string& label, uint64_t paintCount);
void PlatResetObservation();
void PlatResetInput();
void PlatResetDrops();
void PlatResetMonitors();
