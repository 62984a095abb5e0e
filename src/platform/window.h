// Windows and messages.
//
// A window handle is a 64-bit value (slot and generation); a stale or null
// handle makes every call fail quietly. Each thread has its own message
// queue, but every window belongs to the main thread (the one PlatInit
// named), whichever thread creates it: its procedure runs there, and its
// posted messages and paints wait in the main thread's queue. Messages keep
// the numbers the engine compares against.
#pragma once

#include <cstdint>
#include <string>

using PlatWnd = uint64_t;
constexpr PlatWnd kNullWnd = 0;

// Message numbers.
constexpr uint32_t WM_NULL = 0x0000;
constexpr uint32_t WM_CREATE = 0x0001;
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_MOVE = 0x0003;
constexpr uint32_t WM_SIZE = 0x0005;
constexpr uint32_t WM_ACTIVATE = 0x0006;
constexpr uint32_t WM_SETFOCUS = 0x0007;
constexpr uint32_t WM_KILLFOCUS = 0x0008;
constexpr uint32_t WM_PAINT = 0x000F;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_ERASEBKGND = 0x0014;
constexpr uint32_t WM_SHOWWINDOW = 0x0018;
constexpr uint32_t WM_ACTIVATEAPP = 0x001C;
constexpr uint32_t WM_SETCURSOR = 0x0020;
constexpr uint32_t WM_GETMINMAXINFO = 0x0024;
constexpr uint32_t WM_WINDOWPOSCHANGED = 0x0047;
constexpr uint32_t WM_NCHITTEST = 0x0084;
constexpr uint32_t WM_NCLBUTTONDOWN = 0x00A1;
constexpr uint32_t WM_NCLBUTTONDBLCLK = 0x00A3;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
constexpr uint32_t WM_SYSKEYUP = 0x0105;
constexpr uint32_t WM_INITDIALOG = 0x0110;
constexpr uint32_t WM_COMMAND = 0x0111;
constexpr uint32_t WM_SYSCOMMAND = 0x0112;
constexpr uint32_t WM_TIMER = 0x0113;
constexpr uint32_t WM_INITMENUPOPUP = 0x0117;
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr uint32_t WM_RBUTTONUP = 0x0205;
constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
constexpr uint32_t WM_MBUTTONUP = 0x0208;
constexpr uint32_t WM_MOUSEWHEEL = 0x020A;
constexpr uint32_t WM_ENTERSIZEMOVE = 0x0231;
constexpr uint32_t WM_EXITSIZEMOVE = 0x0232;
constexpr uint32_t WM_DROPFILES = 0x0233;
constexpr uint32_t WM_USER = 0x0400;
constexpr uint32_t WM_APP = 0x8000;

// ShowWindow commands.
constexpr int32_t SW_HIDE = 0;
constexpr int32_t SW_SHOWNORMAL = 1;
constexpr int32_t SW_SHOWMINIMIZED = 2;
constexpr int32_t SW_SHOWMAXIMIZED = 3;
constexpr int32_t SW_SHOW = 5;
constexpr int32_t SW_MINIMIZE = 6;
constexpr int32_t SW_RESTORE = 9;

// Window styles (the subset the engine uses).
constexpr uint32_t WS_OVERLAPPED = 0x00000000u;
constexpr uint32_t WS_POPUP = 0x80000000u;
constexpr uint32_t WS_CHILD = 0x40000000u;
constexpr uint32_t WS_MINIMIZE = 0x20000000u;
constexpr uint32_t WS_VISIBLE = 0x10000000u;
constexpr uint32_t WS_MAXIMIZE = 0x01000000u;
constexpr uint32_t WS_CAPTION = 0x00C00000u;
constexpr uint32_t WS_BORDER = 0x00800000u;
constexpr uint32_t WS_SYSMENU = 0x00080000u;
constexpr uint32_t WS_THICKFRAME = 0x00040000u;
constexpr uint32_t WS_MINIMIZEBOX = 0x00020000u;
constexpr uint32_t WS_MAXIMIZEBOX = 0x00010000u;
constexpr uint32_t WS_OVERLAPPEDWINDOW = 0x00CF0000u;

struct PlatMsg {
    PlatWnd mHwnd = kNullWnd;
    uint32_t mMessage = 0;
    uint64_t mWParam = 0;
    int64_t mLParam = 0;
    uint32_t mTime = 0;
};

using PlatWndProc = int64_t (*)(PlatWnd hwnd, uint32_t msg, uint64_t wParam, int64_t lParam);

struct PlatWindowDesc {
    std::string mClassName;   // CP932; FindWindow looks windows up by it
    std::string mTitle;       // CP932
    uint32_t mStyle = WS_OVERLAPPEDWINDOW;
    int32_t mX = 0, mY = 0;          // outer position; kPlatDefaultPos lets the desktop choose
    int32_t mClientWidth = 640, mClientHeight = 480;
    PlatWnd mParent = kNullWnd;
    PlatWndProc mProc = nullptr;      // null: PlatDefWindowProc
    int64_t mUserData = 0;
    uint32_t mExStyle = 0;            // WS_EX_ flags (platform/desktop.h)
    std::string mLabel;               // names the window in logs and saved frames ("w0"); empty: by handle
};
constexpr int32_t kPlatDefaultPos = INT32_MIN;

// Creates a window (hidden unless WS_VISIBLE); sends WM_CREATE. The window
// belongs to the main thread (to the calling thread before PlatInit named
// one). Returns kNullWnd on failure.
PlatWnd PlatCreateWindow(const PlatWindowDesc& desc);
// Sends WM_DESTROY, then frees the handle (later calls with it fail quietly).
bool PlatDestroyWindow(PlatWnd hwnd);
bool PlatIsWindow(PlatWnd hwnd);
// Finds a window of this process by class name (FindWindowA). kNullWnd if none.
PlatWnd PlatFindWindow(const char* className);
bool PlatShowWindow(PlatWnd hwnd, int32_t cmd);
bool PlatIsWindowVisible(PlatWnd hwnd);
bool PlatIsIconic(PlatWnd hwnd);
bool PlatIsZoomed(PlatWnd hwnd);
bool PlatSetForegroundWindow(PlatWnd hwnd);
PlatWnd PlatGetForegroundWindow();
bool PlatSetWindowText(PlatWnd hwnd, const char* text);
std::string PlatGetWindowText(PlatWnd hwnd);
bool PlatSetWindowPos(PlatWnd hwnd, int32_t x, int32_t y, int32_t clientWidth, int32_t clientHeight);
bool PlatGetClientSize(PlatWnd hwnd, int32_t* width, int32_t* height);
bool PlatGetWindowPos(PlatWnd hwnd, int32_t* x, int32_t* y);
int64_t PlatGetWindowUserData(PlatWnd hwnd);
void PlatSetWindowUserData(PlatWnd hwnd, int64_t data);
PlatWndProc PlatGetWindowProc(PlatWnd hwnd);
// Replaces the window procedure; returns the old one.
PlatWndProc PlatSetWindowProc(PlatWnd hwnd, PlatWndProc proc);
// Marks the client area for repaint: a WM_PAINT is generated when the queue
// is otherwise empty.
bool PlatInvalidateWindow(PlatWnd hwnd);
// Dispatches the window's WM_PAINT at once when its client area is marked
// for repaint, it is visible and the calling thread owns it; false when
// nothing was painted.
bool PlatUpdateWindow(PlatWnd hwnd);

// Hit-test codes (WM_NCHITTEST results, WM_NCLBUTTONDOWN wParam).
constexpr int64_t HTCLIENT = 1;
constexpr int64_t HTCAPTION = 2;

// The default window behaviours: WM_CLOSE destroys the window, the system
// commands, the geometry messages, WM_NCHITTEST answers HTCLIENT, and
// WM_NCLBUTTONDOWN with HTCAPTION (lParam: screen position) moves the window
// with the mouse as its caption would; everything else returns 0.
int64_t PlatDefWindowProc(PlatWnd hwnd, uint32_t msg, uint64_t wParam, int64_t lParam);

// Message queues. A post goes to the queue of the window's thread (a null
// window posts to the calling thread's queue). A send calls the procedure at
// once on the same thread; across threads it waits until the owning thread
// serves it, and returns its result. The main thread serves sends in every
// pump, modal loop, Sleep and wait for the engine lock, also while the engine
// dispatches no posted messages; since no other thread owns a window, the
// main thread never waits for a send of its own.
bool PlatPostMessage(PlatWnd hwnd, uint32_t msg, uint64_t wParam, int64_t lParam);
int64_t PlatSendMessage(PlatWnd hwnd, uint32_t msg, uint64_t wParam, int64_t lParam);
// Posts WM_QUIT with the exit code to the calling thread's queue.
void PlatPostQuitMessage(int32_t exitCode);
// PeekMessageA: true when a message waits; removes it when remove is set.
// Pending sends from other threads are served first, as are toolkit events.
bool PlatPeekMessage(PlatMsg* msg, bool remove);
// GetMessageA: waits for a message; returns false for WM_QUIT (its wParam is
// the exit code), and also, as for a WM_QUIT with code 0, when the wait is
// ended by a close request from outside (PlatClosingFromOutside).
bool PlatGetMessage(PlatMsg* msg);
// TranslateMessage (WM_CHAR from key messages).
void PlatTranslateMessage(const PlatMsg* msg);
// Calls the message's window procedure; returns its result.
int64_t PlatDispatchMessage(const PlatMsg* msg);

// Calls from other threads into the toolkit are marshalled to the main thread
// and waited for. The main thread serves them here (and inside every pump,
// dialog and Sleep on the main thread), even while the engine does not
// dispatch posted messages.
void PlatServeMainThreadCalls();
// Runs fn(ctx) on the main thread and waits for it to return (at once when
// called on the main thread, or before PlatInit named one). The calling thread
// keeps serving sends addressed to it while it waits.
void PlatRunOnMainThread(void (*fn)(void* ctx), void* ctx);

// Presentation: draws a top-down 32-bit image (B, G, R, x bytes) into a
// window's client area at the destination rectangle, stretched when the
// sizes differ (StretchDIBits). Pixels are copied before the call returns.
bool PlatPresentImage(PlatWnd hwnd, const uint8_t* pixels, int32_t width, int32_t height,
                      int32_t strideBytes, int32_t dstX, int32_t dstY, int32_t dstWidth, int32_t dstHeight);
