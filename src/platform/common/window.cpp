// Window handles, per-thread message queues, sends across threads and the
// marshalling of toolkit calls to the main thread. Both back ends share this;
// what differs (the native window, toolkit events, dialogs) goes through the
// back end's function table.
#include "platform/window.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/clock.h"
#include "platform/common/desktop_internal.h"
#include "platform/common/internal.h"
#include "platform/headless.h"
#include "platform/menus.h"
#include "platform/movie.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/thread.h"

std::mutex g_platMsgMutex;
const PlatBackendOps* g_pPlatOps = &g_platHeadlessOps;

namespace {

struct WinSlot {
    uint32_t mGen = 1;
    bool mUsed = false;
    bool mDestroying = false;
    std::shared_ptr<PlatThreadQueue> mOwner;
    PlatWndProc mProc = nullptr;
    std::string mClass;
    std::string mTitle;
    uint32_t mStyle = 0;
    int64_t mUserData = 0;
    PlatWnd mParent = kNullWnd;
    PlatWindowState mState;
    bool mInvalid = false;
    void* mNative = nullptr;
    std::vector<uint32_t> mFrame;  // client size, B G R x
    int32_t mFrameW = 0, mFrameH = 0;
    uint32_t mExStyle = 0;
    bool mTopLevel = true;
    bool mAcceptFiles = false;
    bool mHasRegion = false;
    std::vector<PlatRect> mRegion;   // outer-window coordinates
    bool mUrgent = false;
    std::string mLabel;
    uint64_t mPaints = 0;
    // A show-state change the desktop made, reported to the window as this
    // system command and undone when the window swallows it.
    uint64_t mDesktopCommand = 0;
    PlatRect mNormalRect;            // outer rectangle while neither minimised nor maximised
    int32_t mLaid[4] = {};          // the frame (left, top, right, bottom) the geometry was last laid out with
    int32_t mShownFrameW = -1, mShownFrameH = -1;  // the room the desktop's window takes (-1: not known)
    PlatOutsideWindowHooks mHooks;  // windows kept outside the toolkit
    bool mHasMenu = false;          // a menu bar is attached (it counts as frame)
    std::vector<PlatMenuItem> mSystemMenu;  // items the window added to its title bar's menu
    bool mEraseBeforePaint = false;  // resized: WM_ERASEBKGND goes before the next WM_PAINT
    // A border drag of the user waiting for the next dispatch (WM_SIZING).
    bool mSizingQueued = false;
    uint64_t mSizingEdge = 0;
    PlatRect mSizingRect;
};

std::vector<WinSlot> g_aSlots(1);  // slot 0 is never used: a handle is never 0
std::vector<std::weak_ptr<PlatThreadQueue>> g_aQueues;
std::shared_ptr<PlatThreadQueue> g_pMainQueue;
PlatWnd g_hwndForeground = kNullWnd;
std::map<uint32_t, std::string> g_mapKeyChars;  // scan code -> CP932 text of the last key press
std::vector<size_t> g_aZOrder;       // top-level window slots, top first (topmost ones lead)
PlatFrameMetrics g_frameMetrics;

struct QueueHolder {
    std::shared_ptr<PlatThreadQueue> mQueue;
    ~QueueHolder()
    {
        if (!mQueue) return;
        std::lock_guard<std::mutex> lk(g_platMsgMutex);
        mQueue->mAlive = false;
        // Nobody will serve what waits here any more: release the waiters.
        for (auto& c : mQueue->mCalls) {
            c->mDone = true;
            if (c->mWaiter) c->mWaiter->mCv.notify_all();
        }
        mQueue->mCalls.clear();
    }
};
thread_local QueueHolder t_queue;

// Window sizes are limited as the desktop limits them (a size read from game
// data never makes a framebuffer the process cannot hold).
constexpr int32_t kMaxClientSide = 16384;
int32_t ClampSide(int32_t v) { return v < 0 ? 0 : v > kMaxClientSide ? kMaxClientSide : v; }

// The message that carries a user's border drag to the next dispatch of the
// window's messages (a number from the range the engine never uses).
constexpr uint32_t kUserSizingMessage = 0xC001;

PlatWnd MakeHandle(size_t idx, uint32_t gen) { return (static_cast<uint64_t>(gen) << 32) | idx; }

// Screen coordinates wrap as the system's 32-bit ones do.
int32_t WrapAdd32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The frame of a style: widths of the left, top, right and bottom edges.
void FrameOfStyle(uint32_t style, uint32_t exStyle, bool menu, int32_t* l, int32_t* t, int32_t* r, int32_t* b)
{
    const PlatFrameMetrics& m = g_frameMetrics;
    int32_t border = 0;
    if ((style & WS_THICKFRAME) != 0) border = m.mSizeFrame;
    else if ((style & WS_DLGFRAME) != 0) border = m.mFixedFrame;
    else if ((style & WS_BORDER) != 0) border = m.mBorder;
    int32_t caption = 0;
    if ((style & WS_CAPTION) == WS_CAPTION) caption = (exStyle & WS_EX_TOOLWINDOW) != 0 ? m.mSmallCaption : m.mCaption;
    *l = border;
    *r = border;
    *b = border;
    *t = border + caption + (menu ? m.mMenu : 0);
}

bool IsTopmostLocked(size_t idx) { return (g_aSlots[idx].mExStyle & WS_EX_TOPMOST) != 0; }

// Puts a slot into the z-order: at the top of its band (topmost windows lead),
// at the bottom, or directly below another slot.
void PlaceInZOrderLocked(size_t idx, PlatWnd insertAfter, size_t afterIdx)
{
    auto it = std::find(g_aZOrder.begin(), g_aZOrder.end(), idx);
    if (it != g_aZOrder.end()) g_aZOrder.erase(it);
    WinSlot& s = g_aSlots[idx];
    if (insertAfter == HWND_TOPMOST) s.mExStyle |= WS_EX_TOPMOST;
    if (insertAfter == HWND_NOTOPMOST || insertAfter == HWND_BOTTOM) s.mExStyle &= ~WS_EX_TOPMOST;
    if (insertAfter == HWND_BOTTOM) {
        g_aZOrder.push_back(idx);
        return;
    }
    if (afterIdx != 0) {
        auto at = std::find(g_aZOrder.begin(), g_aZOrder.end(), afterIdx);
        if (at != g_aZOrder.end()) {
            // Below a window of the other band a window takes that band.
            if (IsTopmostLocked(afterIdx)) s.mExStyle |= WS_EX_TOPMOST;
            else s.mExStyle &= ~WS_EX_TOPMOST;
            g_aZOrder.insert(at + 1, idx);
            return;
        }
    }
    // The top of its band.
    size_t pos = 0;
    if (!IsTopmostLocked(idx))
        while (pos < g_aZOrder.size() && IsTopmostLocked(g_aZOrder[pos])) ++pos;
    g_aZOrder.insert(g_aZOrder.begin() + static_cast<std::ptrdiff_t>(pos), idx);
}

void RemoveFromZOrderLocked(size_t idx)
{
    auto it = std::find(g_aZOrder.begin(), g_aZOrder.end(), idx);
    if (it != g_aZOrder.end()) g_aZOrder.erase(it);
}

WinSlot* SlotLocked(PlatWnd hwnd)
{
    if (hwnd == kNullWnd) return nullptr;
    size_t idx = static_cast<size_t>(hwnd & 0xFFFFFFFFu);
    uint32_t gen = static_cast<uint32_t>(hwnd >> 32);
    if (idx == 0 || idx >= g_aSlots.size()) return nullptr;
    WinSlot& s = g_aSlots[idx];
    if (!s.mUsed || s.mGen != gen) return nullptr;
    return &s;
}

bool IsGtk() { return g_pPlatOps != &g_platHeadlessOps; }

void NotifyQueueLocked(const std::shared_ptr<PlatThreadQueue>& q)
{
    q->mCv.notify_all();
}

void WakeOwner(const std::shared_ptr<PlatThreadQueue>& q)
{
    if (q && q == g_pMainQueue && IsGtk()) g_pPlatOps->WakeMain();
}

// The headless back end keeps the activation itself, as the desktop would:
// showing or raising a top-level window makes it the active one.
bool g_bHeadlessAppActive = false;

void HeadlessActivate(PlatWnd hwnd)
{
    PlatWnd old = kNullWnd;
    bool appWasActive = false;
    {
        std::lock_guard<std::mutex> lk(g_platMsgMutex);
        WinSlot* s = SlotLocked(hwnd);
        if (s == nullptr || (s->mStyle & WS_CHILD) != 0 || g_hwndForeground == hwnd) return;
        old = SlotLocked(g_hwndForeground) != nullptr ? g_hwndForeground : kNullWnd;
        g_hwndForeground = hwnd;
        appWasActive = g_bHeadlessAppActive;
        g_bHeadlessAppActive = true;
    }
    if (old != kNullWnd) PlatSendMessage(old, WM_ACTIVATE, 0, 0);
    if (!appWasActive) PlatSendMessage(hwnd, WM_ACTIVATEAPP, 1, 0);
    PlatSendMessage(hwnd, WM_ACTIVATE, 1, 0);  // WA_ACTIVE
}

void HeadlessDeactivate(PlatWnd hwnd)
{
    {
        std::lock_guard<std::mutex> lk(g_platMsgMutex);
        if (g_hwndForeground != hwnd || hwnd == kNullWnd) return;
        g_hwndForeground = kNullWnd;
        g_bHeadlessAppActive = false;
    }
    PlatSendMessage(hwnd, WM_ACTIVATE, 0, 0);  // WA_INACTIVE
    PlatSendMessage(hwnd, WM_ACTIVATEAPP, 0, 0);
}

// A call into the native side: on the main thread with the toolkit, directly
// with the headless back end.
int64_t NativeCall(std::function<int64_t()> fn)
{
    if (!IsGtk()) return fn();
    return PlatRunOnMain(std::move(fn));
}

int64_t CallProc(PlatWnd hwnd, uint32_t msg, uint64_t wParam, int64_t lParam)
{
    PlatWndProc proc = nullptr;
    {
        std::lock_guard<std::mutex> lk(g_platMsgMutex);
        WinSlot* s = SlotLocked(hwnd);
        if (s == nullptr) return 0;
        proc = s->mProc;
    }
    if (proc == nullptr) proc = PlatDefWindowProc;
    return proc(hwnd, msg, wParam, lParam);
}

// A resized client area keeps what it showed and is erased before its next
// paint (WM_ERASEBKGND), as a window class that redraws on every size change
// has it.
void ResizeFrameLocked(WinSlot& s, int32_t w, int32_t h)
{
    if (w < 0) w = 0;
    if (h < 0) h = 0;
    if (w == s.mFrameW && h == s.mFrameH) return;
    s.mEraseBeforePaint = true;
    std::vector<uint32_t> nf(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    for (int32_t y = 0; y < std::min(h, s.mFrameH) && w > 0 && s.mFrameW > 0; ++y)
        std::memcpy(&nf[static_cast<size_t>(y) * w], &s.mFrame[static_cast<size_t>(y) * s.mFrameW],
                    static_cast<size_t>(std::min(w, s.mFrameW)) * 4);
    s.mFrame.swap(nf);
    s.mFrameW = w;
    s.mFrameH = h;
}

int64_t MakeSizeParam(int32_t w, int32_t h)
{
    return static_cast<int64_t>((static_cast<uint32_t>(w) & 0xFFFFu) | ((static_cast<uint32_t>(h) & 0xFFFFu) << 16));
}

bool PostToQueue(const std::shared_ptr<PlatThreadQueue>& q, const PlatMsg& m)
{
    if (!q) return false;
    {
        std::lock_guard<std::mutex> lk(g_platMsgMutex);
        if (!q->mAlive) return false;
        q->mPosted.push_back(m);
        NotifyQueueLocked(q);
    }
    WakeOwner(q);
    return true;
}

}  // namespace

std::shared_ptr<PlatThreadQueue> PlatCurrentQueue()
{
    if (!t_queue.mQueue) {
        auto q = std::make_shared<PlatThreadQueue>();
        q->mThread = pthread_self();
        std::lock_guard<std::mutex> lk(g_platMsgMutex);
        g_aQueues.erase(std::remove_if(g_aQueues.begin(), g_aQueues.end(),
                                       [](const std::weak_ptr<PlatThreadQueue>& w) { return w.expired(); }),
                        g_aQueues.end());
        g_aQueues.push_back(q);
        t_queue.mQueue = q;
    }
    return t_queue.mQueue;
}

std::shared_ptr<PlatThreadQueue> PlatMainQueue()
{
    std::lock_guard<std::mutex> lk(g_platMsgMutex);
    return g_pMainQueue;
}

void PlatSetMainThreadHere()
{
    auto q = PlatCurrentQueue();
    std::lock_guard<std::mutex> lk(g_platMsgMutex);
    g_pMainQueue = q;
}

bool PlatIsMainThread()
{
    std::lock_guard<std::mutex> lk(g_platMsgMutex);
    return g_pMainQueue && pthread_equal(g_pMainQueue->mThread, pthread_self());
}

void PlatServePending(bool withSends)
{
    if (!t_queue.mQueue) return;
    std::shared_ptr<PlatThreadQueue> q = t_queue.mQueue;
    for (;;) {
        std::shared_ptr<PlatPendingCall> call;
        bool more = false;
        {
            std::lock_guard<std::mutex> lk(g_platMsgMutex);
            for (auto it = q->mCalls.begin(); it != q->mCalls.end(); ++it) {
                if ((*it)->mKind == PlatPendingCall::MainCall || withSends) {
                    call = *it;
                    q->mCalls.erase(it);
                    break;
                }
            }
            more = !q->mCalls.empty();
        }
        if (!call) return;
        // The call may run a loop of its own (a modal box) and not come back
        // here until another caller is answered: the calls still waiting are
        // served from within that loop, so it is woken for them as well.
        if (more) WakeOwner(q);
        int64_t r = call->mFn ? call->mFn() : 0;
        std::lock_guard<std::mutex> lk(g_platMsgMutex);
        call->mResult = r;
        call->mDone = true;
        if (call->mWaiter) call->mWaiter->mCv.notify_all();
    }
}

int64_t PlatRunOnThread(const std::shared_ptr<PlatThreadQueue>& q, PlatPendingCall::Kind kind,
                        std::function<int64_t()> fn, uint32_t timeoutMs, bool* served)
{
    std::shared_ptr<PlatThreadQueue> me = PlatCurrentQueue();
    if (!q || q == me) {
        if (served != nullptr) *served = true;
        return fn();
    }
    auto call = std::make_shared<PlatPendingCall>();
    call->mKind = kind;
    call->mFn = std::move(fn);
    call->mWaiter = me;
    {
        std::lock_guard<std::mutex> lk(g_platMsgMutex);
        if (!q->mAlive) {
            if (served != nullptr) *served = false;
            return 0;
        }
        q->mCalls.push_back(call);
        NotifyQueueLocked(q);
    }
    WakeOwner(q);
    bool amMain = false;
    {
        std::lock_guard<std::mutex> lk(g_platMsgMutex);
        amMain = g_pMainQueue == me;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lk(g_platMsgMutex);
    while (!call->mDone) {
        // While waiting, this thread still serves what others ask of it, so
        // two threads sending to each other do not lock up.
        bool mine = false;
        for (auto& c : me->mCalls)
            if (c->mKind == PlatPendingCall::Send || amMain) mine = true;
        if (mine) {
            lk.unlock();
            PlatServePending(true);
            lk.lock();
            continue;
        }
        if (timeoutMs == kPlatInfinite) {
            me->mCv.wait(lk);
        } else if (me->mCv.wait_until(lk, deadline) == std::cv_status::timeout && !call->mDone) {
            auto it = std::find(q->mCalls.begin(), q->mCalls.end(), call);
            if (it != q->mCalls.end()) q->mCalls.erase(it);
            call->mWaiter.reset();
            if (served != nullptr) *served = false;
            return 0;
        }
    }
    if (served != nullptr) *served = true;
    return call->mResult;
}

int64_t PlatRunOnMain(std::function<int64_t()> fn)
{
    std::shared_ptr<PlatThreadQueue> mainQ = PlatMainQueue();
    if (!mainQ) return fn();
    return PlatRunOnThread(mainQ, PlatPendingCall::MainCall, std::move(fn));
}

void PlatRunOnMainThread(void (*fn)(void* ctx), void* ctx)
{
    if (fn == nullptr) return;
    PlatRunOnMain([fn, ctx]() -> int64_t {
        fn(ctx);
        return 0;
    });
}

void PlatServeMainThreadCalls()
{
    if (PlatIsMainThread()) PlatServePending(false);
}

// ---- the window table ------------------------------------------------------

namespace {
PlatWnd CreateWindowWith(const PlatWindowDesc& desc, const PlatOutsideWindowHooks* outside);
}  // namespace

PlatWnd PlatCreateWindow(const PlatWindowDesc& desc) { return CreateWindowWith(desc, nullptr); }

PlatWnd PlatCreateOutsideWindow(const PlatWindowDesc& desc, const PlatOutsideWindowHooks& hooks)
{
    return CreateWindowWith(desc, &hooks);
}

namespace {
PlatWnd CreateWindowWith(const PlatWindowDesc& desc, const PlatOutsideWindowHooks* outside)
{
    // Windows belong to the main thread: the one thread whose waits all serve
    // sends, so no send ever waits for a thread that waits for its sender.
    std::shared_ptr<PlatThreadQueue> owner = PlatMainQueue();
    if (!owner) owner = PlatCurrentQueue();
    PlatWnd hwnd = kNullWnd;
    {
        std::lock_guard<std::mutex> lk(g_platMsgMutex);
        size_t idx = 0;
        for (size_t i = 1; i < g_aSlots.size(); ++i)
            if (!g_aSlots[i].mUsed) {
                idx = i;
                break;
            }
        if (idx == 0) {
            if (g_aSlots.size() >= 0xFFFFFFF0u) return kNullWnd;
            g_aSlots.emplace_back();
            idx = g_aSlots.size() - 1;
        }
        WinSlot& s = g_aSlots[idx];
        uint32_t gen = s.mGen;
        s = WinSlot();
        s.mGen = gen;
        s.mUsed = true;
        s.mOwner = owner;
        s.mProc = desc.mProc;
        s.mClass = desc.mClassName;
        s.mTitle = desc.mTitle;
        s.mStyle = desc.mStyle & ~WS_VISIBLE;
        s.mUserData = desc.mUserData;
        s.mParent = desc.mParent;
        if (outside != nullptr) s.mHooks = *outside;
        s.mState.mX = desc.mX == kPlatDefaultPos ? 0 : desc.mX;
        s.mState.mY = desc.mY == kPlatDefaultPos ? 0 : desc.mY;
        s.mState.mWidth = ClampSide(desc.mClientWidth);
        s.mState.mHeight = ClampSide(desc.mClientHeight);
        s.mExStyle = desc.mExStyle;
        s.mLabel = desc.mLabel;
        s.mTopLevel = desc.mParent == kNullWnd && (desc.mStyle & WS_CHILD) == 0;
        FrameOfStyle(s.mStyle, s.mExStyle, s.mHasMenu, &s.mLaid[0], &s.mLaid[1], &s.mLaid[2], &s.mLaid[3]);
        ResizeFrameLocked(s, s.mState.mWidth, s.mState.mHeight);
        if (s.mTopLevel) PlaceInZOrderLocked(idx, HWND_TOP, 0);
        hwnd = MakeHandle(idx, gen);
    }
    void* native = nullptr;
    if (IsGtk() && outside == nullptr) {
        native = reinterpret_cast<void*>(NativeCall([&]() -> int64_t {
            return reinterpret_cast<int64_t>(g_pPlatOps->CreateNative(hwnd, desc));
        }));
        if (native == nullptr) {
            std::lock_guard<std::mutex> lk(g_platMsgMutex);
            WinSlot* s = SlotLocked(hwnd);
            if (s != nullptr) {
                s->mUsed = false;
                s->mGen++;
                s->mOwner.reset();
            }
            return kNullWnd;
        }
        std::lock_guard<std::mutex> lk(g_platMsgMutex);
        if (WinSlot* s = SlotLocked(hwnd)) s->mNative = native;
    }
    if (PlatSendMessage(hwnd, WM_CREATE, 0, 0) == -1) {
        PlatDestroyWindow(hwnd);
        return kNullWnd;
    }
    if ((desc.mStyle & WS_VISIBLE) != 0) PlatShowWindow(hwnd, SW_SHOW);
    return hwnd;
}
}  // namespace

bool PlatDestroyWindow(PlatWnd hwnd)
{
    std::vector<PlatWnd> children;
    {
        std::lock_guard<std::mutex> lk(g_platMsgMutex);
        WinSlot* s = SlotLocked(hwnd);
        if (s == nullptr || s->mDestroying) return false;
        s->mDestroying = true;
        for (size_t i = 1; i < g_aSlots.size(); ++i)
            if (g_aSlots[i].mUsed && g_aSlots[i].mParent == hwnd) children.push_back(MakeHandle(i, g_aSlots[i].mGen));
    }
    // Child windows go with their parent, before it.
    for (PlatWnd c : children) PlatDestroyWindow(c);
    PlatSendMessage(hwnd, WM_DESTROY, 0, 0);
    void* native = nullptr;
    PlatOutsideWindowHooks hooks;
    {
        std::lock_guard<std::mutex> lk(g_platMsgMutex);
        WinSlot* s = SlotLocked(hwnd);
        if (s == nullptr) return false;
        native = s->mNative;
        hooks = s->mHooks;
        s->mNative = nullptr;
        RemoveFromZOrderLocked(static_cast<size_t>(hwnd & 0xFFFFFFFFu));
        s->mRegion.clear();
        s->mUsed = false;
        s->mGen = s->mGen + 1 == 0 ? 1 : s->mGen + 1;
        s->mOwner.reset();
        s->mFrame.clear();
        s->mFrame.shrink_to_fit();
        if (g_hwndForeground == hwnd) {
            g_hwndForeground = kNullWnd;
            g_bHeadlessAppActive = false;
        }
    }
    if (native != nullptr) NativeCall([native]() -> int64_t {
            g_pPlatOps->DestroyNative(native);
            return 0;
        });
    if (hooks.mOnDestroy != nullptr) hooks.mOnDestroy(hwnd, hooks.mCtx);
    return true;
}

bool PlatIsWindow(PlatWnd hwnd)
{
    std::lock_guard<std::mutex> lk(g_platMsgMutex);
    return SlotLocked(hwnd) != nullptr;
}

PlatWnd PlatFindWindow(const char* className)
{
    if (className == nullptr) return kNullWnd;
    std::lock_guard<std::mutex> lk(g_platMsgMutex);
    for (size_t i = 1; i < g_aSlots.size(); ++i) {
        const WinSlot& s = g_aSlots[i];
        if (!s.mUsed || s.mDestroying || s.mClass.size() != std::strlen(className)) continue;
        bool same = true;
        for (size_t k = 0; k < s.mClass.size() && same; ++k) {
            char a = s.mClass[k], b = className[k];
            if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
            if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
            same = a == b;
        }
        if (same) return MakeHandle(i, s.mGen);
    }
    return kNullWnd;
}

bool PlatShowWindow(PlatWnd hwnd, int32_t cmd)
{
    bool wasVisible = false;
    bool nowVisible = false;
    int32_t sizeType = -1;
    int32_t w = 0, h = 0;
    void* native = nullptr;
    {
        std::lock_guard<std::mutex> lk(g_platMsgMutex);
        WinSlot* s = SlotLocked(hwnd);
        if (s == nullptr) return false;
        PlatWindowState& st = s->mState;
        wasVisible = st.mVisible;
        bool wasIconic = st.mIconic, wasZoomed = st.mZoomed;
        switch (cmd) {
        case SW_HIDE: st.mVisible = false; break;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE: st.mVisible = true; st.mIconic = true; break;
        case SW_SHOWMAXIMIZED: st.mVisible = true; st.mIconic = false; st.mZoomed = true; break;
        case SW_RESTORE:
            st.mVisible = true;
            if (st.mIconic) st.mIconic = false;
            else st.mZoomed = false;
            break;
        case SW_SHOWNORMAL: st.mVisible = true; st.mIconic = false; st.mZoomed = false; break;
        default: st.mVisible = true; break;
        }
        nowVisible = st.mVisible;
        if (st.mIconic != wasIconic || st.mZoomed != wasZoomed)
            sizeType = st.mIconic ? 1 : st.mZoomed ? 2 : 0;
        if (nowVisible && !wasVisible) s->mInvalid = true;
        w = st.mWidth;
        h = st.mHeight;
        native = s->mNative;
        if (s->mOwner) NotifyQueueLocked(s->mOwner);
    }
    if (native != nullptr) NativeCall([native, cmd]() -> int64_t {
            g_pPlatOps->ShowNative(native, cmd);
            return 0;
        });
    if (wasVisible != nowVisible) PlatSendMessage(hwnd, WM_SHOWWINDOW, nowVisible ? 1 : 0, 0);
    // The toolkit reports its own geometry changes; the headless back end
    // reports them here.
    if (!IsGtk() && sizeType >= 0) PlatSendMessage(hwnd, WM_SIZE, static_cast<uint64_t>(sizeType), MakeSizeParam(w, h));
    if (!IsGtk()) {
        if (cmd == SW_HIDE || cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED) HeadlessDeactivate(hwnd);
        else if (cmd == SW_SHOW || cmd == SW_SHOWNORMAL || cmd == SW_SHOWMAXIMIZED || cmd == SW_RESTORE)
            HeadlessActivate(hwnd);
    }
    if (nowVisible && !wasVisible) {
        std::shared_ptr<PlatThreadQueue> owner;
        {
            std::lock_guard<std::mutex> lk(g_platMsgMutex);
            if (WinSlot* s = SlotLocked(hwnd)) owner = s->mOwner;
        }
        WakeOwner(owner);
    }
    return wasVisible;
}

bool PlatIsWindowVisible(PlatWnd hwnd)
{
    std::lock_guard<std::mutex> lk(g_platMsgMutex);
    WinSlot* s = SlotLocked(hwnd);
    return s != nullptr && s->mState.mVisible;
}

bool PlatIsIconic(PlatWnd hwnd)
{
    std::lock_guard<std::mutex> lk(g_platMsgMutex);
    WinSlot* s = SlotLocked(hwnd);
    return s != nullptr && s->mState.mIconic;
}

bool PlatIsZoomed(PlatWnd hwnd)
{
    std::lock_guard<std::mutex> lk(g_platMsgMutex);
    WinSlot* s = SlotLocked(hwnd);
    return s != nullptr && s->mState.mZoomed;
}

bool PlatSetForegroundWindow(PlatWnd hwnd)
{
    void* native = nullptr;
    {
        std::lock_guard<std::mutex> lk(g_platMsgMutex);
        WinSlot* s = SlotLocked(hwnd);
        if (s == nullptr) return false;
        // Bringing a minimised window forward leaves it minimised (the
        // toolkit would restore it): the desktop's focus stays where it is,
        // and the window is in front only when the desktop had put it there.
        if (s->mState.mIconic) return g_hwndForeground == hwnd;
        if (IsGtk()) {
            g_hwndForeground = hwnd;
            native = s->mNative;
        }
    }
    if (!IsGtk()) {
        HeadlessActivate(hwnd);
        return true;
    }
    if (native != nullptr) NativeCall([native]() -> int64_t {
            g_pPlatOps->RaiseNative(native);
            return 0;
        });
    return true;
}

PlatWnd PlatGetForegroundWindow()
{
    std::lock_guard<std::mutex> lk(g_platMsgMutex);
    return SlotLocked(g_hwndForeground) != nullptr ? g_hwndForeground : kNullWnd;
}

void PlatNoteForeground(PlatWnd hwnd, bool active)
{
    std::lock_guard<std::mutex> lk(g_platMsgMutex);
    if (active) g_hwndForeground = hwnd;
    else if (g_hwndForeground == hwnd) g_hwndForeground = kNullWnd;
}

bool PlatSetWindowText(PlatWnd hwnd, const char* text)
{
    void* native = nullptr;
    {
        std::lock_guard<std::mutex> lk(g_platMsgMutex);
        WinSlot* s = SlotLocked(hwnd);
        if (s == nullptr) return false;
        s->mTitle = text != nullptr ? text : "";
        native = s->mNative;
    }
    if (native != nullptr) {
        std::string utf8 = PlatSjisToUtf8(text != nullptr ? text : "");
        NativeCall([native, utf8]() -> int64_t {
            g_pPlatOps->SetTitleNative(native, utf8);
            return 0;
        });
    }
    return true;
}

std::string PlatGetWindowText(PlatWnd hwnd)
{
    std::lock_guard<std::mutex> lk(g_platMsgMutex);
    WinSlot* s = SlotLocked(hwnd);
    return s != nullptr ? s->mTitle : std::string();
}

bool PlatSetWindowPos(PlatWnd hwnd, int32_t x, int32_t y, int32_t clientWidth, int32_t clientHeight)
{
    int32_t l = 0, t = 0, r = 0, b = 0;
    if (!PlatWindowFrame(hwnd, &l, &t, &r, &b)) return false;
    const int64_t cx = static_cast<int64_t>(ClampSide(clientWidth)) + l + r;
    const int64_t cy = static_cast<int64_t>(ClampSide(clientHeight)) + t + b;
    return PlatSetWindowPosEx(hwnd, HWND_TOP, x, y, static_cast<int32_t>(cx), static_cast<int32_t>(cy),
                              SWP_NOZORDER | SWP_NOACTIVATE);
}

bool PlatGetClientSize(PlatWnd hwnd, int32_t* width, int32_t* height)
{
    std::lock_guard<std::mutex> lk(g_platMsgMutex);
    WinSlot* s = SlotLocked(hwnd);
    if (s == nullptr) return false;
    if (width != nullptr) *width = s->mState.mWidth;
    if (height != nullptr) *height = s->mState.mHeight;
    return true;
}

bool PlatGetWindowPos(PlatWnd hwnd, int32_t* x, int32_t* y)
{
    std::lock_guard<std::mutex> lk(g_platMsgMutex);
    WinSlot* s = SlotLocked(hwnd);
    if (s == nullptr) return false;
    if (x != nullptr) *x = s->mState.mX;
    if (y != nullptr) *y = s->mState.mY;
    return true;
}

int64_t PlatGetWindowUserData(PlatWnd hwnd)
{
    std::lock_guard<std::mutex> lk(g_platMsgMutex);
    WinSlot* s = SlotLocked(hwnd);
    return s != nullptr ? s->mUserData : 0;
}

void PlatSetWindowUserData(PlatWnd hwnd, int64_t data)
{
    std::lock_guard<std::mutex> lk(g_platMsgMutex);
    if (WinSlot* s = SlotLocked(hwnd)) s->mUserData = data;
}

PlatWndProc PlatGetWindowProc(PlatWnd hwnd)
{
    std::lock_guard<std::mutex> lk(g_platMsgMutex);
    WinSlot* s = SlotLocked(hwnd);
    if (s == nullptr) return nullptr;
    return s->mProc != nullptr ? s->mProc : PlatDefWindowProc;
}

PlatWndProc PlatSetWindowProc(PlatWnd hwnd, PlatWndProc proc)
{
    std::lock_guard<std::mutex> lk(g_platMsgMutex);
    WinSlot* s = SlotLocked(hwnd);
    if (s == nullptr) return nullptr;
    PlatWndProc old = s->mProc != nullptr ? s->mProc : PlatDefWindowProc;
    s->mProc = proc;
    return old;
}

bool PlatInvalidateWindow(PlatWnd hwnd)
{
    std::shared_ptr<PlatThreadQueue> owner;
    {
        std::lock_guard<std::mutex> lk(g_platMsgMutex);
        WinSlot* s = SlotLocked(hwnd);
        if (s == nullptr) return false;
        s->mInvalid = true;
        owner = s->mOwner;
        if (owner) NotifyQueueLocked(owner);
    }
    WakeOwner(owner);
    return true;
}

bool PlatUpdateWindow(PlatWnd hwnd)
{
    const std::shared_ptr<PlatThreadQueue> me = PlatCurrentQueue();
    {
        std::lock_guard<std::mutex> lk(g_platMsgMutex);
        WinSlot* s = SlotLocked(hwnd);
        if (s == nullptr || !s->mInvalid || !s->mState.mVisible || s->mOwner != me) return false;
        s->mInvalid = false;
    }
    PlatMsg m;
    m.mHwnd = hwnd;
    m.mMessage = WM_PAINT;
    m.mTime = PlatTimeGetTime();
    PlatDispatchMessage(&m);
    return true;
}

int64_t PlatDefWindowProc(PlatWnd hwnd, uint32_t msg, uint64_t wParam, int64_t lParam)
{
    switch (msg) {
    case WM_CLOSE:
        PlatDestroyWindow(hwnd);
        return 0;
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0u) {
        case 0xF060u: PlatSendMessage(hwnd, WM_CLOSE, 0, 0); break;         // SC_CLOSE
        case 0xF020u: PlatShowWindow(hwnd, SW_MINIMIZE); break;             // SC_MINIMIZE
        case 0xF030u: PlatShowWindow(hwnd, SW_SHOWMAXIMIZED); break;        // SC_MAXIMIZE
        case 0xF120u: PlatShowWindow(hwnd, SW_RESTORE); break;              // SC_RESTORE
        case 0xF100u: PlatOpenMenuByKey(hwnd, static_cast<uint32_t>(lParam & 0xFF)); break;  // SC_KEYMENU
        default: break;
        }
        return 0;
    case WM_SYSCHAR:
        // A character typed with Alt: the menu item of that mnemonic.
        if (wParam >= 0x20 && wParam < 0x100 && wParam != 0x7F)
            PlatSendMessage(hwnd, WM_SYSCOMMAND, SC_KEYMENU, static_cast<int64_t>(wParam));
        return 0;
    case WM_ERASEBKGND: {
        // The class brush is black.
        {
            std::lock_guard<std::mutex> lk(g_platMsgMutex);
            WinSlot* s = SlotLocked(hwnd);
            if (s == nullptr) return 0;
            std::fill(s->mFrame.begin(), s->mFrame.end(), 0u);
        }
        g_pPlatOps->QueueRedraw(hwnd);
        return 1;
    }
    case WM_NCHITTEST:
        return HTCLIENT;
    case WM_NCLBUTTONDBLCLK:
        // A double click on the caption maximises the window or brings it back.
        if (static_cast<int64_t>(wParam) == HTCAPTION && (PlatGetWindowStyle(hwnd) & WS_MAXIMIZEBOX) != 0)
            PlatSendMessage(hwnd, WM_SYSCOMMAND, PlatIsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, lParam);
        return 0;
    case WM_NCLBUTTONDOWN:
        if (static_cast<int64_t>(wParam) == HTCAPTION) {
            void* native = PlatNativeOf(hwnd);
            int32_t x = static_cast<int16_t>(lParam & 0xFFFF), y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
            if (native != nullptr) {
                NativeCall([=]() -> int64_t {
                    g_pPlatOps->BeginMoveNative(native, x, y);
                    return 0;
                });
            } else {
                // Nothing to drag in memory: the move starts and ends at once.
                PlatSendMessage(hwnd, WM_ENTERSIZEMOVE, 0, 0);
                PlatSendMessage(hwnd, WM_EXITSIZEMOVE, 0, 0);
            }
        }
        return 0;
    default:
        return 0;
    }
}

// ---- messages ---------------------------------------------------------------

bool PlatPostMessage(PlatWnd hwnd, uint32_t msg, uint64_t wParam, int64_t lParam)
{
    std::shared_ptr<PlatThreadQueue> q;
    if (hwnd == kNullWnd) {
        q = PlatCurrentQueue();
    } else {
        std::lock_guard<std::mutex> lk(g_platMsgMutex);
        WinSlot* s = SlotLocked(hwnd);
        if (s == nullptr) return false;
        q = s->mOwner;
    }
    PlatMsg m;
    m.mHwnd = hwnd;
    m.mMessage = msg;
    m.mWParam = wParam;
    m.mLParam = lParam;
    m.mTime = PlatTimeGetTime();
    return PostToQueue(q, m);
}

bool PlatPostFromToolkit(PlatWnd hwnd, uint32_t msg, uint64_t wParam, int64_t lParam)
{
    return PlatPostMessage(hwnd, msg, wParam, lParam);
}

int64_t PlatSendMessage(PlatWnd hwnd, uint32_t msg, uint64_t wParam, int64_t lParam)
{
    std::shared_ptr<PlatThreadQueue> owner;
    {
        std::lock_guard<std::mutex> lk(g_platMsgMutex);
        WinSlot* s = SlotLocked(hwnd);
        if (s == nullptr) return 0;
        owner = s->mOwner;
    }
    std::shared_ptr<PlatThreadQueue> me = PlatCurrentQueue();
    if (!owner || owner == me) return CallProc(hwnd, msg, wParam, lParam);
    return PlatRunOnThread(owner, PlatPendingCall::Send,
                           [hwnd, msg, wParam, lParam]() { return CallProc(hwnd, msg, wParam, lParam); });
}

void PlatPostQuitMessage(int32_t exitCode)
{
    std::shared_ptr<PlatThreadQueue> q = PlatCurrentQueue();
    std::lock_guard<std::mutex> lk(g_platMsgMutex);
    q->mQuit = true;
    q->mQuitCode = exitCode;
    NotifyQueueLocked(q);
}

namespace {
// One look at the calling thread's queue: posted messages, then the quit
// message, then a paint for an invalidated visible window.
bool TakeMessage(const std::shared_ptr<PlatThreadQueue>& q, PlatMsg* msg, bool remove)
{
    std::lock_guard<std::mutex> lk(g_platMsgMutex);
    if (!q->mPosted.empty()) {
        if (msg != nullptr) *msg = q->mPosted.front();
        if (remove) q->mPosted.pop_front();
        return true;
    }
    if (q->mQuit) {
        if (msg != nullptr) {
            *msg = PlatMsg();
            msg->mMessage = WM_QUIT;
            msg->mWParam = static_cast<uint64_t>(static_cast<int64_t>(q->mQuitCode));
            msg->mTime = PlatTimeGetTime();
        }
        if (remove) q->mQuit = false;
        return true;
    }
    for (size_t i = 1; i < g_aSlots.size(); ++i) {
        WinSlot& s = g_aSlots[i];
        if (!s.mUsed || !s.mInvalid || !s.mState.mVisible || s.mOwner != q) continue;
        if (msg != nullptr) {
            *msg = PlatMsg();
            msg->mHwnd = MakeHandle(i, s.mGen);
            msg->mMessage = WM_PAINT;
            msg->mTime = PlatTimeGetTime();
        }
        if (remove) s.mInvalid = false;
        return true;
    }
    return false;
}

bool IsMainQueue(const std::shared_ptr<PlatThreadQueue>& q)
{
    std::lock_guard<std::mutex> lk(g_platMsgMutex);
    return q == g_pMainQueue;
}
}  // namespace

bool PlatPeekMessage(PlatMsg* msg, bool remove)
{
    std::shared_ptr<PlatThreadQueue> q = PlatCurrentQueue();
    PlatServePending(true);
    PlatPumpMovies();
    if (IsGtk() && IsMainQueue(q)) {
        g_pPlatOps->PumpEvents();
        PlatServePending(true);
    }
    return TakeMessage(q, msg, remove);
}

bool PlatGetMessage(PlatMsg* msg)
{
    std::shared_ptr<PlatThreadQueue> q = PlatCurrentQueue();
    bool toolkit = IsGtk() && IsMainQueue(q);
    PlatMsg local;
    if (msg == nullptr) msg = &local;
    for (;;) {
        if (PlatPeekMessage(msg, true)) return msg->mMessage != WM_QUIT;
        // A loop that waits for messages ends on a close from outside.
        if (PlatClosingFromOutside()) {
            *msg = PlatMsg();
            msg->mMessage = WM_QUIT;
            msg->mTime = PlatTimeGetTime();
            return false;
        }
        if (toolkit) {
            g_pPlatOps->WaitEvents();
            continue;
        }
        std::unique_lock<std::mutex> lk(g_platMsgMutex);
        bool ready = !q->mPosted.empty() || q->mQuit || !q->mCalls.empty();
        for (size_t i = 1; i < g_aSlots.size() && !ready; ++i) {
            const WinSlot& s = g_aSlots[i];
            ready = s.mUsed && s.mInvalid && s.mState.mVisible && s.mOwner == q;
        }
        if (!ready) q->mCv.wait_for(lk, std::chrono::milliseconds(100));
    }
}

void PlatNoteKeyChar(uint32_t scanCode, const std::string& sjis)
{
    std::lock_guard<std::mutex> lk(g_platMsgMutex);
    g_mapKeyChars[scanCode] = sjis;
}

void PlatTranslateMessage(const PlatMsg* msg)
{
    if (msg == nullptr || (msg->mMessage != WM_KEYDOWN && msg->mMessage != WM_SYSKEYDOWN)) return;
    uint32_t scan = static_cast<uint32_t>((msg->mLParam >> 16) & 0xFF);
    std::string text;
    bool known = false;
    {
        std::lock_guard<std::mutex> lk(g_platMsgMutex);
        auto it = g_mapKeyChars.find(scan);
        if (it != g_mapKeyChars.end() && scan != 0) {
            text = it->second;
            known = true;
        }
    }
    if (!known) {
        // Without the toolkit's text: the keys whose character is plain.
        uint64_t vk = msg->mWParam;
        if (vk >= 'A' && vk <= 'Z') text = static_cast<char>(vk - 'A' + 'a');
        else if ((vk >= '0' && vk <= '9') || vk == 0x20 || vk == 0x0D || vk == 0x08 || vk == 0x09 || vk == 0x1B)
            text = static_cast<char>(vk);
    }
    uint32_t charMsg = msg->mMessage == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
    for (unsigned char c : text) PlatPostMessage(msg->mHwnd, charMsg, c, msg->mLParam);
}

namespace {
// The border drag waiting for this window: the procedure answers WM_SIZING
// with the rectangle it leaves, and the window takes that rectangle's client
// size.
int64_t DeliverUserSizing(PlatWnd hwnd)
{
    uint64_t edge = 0;
    PlatRect rc;
    void* native = nullptr;
    int32_t l = 0, t = 0, r = 0, b = 0;
    {
        std::lock_guard<std::mutex> lk(g_platMsgMutex);
        WinSlot* s = SlotLocked(hwnd);
        if (s == nullptr || !s->mSizingQueued) return 0;
        s->mSizingQueued = false;
        edge = s->mSizingEdge;
        rc = s->mSizingRect;
        native = s->mNative;
        FrameOfStyle(s->mStyle, s->mExStyle, s->mHasMenu, &l, &t, &r, &b);
    }
    CallProc(hwnd, WM_SIZING, edge, reinterpret_cast<int64_t>(&rc));
    auto side = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 1, kMaxClientSide)); };
    const int32_t w = side(int64_t(rc.mRight) - rc.mLeft - l - r);
    const int32_t h = side(int64_t(rc.mBottom) - rc.mTop - t - b);
    if (native != nullptr) NativeCall([=]() -> int64_t {
            PlatGtkApplyUserSizing(native, w, h);
            return 0;
        });
    PlatNoteClientSize(hwnd, w, h);
    return 0;
}
}  // namespace

void PlatQueueUserSizing(PlatWnd hwnd, uint64_t edge, const PlatRect& outer)
{
    bool post = false;
    {
        std::lock_guard<std::mutex> lk(g_platMsgMutex);
        WinSlot* s = SlotLocked(hwnd);
        if (s == nullptr) return;
        post = !s->mSizingQueued;
        s->mSizingQueued = true;
        s->mSizingEdge = edge;
        s->mSizingRect = outer;
    }
    if (post) PlatPostMessage(hwnd, kUserSizingMessage, 0, 0);
}

int64_t PlatDispatchMessage(const PlatMsg* msg)
{
    if (msg == nullptr || msg->mHwnd == kNullWnd) return 0;
    if (msg->mMessage == kUserSizingMessage) return DeliverUserSizing(msg->mHwnd);
    if (msg->mMessage == WM_PAINT) {
        bool erase = false;
        {
            std::lock_guard<std::mutex> lk(g_platMsgMutex);
            if (WinSlot* s = SlotLocked(msg->mHwnd)) {
                erase = s->mEraseBeforePaint;
                s->mEraseBeforePaint = false;
            }
        }
        if (erase) CallProc(msg->mHwnd, WM_ERASEBKGND, 0, 0);
    }
    const int64_t r = CallProc(msg->mHwnd, msg->mMessage, msg->mWParam, msg->mLParam);
    if (msg->mMessage == WM_PAINT) {
        std::string label;
        uint64_t paints = 0;
        {
            std::lock_guard<std::mutex> lk(g_platMsgMutex);
            WinSlot* s = SlotLocked(msg->mHwnd);
            if (s == nullptr) return r;
            paints = ++s->mPaints;
            label = s->mLabel.empty() ? "h" + std::to_string(msg->mHwnd & 0xFFFFFFFFu) : s->mLabel;
        }
        PlatObservePaint(msg->mHwnd, label, paints);
    } else if (msg->mMessage == WM_SYSCOMMAND) {
        // A desktop change the window did not carry out is undone.
        void* native = nullptr;
        bool iconic = false, zoomed = false;
        {
            std::lock_guard<std::mutex> lk(g_platMsgMutex);
            WinSlot* s = SlotLocked(msg->mHwnd);
            if (s == nullptr || s->mDesktopCommand == 0 || s->mDesktopCommand != (msg->mWParam & 0xFFF0u)) return r;
            s->mDesktopCommand = 0;
            native = s->mNative;
            iconic = s->mState.mIconic;
            zoomed = s->mState.mZoomed;
        }
        if (native != nullptr) NativeCall([=]() -> int64_t {
                PlatGtkApplyShowState(native, iconic, zoomed);
                return 0;
            });
    }
    return r;
}

// ---- the system menu ------------------------------------------------------------

bool PlatInsertSystemMenuItem(PlatWnd hwnd, uint32_t position, const PlatMenuItem& item)
{
    std::lock_guard<std::mutex> lk(g_platMsgMutex);
    WinSlot* s = SlotLocked(hwnd);
    if (s == nullptr) return false;
    PlatMenuItem own = item;
    own.mSubmenu = 0;  // the title bar's menu has one level
    const size_t at = std::min<size_t>(position, s->mSystemMenu.size());
    s->mSystemMenu.insert(s->mSystemMenu.begin() + static_cast<std::ptrdiff_t>(at), own);
    return true;
}

std::vector<PlatMenuItem> PlatGetSystemMenuItems(PlatWnd hwnd)
{
    std::lock_guard<std::mutex> lk(g_platMsgMutex);
    WinSlot* s = SlotLocked(hwnd);
    return s != nullptr ? s->mSystemMenu : std::vector<PlatMenuItem>();
}

bool PlatOwnsWindow(PlatWnd hwnd)
{
    std::shared_ptr<PlatThreadQueue> me = PlatCurrentQueue();
    std::lock_guard<std::mutex> lk(g_platMsgMutex);
    WinSlot* s = SlotLocked(hwnd);
    return s != nullptr && s->mOwner == me;
}

// ---- presentation -----------------------------------------------------------

bool PlatPresentImage(PlatWnd hwnd, const uint8_t* pixels, int32_t width, int32_t height, int32_t strideBytes,
                      int32_t dstX, int32_t dstY, int32_t dstWidth, int32_t dstHeight)
{
    if (pixels == nullptr || width <= 0 || height <= 0 || dstWidth <= 0 || dstHeight <= 0) return false;
    if (static_cast<int64_t>(strideBytes) < static_cast<int64_t>(width) * 4) return false;
    PlatOutsideWindowHooks hooks;
    {
        std::lock_guard<std::mutex> lk(g_platMsgMutex);
        WinSlot* s = SlotLocked(hwnd);
        if (s == nullptr) return false;
        int64_t y0 = std::max<int64_t>(0, dstY), y1 = std::min<int64_t>(s->mFrameH, int64_t(dstY) + dstHeight);
        int64_t x0 = std::max<int64_t>(0, dstX), x1 = std::min<int64_t>(s->mFrameW, int64_t(dstX) + dstWidth);
        bool same = dstWidth == width && dstHeight == height;
        for (int64_t y = y0; y < y1; ++y) {
            int64_t sy = same ? y - dstY : (y - dstY) * height / dstHeight;
            const uint8_t* row = pixels + sy * strideBytes;
            uint32_t* out = &s->mFrame[static_cast<size_t>(y * s->mFrameW)];
            if (same) {
                std::memcpy(out + x0, row + (x0 - dstX) * 4, static_cast<size_t>(x1 - x0) * 4);
                continue;
            }
            for (int64_t x = x0; x < x1; ++x) {
                int64_t sx = (x - dstX) * width / dstWidth;
                std::memcpy(out + x, row + sx * 4, 4);
            }
        }
        hooks = s->mHooks;
    }
    g_pPlatOps->QueueRedraw(hwnd);
    if (hooks.mOnPresent != nullptr) hooks.mOnPresent(hwnd, hooks.mCtx);
    return true;
}

// ---- back-end access ----------------------------------------------------------

void* PlatNativeOf(PlatWnd hwnd)
{
    std::lock_guard<std::mutex> lk(g_platMsgMutex);
    WinSlot* s = SlotLocked(hwnd);
    return s != nullptr ? s->mNative : nullptr;
}

bool PlatGetWindowState(PlatWnd hwnd, PlatWindowState* st)
{
    std::lock_guard<std::mutex> lk(g_platMsgMutex);
    WinSlot* s = SlotLocked(hwnd);
    if (s == nullptr) return false;
    if (st != nullptr) *st = s->mState;
    return true;
}

void PlatNoteClientSize(PlatWnd hwnd, int32_t w, int32_t h)
{
    int32_t sizeType = 0;
    {
        std::lock_guard<std::mutex> lk(g_platMsgMutex);
        WinSlot* s = SlotLocked(hwnd);
        w = ClampSide(w);
        h = ClampSide(h);
        if (s == nullptr || (s->mState.mWidth == w && s->mState.mHeight == h)) return;
        s->mState.mWidth = w;
        s->mState.mHeight = h;
        ResizeFrameLocked(*s, w, h);
        s->mInvalid = true;
        sizeType = s->mState.mIconic ? 1 : s->mState.mZoomed ? 2 : 0;
    }
    PlatPostMessage(hwnd, WM_WINDOWPOSCHANGED, 0, 0);
    PlatPostMessage(hwnd, WM_SIZE, static_cast<uint64_t>(sizeType), MakeSizeParam(w, h));
}

void PlatNoteWindowPos(PlatWnd hwnd, int32_t x, int32_t y)
{
    int32_t cx = 0, cy = 0;
    {
        std::lock_guard<std::mutex> lk(g_platMsgMutex);
        WinSlot* s = SlotLocked(hwnd);
        if (s == nullptr || (s->mState.mX == x && s->mState.mY == y)) return;
        s->mState.mX = x;
        s->mState.mY = y;
        cx = WrapAdd32(x, s->mLaid[0]);
        cy = WrapAdd32(y, s->mLaid[1]);
    }
    PlatPostMessage(hwnd, WM_WINDOWPOSCHANGED, 0, 0);
    PlatPostMessage(hwnd, WM_MOVE, 0, MakeSizeParam(cx, cy));
}

void PlatNoteShownFrame(PlatWnd hwnd, int32_t width, int32_t height)
{
    std::lock_guard<std::mutex> lk(g_platMsgMutex);
    WinSlot* s = SlotLocked(hwnd);
    if (s == nullptr) return;
    s->mShownFrameW = width;
    s->mShownFrameH = height;
}

bool PlatGetShownFrame(PlatWnd hwnd, int32_t* width, int32_t* height)
{
    std::lock_guard<std::mutex> lk(g_platMsgMutex);
    WinSlot* s = SlotLocked(hwnd);
    if (s == nullptr || s->mShownFrameW < 0 || s->mShownFrameH < 0) return false;
    *width = s->mShownFrameW;
    *height = s->mShownFrameH;
    return true;
}

void PlatNoteShowState(PlatWnd hwnd, bool visible, bool iconic, bool zoomed)
{
    uint64_t command = 0;
    {
        std::lock_guard<std::mutex> lk(g_platMsgMutex);
        WinSlot* s = SlotLocked(hwnd);
        if (s == nullptr) return;
        PlatWindowState& st = s->mState;
        st.mVisible = visible;
        // A change the engine did not ask for is the desktop's system command:
        // the window decides, and a swallowed one is undone.
        if (iconic && !st.mIconic) command = SC_MINIMIZE;
        else if (!iconic && st.mIconic) command = SC_RESTORE;
        else if (zoomed && !st.mZoomed) command = SC_MAXIMIZE;
        else if (!zoomed && st.mZoomed && !iconic) command = SC_RESTORE;
        if (command != 0) s->mDesktopCommand = command;
    }
    if (command != 0) PlatPostMessage(hwnd, WM_SYSCOMMAND, command, 0);
}

void PlatNoteExposed(PlatWnd hwnd) { PlatInvalidateWindow(hwnd); }

bool PlatCopyFramebuffer(PlatWnd hwnd, std::vector<uint32_t>& pixels, int32_t* w, int32_t* h)
{
    std::lock_guard<std::mutex> lk(g_platMsgMutex);
    WinSlot* s = SlotLocked(hwnd);
    if (s == nullptr) return false;
    pixels = s->mFrame;
    *w = s->mFrameW;
    *h = s->mFrameH;
    return true;
}

bool PlatGetWindowFrame(uint64_t hwnd, std::vector<uint8_t>& pixels, int32_t* width, int32_t* height)
{
    std::vector<uint32_t> px;
    int32_t w = 0, h = 0;
    if (!PlatCopyFramebuffer(hwnd, px, &w, &h)) return false;
    pixels.resize(px.size() * 4);
    if (!px.empty()) std::memcpy(pixels.data(), px.data(), pixels.size());
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
    return true;
}

void PlatResetWindows()
{
    std::vector<void*> natives;
    {
        std::lock_guard<std::mutex> lk(g_platMsgMutex);
        for (size_t i = 1; i < g_aSlots.size(); ++i) {
            WinSlot& s = g_aSlots[i];
            if (!s.mUsed) continue;
            if (s.mNative != nullptr) natives.push_back(s.mNative);
            uint32_t gen = s.mGen + 1 == 0 ? 1 : s.mGen + 1;
            s = WinSlot();
            s.mGen = gen;
        }
        for (auto& w : g_aQueues) {
            if (auto q = w.lock()) {
                q->mPosted.clear();
                q->mQuit = false;
                q->mQuitCode = 0;
            }
        }
        g_hwndForeground = kNullWnd;
        g_bHeadlessAppActive = false;
        g_mapKeyChars.clear();
        g_aZOrder.clear();
        g_frameMetrics = PlatFrameMetrics();
    }
    for (void* n : natives) NativeCall([n]() -> int64_t {
            g_pPlatOps->DestroyNative(n);
            return 0;
        });
}

// ---- geometry, styles and z-order --------------------------------------------

namespace {

// The outer rectangle as the window was laid out (a style change takes
// effect at the next frame change).
PlatRect OuterRectLocked(const WinSlot& s)
{
    const int32_t l = s.mLaid[0], t = s.mLaid[1], r = s.mLaid[2], b = s.mLaid[3];
    PlatRect rc;
    rc.mLeft = s.mState.mX;
    rc.mTop = s.mState.mY;
    rc.mRight = static_cast<int32_t>(std::clamp<int64_t>(int64_t(s.mState.mX) + s.mState.mWidth + l + r, INT32_MIN, INT32_MAX));
    rc.mBottom = static_cast<int32_t>(std::clamp<int64_t>(int64_t(s.mState.mY) + s.mState.mHeight + t + b, INT32_MIN, INT32_MAX));
    return rc;
}

size_t SlotIndex(PlatWnd hwnd) { return static_cast<size_t>(hwnd & 0xFFFFFFFFu); }

// The default answer to WM_GETMINMAXINFO: anything from nothing to the
// largest client area a window may have.
PlatMinMaxInfo DefaultMinMax(int32_t l, int32_t t, int32_t r, int32_t b)
{
    PlatMinMaxInfo mm;
    std::vector<PlatMonitorInfo> mons = PlatMonitorList();
    if (!mons.empty()) {
        const PlatRect& m = mons[static_cast<size_t>(PlatPrimaryMonitor())].mRect;
        mm.mMaxSizeX = m.mRight - m.mLeft;
        mm.mMaxSizeY = m.mBottom - m.mTop;
    }
    mm.mMinTrackX = l + r;
    mm.mMinTrackY = t + b;
    mm.mMaxTrackX = kMaxClientSide + l + r;
    mm.mMaxTrackY = kMaxClientSide + t + b;
    return mm;
}

}  // namespace

bool PlatWindowFrame(PlatWnd hwnd, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom)
{
    std::lock_guard<std::mutex> lk(g_platMsgMutex);
    WinSlot* s = SlotLocked(hwnd);
    if (s == nullptr) return false;
    FrameOfStyle(s->mStyle, s->mExStyle, s->mHasMenu, left, top, right, bottom);
    return true;
}

bool PlatAdjustWindowRectEx(PlatRect* rect, uint32_t style, bool hasMenu, uint32_t exStyle)
{
    if (rect == nullptr) return false;
    int32_t l = 0, t = 0, r = 0, b = 0;
    {
        std::lock_guard<std::mutex> lk(g_platMsgMutex);
        FrameOfStyle(style, exStyle, hasMenu, &l, &t, &r, &b);
    }
    rect->mLeft -= l;
    rect->mTop -= t;
    rect->mRight += r;
    rect->mBottom += b;
    return true;
}

void PlatTestSetFrameMetrics(const PlatFrameMetrics& metrics)
{
    std::lock_guard<std::mutex> lk(g_platMsgMutex);
    g_frameMetrics = metrics;
}

PlatFrameMetrics PlatGetFrameMetrics()
{
    std::lock_guard<std::mutex> lk(g_platMsgMutex);
    return g_frameMetrics;
}

uint32_t PlatGetWindowStyle(PlatWnd hwnd)
{
    std::lock_guard<std::mutex> lk(g_platMsgMutex);
    WinSlot* s = SlotLocked(hwnd);
    return s != nullptr ? (s->mStyle | (s->mState.mVisible ? WS_VISIBLE : 0u)) : 0u;
}

uint32_t PlatGetWindowExStyle(PlatWnd hwnd)
{
    std::lock_guard<std::mutex> lk(g_platMsgMutex);
    WinSlot* s = SlotLocked(hwnd);
    return s != nullptr ? s->mExStyle : 0u;
}

namespace {
uint32_t SetStyles(PlatWnd hwnd, const uint32_t* style, const uint32_t* exStyle)
{
    uint32_t old = 0, st = 0, ex = 0;
    void* native = nullptr;
    {
        std::lock_guard<std::mutex> lk(g_platMsgMutex);
        WinSlot* s = SlotLocked(hwnd);
        if (s == nullptr) return 0;
        old = style != nullptr ? (s->mStyle | (s->mState.mVisible ? WS_VISIBLE : 0u)) : s->mExStyle;
        if (style != nullptr) s->mStyle = *style & ~WS_VISIBLE;
        if (exStyle != nullptr) s->mExStyle = *exStyle;
        st = s->mStyle;
        ex = s->mExStyle;
        native = s->mNative;
    }
    if (native != nullptr) NativeCall([=]() -> int64_t {
            PlatGtkApplyStyle(native, st, ex);
            return 0;
        });
    return old;
}
}  // namespace

uint32_t PlatSetWindowStyle(PlatWnd hwnd, uint32_t style) { return SetStyles(hwnd, &style, nullptr); }
uint32_t PlatSetWindowExStyle(PlatWnd hwnd, uint32_t exStyle) { return SetStyles(hwnd, nullptr, &exStyle); }

bool PlatGetWindowRect(PlatWnd hwnd, PlatRect* rect)
{
    std::lock_guard<std::mutex> lk(g_platMsgMutex);
    WinSlot* s = SlotLocked(hwnd);
    if (s == nullptr || rect == nullptr) return false;
    *rect = OuterRectLocked(*s);
    return true;
}

bool PlatGetClientRect(PlatWnd hwnd, PlatRect* rect)
{
    std::lock_guard<std::mutex> lk(g_platMsgMutex);
    WinSlot* s = SlotLocked(hwnd);
    if (s == nullptr || rect == nullptr) return false;
    *rect = PlatRect{0, 0, s->mState.mWidth, s->mState.mHeight};
    return true;
}

bool PlatSetWindowPosEx(PlatWnd hwnd, PlatWnd insertAfter, int32_t x, int32_t y, int32_t cx, int32_t cy,
                        uint32_t flags)
{
    const bool wantSize = (flags & SWP_NOSIZE) == 0;
    const bool wantMove = (flags & SWP_NOMOVE) == 0;
    const bool wantZ = (flags & SWP_NOZORDER) == 0;
    const bool frameChanged = (flags & SWP_FRAMECHANGED) != 0;
    int32_t l = 0, t = 0, r = 0, b = 0;
    bool topLevel = true;
    bool resizable = false;
    {
        std::lock_guard<std::mutex> lk(g_platMsgMutex);
        WinSlot* s = SlotLocked(hwnd);
        if (s == nullptr) return false;
        FrameOfStyle(s->mStyle, s->mExStyle, s->mHasMenu, &l, &t, &r, &b);
        topLevel = s->mTopLevel;
        resizable = (s->mStyle & WS_THICKFRAME) != 0;
    }
    // The window is asked for its limits before a size is applied.
    PlatMinMaxInfo mm = DefaultMinMax(l, t, r, b);
    if ((wantSize || frameChanged) && topLevel) {
        PlatSendMessage(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<int64_t>(&mm));
        if (mm.mMaxTrackX < mm.mMinTrackX) mm.mMaxTrackX = mm.mMinTrackX;
        if (mm.mMaxTrackY < mm.mMinTrackY) mm.mMaxTrackY = mm.mMinTrackY;
    }
    void* native = nullptr;
    void* afterNative = nullptr;
    bool moved = false, sized = false, zChanged = false, topmost = false;
    int32_t nx = 0, ny = 0, nw = 0, nh = 0, sizeType = 0;
    PlatWindowPos wp;
    {
        std::lock_guard<std::mutex> lk(g_platMsgMutex);
        WinSlot* s = SlotLocked(hwnd);
        if (s == nullptr) return false;
        PlatWindowState& st = s->mState;
        nx = wantMove ? x : st.mX;
        ny = wantMove ? y : st.mY;
        // The outer size as laid out (a frame change keeps it).
        int64_t ow = wantSize ? cx : int64_t(st.mWidth) + s->mLaid[0] + s->mLaid[2];
        int64_t oh = wantSize ? cy : int64_t(st.mHeight) + s->mLaid[1] + s->mLaid[3];
        if (wantSize && topLevel) {
            ow = std::clamp<int64_t>(ow, mm.mMinTrackX, mm.mMaxTrackX);
            oh = std::clamp<int64_t>(oh, mm.mMinTrackY, mm.mMaxTrackY);
        }
        // The style's frame now: a frame change keeps the outer rectangle.
        FrameOfStyle(s->mStyle, s->mExStyle, s->mHasMenu, &l, &t, &r, &b);
        s->mLaid[0] = l;
        s->mLaid[1] = t;
        s->mLaid[2] = r;
        s->mLaid[3] = b;
        nw = ClampSide(static_cast<int32_t>(std::clamp<int64_t>(ow - l - r, INT32_MIN, INT32_MAX)));
        nh = ClampSide(static_cast<int32_t>(std::clamp<int64_t>(oh - t - b, INT32_MIN, INT32_MAX)));
        moved = st.mX != nx || st.mY != ny;
        sized = st.mWidth != nw || st.mHeight != nh;
        st.mX = nx;
        st.mY = ny;
        st.mWidth = nw;
        st.mHeight = nh;
        ResizeFrameLocked(*s, nw, nh);
        if (sized || frameChanged) s->mInvalid = true;
        if (!st.mIconic && !st.mZoomed) s->mNormalRect = OuterRectLocked(*s);
        sizeType = st.mIconic ? 1 : st.mZoomed ? 2 : 0;
        if (wantZ && topLevel) {
            size_t afterIdx = 0;
            if (insertAfter != HWND_TOP && insertAfter != HWND_BOTTOM && insertAfter != HWND_TOPMOST &&
                insertAfter != HWND_NOTOPMOST) {
                WinSlot* a = SlotLocked(insertAfter);
                if (a != nullptr && a != s) {
                    afterIdx = SlotIndex(insertAfter);
                    afterNative = a->mNative;
                }
            }
            const std::vector<size_t> before = g_aZOrder;
            const uint32_t exBefore = s->mExStyle;
            PlaceInZOrderLocked(SlotIndex(hwnd), insertAfter, afterIdx);
            zChanged = before != g_aZOrder || exBefore != s->mExStyle;
        }
        topmost = (s->mExStyle & WS_EX_TOPMOST) != 0;
        native = s->mNative;
        wp.mHwnd = hwnd;
        wp.mInsertAfter = insertAfter;
        wp.mX = nx;
        wp.mY = ny;
        wp.mCx = nw + l + r;
        wp.mCy = nh + t + b;
        wp.mFlags = flags;
    }
    if (native != nullptr) {
        NativeCall([=]() -> int64_t {
            if (resizable && ((wantSize || frameChanged) && topLevel))
                PlatGtkSetSizeHints(native, mm.mMinTrackX - l - r, mm.mMinTrackY - t - b, mm.mMaxTrackX - l - r,
                                    mm.mMaxTrackY - t - b);
            if (moved || sized) g_pPlatOps->SetPosNative(native, nx, ny, nw, nh, moved, sized);
            if (zChanged) PlatGtkApplyZOrder(native, insertAfter, afterNative, topmost);
            return 0;
        });
    }
    if (moved || sized || zChanged || frameChanged)
        PlatSendMessage(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<int64_t>(&wp));
    if (moved) PlatSendMessage(hwnd, WM_MOVE, 0, MakeSizeParam(WrapAdd32(nx, l), WrapAdd32(ny, t)));
    if (sized) PlatSendMessage(hwnd, WM_SIZE, static_cast<uint64_t>(sizeType), MakeSizeParam(nw, nh));
    return true;
}

bool PlatMoveWindow(PlatWnd hwnd, int32_t x, int32_t y, int32_t cx, int32_t cy, bool repaint)
{
    return PlatSetWindowPosEx(hwnd, HWND_TOP, x, y, cx, cy,
                              SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : SWP_NOREDRAW));
}

std::vector<PlatWnd> PlatGetZOrder()
{
    std::lock_guard<std::mutex> lk(g_platMsgMutex);
    std::vector<PlatWnd> out;
    for (size_t idx : g_aZOrder) out.push_back(MakeHandle(idx, g_aSlots[idx].mGen));
    return out;
}

void PlatEnumWindows(bool (*callback)(PlatWnd hwnd, void* ctx), void* ctx)
{
    if (callback == nullptr) return;
    for (PlatWnd h : PlatGetZOrder())
        if (PlatIsWindow(h) && !callback(h, ctx)) return;
}

std::string PlatGetClassName(PlatWnd hwnd)
{
    std::lock_guard<std::mutex> lk(g_platMsgMutex);
    WinSlot* s = SlotLocked(hwnd);
    return s != nullptr ? s->mClass : std::string();
}

bool PlatGetWindowPlacement(PlatWnd hwnd, PlatWindowPlacement* placement)
{
    std::lock_guard<std::mutex> lk(g_platMsgMutex);
    WinSlot* s = SlotLocked(hwnd);
    if (s == nullptr || placement == nullptr) return false;
    placement->mShowCmd = s->mState.mIconic ? SW_SHOWMINIMIZED : s->mState.mZoomed ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    placement->mNormal = (s->mState.mIconic || s->mState.mZoomed) ? s->mNormalRect : OuterRectLocked(*s);
    return true;
}

bool PlatSetWindowPlacement(PlatWnd hwnd, const PlatWindowPlacement& placement)
{
    if (!PlatIsWindow(hwnd)) return false;
    const PlatRect& n = placement.mNormal;
    PlatShowWindow(hwnd, SW_SHOWNORMAL);
    PlatSetWindowPosEx(hwnd, HWND_TOP, n.mLeft, n.mTop, n.mRight - n.mLeft, n.mBottom - n.mTop,
                       SWP_NOZORDER | SWP_NOACTIVATE);
    if (placement.mShowCmd != SW_SHOWNORMAL) PlatShowWindow(hwnd, placement.mShowCmd);
    return true;
}

// ---- shapes, attention, dropped files ------------------------------------------

bool PlatSetWindowRegion(PlatWnd hwnd, const PlatRect* rects, int32_t count, bool redraw)
{
    void* native = nullptr;
    std::vector<PlatRect> copy;
    const bool has = count >= 0;
    int32_t l = 0, t = 0;
    {
        std::lock_guard<std::mutex> lk(g_platMsgMutex);
        WinSlot* s = SlotLocked(hwnd);
        if (s == nullptr || (rects == nullptr && count > 0)) return false;
        s->mHasRegion = has;
        s->mRegion.clear();
        if (count > 0) s->mRegion.assign(rects, rects + count);
        copy = s->mRegion;
        native = s->mNative;
        l = s->mLaid[0];
        t = s->mLaid[1];
        if (redraw) s->mInvalid = true;
    }
    char line[96];
    std::snprintf(line, sizeof(line), "SetWindowRgn(rects=%d)", has ? count : -1);
    if (PlatIsHeadless()) PlatLogCall(line);
    if (native != nullptr) NativeCall([&]() -> int64_t {
            PlatGtkApplyRegion(native, has ? &copy : nullptr, -l, -t);
            return 0;
        });
    return true;
}

bool PlatGetWindowRegion(PlatWnd hwnd, std::vector<PlatRect>& rects)
{
    std::lock_guard<std::mutex> lk(g_platMsgMutex);
    WinSlot* s = SlotLocked(hwnd);
    if (s == nullptr || !s->mHasRegion) return false;
    rects = s->mRegion;
    return true;
}

bool PlatFlashWindow(PlatWnd hwnd, uint32_t count, uint32_t timeoutMs)
{
    void* native = nullptr;
    {
        std::lock_guard<std::mutex> lk(g_platMsgMutex);
        WinSlot* s = SlotLocked(hwnd);
        if (s == nullptr) return false;
        s->mUrgent = hwnd != g_hwndForeground;
        native = s->mNative;
    }
    if (PlatIsHeadless())
        PlatLogCall("FlashWindowEx(count=" + std::to_string(count) + ", timeout=" + std::to_string(timeoutMs) + ")");
    if (native != nullptr) NativeCall([=]() -> int64_t {
            PlatGtkSetUrgent(native, true);
            return 0;
        });
    return true;
}

bool PlatTestIsUrgent(PlatWnd hwnd)
{
    std::lock_guard<std::mutex> lk(g_platMsgMutex);
    WinSlot* s = SlotLocked(hwnd);
    return s != nullptr && s->mUrgent && hwnd != g_hwndForeground;
}

bool PlatDragAcceptFiles(PlatWnd hwnd, bool accept)
{
    void* native = nullptr;
    {
        std::lock_guard<std::mutex> lk(g_platMsgMutex);
        WinSlot* s = SlotLocked(hwnd);
        if (s == nullptr) return false;
        s->mAcceptFiles = accept;
        if (accept) s->mExStyle |= WS_EX_ACCEPTFILES;
        else s->mExStyle &= ~WS_EX_ACCEPTFILES;
        native = s->mNative;
    }
    if (native != nullptr) NativeCall([=]() -> int64_t {
            PlatGtkAcceptDrops(native, accept);
            return 0;
        });
    return true;
}

bool PlatWindowAcceptsFiles(PlatWnd hwnd)
{
    std::lock_guard<std::mutex> lk(g_platMsgMutex);
    WinSlot* s = SlotLocked(hwnd);
    return s != nullptr && s->mAcceptFiles;
}

bool PlatTestAcceptsFiles(PlatWnd hwnd) { return PlatWindowAcceptsFiles(hwnd); }

bool PlatTestDesktopResize(PlatWnd hwnd, int32_t clientWidth, int32_t clientHeight)
{
    void* native = PlatNativeOf(hwnd);
    if (native != nullptr)
        return NativeCall([=]() -> int64_t { return PlatGtkResizeFromOutside(native, clientWidth, clientHeight) ? 1 : 0; }) != 0;
    if (!PlatIsWindow(hwnd)) return false;
    PlatNoteClientSize(hwnd, clientWidth, clientHeight);
    return true;
}

bool PlatTestCaptionRect(PlatWnd hwnd, PlatRect* rect)
{
    void* native = PlatNativeOf(hwnd);
    if (native == nullptr || rect == nullptr) return false;
    return NativeCall([=]() -> int64_t { return PlatGtkCaptionRect(native, rect) ? 1 : 0; }) != 0;
}

bool PlatTestTitleButtonRect(PlatWnd hwnd, const char* name, PlatRect* rect)
{
    void* native = PlatNativeOf(hwnd);
    if (native == nullptr || name == nullptr || rect == nullptr) return false;
    const std::string button = name;
    return NativeCall([&]() -> int64_t { return PlatGtkTitleButtonRect(native, button, rect) ? 1 : 0; }) != 0;
}

// ---- client coordinates ----------------------------------------------------------

namespace {
bool ClientOrigin(PlatWnd hwnd, int32_t* ox, int32_t* oy)
{
    void* native = nullptr;
    {
        std::lock_guard<std::mutex> lk(g_platMsgMutex);
        WinSlot* s = SlotLocked(hwnd);
        if (s == nullptr) return false;
        native = s->mNative;
        *ox = WrapAdd32(s->mState.mX, s->mLaid[0]);
        *oy = WrapAdd32(s->mState.mY, s->mLaid[1]);
    }
    if (native != nullptr) {
        int32_t gx = 0, gy = 0;
        if (NativeCall([&]() -> int64_t { return PlatGtkClientOrigin(native, &gx, &gy) ? 1 : 0; }) != 0) {
            *ox = gx;
            *oy = gy;
        }
    }
    return true;
}
}  // namespace

bool PlatScreenToClient(PlatWnd hwnd, int32_t* x, int32_t* y)
{
    int32_t ox = 0, oy = 0;
    if (x == nullptr || y == nullptr || !ClientOrigin(hwnd, &ox, &oy)) return false;
    *x = static_cast<int32_t>(static_cast<uint32_t>(*x) - static_cast<uint32_t>(ox));
    *y = static_cast<int32_t>(static_cast<uint32_t>(*y) - static_cast<uint32_t>(oy));
    return true;
}

bool PlatClientToScreen(PlatWnd hwnd, int32_t* x, int32_t* y)
{
    int32_t ox = 0, oy = 0;
    if (x == nullptr || y == nullptr || !ClientOrigin(hwnd, &ox, &oy)) return false;
    *x = static_cast<int32_t>(static_cast<uint32_t>(*x) + static_cast<uint32_t>(ox));
    *y = static_cast<int32_t>(static_cast<uint32_t>(*y) + static_cast<uint32_t>(oy));
    return true;
}

// ---- StretchDIBits ------------------------------------------------------------------

int32_t PlatStretchDIBits(PlatWnd hwnd, int32_t dstX, int32_t dstY, int32_t dstW, int32_t dstH, int32_t srcX,
                          int32_t srcY, int32_t srcW, int32_t srcH, const void* bits, const PlatBitmapHeader& header)
{
    int32_t rows = 0;
    std::string label;
    PlatOutsideWindowHooks hooks;
    {
        std::lock_guard<std::mutex> lk(g_platMsgMutex);
        WinSlot* s = SlotLocked(hwnd);
        if (s == nullptr) return 0;
        hooks = s->mHooks;
        label = s->mLabel.empty() ? "h" + std::to_string(hwnd & 0xFFFFFFFFu) : s->mLabel;
        const int64_t imgW = header.mWidth;
        const int64_t imgH = header.mHeight < 0 ? -int64_t(header.mHeight) : int64_t(header.mHeight);
        const bool topDown = header.mHeight < 0;
        if (bits != nullptr && imgW > 0 && imgH > 0 && dstW > 0 && dstH > 0 && srcW > 0 && srcH > 0 &&
            imgW <= 0x7FFFFFFF / 4) {
            const int64_t stride = imgW * 4;
            const uint8_t* img = static_cast<const uint8_t*>(bits);
            const int64_t y0 = std::max<int64_t>(0, dstY), y1 = std::min<int64_t>(s->mFrameH, int64_t(dstY) + dstH);
            const int64_t x0 = std::max<int64_t>(0, dstX), x1 = std::min<int64_t>(s->mFrameW, int64_t(dstX) + dstW);
            const bool sameW = dstW == srcW;
            std::vector<int64_t> cols;
            if (!sameW && x1 > x0) {
                cols.resize(static_cast<size_t>(x1 - x0));
                for (int64_t x = x0; x < x1; ++x) cols[static_cast<size_t>(x - x0)] = srcX + (x - dstX) * srcW / dstW;
            }
            for (int64_t y = y0; y < y1 && x1 > x0; ++y) {
                // Rows of the source rectangle count upwards from the image's bottom edge.
                const int64_t dibRow = int64_t(srcY) + srcH - 1 - (y - dstY) * srcH / dstH;
                if (dibRow < 0 || dibRow >= imgH) continue;
                const int64_t memRow = topDown ? imgH - 1 - dibRow : dibRow;
                const uint8_t* row = img + memRow * stride;
                uint32_t* out = &s->mFrame[static_cast<size_t>(y * s->mFrameW)];
                if (sameW) {
                    int64_t a = std::max<int64_t>(x0, int64_t(dstX) - srcX);
                    int64_t e = std::min<int64_t>(x1, int64_t(dstX) - srcX + imgW);
                    if (e > a) std::memcpy(out + a, row + (a - dstX + srcX) * 4, static_cast<size_t>(e - a) * 4);
                } else {
                    for (int64_t x = x0; x < x1; ++x) {
                        const int64_t sx = cols[static_cast<size_t>(x - x0)];
                        if (sx >= 0 && sx < imgW) std::memcpy(out + x, row + sx * 4, 4);
                    }
                }
                ++rows;
            }
        }
    }
    if (PlatIsHeadless()) {
        char line[224];
        std::snprintf(line, sizeof(line), "StretchDIBits(window=%s, dst=%d,%d,%d,%d, src=%d,%d,%d,%d, image=%dx%d)",
                      label.c_str(), dstX, dstY, dstW, dstH, srcX, srcY, srcW, srcH, header.mWidth, header.mHeight);
        PlatLogCall(line);
    } else {
        g_pPlatOps->QueueRedraw(hwnd);
    }
    if (hooks.mOnPresent != nullptr) hooks.mOnPresent(hwnd, hooks.mCtx);
    return rows;
}

void PlatNoteWindowMenu(PlatWnd hwnd, bool hasMenu)
{
    std::lock_guard<std::mutex> lk(g_platMsgMutex);
    WinSlot* s = SlotLocked(hwnd);
    if (s != nullptr) s->mHasMenu = hasMenu;
}
