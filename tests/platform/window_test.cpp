#include <pthread.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/clock.h"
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
    while (!sh.mStarted.load()) PlatSleep(1);
    PlatSleep(50);
    EXPECT_FALSE(sh.mDone.load());  // nobody pumped yet
    EXPECT_FALSE(SawMessage(WM_USER + 1));
    PlatMsg m;
    for (int i = 0; i < 5000 && !sh.mDone.load(); ++i) {
        PlatPeekMessage(&m, false);  // any pump serves the send
        PlatSleep(1);
    }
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
    for (int i = 0; i < 5000 && !sh.mDone.load(); ++i) {
        PlatServeMainThreadCalls();
        PlatSleep(1);
    }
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

}  // namespace
