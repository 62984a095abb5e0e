// Window geometry, styles, z-order, shapes, dropped files, presentation and
// monitors.
//
// Geometry follows one fixed frame model per style: the outer rectangle of a
// window is its client rectangle grown by the frame that
// PlatAdjustWindowRectEx gives for its style, so the two always agree. The
// outer position is the position the engine set (or the desktop reported).
//
// Every change the engine makes sends WM_WINDOWPOSCHANGED, WM_MOVE and WM_SIZE
// (as far as they apply) before the call returns, and nothing when nothing
// changed; when the desktop later reports the same geometry nothing more is
// sent. Before a size is applied the window is asked WM_GETMINMAXINFO and the
// size is kept within the track sizes it answers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window.h"

// More messages.
constexpr uint32_t WM_NCLBUTTONUP = 0x00A2;
constexpr uint32_t WM_GESTURE = 0x0119;
constexpr uint32_t WM_XBUTTONDOWN = 0x020B;
constexpr uint32_t WM_XBUTTONUP = 0x020C;
constexpr uint32_t WM_SIZING = 0x0214;

// System commands (WM_SYSCOMMAND wParam AND 0xFFF0).
constexpr uint64_t SC_SIZE = 0xF000;
constexpr uint64_t SC_MOVE = 0xF010;
constexpr uint64_t SC_MINIMIZE = 0xF020;
constexpr uint64_t SC_MAXIMIZE = 0xF030;
constexpr uint64_t SC_CLOSE = 0xF060;
constexpr uint64_t SC_RESTORE = 0xF120;
constexpr uint64_t SC_SCREENSAVE = 0xF140;

// WM_SIZE wParam.
constexpr uint64_t SIZE_RESTORED = 0;
constexpr uint64_t SIZE_MINIMIZED = 1;
constexpr uint64_t SIZE_MAXIMIZED = 2;

// WM_SIZING wParam: the edge being dragged.
constexpr uint64_t WMSZ_LEFT = 1;
constexpr uint64_t WMSZ_RIGHT = 2;
constexpr uint64_t WMSZ_TOP = 3;
constexpr uint64_t WMSZ_TOPLEFT = 4;
constexpr uint64_t WMSZ_TOPRIGHT = 5;
constexpr uint64_t WMSZ_BOTTOM = 6;
constexpr uint64_t WMSZ_BOTTOMLEFT = 7;
constexpr uint64_t WMSZ_BOTTOMRIGHT = 8;

// More styles.
constexpr uint32_t WS_DLGFRAME = 0x00400000u;
constexpr uint32_t WS_CLIPSIBLINGS = 0x04000000u;
constexpr uint32_t WS_CLIPCHILDREN = 0x02000000u;
constexpr uint32_t WS_EX_TOPMOST = 0x00000008u;
constexpr uint32_t WS_EX_ACCEPTFILES = 0x00000010u;
constexpr uint32_t WS_EX_TOOLWINDOW = 0x00000080u;
constexpr uint32_t WS_EX_LAYERED = 0x00080000u;

// SetWindowPos.
constexpr uint32_t SWP_NOSIZE = 0x0001;
constexpr uint32_t SWP_NOMOVE = 0x0002;
constexpr uint32_t SWP_NOZORDER = 0x0004;
constexpr uint32_t SWP_NOREDRAW = 0x0008;
constexpr uint32_t SWP_NOACTIVATE = 0x0010;
constexpr uint32_t SWP_FRAMECHANGED = 0x0020;
constexpr uint32_t SWP_NOOWNERZORDER = 0x0200;
constexpr PlatWnd HWND_TOP = 0;
constexpr PlatWnd HWND_BOTTOM = 1;
constexpr PlatWnd HWND_TOPMOST = ~PlatWnd{0};
constexpr PlatWnd HWND_NOTOPMOST = ~PlatWnd{1};

struct PlatRect {
    int32_t mLeft = 0, mTop = 0, mRight = 0, mBottom = 0;
};

// WM_GETMINMAXINFO: lParam points at this record (outer sizes).
struct PlatMinMaxInfo {
    int32_t mReservedX = 0, mReservedY = 0;
    int32_t mMaxSizeX = 0, mMaxSizeY = 0;
    int32_t mMaxPositionX = 0, mMaxPositionY = 0;
    int32_t mMinTrackX = 0, mMinTrackY = 0;
    int32_t mMaxTrackX = 0, mMaxTrackY = 0;
};

// WM_WINDOWPOSCHANGED: lParam points at this record when the engine made the
// change, and is 0 when the desktop reported it.
struct PlatWindowPos {
    PlatWnd mHwnd = kNullWnd;
    PlatWnd mInsertAfter = kNullWnd;
    int32_t mX = 0, mY = 0, mCx = 0, mCy = 0;
    uint32_t mFlags = 0;
};

// The fixed frame of a style: caption height, border widths (the desktop's
// metrics stand for the system's).
bool PlatAdjustWindowRectEx(PlatRect* rect, uint32_t style, bool hasMenu, uint32_t exStyle);

// GetWindowLongA / SetWindowLongA of GWL_STYLE and GWL_EXSTYLE. Setting only
// stores; the frame follows at the next PlatSetWindowPosEx with
// SWP_FRAMECHANGED, which keeps the outer rectangle, so a style with another
// frame changes the client size (WM_SIZE). The set calls return the old
// value (0 for a bad handle).
uint32_t PlatGetWindowStyle(PlatWnd hwnd);
uint32_t PlatGetWindowExStyle(PlatWnd hwnd);
uint32_t PlatSetWindowStyle(PlatWnd hwnd, uint32_t style);
uint32_t PlatSetWindowExStyle(PlatWnd hwnd, uint32_t exStyle);

bool PlatGetWindowRect(PlatWnd hwnd, PlatRect* rect);
// The room the desktop's own window really takes beside the client area
// (its title bar, a menu bar, its borders), which may be larger than the
// style's frame: false until the desktop has laid the window out (and
// always when headless).
bool PlatGetShownFrame(PlatWnd hwnd, int32_t* width, int32_t* height);
// (0, 0, client width, client height).
bool PlatGetClientRect(PlatWnd hwnd, PlatRect* rect);
// SetWindowPos: x, y and the outer size cx, cy, each part unless its SWP_
// flag leaves it; insertAfter is a window or HWND_TOP, HWND_BOTTOM,
// HWND_TOPMOST, HWND_NOTOPMOST (ignored with SWP_NOZORDER).
bool PlatSetWindowPosEx(PlatWnd hwnd, PlatWnd insertAfter, int32_t x, int32_t y, int32_t cx, int32_t cy,
                        uint32_t flags);
// MoveWindow: outer position and size.
bool PlatMoveWindow(PlatWnd hwnd, int32_t x, int32_t y, int32_t cx, int32_t cy, bool repaint);
// Top-level windows of this process from the top of the z-order down.
std::vector<PlatWnd> PlatGetZOrder();
// EnumWindows over the top-level windows of this process (top first); the
// callback returns false to stop.
void PlatEnumWindows(bool (*callback)(PlatWnd hwnd, void* ctx), void* ctx);
std::string PlatGetClassName(PlatWnd hwnd);

// WINDOWPLACEMENT, as far as a window of this process has one.
struct PlatWindowPlacement {
    int32_t mShowCmd = SW_SHOWNORMAL;
    PlatRect mNormal;
};
bool PlatGetWindowPlacement(PlatWnd hwnd, PlatWindowPlacement* placement);
bool PlatSetWindowPlacement(PlatWnd hwnd, const PlatWindowPlacement& placement);

// SetWindowRgn from a list of count rectangles in outer-window coordinates;
// a count below 0 removes the shape (the whole window again). A window with
// an empty list (count 0) shows nothing and takes no input.
bool PlatSetWindowRegion(PlatWnd hwnd, const PlatRect* rects, int32_t count, bool redraw);
// The shape last set: false when the window has none (or the handle is bad).
bool PlatGetWindowRegion(PlatWnd hwnd, std::vector<PlatRect>& rects);

// FlashWindowEx with FLASHW_TRAY: the desktop is asked for attention
// (urgency) until the window is activated.
bool PlatFlashWindow(PlatWnd hwnd, uint32_t count, uint32_t timeoutMs);

// Dropped files: a window that accepts them gets one WM_DROPFILES per drop,
// wParam the drop's handle. DragQueryFileA: index 0xFFFFFFFF gives the count;
// otherwise the name (engine path, CP932) is copied into buf (size bytes with
// its zero, cut at a character boundary) and its full length returned; buf
// null returns the length only. DragFinish releases the handle.
using PlatDrop = uint64_t;
bool PlatDragAcceptFiles(PlatWnd hwnd, bool accept);
uint32_t PlatDragQueryFile(PlatDrop drop, uint32_t index, char* buf, uint32_t size);
void PlatDragFinish(PlatDrop drop);

// StretchDIBits: draws the source rectangle of a 32-bit image (B, G, R, x;
// rows of width x 4 bytes; height negative for a top-down image) into the
// destination rectangle of a window's client area. Source coordinates are
// those of the device-independent image, y counted from its bottom edge.
// Stretching takes the nearest pixel; the copy is clipped to the image and to
// the client area. Returns the number of rows drawn (0 for a bad handle).
struct PlatBitmapHeader {
    int32_t mWidth = 0;
    int32_t mHeight = 0;  // negative: rows top-down
};
int32_t PlatStretchDIBits(PlatWnd hwnd, int32_t dstX, int32_t dstY, int32_t dstW, int32_t dstH, int32_t srcX,
                          int32_t srcY, int32_t srcW, int32_t srcH, const void* bits, const PlatBitmapHeader& header);

// Monitors, in the desktop's order; the primary one is flagged. Depth is in
// bits per pixel, the name "\\.\DISPLAY1" and on.
struct PlatMonitorInfo {
    PlatRect mRect;
    PlatRect mWork;
    int32_t mBitsPerPixel = 32;
    int32_t mRefresh = 60;
    bool mPrimary = false;
    std::string mName;
};
int32_t PlatGetMonitorCount();
bool PlatGetMonitorInfo(int32_t index, PlatMonitorInfo* info);
// The monitor holding a point (index), the nearest one when none holds it
// and nearest is set; -1 otherwise.
int32_t PlatMonitorFromPoint(int32_t x, int32_t y, bool nearest);
// The index of the primary monitor (0 when none is flagged).
int32_t PlatPrimaryMonitor();
// EnumDisplayDevicesA: the device name of device index, in the monitors' order.
bool PlatEnumDisplayDevice(int32_t index, std::string* deviceName);
// SystemParametersInfoA(SPI_GETWORKAREA): the primary monitor's work area.
bool PlatGetWorkArea(PlatRect* rect);
