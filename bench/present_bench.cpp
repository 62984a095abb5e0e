// The presentation's speed: the bilinear scaler 1280 x 720 -> 1920 x 1080
// single-threaded against pixman's bilinear of the same image, the pooled
// scaler on 1, 2 and 4 workers, the nearest scaler against pixman's nearest,
// and the whole present path of a 1280 x 720 set (unscaled, and scaled to
// 1920 x 1080) against memcpy of the frame.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "compositor/frame_calls.h"
#include "compositor/present.h"
#include "compositor/scalers.h"
#include "include/game_window.h"
#include "include/layer_record.h"
#include "include/object_node.h"
#include "include/pixel_kernels.h"
#include "include/worker_job.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "windows/screen_modes.h"
#include "windows/window_calls.h"

namespace {

// Times the scalers and the window presentation on one fixed random image, with pixman and memcpy
// as yardsticks. The kernels are installed once, and the worker pool is rebuilt to the size a
// benchmark asks for. Pool size, scaler form and display size are global, so the benchmarks set
// what they depend on before their loop, and those that enlarge the pool or switch the scaler form
// set it back afterwards. Rates count destination pixels, which makes scaled results comparable.
constexpr int32_t kSrcW = 1280, kSrcH = 720;
constexpr int32_t kDstW = 1920, kDstH = 1080;

// An image buffer with the spare row and pixel the scalers read.
std::vector<uint32_t> SourceImage()
{
    // The fixed seed gives the engine and pixman identical pixels on every run.
    std::mt19937 rng(7);
    // 1280 * 720 + 1280 + 1 = 922,881 pixels; the image proper is the first 921,600.
    std::vector<uint32_t> v(static_cast<size_t>(kSrcW) * kSrcH + kSrcW + 1);
    for (uint32_t& p : v) p = rng() | 0xFF000000u;
    return v;
}

void InitOnce()
{
    static bool done = false;
    if (done) return;
    InstallPixelKernels(3, true);
    done = true;
}

// The old threads are stopped before the count changes, and new ones start only after it is set.
// With n = 1 no threads are started.
void UseWorkers(int32_t n)
{
    StopWorkerThreads();
    g_nWorkers = n;
    if (n > 1) StartWorkerThreads();
}

void BM_ScaleImageBilinear(benchmark::State& state)
{
    InitOnce();
    UseWorkers(1);
    // Argument 1 selects the vector forms and 0 the plain ones. The choice is global, so it is set
    // back to true after the loop for the benchmarks that follow.
    SetScalerVectorForms(state.range(0) != 0);
    std::vector<uint32_t> src = SourceImage();
    std::vector<uint32_t> dst(static_cast<size_t>(kDstW) * kDstH);
    for (auto _ : state) {
        // Positions and the destination size are passed times 100, while the source size is in
        // whole pixels: the last source pixel is (127900, 71900) and the destination is 192000 x
        // 108000.
        ScaleImageBilinear(reinterpret_cast<uint8_t*>(dst.data()), reinterpret_cast<const uint8_t*>(src.data()), 0, 0,
                           (kSrcW - 1) * 100, (kSrcH - 1) * 100, kSrcW, kSrcH, kDstW * 100, kDstH * 100);
        benchmark::ClobberMemory();
    }
    SetScalerVectorForms(true);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kDstW * kDstH);
}
BENCHMARK(BM_ScaleImageBilinear)->Arg(1)->Arg(0)->ArgName("vector")->Unit(benchmark::kMillisecond);

void BM_ScaleImageBilinearMt(benchmark::State& state)
{
    InitOnce();
    UseWorkers(static_cast<int32_t>(state.range(0)));
    std::vector<uint32_t> src = SourceImage();
    std::vector<uint32_t> dst(static_cast<size_t>(kDstW) * kDstH);
    for (auto _ : state) {
        ScaleImageBilinearMt(reinterpret_cast<uint8_t*>(dst.data()), reinterpret_cast<const uint8_t*>(src.data()), 0, 0,
                             (kSrcW - 1) * 100, (kSrcH - 1) * 100, kSrcW, kSrcH, kDstW * 100, kDstH * 100);
        benchmark::ClobberMemory();
    }
    // Ends the pool so that later benchmarks do not inherit its threads.
    UseWorkers(1);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kDstW * kDstH);
}
// Wall time is needed here, since the calling thread's CPU time leaves out the work done by the
// pool.
BENCHMARK(BM_ScaleImageBilinearMt)->Arg(1)->Arg(2)->Arg(4)->ArgName("workers")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScaleImageNearest(benchmark::State& state)
{
    InitOnce();
    UseWorkers(1);
    std::vector<uint32_t> src = SourceImage();
    std::vector<uint32_t> dst(static_cast<size_t>(kDstW) * kDstH);
    for (auto _ : state) {
        // Unlike the bilinear calls, all values here are whole pixels, with no factor of 100.
        ScaleImageNearest(reinterpret_cast<uint8_t*>(dst.data()), reinterpret_cast<const uint8_t*>(src.data()), 0, 0,
                          kSrcW - 1, kSrcH - 1, kSrcW, kSrcH, kDstW, kDstH);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kDstW * kDstH);
}
BENCHMARK(BM_ScaleImageNearest)->Unit(benchmark::kMillisecond);

// pixman scaling the same image into the same destination (source copy).
void PixmanScale(benchmark::State& state, pixman_filter_t filter)
{
    std::vector<uint32_t> src = SourceImage();
    std::vector<uint32_t> dst(static_cast<size_t>(kDstW) * kDstH);
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSrcW, kSrcH, src.data(), kSrcW * 4);
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, kDstW, kDstH, dst.data(), kDstW * 4);
    pixman_transform_t t;
    // A pixman transform maps destination positions to source positions, so the factor is source
    // over destination: 1280 / 1920 = 0.667 enlarges the image by 1.5.
    pixman_transform_init_scale(&t, pixman_double_to_fixed(double(kSrcW) / kDstW), pixman_double_to_fixed(double(kSrcH) / kDstH));
    pixman_image_set_transform(s, &t);
    pixman_image_set_filter(s, filter, nullptr, 0);
    // Samples that fall outside the source take the nearest edge pixel; without this they would be
    // transparent and darken the border.
    pixman_image_set_repeat(s, PIXMAN_REPEAT_PAD);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, kDstW, kDstH);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(s);
    pixman_image_unref(d);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kDstW * kDstH);
}
void BM_PixmanBilinear(benchmark::State& state) { PixmanScale(state, PIXMAN_FILTER_BILINEAR); }
void BM_PixmanNearest(benchmark::State& state) { PixmanScale(state, PIXMAN_FILTER_NEAREST); }
BENCHMARK(BM_PixmanBilinear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanNearest)->Unit(benchmark::kMillisecond);

// A headless main window showing a 1280 x 720 set, presented whole.
struct PresentFixture {
    // The window keeps a pointer to this node through mShownSet, so the fixture must stay alive
    // and in place while the window is presented.
    ObjectNode mNode{};
    LayerRecord* mSet = nullptr;
    // The order matters: g_apWindows[0] is read after CreateGameWindows, and the window handle is
    // used after CreateEngineWindow. The game size is filled in before InitGameWindow runs.
    PresentFixture()
    {
        setenv("KAVREN_PLATFORM", "headless", 1);
        PlatInit("present_bench");
        InitOnce();
        CreateGameWindows();
        GameWindow* w = g_apWindows[0];
        w->mGameWidth = kSrcW;
        w->mGameHeight = kSrcH;
        InitGameWindow(w, "bench");
        w->mVisible = 1;
        CreateEngineWindow(w, 0, 0, "kvbench", "bench");
        // The window is 1920 x 1080 for both cases; the benchmark switches between them through
        // the display size alone.
        PlatMoveWindow(w->mHwnd, 0, 0, kDstW, kDstH, false);
        mSet = static_cast<LayerRecord*>(std::calloc(1, sizeof(LayerRecord)));
        mSet->mWidth = mSet->mBufferWidth = kSrcW;
        mSet->mHeight = mSet->mBufferHeight = kSrcH;
        mSet->mVisible = 1;
        std::vector<uint32_t> img = SourceImage();
        // Both pointers share one buffer, which includes the spare row and pixel because
        // img.size() counts them.
        mSet->mOwnedPixels = mSet->mPixels = static_cast<uint32_t*>(std::malloc(img.size() * 4));
        std::memcpy(mSet->mPixels, img.data(), img.size() * 4);
        mNode.mPayload = mSet;
        w->mShownSet = &mNode;
    }
};

void BM_PresentPath(benchmark::State& state)
{
    // Built on the first run and shared by all argument sets, so its setup happens once and
    // outside the timed loop.
    static PresentFixture f;
    const bool scaled = state.range(0) != 0;
    UseWorkers(static_cast<int32_t>(state.range(1)));
    g_nDisplayWidth = scaled ? kDstW : kSrcW;
    g_nDisplayHeight = scaled ? kDstH : kSrcH;
    GameWindow* w = g_apWindows[0];
    for (auto _ : state) {
        PresentWindow(w);
        // Emptied after each frame so that the log does not grow with the iteration count; its
        // small cost is part of the measured time.
        PlatClearCallLog();
        benchmark::ClobberMemory();
    }
    UseWorkers(1);
    // Counts 921,600 pixels a frame unscaled and 2,073,600 scaled.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * g_nDisplayWidth * g_nDisplayHeight);
}
BENCHMARK(BM_PresentPath)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({1, 4})
    ->ArgNames({"scaled", "workers"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_FrameMemcpy(benchmark::State& state)
{
    const int32_t w = state.range(0) != 0 ? kDstW : kSrcW, h = state.range(0) != 0 ? kDstH : kSrcH;
    // Filling both buffers here touches their memory before timing. A frame is 3,686,400 bytes for
    // argument 0 and 8,294,400 for 1.
    std::vector<uint32_t> src(static_cast<size_t>(w) * h, 0x12345678u), dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size() * 4);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * w * h);
}
BENCHMARK(BM_FrameMemcpy)->Arg(0)->Arg(1)->ArgName("large")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
