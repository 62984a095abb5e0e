// The GPU frame on the software device: 8 texture layers of 1280 x 720 in
// mixed modes drawn and read back into a mirror layer, against the CPU
// compositor composing the same layers with 1 and 4 workers, and pixman
// drawing 8 bilinear-filtered layers over a frame (the anchor); the upload of
// a 1280 x 720 layer into its tiles, against pixman copying it into tile
// images (the anchor).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_layers.h"
#include "compositor/frame_calls.h"
#include "d3d/d3d_calls.h"
#include "include/blend_mode.h"
#include "include/engine_state.h"
#include "include/game_window.h"
#include "include/layer_record.h"
#include "include/pixel_kernels.h"
#include "include/worker_job.h"
#include "objects/layer_records.h"
#include "objects/object_tree.h"
#include "objects/roots.h"
#include "support/main_window.h"

namespace {

constexpr int32_t kW = 1280;
constexpr int32_t kH = 720;
constexpr int32_t kLayers = 8;

struct Scene {
    GameWindow mWindow;
    LayerRecord* mSet = nullptr;
    LayerRecord* mLayers[kLayers] = {};
    LayerRecord* mMirror = nullptr;

    Scene()
    {
        BuildBlendTables();
        InstallPixelKernels(3, true);
        g_pLayerRoot = static_cast<ObjectNode*>(calloc(1, sizeof(ObjectNode)));
        g_pLayerRoot->mIsGroup = 1;
        mSet = Add("W0", true, 1, 0);
        ShowSetInMainWindow(&mWindow, mSet, kW, kH);
        const BlendMode modes[kLayers] = {BlendMode::Normal, BlendMode::Add,     BlendMode::Multiply, BlendMode::Screen,
                                          BlendMode::Normal, BlendMode::Lighten, BlendMode::Darken,   BlendMode::Normal};
        char path[32];
        for (int32_t i = 0; i < kLayers; ++i) {
            snprintf(path, sizeof(path), "W0/l%d", i);
            LayerRecord* l = Add(path, false, i + 1, i == 0 ? 0xFF000000u : 0);
            l->mHasAlpha = 1;
            l->mBlendMode = static_cast<uint8_t>(modes[i]);
            l->mOpacity = i % 3 == 2 ? 200 : 256;
            l->mX = l->mY = 1;  // away from the origin: a uniform eighth-texel shift
            l->mGpuPosX = l->mGpuPosY = 100;
            mLayers[i] = l;
        }
        mMirror = Add("W0/mirror", false, 100, 0);
        mMirror->mHasAlpha = 1;
        g_pGpuMirrorLayer = FindObject(g_pLayerRoot, "W0/mirror", FindLeaf);
    }
    // Random pixels; opaque ones when alphaMask is 0xFF000000.
    static LayerRecord* Add(const char* path, bool group, int64_t order, uint32_t alphaMask)
    {
        return AddRandomLayer(path, group, order, kW, kH, alphaMask);
    }
    void SetTexKind(uint8_t kind)
    {
        for (LayerRecord* l : mLayers) l->mTexKind = kind;
        mMirror->mVisible = kind != 0 ? 1 : 0;
    }
};

Scene& TheScene()
{
    static Scene* scene = new Scene();
    return *scene;
}

// Starts the software device once, GPU drawing on, with the layers' tiles.
bool StartDevice()
{
    static bool started = [] {
        Scene& scene = TheScene();
        g_bGpuDrawing = 1;
        g_nTextureFormat = D3DFMT_A8R8G8B8;
        if (InitDirect3D() != 0) return false;
        for (LayerRecord* l : scene.mLayers) {
            l->mTexKind = 1;
            if (UploadLayerTextures(l, 0, 512, 256) != 0) return false;
        }
        return true;
    }();
    return started;
}

void BM_GpuFrame(benchmark::State& state)
{
    Scene& scene = TheScene();
    if (!StartDevice()) {
        state.SkipWithError("no device");
        return;
    }
    scene.SetTexKind(1);
    for (auto _ : state) {
        DrawGpuFrame();
        benchmark::DoNotOptimize(scene.mMirror->mPixels);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kW * kH * kLayers);
}
BENCHMARK(BM_GpuFrame)->UseRealTime()->Unit(benchmark::kMillisecond);

// The CPU compositor composing the same layers.
void BM_CpuFrame(benchmark::State& state)
{
    Scene& scene = TheScene();
    scene.SetTexKind(0);
    g_bRedrawRequested = 0;
    ComposeWholeFrames(state, scene.mSet, kW, kH);
    scene.SetTexKind(1);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kW * kH * kLayers);
}
BENCHMARK(BM_CpuFrame)->Arg(1)->Arg(4)->ArgName("workers")->UseRealTime()->Unit(benchmark::kMillisecond);

// The anchor: pixman drawing the 8 layers bilinear-filtered, moved by an
// eighth of a pixel, over a frame.
void BM_PixmanFrame(benchmark::State& state)
{
    Scene& scene = TheScene();
    std::vector<uint32_t> frame(static_cast<size_t>(kW) * kH, 0);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, frame.data(), kW * 4);
    std::vector<pixman_image_t*> layers;
    pixman_transform_t shift;
    pixman_transform_init_translate(&shift, pixman_double_to_fixed(0.125), pixman_double_to_fixed(0.125));
    for (LayerRecord* l : scene.mLayers) {
        pixman_image_t* img = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, l->mPixels, kW * 4);
        pixman_image_set_filter(img, PIXMAN_FILTER_BILINEAR, nullptr, 0);
        pixman_image_set_transform(img, &shift);
        pixman_image_set_repeat(img, PIXMAN_REPEAT_PAD);
        layers.push_back(img);
    }
    for (auto _ : state) {
        for (size_t i = 0; i < layers.size(); ++i)
            pixman_image_composite32(i == 1 ? PIXMAN_OP_ADD : PIXMAN_OP_OVER, layers[i], nullptr, dst, 0, 0, 0, 0, 0,
                                     0, kW, kH);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    for (pixman_image_t* img : layers) pixman_image_unref(img);
    pixman_image_unref(dst);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kW * kH * kLayers);
}
BENCHMARK(BM_PixmanFrame)->UseRealTime()->Unit(benchmark::kMillisecond);

// One 1280 x 720 layer into its 3 x 3 tiles.
void BM_TileUpload(benchmark::State& state)
{
    Scene& scene = TheScene();
    if (!StartDevice()) {
        state.SkipWithError("no device");
        return;
    }
    LayerRecord* l = scene.mLayers[0];
    for (auto _ : state) {
        UploadLayerTextures(l, 0, 512, 256);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kW * kH * 4);
}
BENCHMARK(BM_TileUpload)->Unit(benchmark::kMillisecond);

// The anchor: pixman copying the same layer into nine 512 x 256 tile images,
// the parts beyond the layer transparent black.
void BM_PixmanTileCopy(benchmark::State& state)
{
    Scene& scene = TheScene();
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, scene.mLayers[0]->mPixels, kW * 4);
    constexpr int32_t kTileW = 512, kTileH = 256, kCols = 3, kRows = 3;
    std::vector<uint32_t> tiles(static_cast<size_t>(kTileW) * kTileH * kCols * kRows);
    std::vector<pixman_image_t*> dst;
    for (int32_t i = 0; i < kCols * kRows; ++i)
        dst.push_back(pixman_image_create_bits(PIXMAN_a8r8g8b8, kTileW, kTileH,
                                               tiles.data() + static_cast<size_t>(i) * kTileW * kTileH, kTileW * 4));
    for (auto _ : state) {
        for (int32_t r = 0; r < kRows; ++r)
            for (int32_t c = 0; c < kCols; ++c)
                pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst[static_cast<size_t>(r * kCols + c)],
                                         c * kTileW, r * kTileH, 0, 0, 0, 0, kTileW, kTileH);
        benchmark::DoNotOptimize(tiles.data());
        benchmark::ClobberMemory();
    }
    for (pixman_image_t* img : dst) pixman_image_unref(img);
    pixman_image_unref(src);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kW * kH * 4);
}
BENCHMARK(BM_PixmanTileCopy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
