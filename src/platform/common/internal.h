// Internal seams of the platform layer: the back-end function table, the
// window table and the per-thread message queues shared by both back ends.
// Only src/platform/ includes this header.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/platform.h"

// One table of functions per back end, chosen at PlatInit. Calls marked
// "main thread" are made on the main thread only (the window layer marshals).
struct PlatBackendOps {
    const char* mName;
    bool (*Init)();
    void (*Shutdown)();
    // Native window life (main thread). Returns the native record or null.
    void* (*CreateNative)(PlatWnd hwnd, const PlatWindowDesc& desc);
    void (*DestroyNative)(void* native);
    void (*ShowNative)(void* native, int32_t cmd);
    void (*SetTitleNative)(void* native, const std::string& utf8);
    void (*SetPosNative)(void* native, int32_t x, int32_t y, int32_t w, int32_t h, bool move, bool size);
    void (*RaiseNative)(void* native);
    // Lets the user move the window with the mouse from a screen position.
    void (*BeginMoveNative)(void* native, int32_t screenX, int32_t screenY);
    // Asks for the client area to be painted again from the framebuffer
    // (any thread; must not block).
    void (*QueueRedraw)(PlatWnd hwnd);
    // Toolkit events: handle what waits (main thread, never blocks).
    void (*PumpEvents)();
    // Main thread: block until a toolkit event or a wake-up arrives.
    void (*WaitEvents)();
    // Any thread: wake the main thread out of WaitEvents / a modal loop so it
    // serves its pending calls and sends.
    void (*WakeMain)();
    // Dialogs (main thread). Texts are UTF-8.
    int32_t (*MessageBox)(void* ownerNative, const char* caption, const std::string& text, uint32_t flags);
    int32_t (*ErrorDialog)(void* ownerNative, const std::string& caption, const std::string& text,
                           PlatEditButton editMode, void (*onEdit)(void* ctx), void* ctx);
};

extern const PlatBackendOps g_platHeadlessOps;
extern const PlatBackendOps g_platGtkOps;
extern const PlatBackendOps* g_pPlatOps;

// A call waiting to be served by a thread's pump: a send from another
// thread, or a marshalled toolkit call (served also outside the pump).
struct PlatPendingCall {
    enum Kind : int32_t { Send = 0, MainCall = 1 } mKind = Send;
    std::function<int64_t()> mFn;
    int64_t mResult = 0;
    bool mDone = false;
    std::shared_ptr<struct PlatThreadQueue> mWaiter;  // woken when done
};

struct PlatThreadQueue {
    pthread_t mThread{};
    bool mAlive = true;
    std::deque<PlatMsg> mPosted;
    std::deque<std::shared_ptr<PlatPendingCall>> mCalls;
    bool mQuit = false;
    int32_t mQuitCode = 0;
    std::condition_variable mCv;  // with g_platMsgMutex
};

// Guards every queue and the window table.
extern std::mutex g_platMsgMutex;

std::shared_ptr<PlatThreadQueue> PlatCurrentQueue();
std::shared_ptr<PlatThreadQueue> PlatMainQueue();

// Runs fn on the thread of queue q and waits for its result, serving the
// calling thread's own pending sends meanwhile. Runs it at once when q is the
// calling thread's queue or null. timeoutMs bounds the wait (kPlatInfinite:
// none); *served tells whether it ran.
int64_t PlatRunOnThread(const std::shared_ptr<PlatThreadQueue>& q, PlatPendingCall::Kind kind,
                        std::function<int64_t()> fn, uint32_t timeoutMs = 0xFFFFFFFFu, bool* served = nullptr);
// Runs fn on the main thread (at once when called there or before PlatInit).
int64_t PlatRunOnMain(std::function<int64_t()> fn);
// Serves the calls pending for the calling thread: marshalled calls always,
// sends too when withSends.
void PlatServePending(bool withSends);

// A window kept outside the toolkit (a child inside another program's
// window): it has no native window; each present calls mOnPresent and its
// destruction (after WM_DESTROY) calls mOnDestroy, on the calling thread.
struct PlatOutsideWindowHooks {
    void (*mOnPresent)(PlatWnd hwnd, void* ctx) = nullptr;
    void (*mOnDestroy)(PlatWnd hwnd, void* ctx) = nullptr;
    void* mCtx = nullptr;
};
PlatWnd PlatCreateOutsideWindow(const PlatWindowDesc& desc, const PlatOutsideWindowHooks& hooks);

// Window table access for the back ends.
struct PlatWindowState {
    bool mVisible = false;
    bool mIconic = false;
    bool mZoomed = false;
    int32_t mX = 0, mY = 0;
    int32_t mWidth = 0, mHeight = 0;
};
void* PlatNativeOf(PlatWnd hwnd);
bool PlatGetWindowState(PlatWnd hwnd, PlatWindowState* st);
// The back end reports geometry and state changes seen by the toolkit; the
// matching messages are posted to the window's queue.
void PlatNoteClientSize(PlatWnd hwnd, int32_t w, int32_t h);
void PlatNoteWindowPos(PlatWnd hwnd, int32_t x, int32_t y);
void PlatNoteShownFrame(PlatWnd hwnd, int32_t width, int32_t height);
void PlatNoteShowState(PlatWnd hwnd, bool visible, bool iconic, bool zoomed);
// Whether the calling thread owns the window (a send then runs at once).
bool PlatOwnsWindow(PlatWnd hwnd);
// Posts a message to the window's owner as the toolkit reports it.
bool PlatPostFromToolkit(PlatWnd hwnd, uint32_t msg, uint64_t wParam, int64_t lParam);
// Copies the window's framebuffer (client size, B G R x) for painting.
bool PlatCopyFramebuffer(PlatWnd hwnd, std::vector<uint32_t>& pixels, int32_t* w, int32_t* h);
// Marks an invalidation that came from the toolkit (exposure).
void PlatNoteExposed(PlatWnd hwnd);

// Back-end state shared with the common code.
bool PlatRealProcessesAllowed();
std::string PlatHeadlessAssociatedProgram();
int32_t PlatPopDialogAnswer(bool* had);
int32_t PlatPopErrorDialogEdits();
// Headless: a dialog's words and the answer it gives, on standard error
// (UTF-8): "[caption] text" and "[caption] -> answer".
void PlatHeadlessPrintDialog(const std::string& caption, const std::string& text, const std::string& answer);
void PlatResetHeadlessControls();
void PlatResetWindows();
void PlatResetLibraries();
void PlatResetCallLog();
void PlatResetPathCache();
void PlatResetInputMethod();

// The runtime's own lines on standard error: the whole text, at once where
// the system allows, to the real standard error even during a quiet spell.
// Async-signal-safe.
void PlatWriteStandardError(const char* text, size_t length);
// A quiet spell: while it lasts, descriptor 2 leads to /dev/null, so what
// libraries and the programs they start print there goes nowhere; the
// runtime's lines still reach the real standard error. One spell at a time
// (a second waits for the first to end). False, and no spell, when standard
// error cannot be kept.
bool PlatBeginQuietStandardError();
void PlatEndQuietStandardError();
// Writes size bytes as the whole new content of the real file final, as
// PlatFileCreateBeside and PlatFileCommit would (beside it, then renamed
// over it; in place where its folder refuses new files). newMode: the
// permissions of a file that did not exist (the umask applies). False with
// the error noted (PlatFileLastError).
bool PlatWriteWholeFileReal(const std::string& final, const void* data, size_t size, uint32_t newMode);

// Runs a program and collects its standard output (used for xdg-mime).
bool PlatRunCapture(const std::vector<std::string>& argv, std::string& out, uint32_t timeoutMs);
// The user's runtime folder for locks and sockets (created 0700); empty on failure.
std::string PlatUserRuntimeDir();
// A 64-bit FNV-1a hash of a text.
uint64_t PlatHash64(const std::string& s);
// The path the executable was started by (real, absolute, links kept); the
// current folder at that moment is kept as the folder the user started in.
void PlatSetStartPath(const char* argv0);
// A path named by the environment for the runtime's own output: a relative
// one is taken from the folder the user started in, never from the current
// folder, which the runtime moves to the game folder. Empty stays empty.
std::string PlatPathFromStartFolder(const char* path);
// Whether the toolkit was started in this process (it stays loaded, with the
// fontconfig caches it shares, until the process ends).
bool PlatToolkitEverStarted();
// Test-only hooks of the gtk back end.
bool PlatGtkFindToplevel(const std::string& utf8Title);
bool PlatGtkPressDialogButton(int32_t id);
std::string PlatGtkDialogIcon();
bool PlatGtkDialogKey(const std::string& keyName);
bool PlatGtkCaptureWindow(PlatWnd hwnd, std::vector<uint8_t>& pixels, int32_t* w, int32_t* h);
bool PlatGtkCloseToplevel(const std::string& utf8Title);
bool PlatGtkClick(PlatWnd hwnd, int32_t x, int32_t y, int32_t button);
bool PlatGtkKey(PlatWnd hwnd, const std::string& keyName);
// terminal: the program's desktop entry asks for a terminal.
std::string PlatGioAssociatedProgram(const std::string& realPath, bool* terminal);
// The thread that calls PlatInit becomes the main thread.
void PlatSetMainThreadHere();
// The toolkit saw the window gain or lose the focus.
void PlatNoteForeground(PlatWnd hwnd, bool active);
// The text of the last key press with this scan code (for TranslateMessage).
void PlatNoteKeyChar(uint32_t scanCode, const std::string& sjis);
// Alt with a character (TranslateMessage of WM_SYSKEYDOWN), and the system
// command it becomes by default (lParam: the character).
constexpr uint32_t WM_SYSCHAR = 0x0106;
constexpr uint64_t SC_KEYMENU = 0xF100;
// The default handling of SC_KEYMENU with a character: the item of the
// window's menu bar (or, without one, of the fullscreen menu strip it owns)
// whose mnemonic it is opens as a click would; a space (Alt+Space) opens the
// window menu of its title bar. False when none has it.
bool PlatOpenMenuByKey(PlatWnd hwnd, uint32_t ch);
