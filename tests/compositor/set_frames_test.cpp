// Layer sets frame after frame: scripts change layers (and write into them
// with CG edits) while the windows are composed as the frame tick composes
// them, and every frame must equal a composition of the same tree from
// scratch: a fresh copy of the tree, every set wholly dirty, cleared buffers.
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
#include "include/game_window.h"
#include "include/worker_job.h"
#include "objects/layer_frame.h"
#include "vm/script_game.h"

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
    to->mToneCopy = nullptr;
    to->mToneStamp = 0;
    to->mGifFrames = nullptr;
    to->mSequence = nullptr;
    to->mEmotePlayer = nullptr;
    std::memset(to->mTileTextures, 0, sizeof to->mTileTextures);
    to->mOwnedPixels = to->mPixels = nullptr;
    if (isSet) {
        to->mHasAlpha = 0;
        to->mPresentRect = kEmptyRect;
        to->mDirtyRect = Rect64{0, 0, static_cast<int64_t>(from->mWidth) - 1, static_cast<int64_t>(from->mHeight) - 1};
        to->mDirtyValid = to->mWholeDirty = to->mChanged = 1;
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

// The first pixel where two pictures differ, as text (empty when equal).
// With a tolerance only the colour bytes are compared, each within it.
std::string FirstDifference(const uint32_t* got, const uint32_t* want, int32_t w, int32_t h, int32_t tolerance = -1)
{
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t g = got[y * w + x], f = want[y * w + x];
            bool same = g == f;
            if (tolerance >= 0) {
                same = true;
                for (int32_t shift = 0; shift < 24; shift += 8)
                    same = same && std::abs(static_cast<int32_t>((g >> shift) & 0xFF) - static_cast<int32_t>((f >> shift) & 0xFF)) <=
                                       tolerance;
            }
            if (!same) {
                char text[96];
                std::snprintf(text, sizeof text, "pixel (%d, %d): %08X, from scratch %08X", x, y, g, f);
                return text;
            }
        }
    return "";
}

// A layer's rows are blended two pixels at a time, and the last pixel of a
// row of odd width by a formula of its own, which keeps the alpha byte and
// may give a colour one off. An incremental frame clips rows to the dirty
// area where a composition from scratch does not, so a window's picture is
// compared by colour alone, each byte within two (the modes whose result
// moves many times as far as the destination are left out of the random
// trees for this reason). A missed or stale area differs by far more.
constexpr int32_t kRowSplitTolerance = 2;

class SetFramesTest : public ScriptGame {
protected:
    static constexpr int32_t kW = 96;
    static constexpr int32_t kH = 64;

    static void SetUpTestSuite() { PrepareCgSuite(); }
    void SetUp() override
    {
        ScriptGame::SetUp();
        ResetReportState();
        g_bQuitRequested = 0;
        g_nWorkers = 1;
        mSavedRoot = g_pLayerRoot;
        std::strcpy(mSavedPath, g_szLayerPath);
        for (int32_t i = 0; i < kWindowCount; ++i) mSavedWindows[i] = g_apWindows[i];
        g_pLayerRoot = static_cast<ObjectNode*>(std::calloc(1, sizeof(ObjectNode)));
        g_pLayerRoot->mIsGroup = 1;
        std::strcpy(g_szLayerPath, "W0");
        ObjectNode* w0 = Set("W0", 0, 0, kW, kH);
        for (int32_t i = 0; i < kWindowCount; ++i) g_apWindows[i] = nullptr;
        Show(0, w0);
    }
    void TearDown() override
    {
        StopWorkerThreads();
        g_nWorkers = 1;
        FreeLayerChildren(g_pLayerRoot);
        FreeObjectNode(g_pLayerRoot);
        g_pLayerRoot = mSavedRoot;
        std::strcpy(g_szLayerPath, mSavedPath);
        for (int32_t i = 0; i < kWindowCount; ++i) g_apWindows[i] = mSavedWindows[i];
        g_bQuitRequested = 0;
        ScriptGame::TearDown();
    }

    void UseWorkers(int32_t n)
    {
        StopWorkerThreads();
        g_nWorkers = n;
        ASSERT_EQ(StartWorkerThreads(), 0);
    }
    // Window i shows the set.
    void Show(int32_t i, ObjectNode* set)
    {
        GameWindow& w = mWindows[i];
        w.mShownSet = set;
        w.mScreenLayer = Rec(set);
        w.mVisible = 1;
        Rec(set)->mShownByWindow = 1;
        g_apWindows[i] = &w;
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
        r->mDirtyValid = r->mWholeDirty = 1;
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
    // One frame as the frame tick runs it: the scripts, the commit, the
    // windows' compositions. The dirty state is reset by EndFrame.
    void RunOneFrame()
    {
        ++g_llFrameCount;
        RunFramePasses(g_pTaskRoot);
        ASSERT_EQ(g_bQuitRequested, 0) << LastReport();
        CommitLayerChanges(g_pLayerRoot->mFirstChild);
        for (int32_t i = 0; i < kWindowCount; ++i) ASSERT_GE(ComposeWindow(i), 0);
    }
    void EndFrame() { ResetDirtyRects(g_pLayerRoot->mFirstChild); }

    // Runs fn on a fresh copy of the tree, as the process's tree; the copy's
    // node for a live node is found by its path.
    void OnFreshCopy(const std::function<void(const std::function<ObjectNode*(ObjectNode*)>&)>& fn)
    {
        ObjectNode* live = g_pLayerRoot;
        GameWindow* shown[kWindowCount];
        for (int32_t i = 0; i < kWindowCount; ++i) shown[i] = g_apWindows[i];
        ObjectNode* copy = static_cast<ObjectNode*>(std::calloc(1, sizeof(ObjectNode)));
        copy->mIsGroup = 1;
        CopyChildren(copy, live);
        g_pLayerRoot = copy;
        for (int32_t i = 0; i < kWindowCount; ++i) g_apWindows[i] = nullptr;
        fn([&](ObjectNode* n) { return FindObject(copy, PathOf(n).c_str(), n->mIsGroup ? FindGroup : FindLeaf); });
        for (int32_t i = 0; i < kWindowCount; ++i) g_apWindows[i] = nullptr;
        FreeLayerChildren(copy);
        FreeObjectNode(copy);
        g_pLayerRoot = live;
        for (int32_t i = 0; i < kWindowCount; ++i) g_apWindows[i] = shown[i];
    }

    // Every window's picture against the picture of the same tree composed
    // from scratch; the first difference, named by window, or empty.
    std::string CompareWindows()
    {
        std::string out;
        OnFreshCopy([&](const std::function<ObjectNode*(ObjectNode*)>& copyOf) {
            for (int32_t i = 0; i < kWindowCount && out.empty(); ++i) {
                // A window whose set is hidden is painted black, whatever its buffer holds.
                if (mWindows[i].mShownSet == nullptr || Rec(mWindows[i].mShownSet)->mVisible == 0) continue;
                ObjectNode* set = copyOf(mWindows[i].mShownSet);
                GameWindow fresh;
                fresh.mShownSet = set;
                fresh.mScreenLayer = Rec(set);
                fresh.mVisible = 1;
                g_apWindows[i] = &fresh;
                EXPECT_EQ(ComposeWindow(i), 0);
                g_apWindows[i] = nullptr;
                const LayerRecord* got = Rec(mWindows[i].mShownSet);
                const std::string d =
                    FirstDifference(got->mPixels, Rec(set)->mPixels, got->mWidth, got->mHeight, kRowSplitTolerance);
                if (!d.empty()) out = "window " + std::to_string(i) + " (" + PathOf(mWindows[i].mShownSet) + "), " + d;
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
            r->mDirtyValid = r->mWholeDirty = 1;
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

    GameWindow mWindows[kWindowCount];
    GameWindow* mSavedWindows[kWindowCount] = {};
    ObjectNode* mSavedRoot = nullptr;
    char mSavedPath[kObjectPathBytes] = {};
    int64_t mKey = 0;
};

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
        std::vector<std::string> frames;
        for (int32_t f = 1; f <= 24; ++f) {
            std::string lines = c.mLines;
            for (size_t at; (at = lines.find("%d")) != std::string::npos;) lines.replace(at, 2, std::to_string(f));
            frames.push_back(lines);
        }
        LoadFrames(frames);
        for (int32_t f = 0; f < 25; ++f) {
            RunOneFrame();
            const std::string d = CompareWindows();
            ASSERT_EQ(d, "") << "frame " << f;
            EndFrame();
        }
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
    Show(1, pics);
    std::vector<std::string> frames;
    for (int32_t f = 1; f <= 16; ++f) {
        std::string lines = "    layer name = \"sprite\", x = " + std::to_string(f * 5) + "\n";
        if (f % 4 == 0) lines += "    layer name = \"a/pics/leaf\", opacity = " + std::to_string(256 - f * 8) + "\n";
        if (f % 5 == 0) lines += "    cg_edit cg1 = \"a/\", cg2 = \"copy\", rotate_bilinear = 1, value = 0\n";
        frames.push_back(lines);
    }
    LoadFrames(frames);
    for (int32_t f = 0; f < 17; ++f) {
        RunOneFrame();
        ASSERT_EQ(CompareWindows(), "") << "frame " << f;
        EndFrame();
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
        EndFrame();
        if (f == 0 || f == 5) {
            ASSERT_EQ(CompareFlatten(a), "") << "frame " << f;
        }
    }
    // Flattened again with nothing changed in between: the same picture.
    ASSERT_EQ(CompareFlatten(a), "");
}

// Random trees (sets in sets, leaves with and without alpha) changed at
// random every frame (position, opacity, visibility, blend mode, rotations
// written into other layers, sets flattened by the CG edit, a nested set in
// a second window) must compose to the picture of the same tree made from
// scratch, on 1 to 4 workers.
TEST_F(SetFramesTest, RandomTreesMatchACompositionFromScratch)
{
    constexpr int32_t kSeeds = 24;
    constexpr int32_t kFrames = 40;
    for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
        TearDown();
        SetUp();
        std::mt19937 rng(seed);
        auto pick = [&](int32_t lo, int32_t hi) { return lo + static_cast<int32_t>(rng() % static_cast<uint32_t>(hi - lo + 1)); };
        UseWorkers(1 + static_cast<int32_t>(seed % 4));

        // The tree: sets up to three deep below "W0", each with a few leaves.
        std::vector<std::string> sets = {""};      // paths below "W0", "" for "W0" itself
        std::vector<ObjectNode*> setNodes = {mWindows[0].mShownSet};
        std::vector<std::string> leaves;
        const int32_t setCount = pick(1, 4);
        for (int32_t s = 0; s < setCount; ++s) {
            const size_t parent = static_cast<size_t>(pick(0, static_cast<int32_t>(sets.size()) - 1));
            if (std::count(sets[parent].begin(), sets[parent].end(), '/') >= 3) continue;
            const std::string path = sets[parent] + "s" + std::to_string(s) + "/";
            setNodes.push_back(Set("W0/" + path.substr(0, path.size() - 1), pick(-10, 40), pick(-10, 30), pick(20, 80),
                                   pick(16, 56), pick(1, 30)));
            sets.push_back(path);
        }
        const int32_t leafCount = pick(3, 9);
        for (int32_t l = 0; l < leafCount; ++l) {
            const std::string& in = sets[static_cast<size_t>(pick(0, static_cast<int32_t>(sets.size()) - 1))];
            const std::string path = in + "p" + std::to_string(l);
            Leaf("W0/" + path, pick(-12, 70), pick(-12, 50), pick(4, 40), pick(4, 30), rng(), pick(0, 2) != 0,
                 pick(1, 30));
            leaves.push_back(path);
        }
        ObjectNode* source = Leaf("W0/source", 0, 0, 18, 14, rng(), true, 0);
        Rec(source)->mVisible = 0;
        std::string shownPath = "-";
        if (sets.size() > 1 && pick(0, 1) == 1) {
            const size_t k = static_cast<size_t>(pick(1, static_cast<int32_t>(sets.size()) - 1));
            Show(1, setNodes[k]);
            shownPath = sets[k];
        }

        // The frames' lines.
        std::vector<std::string> frames;
        for (int32_t f = 0; f < kFrames; ++f) {
            std::string lines;
            const int32_t changes = pick(0, 4);
            for (int32_t k = 0; k < changes; ++k) {
                const bool onSet = sets.size() > 1 && pick(0, 3) == 0;
                const std::string name =
                    onSet ? sets[static_cast<size_t>(pick(1, static_cast<int32_t>(sets.size()) - 1))]
                          : leaves[static_cast<size_t>(pick(0, static_cast<int32_t>(leaves.size()) - 1))];
                const std::string layer = "    layer name = \"" + name + "\", ";
                // The set of the second window stays visible (a hidden window's
                // set is not composed at all) and is not flattened.
                int32_t what = pick(0, 6);
                if (what == 3 && name == shownPath) what = 2;
                switch (what) {
                case 0: lines += layer + "x = " + std::to_string(pick(-15, 80)) + "\n"; break;
                case 1: lines += layer + "y = " + std::to_string(pick(-15, 60)) + "\n"; break;
                case 2: lines += layer + "opacity = " + std::to_string(pick(0, 256)) + "\n"; break;
                case 3: lines += layer + "visible = " + std::to_string(pick(0, 1)) + "\n"; break;
                case 4: {
                    static const BlendMode kModes[] = {
                        BlendMode::Normal,   BlendMode::Add,        BlendMode::Subtract,   BlendMode::Multiply,
                        BlendMode::Screen,   BlendMode::Lighten,    BlendMode::Darken,     BlendMode::Difference,
                        BlendMode::Exclusion, BlendMode::Overlay,   BlendMode::LinearBurn, BlendMode::HardLight,
                        BlendMode::SoftLight, BlendMode::LinearLight, BlendMode::PinLight};
                    const BlendMode m = kModes[pick(0, static_cast<int32_t>(std::size(kModes)) - 1)];
                    lines += layer + "blend = " + std::to_string(static_cast<int32_t>(m)) + "\n";
                    break;
                }
                case 5: {
                    // A CG edit written into a leaf, from the hidden source or from a flattened set.
                    std::string from = pick(0, 2) == 0 && sets.size() > 1
                                           ? sets[static_cast<size_t>(pick(1, static_cast<int32_t>(sets.size()) - 1))]
                                           : std::string("source");
                    if (from == shownPath) from = "source";
                    const std::string to = leaves[static_cast<size_t>(pick(0, static_cast<int32_t>(leaves.size()) - 1))];
                    lines += "    cg_edit cg1 = \"" + from + "\", cg2 = \"" + to +
                             "\", rotate_bilinear = 1, value = " + std::to_string(pick(0, 359)) + "\n";
                    break;
                }
                default: lines += layer + "x = " + std::to_string(pick(-15, 80)) + ", y = " + std::to_string(pick(-15, 60)) + "\n"; break;
                }
            }
            frames.push_back(lines);
        }
        LoadFrames(frames);
        for (int32_t f = 0; f <= kFrames; ++f) {
            RunOneFrame();
            if (HasFatalFailure()) return;
            const std::string d = CompareWindows();
            ASSERT_EQ(d, "") << "seed " << seed << ", frame " << f << ", " << g_nWorkers << " workers; frame lines:\n"
                             << (f > 0 ? frames[static_cast<size_t>(f - 1)] : std::string());
            EndFrame();
            // Now and then a set not shown by a window is flattened, as a CG
            // edit reading it would.
            if (sets.size() > 1 && pick(0, 5) == 0) {
                ObjectNode* set = setNodes[static_cast<size_t>(pick(1, static_cast<int32_t>(sets.size()) - 1))];
                if (set != mWindows[1].mShownSet) {
                    ASSERT_EQ(CompareFlatten(set), "") << "seed " << seed << ", after frame " << f;
                }
            }
        }
    }
}

}  // namespace
