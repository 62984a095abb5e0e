// The image decoders' speed, each beside its anchor in the same run:
// - a 1280 x 720 JPEG through LoadImageFile (lookup, read, decode, the
//   shared load steps) against libjpeg-turbo alone on the same bytes
//   (jpeg_mem_src, blue-green-red-alpha rows into a buffer);
// - a 1280 x 720 PNG through DecodePng and the PNG companion against libpng
//   alone with the same transforms;
// - a 1280 x 720 kcg per compression on one worker and on two;
// - FillTransparentPixels over a megapixel against memcpy of the same bytes.
#include <benchmark/benchmark.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "codecs/codecs_calls.h"
#include "codecs/image_buffer.h"
#include "codecs/image_load.h"
#include "compositor/frame_calls.h"
#include "images/image_files.h"
#include "include/engine_state.h"
#include "include/file_lookup.h"
#include "include/layer_record.h"
#include "include/pixel_kernels.h"
#include "include/project_config.h"
#include "include/worker_job.h"
#include "platform/file.h"
#include "platform/library.h"
#include "platform/platform.h"
#include "resources/lookup_sources.h"
#include "resources/zlib_link.h"
#include "shell/startup.h"
#include "support/image_companions.h"

namespace {

// Times the engine's JPEG, PNG and kcg decoders and its transparent-pixel fill, with libjpeg,
// libpng and memcpy as anchors. The first benchmark that needs it builds a fixture, which starts
// the platform layer and encodes generated pictures into memory, and into one file on disk. The
// JPEG benchmark loads that file by name, while PNG and kcg bytes are handed to the decoder
// through a hand-filled file cache entry. Each anchor works on the same encoded bytes, or the same
// number of bytes, as its counterpart.
constexpr int32_t kW = 1280;
constexpr int32_t kH = 720;

// A photograph-like picture: smooth gradients with a little noise.
RgbaImage Photo(bool withAlpha)
{
    RgbaImage image;
    image.mWidth = kW;
    image.mHeight = kH;
    image.mPixels.resize(static_cast<size_t>(kW) * kH);
    std::mt19937 rng(7);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            const uint32_t n = rng() & 7;
            // The noise can push red and green past 255, where the mask wraps them: 254 + 7 = 261
            // becomes 5.
            const uint32_t r = (x * 255 / kW + n) & 0xFF, g = (y * 255 / kH + n) & 0xFF, b = ((x + y) / 8 + n) & 0xFF;
            // With alpha, every third diagonal of 64-pixel blocks is fully transparent but keeps
            // its colour, and the rest has alpha 0x80 to 0xFF. Pixel (0, 0) gets 0; pixel (64, 0)
            // gets 0x80 + 64 = 0xC0.
            const uint32_t a = withAlpha ? ((x / 64 + y / 64) % 3 == 0 ? 0 : 0x80 + ((x ^ y) & 0x7F)) : 0xFF;
            image.mPixels[static_cast<size_t>(y) * kW + x] = a << 24 | r << 16 | g << 8 | b;
        }
    return image;
}

// The encoded inputs shared by the benchmarks; the index into mKcg is the compression number.
struct Setup {
    std::filesystem::path mDir;
    std::vector<uint8_t> mJpeg;
    std::vector<uint8_t> mPng;
    std::vector<uint8_t> mKcg[4];
};

const Setup& Fixture()
{
    // A function-local static runs the lambda once per process, at the first call, and later calls
    // return the finished fixture.
    static Setup s = [] {
        Setup f;
        // Set before PlatInit, so that it is already in the environment when the platform layer
        // starts.
        setenv("KAVREN_PLATFORM", "headless", 1);
        PlatInit("kavren");
        InstallPixelKernels(3, true);
        BindImageCompanions();
        static const uint8_t kOrder[8] = {1, 2, 3, 4, 5, 6, 0, 0};
        memcpy(g_abImageExtOrder, kOrder, sizeof kOrder);
        f.mDir = std::filesystem::temp_directory_path() / "kv_codecs_bench";
        std::filesystem::create_directories(f.mDir);
        // The JPEG benchmark asks for the bare name photo.jpg, so the current directory has to be
        // the one the file is written to.
        PlatSetCurrentDirectory(PlatToEnginePath(f.mDir.string().c_str()).c_str());
        f.mJpeg = WriteJpeg(Photo(false), JpegOptions{90});
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before any benchmark opens it. The same bytes stay in mJpeg for the anchor.
        std::ofstream(f.mDir / "photo.jpg", std::ios::binary)
            .write(reinterpret_cast<const char*>(f.mJpeg.data()), static_cast<std::streamsize>(f.mJpeg.size()));
        f.mPng = WritePng(Photo(true), true, 6);
        for (uint32_t c = 0; c < 4; ++c) {
            KcgOptions o;
            o.mCompression = c;
            f.mKcg[c] = WriteKcg(Photo(true), o);
        }
        return f;
    }();
    return s;
}

// Zeroed memory leaves the record's pointers null, so FreeRecord also works when no decode has
// stored pixels.
LayerRecord* NewRecord() { return static_cast<LayerRecord*>(calloc(1, sizeof(LayerRecord))); }
// Frees the pixels through mOwnedPixels and not mPixels, since mPixels may point to the same
// block.
void FreeRecord(LayerRecord* r)
{
    free(r->mOwnedPixels);
    free(r);
}

// Decodes bytes as a file that a lookup found in the memory cache.
int32_t DecodeFromCache(int32_t (*decode)(FileLookup*, LayerRecord*, const char*), const std::vector<uint8_t>& bytes,
                        LayerRecord* rec)
{
    static char s_name[] = "bench.img";
    // Fills a slot of the global cache by hand, so no search or disk read is part of the timing.
    CacheEntry& e = g_aFileCache[0][0];
    e.mName = s_name;
    e.mSize = static_cast<uint32_t>(bytes.size());
    // The entry only borrows the caller's bytes; the cast is needed because the field isn't const.
    e.mpData = const_cast<uint8_t*>(bytes.data());
    FileLookup lookup;
    lookup.mSource = SourceCache;
    const int32_t r = decode(&lookup, rec, s_name);
    // A buffer that the decoder left in the lookup is released here, once per call, or it would
    // pile up over the iterations.
    free(lookup.mpData);
    // Clears the slot so the global cache keeps no pointer into the caller's vector.
    e = CacheEntry{};
    return r;
}

void BM_Jpeg_LoadImageFile(benchmark::State& state)
{
    Fixture();
    LayerRecord* rec = NewRecord();
    for (auto _ : state) {
        // Zero means success. The record is reused between iterations, so replacing the previous
        // image is part of what is timed.
        if (LoadImageFile(rec, "photo.jpg") != 0) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(rec->mPixels);
    }
    FreeRecord(rec);
}
BENCHMARK(BM_Jpeg_LoadImageFile)->Unit(benchmark::kMillisecond);

// The manager comes first so that libjpeg's pointer to it is also a pointer to this struct, which
// the exit handler relies on.
struct AnchorError {
    jpeg_error_mgr mMgr;
    jmp_buf mJump;
};
void AnchorErrorExit(j_common_ptr c) { longjmp(reinterpret_cast<AnchorError*>(c->err)->mJump, 1); }

// Creates and destroys the decompressor on each call, so the anchor's time includes set-up for
// every image. The out buffer must hold the full width times height in 32-bit pixels.
bool LibjpegDecode(const std::vector<uint8_t>& bytes, uint32_t* out)
{
    jpeg_decompress_struct cinfo;
    AnchorError err;
    cinfo.err = jpeg_std_error(&err.mMgr);
    err.mMgr.error_exit = AnchorErrorExit;
    if (setjmp(err.mJump) != 0) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    // Reading the header resets the output format to its default, so this has to follow it and
    // precede the start of decoding.
    cinfo.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(out + static_cast<size_t>(cinfo.output_scanline) * cinfo.output_width);
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

void BM_Jpeg_LibjpegAnchor(benchmark::State& state)
{
    const Setup& f = Fixture();
    std::vector<uint32_t> out(static_cast<size_t>(kW) * kH);
    for (auto _ : state) {
        if (!LibjpegDecode(f.mJpeg, out.data())) state.SkipWithError("libjpeg failed");
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Jpeg_LibjpegAnchor)->Unit(benchmark::kMillisecond);

void BM_Png_DecodePng(benchmark::State& state)
{
    const Setup& f = Fixture();
    LayerRecord* rec = NewRecord();
    for (auto _ : state) {
        if (DecodeFromCache(DecodePng, f.mPng, rec) != 0) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(rec->mPixels);
    }
    FreeRecord(rec);
}
BENCHMARK(BM_Png_DecodePng)->Unit(benchmark::kMillisecond);

// A read position over borrowed bytes, which libpng hands back to the read callback.
struct PngSource {
    const uint8_t* mData;
    size_t mSize;
    size_t mPos;
};
void PngReadFromMemory(png_structp png, png_bytep out, png_size_t n)
{
    PngSource* s = static_cast<PngSource*>(png_get_io_ptr(png));
    // mPos never exceeds mSize, so the subtraction can't wrap. png_error doesn't return: it jumps
    // to the setjmp point in LibpngDecode, and the copy below is never reached with too few bytes.
    if (n > s->mSize - s->mPos) png_error(png, "short");
    memcpy(out, s->mData + s->mPos, n);
    s->mPos += n;
}

// The row pointers come from the caller, so their allocation isn't timed and an error jump can't
// skip the destructor of a local vector.
bool LibpngDecode(const std::vector<uint8_t>& bytes, uint32_t* out, png_bytepp rows)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    PngSource src{bytes.data(), bytes.size(), 0};
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &src, PngReadFromMemory);
    png_read_info(png, info);
    const int colorType = png_get_color_type(png, info);
    // A tRNS chunk counts as alpha because the expansion below turns it into a full alpha channel.
    const bool hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    // Pictures without alpha get an opaque fourth byte, so that in each case a pixel takes the
    // four bytes the row addresses assume.
    if (!hasAlpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    // Must follow the transform settings and precede the reading: it brings the info in line with
    // the output that the transforms produce.
    png_read_update_info(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    const png_uint_32 w = png_get_image_width(png, info);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = reinterpret_cast<png_bytep>(out + static_cast<size_t>(y) * w);
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

void BM_Png_LibpngAnchor(benchmark::State& state)
{
    const Setup& f = Fixture();
    std::vector<uint32_t> out(static_cast<size_t>(kW) * kH);
    std::vector<png_bytep> rows(kH);
    for (auto _ : state) {
        if (!LibpngDecode(f.mPng, out.data(), rows.data())) state.SkipWithError("libpng failed");
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Png_LibpngAnchor)->Unit(benchmark::kMillisecond);

// args: compression 0-3, workers 1 or 2.
void BM_Kcg(benchmark::State& state)
{
    const Setup& f = Fixture();
    const int32_t compression = static_cast<int32_t>(state.range(0));
    // Stop first, then change the count, so that it never changes under running threads. With one
    // worker no threads are started.
    StopWorkerThreads();
    g_nWorkers = static_cast<int32_t>(state.range(1));
    if (g_nWorkers >= 2) StartWorkerThreads();
    LayerRecord* rec = NewRecord();
    for (auto _ : state) {
        if (DecodeFromCache(DecodeKcg, f.mKcg[compression], rec) != 0) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(rec->mPixels);
    }
    FreeRecord(rec);
    // Returns to a single worker without threads for the benchmarks that follow.
    StopWorkerThreads();
    g_nWorkers = 1;
}
// The product gives 4 x 2 = 8 runs. They are measured in wall-clock time, because the main
// thread's CPU time would leave out work done on other threads.
BENCHMARK(BM_Kcg)
    ->ArgsProduct({{0, 1, 2, 3}, {1, 2}})
    ->ArgNames({"compression", "workers"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

constexpr size_t kMegapixel = 1024 * 1024;

void BM_FillTransparentPixels(benchmark::State& state)
{
    std::vector<uint32_t> pixels(kMegapixel);
    std::mt19937 rng(3);
    // About one pixel in four has its alpha cleared while its random colour stays; the others keep
    // random alpha, which is zero in about one of 256.
    for (uint32_t& p : pixels) p = rng() & ((rng() & 3) == 0 ? 0x00FFFFFFu : 0xFFFFFFFFu);
    // The record only borrows the vector's pixels: mOwnedPixels stays null, and 1024 x 1024
    // matches the vector's length.
    LayerRecord rec{};
    rec.mPixels = pixels.data();
    rec.mWidth = 1024;
    rec.mHeight = 1024;
    for (auto _ : state) {
        // Works on the same buffer each time, so from the second iteration on the input is what
        // the previous call left.
        FillTransparentPixels(&rec);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMegapixel * 4);
}
BENCHMARK(BM_FillTransparentPixels)->Unit(benchmark::kMicrosecond);

void BM_FillTransparentPixels_MemcpyAnchor(benchmark::State& state)
{
    std::vector<uint32_t> src(kMegapixel, 0x12345678u), dst(kMegapixel);
    for (auto _ : state) {
        memcpy(dst.data(), src.data(), kMegapixel * 4);
        benchmark::DoNotOptimize(dst.data());
        // Makes the compiler assume the copied bytes are read, so it can't drop the repeated copy.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMegapixel * 4);
}
BENCHMARK(BM_FillTransparentPixels_MemcpyAnchor)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
