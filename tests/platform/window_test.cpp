#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/common/desktop_internal.h"
#include "platform/common/internal.h"
#include "platform/thread.h"
#include "platform/window.h"
#include "platform_fixture.h"

namespace {

// What the test window procedure saw, per message.
struct Seen {
    uint32_t mMsg;
    uint64_t mWParam;
    int64_t mLParam;
    bool mOnMain;
};
std::vector<Seen>* g_pSeen = nullptr;
std::mutex g_mxSeen;

int64_t RecordingProc(PlatWnd hwnd, uint32_t msg, uint64_t wParam, int64_t lParam)
{
    {
        std::lock_guard<std::mutex> lk(g_mxSeen);
        if (g_pSeen != nullptr) g_pSeen->push_back({msg, wParam, lParam, PlatIsMainThread()});
    }
    if (msg == WM_USER + 1) return static_cast<int64_t>(wParam) * 2;
    return PlatDefWindowProc(hwnd, msg, wParam, lParam);
}

class PlatformMessages : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        g_pSeen = &mSeen;
    }
    void TearDown() override
    {
        {
            std::lock_guard<std::mutex> lk(g_mxSeen);
            g_pSeen = nullptr;
        }
        PlatformTest::TearDown();
    }
    PlatWnd MakeWindow(uint32_t style = WS_OVERLAPPEDWINDOW, int32_t w = 64, int32_t h = 48)
    {
        PlatWindowDesc d;
        d.mClassName = "kvtest:window";
        d.mTitle = "title";
        d.mStyle = style;
        d.mClientWidth = w;
        d.mClientHeight = h;
        d.mProc = RecordingProc;
        return PlatCreateWindow(d);
    }
    bool SawMessage(uint32_t msg)
    {
        std::lock_guard<std::mutex> lk(g_mxSeen);
        for (const Seen& s : mSeen)
            if (s.mMsg == msg) return true;
        return false;
    }
    std::vector<Seen> mSeen;
};

TEST_F(PlatformMessages, PostPeekGetAndQuitInOrder)
{
    PlatWnd hwnd = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    ASSERT_NE(hwnd, kNullWnd);
    EXPECT_TRUE(SawMessage(WM_CREATE));
    EXPECT_TRUE(PlatIsWindowVisible(hwnd));
    EXPECT_EQ(PlatFindWindow("KVTEST:WINDOW"), hwnd);

    PlatMsg m;
    // The window became visible: its paint waits, but only while nothing else does.
    ASSERT_TRUE(PlatPostMessage(hwnd, WM_USER + 5, 11, -3));
    PlatPostQuitMessage(7);
    ASSERT_TRUE(PlatPeekMessage(&m, false));
    EXPECT_EQ(m.mMessage, WM_USER + 5);
    ASSERT_TRUE(PlatPeekMessage(&m, true));
    EXPECT_EQ(m.mMessage, WM_USER + 5);
    EXPECT_EQ(m.mHwnd, hwnd);
    EXPECT_EQ(m.mWParam, 11u);
    EXPECT_EQ(m.mLParam, -3);
    EXPECT_FALSE(PlatGetMessage(&m));  // WM_QUIT
    EXPECT_EQ(m.mMessage, WM_QUIT);
    EXPECT_EQ(m.mWParam, 7u);
    ASSERT_TRUE(PlatGetMessage(&m));
    EXPECT_EQ(m.mMessage, WM_PAINT);
    EXPECT_EQ(m.mHwnd, hwnd);
    EXPECT_FALSE(PlatPeekMessage(&m, true));  // painted once, nothing left

    PlatInvalidateWindow(hwnd);
    ASSERT_TRUE(PlatPeekMessage(&m, true));
    EXPECT_EQ(m.mMessage, WM_PAINT);
    EXPECT_EQ(PlatDispatchMessage(&m), 0);
    EXPECT_TRUE(SawMessage(WM_PAINT));

    // A hidden window gets no paint; a null window posts to this thread.
    PlatShowWindow(hwnd, SW_HIDE);
    PlatInvalidateWindow(hwnd);
    EXPECT_FALSE(PlatPeekMessage(&m, true));
    ASSERT_TRUE(PlatPostMessage(kNullWnd, WM_USER + 9, 0, 0));
    ASSERT_TRUE(PlatGetMessage(&m));
    EXPECT_EQ(m.mMessage, WM_USER + 9);
    EXPECT_EQ(m.mHwnd, kNullWnd);
}

TEST_F(PlatformMessages, UpdatePaintsAnInvalidWindowOfThisThreadAtOnce)
{
    PlatWnd hwnd = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    ASSERT_NE(hwnd, kNullWnd);
    PlatMsg m;
    while (PlatPeekMessage(&m, true)) PlatDispatchMessage(&m);
    auto paints = [this] {
        std::lock_guard<std::mutex> lk(g_mxSeen);
        int32_t n = 0;
        for (const Seen& s : mSeen) n += s.mMsg == WM_PAINT ? 1 : 0;
        return n;
    };
    const int32_t before = paints();
    // Nothing to paint: nothing happens.
    EXPECT_FALSE(PlatUpdateWindow(hwnd));
    // Invalid: the paint comes now, and no later one waits.
    PlatInvalidateWindow(hwnd);
    EXPECT_TRUE(PlatUpdateWindow(hwnd));
    EXPECT_EQ(paints(), before + 1);
    EXPECT_FALSE(PlatPeekMessage(&m, false));
    EXPECT_FALSE(PlatUpdateWindow(hwnd));
    // Another thread's window, or a hidden one, keeps its paint for its own pump.
    PlatInvalidateWindow(hwnd);
    bool elsewhere = true;
    std::thread([&] { elsewhere = PlatUpdateWindow(hwnd); }).join();
    EXPECT_FALSE(elsewhere);
    EXPECT_EQ(paints(), before + 1);
    PlatShowWindow(hwnd, SW_HIDE);
    EXPECT_FALSE(PlatUpdateWindow(hwnd));
    PlatShowWindow(hwnd, SW_SHOW);
    bool painted = false;
    while (PlatPeekMessage(&m, true)) painted = painted || (m.mMessage == WM_PAINT && m.mHwnd == hwnd);
    EXPECT_TRUE(painted);
}

TEST_F(PlatformMessages, DispatchReachesTheProcedureAndCloseDestroys)
{
    PlatWnd hwnd = MakeWindow();
    ASSERT_TRUE(PlatPostMessage(hwnd, WM_USER + 1, 21, 0));
    PlatMsg m;
    ASSERT_TRUE(PlatGetMessage(&m));
    EXPECT_EQ(PlatDispatchMessage(&m), 42);
    EXPECT_EQ(PlatSendMessage(hwnd, WM_USER + 1, 5, 0), 10);

    ASSERT_TRUE(PlatPostMessage(hwnd, WM_CLOSE, 0, 0));
    ASSERT_TRUE(PlatGetMessage(&m));
    PlatDispatchMessage(&m);
    EXPECT_TRUE(SawMessage(WM_DESTROY));
    EXPECT_FALSE(PlatIsWindow(hwnd));

    // Translated key presses give characters.
    PlatWnd w2 = MakeWindow();
    PlatMsg key;
    key.mHwnd = w2;
    key.mMessage = WM_KEYDOWN;
    key.mWParam = 'A';
    PlatTranslateMessage(&key);
    ASSERT_TRUE(PlatPeekMessage(&m, true));
    EXPECT_EQ(m.mMessage, WM_CHAR);
    EXPECT_EQ(m.mWParam, static_cast<uint64_t>('a'));
}

TEST_F(PlatformMessages, StaleAndNullHandlesFailQuietly)
{
    PlatWnd old = MakeWindow();
    ASSERT_TRUE(PlatDestroyWindow(old));
    PlatWnd fresh = MakeWindow();  // takes the same slot
    ASSERT_NE(fresh, old);
    for (PlatWnd h : {old, kNullWnd, PlatWnd{0xFFFFFFFFull}, PlatWnd{(5ull << 32) | 123456u}}) {
        EXPECT_FALSE(PlatIsWindow(h));
        if (h != kNullWnd) {
            EXPECT_FALSE(PlatPostMessage(h, WM_USER, 0, 0));  // null posts to this thread
        }
        EXPECT_EQ(PlatSendMessage(h, WM_USER + 1, 1, 0), 0);
        EXPECT_FALSE(PlatDestroyWindow(h));
        EXPECT_FALSE(PlatShowWindow(h, SW_SHOW));
        EXPECT_FALSE(PlatSetWindowText(h, "x"));
        EXPECT_EQ(PlatGetWindowText(h), "");
        EXPECT_FALSE(PlatSetWindowPos(h, 0, 0, 10, 10));
        EXPECT_FALSE(PlatInvalidateWindow(h));
        uint8_t px[4] = {};
        EXPECT_FALSE(PlatPresentImage(h, px, 1, 1, 4, 0, 0, 1, 1));
        EXPECT_EQ(PlatGetWindowProc(h), nullptr);
    }
    EXPECT_TRUE(PlatIsWindow(fresh));
    EXPECT_EQ(PlatGetWindowProc(fresh), &RecordingProc);
}

TEST_F(PlatformMessages, WindowStateAndGeometry)
{
    PlatWnd hwnd = MakeWindow();
    PlatSetWindowUserData(hwnd, 99);
    EXPECT_EQ(PlatGetWindowUserData(hwnd), 99);
    EXPECT_TRUE(PlatSetWindowText(hwnd, "\x83\x47\x83\x89\x81\x5B"));
    EXPECT_EQ(PlatGetWindowText(hwnd), "\x83\x47\x83\x89\x81\x5B");
    EXPECT_FALSE(PlatShowWindow(hwnd, SW_SHOW));  // was hidden
    EXPECT_TRUE(SawMessage(WM_SHOWWINDOW));
    PlatShowWindow(hwnd, SW_MINIMIZE);
    EXPECT_TRUE(PlatIsIconic(hwnd));
    PlatShowWindow(hwnd, SW_RESTORE);
    EXPECT_FALSE(PlatIsIconic(hwnd));
    PlatShowWindow(hwnd, SW_SHOWMAXIMIZED);
    EXPECT_TRUE(PlatIsZoomed(hwnd));
    PlatShowWindow(hwnd, SW_RESTORE);
    EXPECT_FALSE(PlatIsZoomed(hwnd));
    ASSERT_TRUE(PlatSetWindowPos(hwnd, 10, 20, 320, 240));
    int32_t w = 0, h = 0, x = 0, y = 0;
    ASSERT_TRUE(PlatGetClientSize(hwnd, &w, &h));
    ASSERT_TRUE(PlatGetWindowPos(hwnd, &x, &y));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    bool sized = false;
    for (const Seen& s : mSeen)
        if (s.mMsg == WM_SIZE && s.mLParam == (320 | (240 << 16))) sized = true;
    EXPECT_TRUE(sized);
    // A size beyond what a desktop allows is limited, never allocated whole.
    ASSERT_TRUE(PlatSetWindowPos(hwnd, 0, 0, 2000000000, -5));
    ASSERT_TRUE(PlatGetClientSize(hwnd, &w, &h));
    EXPECT_EQ(w, 16384);
    EXPECT_EQ(h, 0);
    EXPECT_TRUE(PlatSetForegroundWindow(hwnd));
    EXPECT_EQ(PlatGetForegroundWindow(), hwnd);
    PlatDestroyWindow(hwnd);
    EXPECT_EQ(PlatGetForegroundWindow(), kNullWnd);
}

TEST_F(PlatformMessages, ShowingAWindowActivatesItAndTheApplication)
{
    PlatWnd a = MakeWindow();
    PlatWnd b = MakeWindow();
    auto activations = [&](PlatWnd) {
        std::vector<std::pair<uint32_t, uint64_t>> out;
        for (const Seen& s : mSeen)
            if (s.mMsg == WM_ACTIVATE || s.mMsg == WM_ACTIVATEAPP) out.push_back({s.mMsg, s.mWParam});
        mSeen.clear();
        return out;
    };
    using V = std::vector<std::pair<uint32_t, uint64_t>>;
    PlatShowWindow(a, SW_SHOW);
    EXPECT_EQ(activations(a), (V{{WM_ACTIVATEAPP, 1}, {WM_ACTIVATE, 1}}));
    EXPECT_EQ(PlatGetForegroundWindow(), a);
    PlatShowWindow(b, SW_SHOWNORMAL);
    EXPECT_EQ(activations(b), (V{{WM_ACTIVATE, 0}, {WM_ACTIVATE, 1}}));  // a loses, b gains
    PlatShowWindow(b, SW_SHOW);
    EXPECT_TRUE(activations(b).empty());
    PlatShowWindow(b, SW_MINIMIZE);
    EXPECT_EQ(activations(b), (V{{WM_ACTIVATE, 0}, {WM_ACTIVATEAPP, 0}}));
    EXPECT_EQ(PlatGetForegroundWindow(), kNullWnd);
    PlatSetForegroundWindow(a);
    EXPECT_EQ(activations(a), (V{{WM_ACTIVATEAPP, 1}, {WM_ACTIVATE, 1}}));
    // A minimised window brought forward stays minimised and is not the
    // window in front (nor reported so), unless it already was.
    EXPECT_FALSE(PlatSetForegroundWindow(b));
    EXPECT_TRUE(activations(b).empty());
    EXPECT_EQ(PlatGetForegroundWindow(), a);
    EXPECT_TRUE(PlatIsIconic(b));
}

TEST_F(PlatformMessages, SendAcrossThreadsWaitsForTheOwnersPump)
{
    PlatWnd hwnd = MakeWindow();
    struct Shared {
        PlatWnd mHwnd;
        std::atomic<bool> mStarted{false};
        std::atomic<bool> mDone{false};
        int64_t mResult = 0;
    } sh;
    sh.mHwnd = hwnd;
    PlatThread* th = PlatCreateThread(
        [](void* p) -> uint32_t {
            Shared* s = static_cast<Shared*>(p);
            s->mStarted = true;
            s->mResult = PlatSendMessage(s->mHwnd, WM_USER + 1, 8, 0);
            s->mDone = true;
            return 0;
        },
        &sh);
    while (!sh.mStarted.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));   // a wait that serves nothing
    EXPECT_FALSE(sh.mDone.load());  // nobody pumped yet
    EXPECT_FALSE(SawMessage(WM_USER + 1));
    PlatMsg m;
    WaitUntil([&] {
        PlatPeekMessage(&m, false);  // any pump serves the send
        return sh.mDone.load();
    }, kEventWaitMs, 1);
    PlatJoinThread(th);
    EXPECT_EQ(sh.mResult, 16);
    std::lock_guard<std::mutex> lk(g_mxSeen);
    bool onMain = false;
    for (const Seen& s : mSeen)
        if (s.mMsg == WM_USER + 1) onMain = s.mOnMain;
    EXPECT_TRUE(onMain);  // handled on the owner's thread
}

TEST_F(PlatformMessages, PostFromAnotherThreadWakesGetMessage)
{
    PlatWnd hwnd = MakeWindow();
    PlatThread* th = PlatCreateThread(
        [](void* p) -> uint32_t {
            PlatSleep(20);
            PlatPostMessage(*static_cast<PlatWnd*>(p), WM_USER + 3, 1, 2);
            return 0;
        },
        &hwnd);
    PlatMsg m;
    ASSERT_TRUE(PlatGetMessage(&m));
    EXPECT_EQ(m.mMessage, WM_USER + 3);
    PlatJoinThread(th);
}

TEST_F(PlatformMessages, MarshalledCallRunsOnMainThreadWhileCallerWaits)
{
    struct Shared {
        std::atomic<bool> mRanOnMain{false};
        std::atomic<bool> mDone{false};
    } sh;
    PlatThread* th = PlatCreateThread(
        [](void* p) -> uint32_t {
            Shared* s = static_cast<Shared*>(p);
            PlatRunOnMainThread([](void* c) { static_cast<Shared*>(c)->mRanOnMain = PlatIsMainThread(); }, s);
            s->mDone = true;
            return 0;
        },
        &sh);
    PlatSleep(30);  // a sleep on the main thread serves it too
    WaitUntil([&] {
        PlatServeMainThreadCalls();
        return sh.mDone.load();
    }, kEventWaitMs, 1);
    PlatJoinThread(th);
    EXPECT_TRUE(sh.mRanOnMain.load());
    // On the main thread itself it runs at once.
    bool ran = false;
    PlatRunOnMainThread([](void* c) { *static_cast<bool*>(c) = true; }, &ran);
    EXPECT_TRUE(ran);
}

TEST_F(PlatformMessages, PresentedFramesAreStretchedAndSaved)
{
    PlatWnd hwnd = MakeWindow(WS_OVERLAPPEDWINDOW, 4, 2);
    // 2 x 1 image: blue, red (B, G, R, x).
    const uint8_t img[8] = {255, 0, 0, 0, 0, 0, 255, 0};
    ASSERT_TRUE(PlatPresentImage(hwnd, img, 2, 1, 8, 0, 0, 4, 2));
    std::vector<uint8_t> px;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(PlatGetWindowFrame(hwnd, px, &w, &h));
    ASSERT_EQ(w, 4);
    ASSERT_EQ(h, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            const uint8_t* p = &px[(y * 4 + x) * 4];
            EXPECT_EQ(p[0], x < 2 ? 255 : 0) << x << "," << y;
            EXPECT_EQ(p[2], x < 2 ? 0 : 255) << x << "," << y;
        }
    // Partly outside: clipped, nothing written out of the frame.
    const uint8_t green[4] = {0, 255, 0, 0};
    ASSERT_TRUE(PlatPresentImage(hwnd, green, 1, 1, 4, 3, 1, 5, 5));
    ASSERT_TRUE(PlatGetWindowFrame(hwnd, px, &w, &h));
    EXPECT_EQ(px[(1 * 4 + 3) * 4 + 1], 255);
    EXPECT_EQ(px[(1 * 4 + 2) * 4 + 1], 0);
    EXPECT_FALSE(PlatPresentImage(hwnd, img, 2, 1, 4, 0, 0, 4, 2));  // stride too small
    EXPECT_FALSE(PlatPresentImage(hwnd, img, 2, 1, 8, 0, 0, 0, 2));

    const std::string png = mRoot + "/frame.png";
    ASSERT_TRUE(PlatSaveWindowPng(hwnd, png.c_str()));
    std::ifstream in(png, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(data.size(), 33u);
    EXPECT_EQ(data.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(data.substr(16, 8), std::string("\0\0\0\x04\0\0\0\x02", 8));  // IHDR width 4, height 2
    EXPECT_FALSE(PlatSaveWindowPng(kNullWnd, png.c_str()));
}

// A procedure that paints nothing and keeps the picture on WM_ERASEBKGND.
int64_t KeepingProc(PlatWnd hwnd, uint32_t msg, uint64_t wParam, int64_t lParam)
{
    if (msg != WM_ERASEBKGND) return RecordingProc(hwnd, msg, wParam, lParam);
    std::lock_guard<std::mutex> lk(g_mxSeen);
    if (g_pSeen != nullptr) g_pSeen->push_back({msg, wParam, lParam, PlatIsMainThread()});
    return 0;
}

TEST_F(PlatformMessages, AResizedWindowIsErasedBeforeItsNextPaintUnlessItsProcedureKeepsIt)
{
    for (const bool keep : {false, true}) {
        mSeen.clear();
        const PlatWnd hwnd = MakeWindow(WS_OVERLAPPEDWINDOW, 4, 2);
        if (keep) PlatSetWindowProc(hwnd, KeepingProc);
        PlatShowWindow(hwnd, SW_SHOW);
        PlatMsg m;
        while (PlatPeekMessage(&m, true)) PlatDispatchMessage(&m);
        const uint8_t green[4] = {0, 255, 0, 0};
        ASSERT_TRUE(PlatPresentImage(hwnd, green, 1, 1, 4, 0, 0, 4, 2));
        // Grown: the old picture stays until the next paint erases it.
        ASSERT_TRUE(PlatSetWindowPos(hwnd, 0, 0, 6, 3));
        std::vector<uint8_t> px;
        int32_t w = 0, h = 0;
        ASSERT_TRUE(PlatGetWindowFrame(hwnd, px, &w, &h));
        ASSERT_EQ(w, 6);
        EXPECT_EQ(px[1], 255) << keep;
        mSeen.clear();
        while (PlatPeekMessage(&m, true)) PlatDispatchMessage(&m);
        EXPECT_TRUE(SawMessage(WM_ERASEBKGND)) << keep;
        ASSERT_TRUE(PlatGetWindowFrame(hwnd, px, &w, &h));
        EXPECT_EQ(px[1], keep ? 255 : 0) << keep;      // old top-left pixel
        EXPECT_EQ(px[(2 * 6 + 5) * 4 + 1], 0) << keep;  // grown part
        PlatDestroyWindow(hwnd);
    }
}

// A window made by another thread belongs to the main thread: its procedure
// runs there (the creation included), and its posted messages and paints wait
// in the main thread's queue, which the other thread never has to pump.
TEST_F(PlatformMessages, AWindowMadeOnAnotherThreadBelongsToTheMainThread)
{
    struct Shared {
        std::atomic<PlatWnd> mHwnd{kNullWnd};
        std::atomic<bool> mDone{false};
    } sh;
    PlatThread* th = PlatCreateThread(
        [](void* p) -> uint32_t {
            Shared* s = static_cast<Shared*>(p);
            PlatWindowDesc d;
            d.mClassName = "kvtest:other";
            d.mStyle = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
            d.mProc = RecordingProc;
            const PlatWnd hwnd = PlatCreateWindow(d);
            PlatPostMessage(hwnd, WM_USER + 4, 0, 0);
            s->mHwnd = hwnd;
            s->mDone = true;
            return 0;
        },
        &sh);
    PlatMsg m;
    // The creation's messages are served by the main thread's pump.
    for (int i = 0; i < 20000 && !sh.mDone.load(); ++i) {
        PlatPeekMessage(&m, false);
        PlatSleep(1);
    }
    PlatJoinThread(th);
    ASSERT_TRUE(sh.mDone.load());
    const PlatWnd hwnd = sh.mHwnd.load();
    ASSERT_NE(hwnd, kNullWnd);
    std::vector<uint32_t> got;
    while (PlatPeekMessage(&m, true)) {
        EXPECT_EQ(m.mHwnd, hwnd);
        got.push_back(m.mMessage);
        PlatDispatchMessage(&m);
    }
    EXPECT_EQ(got, (std::vector<uint32_t>{WM_USER + 4, WM_PAINT}));
    std::lock_guard<std::mutex> lk(g_mxSeen);
    bool created = false;
    for (const Seen& s : mSeen) {
        created = created || s.mMsg == WM_CREATE;
        EXPECT_TRUE(s.mOnMain) << "message " << s.mMsg;
    }
    EXPECT_TRUE(created);
}

// Whatever the main thread waits for, it serves the calls and sends that
// other threads wait on meanwhile, also when the waiting thread holds the
// engine lock the main thread waits for: no two threads wait on each other.
TEST_F(PlatformMessages, TheMainThreadServesSendsWhileItWaits)
{
    enum class Wait { Sleep, EngineLock };
    for (const Wait wait : {Wait::Sleep, Wait::EngineLock}) {
        SCOPED_TRACE(wait == Wait::Sleep ? "sleep" : "engine lock");
        struct Shared {
            PlatWnd mHwnd = kNullWnd;
            PlatLock* mLock = nullptr;
            bool mHoldLock = false;
            std::atomic<bool> mLocked{false}, mDone{false};
            bool mServed = false;
            int64_t mResult = 0;
        } sh;
        sh.mHwnd = MakeWindow();
        sh.mLock = PlatCreateLock();
        sh.mHoldLock = wait == Wait::EngineLock;
        PlatThread* th = PlatCreateThread(
            [](void* p) -> uint32_t {
                Shared* s = static_cast<Shared*>(p);
                if (s->mHoldLock) PlatEnterLock(s->mLock);
                s->mLocked = true;
                // A send that gives up after 20 s, so a main thread that never
                // serves it fails the test instead of hanging it.
                const PlatWnd hwnd = s->mHwnd;
                s->mResult = PlatRunOnThread(
                    PlatMainQueue(), PlatPendingCall::Send, [hwnd] { return PlatSendMessage(hwnd, WM_USER + 1, 4, 0); },
                    20000, &s->mServed);
                if (s->mHoldLock) PlatLeaveLock(s->mLock);
                s->mDone = true;
                return 0;
            },
            &sh);
        while (!sh.mLocked.load()) PlatSleep(0);
        if (wait == Wait::Sleep) {
            for (int i = 0; i < 400 && !sh.mDone.load(); ++i) PlatSleep(50);
        } else {
            PlatEnterLock(sh.mLock);
            PlatLeaveLock(sh.mLock);
        }
        PlatJoinThread(th);
        EXPECT_TRUE(sh.mServed);
        EXPECT_EQ(sh.mResult, 8);
        PlatDeleteLock(sh.mLock);
        PlatDestroyWindow(sh.mHwnd);
    }
}

// A procedure that keeps a dragged window at 2:1, as the engine's sizing does.
int64_t TwoToOneProc(PlatWnd hwnd, uint32_t msg, uint64_t wParam, int64_t lParam)
{
    if (msg == WM_SIZING) {
        PlatRect* rc = reinterpret_cast<PlatRect*>(lParam);
        int32_t l = 0, t = 0, r = 0, b = 0;
        PlatWindowFrame(hwnd, &l, &t, &r, &b);
        rc->mBottom = rc->mTop + t + b + (rc->mRight - rc->mLeft - l - r) / 2;
    }
    return RecordingProc(hwnd, msg, wParam, lParam);
}

// A border drag of the user reaches the procedure only when the window's
// messages are dispatched (a look at the queue does not run it), once for the
// drags made meanwhile, with the latest rectangle; the window then takes the
// size the procedure left.
TEST_F(PlatformMessages, AUserBorderDragWaitsForTheNextDispatch)
{
    const PlatWnd hwnd = MakeWindow(WS_OVERLAPPEDWINDOW, 200, 100);
    PlatSetWindowProc(hwnd, TwoToOneProc);
    PlatMsg m;
    while (PlatPeekMessage(&m, true)) PlatDispatchMessage(&m);
    PlatRect outer;
    ASSERT_TRUE(PlatGetWindowRect(hwnd, &outer));
    int32_t l = 0, t = 0, r = 0, b = 0;
    ASSERT_TRUE(PlatWindowFrame(hwnd, &l, &t, &r, &b));
    mSeen.clear();
    for (const int32_t grow : {20, 60}) {
        PlatRect drag = outer;
        drag.mRight += grow;
        PlatQueueUserSizing(hwnd, WMSZ_RIGHT, drag);
    }
    ASSERT_TRUE(PlatPeekMessage(&m, false));
    EXPECT_FALSE(SawMessage(WM_SIZING));
    int32_t w = 0, h = 0;
    ASSERT_TRUE(PlatGetClientSize(hwnd, &w, &h));
    EXPECT_EQ(w, 200);   // not before the procedure has answered
    std::vector<uint32_t> got;
    while (PlatPeekMessage(&m, true)) {
        got.push_back(m.mMessage);
        PlatDispatchMessage(&m);
    }
    int sizing = 0;
    {
        std::lock_guard<std::mutex> lk(g_mxSeen);
        for (const Seen& s : mSeen) {
            if (s.mMsg != WM_SIZING) continue;
            ++sizing;
            EXPECT_EQ(s.mWParam, WMSZ_RIGHT);
        }
    }
    EXPECT_EQ(sizing, 1);
    ASSERT_TRUE(PlatGetClientSize(hwnd, &w, &h));
    EXPECT_EQ(w, 260);
    EXPECT_EQ(h, 130);
    EXPECT_NE(std::find(got.begin(), got.end(), WM_SIZE), got.end());
}

}  // namespace
