// Layer sets frame after frame, as the frame tick runs them on the main
// window and a sub window: scripts change layers (and write into them with
// CG edits, the windows' own sets among them), hide and show the windows'
// sets, change the game size and the screen mode, and the desktop maximises
// and exposes the main window. After every frame each window's set, and
// what the window shows, must equal the same tree composed and presented
// from scratch: a fresh copy of the tree (every set wholly dirty, cleared
// buffers) presented into a fresh window of the same size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "cg/cg_fixture.h"
#include "compositor/compositor.h"
#include "compositor/frame_calls.h"
#include "compositor/present.h"
#include "include/game_window.h"
#include "include/worker_job.h"
#include "objects/layer_frame.h"
#include "platform/test_controls.h"
#include "shell/entry.h"
#include "shell/frame.h"
#include "shell/input.h"
#include "vm/script_game.h"
#include "windows/screen_modes.h"
#include "windows/window_calls.h"

namespace {

LayerRecord* Rec(ObjectNode* n) { return n != nullptr ? static_cast<LayerRecord*>(n->mPayload) : nullptr; }

// The path of a node below the layer root ("W0/a/b").
std::string PathOf(const ObjectNode* n)
{
    std::string p;
    for (; n != nullptr && n->mParent != nullptr; n = n->mParent) p = std::string(n->mName) + (p.empty() ? "" : "/") + p;
    return p;
}

uint32_t* NewBuffer(int32_t w, int32_t h)
{
    return static_cast<uint32_t*>(std::calloc(static_cast<size_t>(w) * h + w + 1, 4));
}

// A copy of one record as a fresh layer would hold it: the same place, look
// and loaded image; no tone copy; a set wholly dirty with a cleared buffer
// and the alpha flag of a new record.
void CopyRecord(LayerRecord* to, const LayerRecord* from, bool isSet)
{
    char* rule = to->mRulePath;
    char* second = to->mSecondPath;
    std::memcpy(to, from, sizeof(LayerRecord));
    to->mRulePath = rule;
    to->mSecondPath = second;
    std::memcpy(to->mRulePath, from->mRulePath, kLayerPathBytes);
    std::memcpy(to->mSecondPath, from->mSecondPath, kLayerPathBytes);
    to->mRefCount = 1;
    to->mShownByWindow = 0;
    to->mToneCopy = nullptr;
    to->mToneStamp = 0;
    to->mGifFrames = nullptr;
    to->mSequence = nullptr;
    to->mEmotePlayer = nullptr;
    std::memset(to->mTileTextures, 0, sizeof to->mTileTextures);
    to->mOwnedPixels = to->mPixels = nullptr;
    if (isSet) {
        to->mHasAlpha = 0;
        to->mDirtyRect = Rect64{0, 0, static_cast<int64_t>(from->mWidth) - 1, static_cast<int64_t>(from->mHeight) - 1};
        to->mDirtyValid = to->mChanged = 1;
        to->mDirtyCount = 1;
        if (from->mPixels != nullptr && from->mWidth > 0 && from->mHeight > 0)
            to->mOwnedPixels = to->mPixels = NewBuffer(from->mWidth, from->mHeight);
        to->mBufferWidth = from->mWidth;
        to->mBufferHeight = from->mHeight;
    } else if (from->mOwnedPixels != nullptr) {
        const int32_t w = from->mBufferWidth, h = from->mBufferHeight;
        to->mOwnedPixels = NewBuffer(w, h);
        std::memcpy(to->mOwnedPixels, from->mOwnedPixels, static_cast<size_t>(w) * h * 4);
        to->mPixels = to->mOwnedPixels;
    }
}

void CopyChildren(ObjectNode* root, const ObjectNode* from)
{
    for (ObjectNode* c = from->mFirstChild; c != nullptr; c = c->mNext) {
        ObjectNode* n = CreateObjectNode(root, PathOf(c).c_str(), c->mIsGroup, c->mOrderKey);
        ASSERT_NE(n, nullptr) << PathOf(c);
        ASSERT_NE(CreateLayerRecord(n), nullptr);
        CopyRecord(Rec(n), Rec(c), c->mIsGroup != 0);
        CopyChildren(root, c);
    }
}

// A layer's rows are blended two pixels at a time, and the last pixel of a
// row of odd width by a formula of its own, which keeps the alpha byte and
// may give a colour one off. An incremental frame clips rows to the dirty
// area where a composition from scratch does not, so two compositions of
// one tree are compared by colour alone: each byte within one, and only a
// few pixels off at all (a dozen at most in these trees, every blend mode
// among them). A missed or stale area differs by more, or over more pixels.
constexpr int32_t kRowSplitTolerance = 1;
constexpr int64_t kMaxOffPixels = 64;

// The first pixel where two pictures of w x h pixels differ at all, as
// text; empty when they are the same bytes.
std::string FirstDifference(const uint32_t* got, const uint32_t* want, int32_t w, int32_t h)
{
    for (int32_t i = 0; i < w * h; ++i)
        if (got[i] != want[i]) {
            char text[96];
            std::snprintf(text, sizeof text, "pixel (%d, %d): %08X, not %08X", i % w, i / w, got[i], want[i]);
            return text;
        }
    return "";
}

// What differs between two compositions of w x h pixels beyond the row
// split, as text; empty when they agree as above.
std::string RowSplitDifference(const uint32_t* got, const uint32_t* want, int32_t w, int32_t h)
{
    int64_t off = 0;
    std::string first;
    for (int32_t i = 0; i < w * h; ++i) {
        const uint32_t g = got[i], f = want[i];
        if (((g ^ f) & 0xFFFFFFu) == 0) continue;
        int32_t worst = 0;
        for (int32_t shift = 0; shift < 24; shift += 8)
            worst = std::max(worst, std::abs(static_cast<int32_t>((g >> shift) & 0xFF) - static_cast<int32_t>((f >> shift) & 0xFF)));
        ++off;
        if (worst <= kRowSplitTolerance && !first.empty()) continue;
        char text[96];
        std::snprintf(text, sizeof text, "pixel (%d, %d): %06X, from scratch %06X", i % w, i / w, g & 0xFFFFFFu,
                      f & 0xFFFFFFu);
        if (worst > kRowSplitTolerance) return text;
        first = text;
    }
    if (off > kMaxOffPixels)
        return std::to_string(off) + " pixels off by one (at most " + std::to_string(kMaxOffPixels) + "), the first " + first;
    return "";
}

// What the desktop does to the main window before a frame.
enum class Desktop { kExpose, kMaximize, kRestore };

class SetFramesTest : public ScriptGame {
protected:
    static constexpr int32_t kW = 96;
    static constexpr int32_t kH = 64;
    // The one monitor: fullscreen covers it, a maximised window fills most of it.
    static constexpr int32_t kMonitorW = 200;
    static constexpr int32_t kMonitorH = 150;

    static void SetUpTestSuite() { PrepareCgSuite(); }
    void SetUp() override
    {
        ResetShellState();
        ScriptGame::SetUp();
        ResetReportState();
        g_bQuitRequested = 0;
        g_nWorkers = 1;
        PlatMonitorInfo monitor;
        monitor.mRect = monitor.mWork = PlatRect{0, 0, kMonitorW, kMonitorH};
        monitor.mPrimary = true;
        PlatTestSetMonitors({monitor});
        g_nDesktopWidth = kMonitorW;
        g_nDesktopHeight = kMonitorH;
        g_bChangeDisplayMode = 0;  // fullscreen at the monitor's own size
        mSavedRoot = g_pLayerRoot;
        std::strcpy(mSavedPath, g_szLayerPath);
        g_pLayerRoot = static_cast<ObjectNode*>(std::calloc(1, sizeof(ObjectNode)));
        g_pLayerRoot->mIsGroup = 1;
        std::strcpy(g_szLayerPath, "W0");
        OpenWindow(0, Set("W0", 0, 0, kW, kH), kW, kH);
    }
    void TearDown() override
    {
        if (g_bFullscreen != 0) SetFullscreenMode(0);
        for (int32_t i = 0; i < kWindowCount; ++i) {
            GameWindow& w = mWindows[i];
            if (w.mHwnd != kNullWnd && PlatIsWindow(w.mHwnd)) PlatDestroyWindow(w.mHwnd);
            FreeWindowScreenLayer(&w);
            w = GameWindow();
            g_apWindows[i] = nullptr;
        }
        Pump();
        StopWorkerThreads();
        g_nWorkers = 1;
        FreeLayerChildren(g_pLayerRoot);
        FreeObjectNode(g_pLayerRoot);
        g_pLayerRoot = mSavedRoot;
        std::strcpy(g_szLayerPath, mSavedPath);
        ScriptGame::TearDown();
        ResetShellState();
        PlatTestSetMonitors({});
    }

    void UseWorkers(int32_t n)
    {
        StopWorkerThreads();
        g_nWorkers = n;
        ASSERT_EQ(StartWorkerThreads(), 0);
    }
    // Window i, made as start-up (the main window) or the window command (a
    // sub window) makes it, shows the set at a game size.
    void OpenWindow(int32_t i, ObjectNode* set, int32_t gameWidth, int32_t gameHeight)
    {
        GameWindow& w = mWindows[i];
        w = GameWindow();
        w.mIndex = i;
        w.mGameWidth = gameWidth;
        w.mGameHeight = gameHeight;
        g_apWindows[i] = &w;
        InitGameWindow(&w, "frames");
        w.mVisible = 1;
        if (i == 0) {
            g_nGameWidth = g_nClientWidth = g_nDisplayWidth = gameWidth;
            g_nGameHeight = g_nClientHeight = g_nDisplayHeight = gameHeight;
            ASSERT_EQ(AllocScaledFrame(gameWidth, gameHeight), 0);
        }
        const std::string cls = "frames_" + std::to_string(i);
        ASSERT_EQ(CreateEngineWindow(&w, 0, 0, cls.c_str(), "frames"), 1);
        w.mCloseMode = 3;  // its end ends nothing else
        g_anWindowSlot[i] = 1;
        w.mShownSet = set;
        Rec(set)->mShownByWindow |= static_cast<uint8_t>(1u << i);
        PlatShowWindow(w.mHwnd, SW_SHOW);
        Pump();
    }
    // A node with a record of the size and place given and a cleared buffer.
    ObjectNode* Node(const std::string& path, bool isSet, int64_t x, int64_t y, int32_t w, int32_t h, int64_t order)
    {
        ObjectNode* n = CreateObjectNode(g_pLayerRoot, path.c_str(), isSet ? 1 : 0, order != 0 ? order : ++mKey);
        LayerRecord* r = CreateLayerRecord(n);
        r->mX = x;
        r->mY = y;
        r->mWidth = r->mBufferWidth = w;
        r->mHeight = r->mBufferHeight = h;
        r->mOwnedPixels = r->mPixels = NewBuffer(w, h);
        return n;
    }
    // A set as the layer command makes it (wholly dirty, cleared buffer).
    ObjectNode* Set(const std::string& path, int64_t x, int64_t y, int32_t w, int32_t h, int64_t order = 0)
    {
        ObjectNode* n = Node(path, true, x, y, w, h, order);
        LayerRecord* r = Rec(n);
        r->mDirtyRect = Rect64{0, 0, static_cast<int64_t>(w) - 1, static_cast<int64_t>(h) - 1};
        r->mDirtyValid = 1;
        MarkLayerSetDirty(n);
        return n;
    }
    // A leaf with a pattern of its own (colours from the seed; with alpha,
    // a ramp of alpha values and a transparent border).
    ObjectNode* Leaf(const std::string& path, int64_t x, int64_t y, int32_t w, int32_t h, uint32_t seed,
                     bool alpha, int64_t order = 0)
    {
        ObjectNode* n = Node(path, false, x, y, w, h, order);
        LayerRecord* r = Rec(n);
        r->mHasAlpha = alpha ? 1 : 0;
        std::mt19937 rng(seed);
        const uint32_t base = rng() & 0xFFFFFFu;
        for (int32_t j = 0; j < h; ++j)
            for (int32_t i = 0; i < w; ++i) {
                uint32_t a = 255;
                if (alpha) a = (i == 0 || j == 0) ? 0 : static_cast<uint32_t>((i * 37 + j * 11) & 0xFF);
                r->mOwnedPixels[j * w + i] = a << 24 | ((base + static_cast<uint32_t>(i * 0x050301 + j * 0x010709)) & 0xFFFFFFu);
            }
        MarkLayerDirty(n);
        return n;
    }

    // The program: frame k runs the lines of frames[k], then waits a frame.
    void LoadFrames(const std::vector<std::string>& frames)
    {
        std::string text = "*SYSTEM_START\n";
        for (const std::string& f : frames) text += f + "    wait frames = 1\n";
        text += "    loop\n        wait frames = 1\n    endloop\n";
        DropProgram();
        ClearReports();
        Load({{"main.kvs", text}});
        ASSERT_NE(Start("SYSTEM", "SYSTEM_START", 100, true), nullptr);
    }
    // Serves every waiting message, as the main loop does between frames.
    static void Pump()
    {
        PlatMsg m;
        while (PlatPeekMessage(&m, true)) {
            if (m.mMessage == WM_QUIT) continue;
            PlatTranslateMessage(&m);
            PlatDispatchMessage(&m);
        }
    }
    // What the desktop does to the main window, with the messages it sends
    // served: an exposure, or a maximise or restore that sizes the client
    // area as the desktop's frame does.
    void OnDesktop(Desktop what)
    {
        const PlatWnd main = mWindows[0].mHwnd;
        switch (what) {
        case Desktop::kExpose:
            for (const GameWindow& w : mWindows)
                if (w.mHwnd != kNullWnd) PlatInvalidateWindow(w.mHwnd);
            break;
        case Desktop::kMaximize:
            PlatGetClientSize(main, &mNormalW, &mNormalH);
            PlatPostMessage(main, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
            Pump();
            PlatTestDesktopResize(main, kMonitorW - 16, kMonitorH - 40);
            break;
        case Desktop::kRestore:
            PlatPostMessage(main, WM_SYSCOMMAND, SC_RESTORE, 0);
            Pump();
            PlatTestDesktopResize(main, mNormalW, mNormalH);
            break;
        }
        Pump();
    }
    // One main-loop pass: the input snapshot, the frame tick (scripts,
    // commit, composition, pacing, presentation) and the messages; with
    // messagesAfter false the pass stops where the frame ends, before the
    // messages it left are served (the desktop may draw a window then).
    void RunOneFrame(bool messagesAfter = true)
    {
        Pump();
        SnapshotInput();
        ASSERT_EQ(RunFrame(), 0) << LastReport();
        if (messagesAfter) Pump();
    }

    // Runs fn on a fresh copy of the tree, as the process's tree; the copy's
    // node for a live node is found by its path.
    void OnFreshCopy(const std::function<void(const std::function<ObjectNode*(ObjectNode*)>&)>& fn)
    {
        ObjectNode* live = g_pLayerRoot;
        ObjectNode* copy = static_cast<ObjectNode*>(std::calloc(1, sizeof(ObjectNode)));
        copy->mIsGroup = 1;
        CopyChildren(copy, live);
        g_pLayerRoot = copy;
        for (GameWindow*& w : g_apWindows) w = nullptr;
        fn([&](ObjectNode* n) {
            return n != nullptr ? FindObject(copy, PathOf(n).c_str(), n->mIsGroup ? FindGroup : FindLeaf) : nullptr;
        });
        FreeLayerChildren(copy);
        FreeObjectNode(copy);
        g_pLayerRoot = live;
        for (int32_t i = 0; i < kWindowCount; ++i) g_apWindows[i] = mWindows[i].mHwnd != kNullWnd ? &mWindows[i] : nullptr;
    }

    // What each window shows, against its set presented afresh into a new
    // window of the same client size (the same bytes: nothing stale
    // anywhere), and each window's set, against the same tree composed from
    // scratch (within the row split); the first difference, named by window,
    // or empty.
    std::string CompareWindows()
    {
        for (int32_t i = 0; i < kWindowCount; ++i) {
            const GameWindow& live = mWindows[i];
            if (live.mHwnd == kNullWnd) continue;
            const std::string name = "window " + std::to_string(i) + " (" + PathOf(live.mShownSet) + ") ";
            std::vector<uint8_t> shown, want;
            int32_t w = 0, h = 0, fw = 0, fh = 0;
            PlatGetWindowFrame(live.mHwnd, shown, &w, &h);
            PlatWindowDesc desc;
            desc.mStyle = WS_POPUP;
            desc.mClientWidth = w;
            desc.mClientHeight = h;
            desc.mLabel = "afresh";
            GameWindow fresh = live;
            fresh.mHwnd = PlatCreateWindow(desc);
            fresh.mPictureAt = PicturePlace{};
            PresentWindow(&fresh);
            PlatGetWindowFrame(fresh.mHwnd, want, &fw, &fh);
            PlatDestroyWindow(fresh.mHwnd);
            if (fw != w || fh != h) return name + "shows a picture of another size";
            const std::string d = FirstDifference(reinterpret_cast<const uint32_t*>(shown.data()),
                                                  reinterpret_cast<const uint32_t*>(want.data()), w, h);
            if (!d.empty()) return name + "shows (" + std::to_string(w) + " x " + std::to_string(h) + ") " + d;
        }
        std::string out;
        OnFreshCopy([&](const std::function<ObjectNode*(ObjectNode*)>& copyOf) {
            for (int32_t i = 0; i < kWindowCount && out.empty(); ++i) {
                const GameWindow& live = mWindows[i];
                // A window that shows nothing keeps whatever its set held.
                if (live.mHwnd == kNullWnd || !WindowShowsItsSet(&live)) continue;
                GameWindow fresh;
                fresh.mShownSet = copyOf(live.mShownSet);
                fresh.mScreenLayer = Rec(fresh.mShownSet);
                fresh.mVisible = 1;
                g_apWindows[i] = &fresh;
                EXPECT_EQ(ComposeWindow(i), 0);
                g_apWindows[i] = nullptr;
                const LayerRecord* got = Rec(live.mShownSet);
                const std::string d =
                    RowSplitDifference(got->mPixels, Rec(fresh.mShownSet)->mPixels, got->mWidth, got->mHeight);
                if (!d.empty()) out = "window " + std::to_string(i) + " (" + PathOf(live.mShownSet) + ") its set: " + d;
            }
        });
        return out;
    }
    // Flattens the set as the CG-edit command does, and the same set of a
    // fresh copy; the first difference or empty.
    std::string CompareFlatten(ObjectNode* set)
    {
        auto flatten = [](ObjectNode* n) {
            LayerRecord* r = Rec(n);
            r->mDirtyValid = 1;
            r->mDirtyRect = Rect64{0, 0, static_cast<int64_t>(r->mWidth) - 1, static_cast<int64_t>(r->mHeight) - 1};
            EXPECT_EQ(FlattenLayerSet(n), 0);
        };
        flatten(set);
        std::string out;
        OnFreshCopy([&](const std::function<ObjectNode*(ObjectNode*)>& copyOf) {
            ObjectNode* fresh = copyOf(set);
            flatten(fresh);
            const LayerRecord* got = Rec(set);
            out = FirstDifference(got->mPixels, Rec(fresh)->mPixels, got->mWidth, got->mHeight);
            if (!out.empty()) out = "flattened " + PathOf(set) + ", " + out;
        });
        return out;
    }
    // Runs the frames (the desktop's doings before each), comparing the
    // windows with a composition from scratch after every pass (or, with
    // atFrameEnd, where each frame ends), and then calls afterEach with the
    // frame's number.
    void RunAndCompare(const std::vector<std::string>& frames, const std::vector<std::vector<Desktop>>& desktop = {},
                       const std::function<void(size_t)>& afterEach = {}, bool atFrameEnd = false)
    {
        LoadFrames(frames);
        for (size_t f = 0; f <= frames.size(); ++f) {
            if (f < desktop.size())
                for (Desktop d : desktop[f]) OnDesktop(d);
            RunOneFrame(!atFrameEnd);
            if (HasFatalFailure()) return;
            ASSERT_EQ(CompareWindows(), "") << "after frame " << f << ", whose lines were:\n"
                                            << (f < frames.size() ? frames[f] : std::string());
            if (afterEach) afterEach(f);
            if (HasFatalFailure()) return;
        }
    }

    GameWindow mWindows[kWindowCount];
    ObjectNode* mSavedRoot = nullptr;
    char mSavedPath[kObjectPathBytes] = {};
    int64_t mKey = 0;
    int32_t mNormalW = 0, mNormalH = 0;
};

// Frame k's lines, for k = 1 to count: the text with every %d the number.
std::vector<std::string> NumberedFrames(const char* text, int32_t count)
{
    std::vector<std::string> frames;
    for (int32_t f = 1; f <= count; ++f) {
        std::string lines = text;
        for (size_t at; (at = lines.find("%d")) != std::string::npos;) lines.replace(at, 2, std::to_string(f));
        frames.push_back(lines);
    }
    return frames;
}

// The cases of one kind of fault each: the lines of each frame (a frame's
// lines may use %d for the frame number) and the tree they work on.
TEST_F(SetFramesTest, SetChildrenStayWholeWhateverChangesAroundThem)
{
    struct Case {
        const char* mWhat;
        std::function<void()> mBuild;
        const char* mLines;
    };
    const Case kCases[] = {
        {"an opacity in a set while a CG edit writes outside it",
         [this] {
             Set("W0/pics", 0, 0, kW, kH, 10);
             Leaf("W0/pics/sky", 4, 6, 40, 24, 1, false, 1);
             Leaf("W0/pics/leaf", 60, 6, 20, 12, 2, true, 6);
             ObjectNode* sprite = Leaf("W0/cg_sprite", 0, 0, 16, 16, 3, true, 1);
             Rec(sprite)->mVisible = 0;
             Leaf("W0/cg_spin", 6, 40, 16, 16, 4, true, 21);
         },
         "    layer name = \"pics/leaf\", opacity = 256 - (%d % 60) * 4\n"
         "    cg_edit cg1 = \"cg_sprite\", cg2 = \"cg_spin\", rotate_bilinear = 1, value = %d * 3\n"},
        {"a sprite moving across a set",
         [this] {
             Set("W0/pics", 8, 4, 70, 50, 10);
             Leaf("W0/pics/sky", 2, 2, 60, 40, 5, false, 1);
             Leaf("W0/sprite", -20, 20, 12, 12, 6, true, 20);
         },
         "    layer name = \"sprite\", x = -20 + %d * 5, y = 20 + %d % 3\n"},
        {"a top-level layer that overlaps a set child changes",
         [this] {
             Leaf("W0/back", 0, 0, kW, kH, 7, false, 1);
             Set("W0/pics", 0, 0, kW, kH, 10);
             Leaf("W0/pics/sky", 10, 10, 50, 30, 8, true, 1);
             Leaf("W0/glass", 30, 20, 40, 30, 9, true, 20);
         },
         "    layer name = \"glass\", opacity = 40 + (%d * 23) % 200\n"
         "    layer name = \"back\", visible = (%d / 4) % 2\n"},
        {"sets nested two deep",
         [this] {
             Set("W0/a", 4, 2, 80, 56, 10);
             Set("W0/a/b", 6, 4, 60, 40, 1);
             Leaf("W0/a/b/sky", 2, 2, 44, 30, 10, false, 1);
             Leaf("W0/a/b/star", 30, 20, 12, 12, 11, true, 2);
             Leaf("W0/sprite", 0, 30, 14, 14, 12, true, 20);
         },
         "    layer name = \"sprite\", x = (%d * 7) % 90\n"
         "    layer name = \"a/b/star\", opacity = 256 - (%d * 16) % 256\n"
         "    layer name = \"a/\", x = 4 + %d % 5\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mWhat);
        TearDown();
        SetUp();
        c.mBuild();
        RunAndCompare(NumberedFrames(c.mLines, 24));
        if (HasFatalFailure()) return;
    }
}

TEST_F(SetFramesTest, SetShownInASecondWindowKeepsItsOwnPicture)
{
    // Window 1 shows a set that window 0 draws as a nested set; a CG edit
    // flattens the set around it (which composes it into its own buffer,
    // the picture of window 1, with its inner set's opacity applied).
    Set("W0/a", 0, 0, 90, 60, 10);
    ObjectNode* pics = Set("W0/a/pics", 10, 6, 64, 40, 1);
    Leaf("W0/a/pics/sky", 2, 2, 40, 24, 13, false, 1);
    Leaf("W0/a/pics/leaf", 44, 4, 16, 16, 14, true, 2);
    ObjectNode* inner = Set("W0/a/pics/inner", 20, 10, 30, 20, 3);
    Rec(inner)->mOpacity = 128;
    Leaf("W0/a/pics/inner/dot", 4, 4, 10, 10, 15, false, 1);
    Leaf("W0/sprite", 0, 0, 20, 20, 16, true, 20);
    Leaf("W0/copy", 0, 0, 4, 4, 17, false, 30);
    OpenWindow(1, pics, 64, 40);
    std::vector<std::string> frames;
    for (int32_t f = 1; f <= 16; ++f) {
        std::string lines = "    layer name = \"sprite\", x = " + std::to_string(f * 5) + "\n";
        if (f % 4 == 0) lines += "    layer name = \"a/pics/leaf\", opacity = " + std::to_string(256 - f * 8) + "\n";
        if (f % 5 == 0) lines += "    cg_edit cg1 = \"a/\", cg2 = \"copy\", rotate_bilinear = 1, value = 0\n";
        frames.push_back(lines);
    }
    RunAndCompare(frames);
}

// What changes a window's picture, or how the window shows it, without a
// layer of its set changing: after each the window shows what a
// composition from scratch shows.
TEST_F(SetFramesTest, WindowsShowTheirSetsAfterWhatChangesHowTheyShowThem)
{
    // Window 1 shows "a/pics/": a sky at its left, an inner set over the
    // sky that its dot covers only in part (the transparent rest shows the
    // sky), and a leaf right of the sky, over nothing.
    auto twoWindows = [this] {
        Leaf("W0/back", 0, 0, kW, kH, 21, false, 1);
        Set("W0/a", 0, 0, 90, 60, 10);
        ObjectNode* pics = Set("W0/a/pics", 10, 6, 64, 40, 1);
        Leaf("W0/a/pics/sky", 0, 0, 40, 34, 22, false, 1);
        Leaf("W0/a/pics/leaf", 44, 4, 16, 16, 23, true, 3);
        Set("W0/a/pics/inner", 8, 8, 30, 24, 2);
        Leaf("W0/a/pics/inner/dot", 4, 4, 10, 10, 24, true, 1);
        Leaf("W0/copy", 0, 0, 4, 4, 25, false, 30);
        OpenWindow(1, pics, 64, 40);
    };
    auto oneWindow = [this] {
        Leaf("W0/back", 0, 0, kW, kH, 26, false, 1);
        Leaf("W0/sprite", 30, 20, 20, 20, 27, true, 2);
    };
    const std::vector<Desktop> none;
    struct Case {
        const char* mWhat;
        std::function<void()> mBuild;
        std::vector<std::string> mFrames;
        std::vector<std::vector<Desktop>> mDesktop;
        bool mAtFrameEnd = false;
    } cases[] = {
        // In each the windows have shown their sets for a frame or more
        // before what the case tries happens.
        {"a CG edit flattens the set a window shows (its inner set drawn opaque into its buffer)", twoWindows,
         {"", "    cg_edit cg1 = \"a/pics/\", cg2 = \"copy\"\n", "    layer name = \"a/pics/leaf\", x = 40\n", ""}},
        {"the set a window shows is hidden, a layer in it moves, and it is shown again", twoWindows,
         {"", "    layer name = \"a/pics/\", visible = 0\n", "    layer name = \"a/pics/leaf\", x = 4, y = 20\n",
          "    layer name = \"a/pics/\", visible = 1\n", ""}},
        {"the set a window shows moves in its parent", twoWindows, {"", "    layer name = \"a/pics/\", x = 20, y = 12\n", ""}},
        {"the game size changes in fullscreen", oneWindow,
         {"", "    window index = 0, fullscreen = 1\n", "    engine_settings game_width = 128, game_height = 64\n", "",
          "    window index = 0, fullscreen = 0\n", ""}},
        {"the game size changes while maximised", oneWindow,
         {"", "", "    engine_settings game_width = 64, game_height = 64\n", ""},
         {none, {Desktop::kMaximize}, none, none, {Desktop::kRestore}}},
        {"the game size changes in a window", oneWindow,
         {"", "    engine_settings game_width = 64, game_height = 48\n", "",
          "    engine_settings game_width = 96, game_height = 64\n"}},
        {"the main window's set is hidden in fullscreen, the window is exposed, and the set is shown again",
         oneWindow,
         {"    window index = 0, fullscreen = 1\n", "", "    layer name = \":W0/\", visible = 0\n", "",
          "    layer name = \":W0/\", visible = 1\n", ""},
         {none, none, none, {Desktop::kExpose}}},
        // What the frame that enters fullscreen ends with is what the desktop
        // draws first, when it draws before the messages are served.
        {"fullscreen is entered", oneWindow, {"", "    window index = 0, fullscreen = 1\n", ""}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        TearDown();
        SetUp();
        c.mBuild();
        RunAndCompare(c.mFrames, c.mDesktop, {}, c.mAtFrameEnd);
        if (HasFatalFailure()) return;
    }
}

TEST_F(SetFramesTest, FlattenedSetShowsWhatChangedFramesAgo)
{
    ObjectNode* a = Set("W0/a", 0, 0, 80, 56, 10);
    Set("W0/a/b", 4, 4, 60, 40, 1);
    Leaf("W0/a/b/sky", 2, 2, 40, 24, 16, false, 1);
    Leaf("W0/a/ground", 0, 40, 80, 16, 17, false, 2);
    LoadFrames({"", "    layer name = \"a/b/sky\", opacity = 100, x = 12, y = 9\n", "", "", ""});
    for (int32_t f = 0; f < 6; ++f) {
        RunOneFrame();
        if (f == 0 || f == 5) {
            ASSERT_EQ(CompareFlatten(a), "") << "frame " << f;
        }
    }
    // Flattened again with nothing changed in between: the same picture.
    ASSERT_EQ(CompareFlatten(a), "");
}

// Random trees (sets in sets, leaves with and without alpha) changed at
// random every frame (position, opacity, visibility, every blend mode,
// rotations written into other layers from the hidden source or from sets,
// the windows' own sets among them, flattened by the CG edit; the windows'
// sets hidden and shown; the game size; fullscreen; the desktop maximising,
// restoring and exposing the main window), with a nested set in a second
// window now and then, must show the picture of the same tree made from
// scratch, on 1 to 4 workers.
TEST_F(SetFramesTest, RandomTreesMatchACompositionFromScratch)
{
    constexpr int32_t kSeeds = 12;
    constexpr int32_t kFrames = 36;
    for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
        TearDown();
        SetUp();
        std::mt19937 rng(seed);
        auto pick = [&](int32_t lo, int32_t hi) { return lo + static_cast<int32_t>(rng() % static_cast<uint32_t>(hi - lo + 1)); };
        UseWorkers(1 + static_cast<int32_t>(seed % 4));

        // The tree: sets up to three deep below "W0", each with a few leaves.
        std::vector<std::string> sets = {":W0/"};  // paths as the scripts name them
        std::vector<ObjectNode*> setNodes = {mWindows[0].mShownSet};
        std::vector<std::string> leaves;
        const int32_t setCount = pick(1, 4);
        for (int32_t s = 0; s < setCount; ++s) {
            const size_t parent = static_cast<size_t>(pick(0, static_cast<int32_t>(sets.size()) - 1));
            const std::string in = parent == 0 ? std::string() : sets[parent];
            if (std::count(in.begin(), in.end(), '/') >= 3) continue;
            const std::string path = in + "s" + std::to_string(s) + "/";
            setNodes.push_back(Set("W0/" + path.substr(0, path.size() - 1), pick(-10, 40), pick(-10, 30), pick(20, 80),
                                   pick(16, 56), pick(1, 30)));
            sets.push_back(path);
        }
        const int32_t leafCount = pick(3, 9);
        for (int32_t l = 0; l < leafCount; ++l) {
            const size_t in = static_cast<size_t>(pick(0, static_cast<int32_t>(sets.size()) - 1));
            const std::string path = (in == 0 ? std::string() : sets[in]) + "p" + std::to_string(l);
            Leaf("W0/" + path, pick(-12, 70), pick(-12, 50), pick(4, 40), pick(4, 30), rng(), pick(0, 2) != 0,
                 pick(1, 30));
            leaves.push_back(path);
        }
        ObjectNode* source = Leaf("W0/source", 0, 0, 18, 14, rng(), true, 0);
        Rec(source)->mVisible = 0;
        // The sets that windows show.
        std::vector<size_t> shown = {0};
        if (sets.size() > 1 && pick(0, 1) == 1) {
            const size_t k = static_cast<size_t>(pick(1, static_cast<int32_t>(sets.size()) - 1));
            OpenWindow(1, setNodes[k], Rec(setNodes[k])->mWidth, Rec(setNodes[k])->mHeight);
            shown.push_back(k);
        }

        // The frames' lines and what the desktop does before each. The
        // main window is windowed, maximised (by the desktop) or fullscreen
        // (by the scripts), one after the other.
        enum { kWindowed, kMaximized, kFullscreen } mode = kWindowed;
        std::vector<std::string> frames;
        std::vector<std::vector<Desktop>> desktop;
        for (int32_t f = 0; f < kFrames; ++f) {
            std::string lines;
            std::vector<Desktop> doings;
            const int32_t changes = pick(0, 4);
            for (int32_t k = 0; k < changes; ++k) {
                const bool onSet = sets.size() > 1 && pick(0, 3) == 0;
                const std::string name =
                    onSet ? sets[static_cast<size_t>(pick(1, static_cast<int32_t>(sets.size()) - 1))]
                          : leaves[static_cast<size_t>(pick(0, static_cast<int32_t>(leaves.size()) - 1))];
                const std::string layer = "    layer name = \"" + name + "\", ";
                switch (pick(0, 15)) {
                case 0:
                case 1: lines += layer + "x = " + std::to_string(pick(-15, 80)) + "\n"; break;
                case 2: lines += layer + "y = " + std::to_string(pick(-15, 60)) + "\n"; break;
                case 3:
                case 4: lines += layer + "opacity = " + std::to_string(pick(0, 256)) + "\n"; break;
                case 5: lines += layer + "visible = " + std::to_string(pick(0, 1)) + "\n"; break;
                case 6:
                case 7: lines += layer + "blend = " + std::to_string(pick(0, 18)) + "\n"; break;
                case 8:
                case 9: {
                    // A CG edit written into a leaf, from the hidden source or from a flattened set.
                    const std::string from = pick(0, 2) == 0 ? sets[static_cast<size_t>(pick(0, static_cast<int32_t>(sets.size()) - 1))]
                                                             : std::string("source");
                    const std::string to = leaves[static_cast<size_t>(pick(0, static_cast<int32_t>(leaves.size()) - 1))];
                    lines += "    cg_edit cg1 = \"" + from + "\", cg2 = \"" + to +
                             "\", rotate_bilinear = 1, value = " + std::to_string(pick(0, 359)) + "\n";
                    break;
                }
                case 10:
                    lines += layer + "x = " + std::to_string(pick(-15, 80)) + ", y = " + std::to_string(pick(-15, 60)) + "\n";
                    break;
                case 11: {
                    // A window's set hidden or shown.
                    const std::string& set = sets[shown[static_cast<size_t>(pick(0, static_cast<int32_t>(shown.size()) - 1))]];
                    lines += "    layer name = \"" + set + "\", visible = " + std::to_string(pick(0, 3) == 0 ? 0 : 1) + "\n";
                    break;
                }
                case 12: {
                    static const int32_t kSizes[][2] = {{kW, kH}, {128, 64}, {64, 64}, {80, 48}};
                    const auto& size = kSizes[pick(0, 3)];
                    lines += "    engine_settings game_width = " + std::to_string(size[0]) +
                             ", game_height = " + std::to_string(size[1]) + "\n";
                    break;
                }
                case 13:
                    if (mode == kMaximized) break;
                    lines += "    window index = 0, fullscreen = " + std::to_string(mode == kWindowed ? 1 : 0) + "\n";
                    mode = mode == kWindowed ? kFullscreen : kWindowed;
                    break;
                case 14:
                    // The desktop acts before the frame's lines run.
                    if (mode == kFullscreen || !doings.empty() || !lines.empty()) break;
                    doings.push_back(mode == kWindowed ? Desktop::kMaximize : Desktop::kRestore);
                    mode = mode == kWindowed ? kMaximized : kWindowed;
                    break;
                default: doings.push_back(Desktop::kExpose); break;
                }
            }
            frames.push_back(lines);
            desktop.push_back(doings);
        }
        SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(g_nWorkers) + " workers");
        RunAndCompare(frames, desktop, [&](size_t f) {
            // Now and then a set no window shows is flattened, as a CG edit
            // reading it would.
            if (sets.size() > 1 && pick(0, 5) == 0) {
                const size_t k = static_cast<size_t>(pick(1, static_cast<int32_t>(sets.size()) - 1));
                if (std::find(shown.begin(), shown.end(), k) == shown.end()) {
                    ASSERT_EQ(CompareFlatten(setNodes[k]), "") << "after frame " << f;
                }
            }
        });
        if (HasFatalFailure()) return;
    }
}

}  // namespace
