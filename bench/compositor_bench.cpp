// The compositor's speed: every blend row per mode at 1920 pixels, a full
// 1920 x 1080 composition of 8 alpha layers with 1 and 4 workers, pixman on
// the same Normal-alpha (OVER) and Add layers, and memcpy of the frame as the
// bandwidth bound.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench_layers.h"
#include "compositor/compositor.h"
#include "compositor/frame_calls.h"
#include "include/blend_mode.h"
#include "include/game_window.h"
#include "include/layer_record.h"
#include "include/pixel_kernels.h"
#include "include/worker_job.h"
#include "objects/layer_records.h"
#include "objects/object_tree.h"
#include "objects/roots.h"

namespace {

// Measures blending at three scales: single rows from the kernel tables, one full-frame layer
// against pixman, and whole frames of eight layers composed through the engine's window path. Row
// benchmarks fetch a function pointer from a global table, so the kernels have to be installed
// before the lookup. The frame benchmark uses one scene, built on first use and kept for the life
// of the process, because the engine's globals point into it. Random pixels come from fixed seeds,
// which makes runs repeatable.
constexpr int32_t kRowPixels = 1920;
constexpr int32_t kFrameW = 1920;
constexpr int32_t kFrameH = 1080;

// Guarded by a flag because a benchmark function can be entered several times while its iteration
// count is being settled.
void InitOnce()
{
    static bool done = false;
    if (done) return;
    BuildBlendTables();
    InstallPixelKernels(3, true);
    done = true;
}

std::vector<uint32_t> RandomPixels(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint32_t> v(n);
    for (uint32_t& p : v) p = rng();
    return v;
}

// One row function of the four tables: args (mode, opacity, alpha 0/1, vector 0/1).
void BM_BlendRow(benchmark::State& state)
{
    InitOnce();
    const int32_t mode = static_cast<int32_t>(state.range(0));
    const int32_t op = static_cast<int32_t>(state.range(1));
    const bool alpha = state.range(2) != 0;
    // Refills the row tables with vector or portable forms. It must come before the lookup below,
    // which copies the pointer out of the table.
    InstallPixelKernels(3, state.range(3) != 0);
    std::vector<uint32_t> src = RandomPixels(kRowPixels, 1), dst = RandomPixels(kRowPixels, 2);
    const std::vector<uint32_t> dst0 = dst;
    // The row depends on the opacity as well as the mode, so both go into the index; the alpha
    // argument picks the table.
    BlendRowFn row = (alpha ? g_blendRowsAlpha : g_blendRowsOpaque)[BlendRowIndex(mode, op)];
    for (auto _ : state) {
        // The length is in bytes, 1920 x 4 = 7680. The destination isn't reset, so each iteration
        // blends onto the previous result.
        row(reinterpret_cast<uint8_t*>(dst.data()), reinterpret_cast<const uint8_t*>(src.data()), op, kRowPixels * 4);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRowPixels * 4);
    // The tables are global, so the vector forms are put back for the benchmarks that run next.
    InstallPixelKernels(3, true);
}
void BlendRowArgs(benchmark::internal::Benchmark* b)
{
    // Each mode runs with both tables and two opacities, four runs in all, in the vector setting.
    // Three modes are then repeated in the portable setting, which adds 3 x 4 = 12 runs.
    for (int64_t mode = 0; mode < kBlendModeCount; ++mode)
        for (int64_t alpha : {0, 1})
            for (int64_t op : {256, 200}) b->Args({mode, op, alpha, 1});
    // The portable forms of the kernel rows, to show what the vector forms gain.
    for (int64_t mode : {0, 1, 5})
        for (int64_t alpha : {0, 1})
            for (int64_t op : {256, 200}) b->Args({mode, op, alpha, 0});
    b->ArgNames({"mode", "op", "alpha", "vector"});
}
BENCHMARK(BM_BlendRow)->Apply(BlendRowArgs);

void BM_RuleRow(benchmark::State& state)
{
    InitOnce();
    const int32_t vagueness = static_cast<int32_t>(state.range(0));
    std::vector<uint32_t> src = RandomPixels(kRowPixels, 1), dst = RandomPixels(kRowPixels, 2),
                          rule = RandomPixels(kRowPixels, 3);
    // An identity ramp, where entry i holds i. The table is global and is filled before the timed
    // loop.
    for (int32_t i = 0; i < 256; ++i) g_ruleRamp[i] = i;
    for (auto _ : state) {
        g_blendRowsRule[1](reinterpret_cast<uint8_t*>(dst.data()), reinterpret_cast<const uint8_t*>(src.data()),
                           reinterpret_cast<const uint8_t*>(rule.data()), 128, vagueness, kRowPixels * 4);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRowPixels * 4);
}
BENCHMARK(BM_RuleRow)->Arg(64)->Arg(256)->ArgName("vagueness");

// A window of 1920 x 1080 with 8 full-frame alpha layers of mixed modes.
struct Scene {
    GameWindow mWindow;
    LayerRecord* mSet = nullptr;
    Scene()
    {
        // The root has to exist before the first Add, which creates its node beneath it. Zeroed
        // memory stands for an empty node.
        g_pLayerRoot = static_cast<ObjectNode*>(calloc(1, sizeof(ObjectNode)));
        g_pLayerRoot->mIsGroup = 1;
        strcpy(g_szLayerPath, "W0");
        // The group comes before its children, whose paths W0/l0 to W0/l7 lie beneath it. It also
        // holds the image the layers are composed into.
        mSet = Add("W0", true, 1);
        mWindow.mShownSet = FindObject(g_pLayerRoot, "W0", FindGroup);
        mWindow.mScreenLayer = mSet;
        mWindow.mVisible = 1;
        // Registers the window as number 0, the one ComposeWindow(0) composes. The global keeps
        // the address of a member, so the scene must neither move nor be destroyed.
        g_apWindows[0] = &mWindow;
        const BlendMode modes[8] = {BlendMode::Normal, BlendMode::Add,      BlendMode::Multiply, BlendMode::Screen,
                                    BlendMode::Normal, BlendMode::Overlay,  BlendMode::Lighten,  BlendMode::Normal};
        char path[32];
        for (int32_t i = 0; i < 8; ++i) {
            snprintf(path, sizeof(path), "W0/l%d", i);
            // The order also seeds the pixels: layers 1 to 8 get seeds 7, 14 and so on up to 56,
            // and the group gets 8, so no two images are alike.
            LayerRecord* l = Add(path, false, i + 1);
            l->mHasAlpha = 1;
            l->mBlendMode = static_cast<uint8_t>(modes[i]);
            // Layers 2 and 5, the Multiply and Overlay ones, get opacity 200, so that rows for
            // both opacities take part in the frame.
            l->mOpacity = i % 3 == 2 ? 200 : 256;
        }
    }
    static LayerRecord* Add(const char* path, bool group, int64_t order)
    {
        // A mask of 0 leaves the random alpha as it is, so the layers are a mix of all degrees of
        // transparency.
        return AddRandomLayer(path, group, order, kFrameW, kFrameH, 0);
    }
};

Scene& TheScene()
{
    // Built at the first call and deliberately held by pointer without a delete, so the addresses
    // stored in the globals stay valid until the process ends.
    static Scene* scene = new Scene();
    return *scene;
}

void BM_ComposeFrame(benchmark::State& state)
{
    InitOnce();
    Scene& scene = TheScene();
    ComposeWholeFrames(state, scene.mSet, kFrameW, kFrameH);
    // Counts the four bytes of each pixel once for each of the eight layers, so the rate is for
    // layer data blended and not for finished frames.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameW * kFrameH * 4 * 8);
}
// Wall-clock time, because with four workers the main thread's CPU time would miss the work of the
// others.
BENCHMARK(BM_ComposeFrame)->Arg(1)->Arg(4)->ArgName("workers")->UseRealTime()->Unit(benchmark::kMillisecond);

// One full-frame layer into the frame, single thread: our rows against pixman.
void BM_FrameLayer_Kavren(benchmark::State& state)
{
    InitOnce();
    const bool add = state.range(0) != 0;
    std::vector<uint32_t> src = RandomPixels(static_cast<size_t>(kFrameW) * kFrameH, 5);
    std::vector<uint32_t> dst = RandomPixels(static_cast<size_t>(kFrameW) * kFrameH, 6);
    // Looks up the row once; the same pointer then serves all 1080 rows.
    BlendRowFn row = g_blendRowsAlpha[BlendRowIndex(add ? 1 : 0, 256)];
    for (auto _ : state) {
        // Offsets are in pixels because the vectors hold 32-bit words, while the length passed to
        // the row is in bytes.
        for (int32_t y = 0; y < kFrameH; ++y)
            row(reinterpret_cast<uint8_t*>(dst.data() + y * kFrameW), reinterpret_cast<const uint8_t*>(src.data() + y * kFrameW),
                256, kFrameW * 4);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameW * kFrameH * 4);
}
BENCHMARK(BM_FrameLayer_Kavren)->Arg(0)->Arg(1)->ArgName("add")->Unit(benchmark::kMillisecond);

void BM_FrameLayer_Pixman(benchmark::State& state)
{
    const bool add = state.range(0) != 0;
    // Seeds 5 and 6 are those of the engine's benchmark above, so both start from identical layers
    // and frames.
    std::vector<uint32_t> src = RandomPixels(static_cast<size_t>(kFrameW) * kFrameH, 5);
    std::vector<uint32_t> dst = RandomPixels(static_cast<size_t>(kFrameW) * kFrameH, 6);
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, kFrameW, kFrameH, src.data(), kFrameW * 4);
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, kFrameW, kFrameH, dst.data(), kFrameW * 4);
    for (auto _ : state) {
        // Like the engine's rows, this blends onto the result of the iteration before, and it
        // covers the frame in one call.
        pixman_image_composite32(add ? PIXMAN_OP_ADD : PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, kFrameW, kFrameH);
        benchmark::ClobberMemory();
    }
    // Releases the image objects only; the pixels belong to the two vectors.
    pixman_image_unref(s);
    pixman_image_unref(d);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameW * kFrameH * 4);
}
BENCHMARK(BM_FrameLayer_Pixman)->Arg(0)->Arg(1)->ArgName("add")->Unit(benchmark::kMillisecond);

void BM_FrameMemcpy(benchmark::State& state)
{
    std::vector<uint32_t> src = RandomPixels(static_cast<size_t>(kFrameW) * kFrameH, 5);
    std::vector<uint32_t> dst(src.size());
    for (auto _ : state) {
        // Reads and writes each byte of a frame once with no arithmetic, which is why it serves as
        // the upper bound.
        std::memcpy(dst.data(), src.data(), src.size() * 4);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameW * kFrameH * 4);
}
BENCHMARK(BM_FrameMemcpy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
