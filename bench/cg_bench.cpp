// The CG operations' speed on 1280 x 720 images beside anchors on the same
// images in the same run: resampling to 1920 x 1080 (the bilinear modes
// against pixman's bilinear filter, bicubic against pixman's separable
// convolution with cubic kernels, Lanczos against its Lanczos-2 kernels),
// the blurs against a straightforward two-pass separable integer blur with
// the same weights, rotation by 30 degrees against pixman's rotated
// transform, and a sequence frame with alpha against libjpeg decoding its
// two streams alone.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "cg/cg_kernels.h"
#include "cg/cg_ops.h"
#include "codecs/image_sequence.h"
#include "codecs/sequence_mask.h"
#include "compositor/frame_calls.h"
#include "compositor/scalers.h"
#include "include/blend_mode.h"
#include "include/layer_record.h"
#include "include/object_node.h"
#include "include/pixel_kernels.h"
#include "include/safe_math.h"
#include "include/worker_job.h"
#include "objects/layer_records.h"
#include "sequence/sequence_writer.h"

namespace {

// Times the engine's image operations and pixman, integer-blur and libjpeg anchors on one
// generated picture, so that each pair can be compared within a run. A benchmark sets up its
// buffers and global switches outside the timed loop, makes one call or pass set per iteration,
// and reports destination pixels as items. The picture and the encoded sequence file are built on
// first use and then shared, so nothing may write to them. The worker count and the vector-form
// switch are process-wide, so the benchmarks that change them put them back before they return.
constexpr int32_t kW = 1280, kH = 720;
constexpr int32_t kBigW = 1920, kBigH = 1080;

// The benchmark library may call a benchmark function several times while it settles the iteration
// count, so the static flag keeps the tables and kernels from being set up again on each call.
void InitOnce()
{
    static bool done = false;
    if (done) return;
    BuildBlendTables();
    InstallPixelKernels(3, true);
    done = true;
}

// A photo-like picture with alpha: smooth colour fields, edges and some noise.
const std::vector<uint32_t>& Picture()
{
    static std::vector<uint32_t> s_pixels;
    // An empty vector doubles as the not-yet-built flag. The fixed seed gives the same picture in
    // every run, which keeps results comparable.
    if (!s_pixels.empty()) return s_pixels;
    std::mt19937 rng(7);
    // Holds one row and one pixel beyond the image, 921600 + 1281 = 922881 words, as the kernels
    // may read past the last pixel. The loops below don't write the tail, so it stays zero.
    s_pixels.resize(static_cast<size_t>(kW) * kH + kW + 1);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            const uint32_t n = rng() & 15;
            // Red is masked because the noise can carry it past a byte: at x = 1279 the ramp gives
            // 254, and n = 15 makes 269, which wraps to 13. Green flips bit 0x40 on alternate
            // 40-pixel squares, which makes the hard edges.
            const uint32_t r = (x * 255 / kW + n) & 255, g = (y * 255 / kH) ^ ((x / 40 + y / 40) & 1 ? 0x40 : 0);
            // The sine keeps blue between 28 and 228, so the mask never cuts it.
            const uint32_t b = static_cast<uint32_t>(128 + 100 * std::sin((x + y) / 50.0)) & 255;
            // Along each diagonal of 64-pixel blocks, every fifth is translucent with alpha 96 to
            // 111; the others are opaque. Both kinds of pixel therefore take part in each
            // measurement.
            const uint32_t a = (x / 64 + y / 64) % 5 == 0 ? 96 + n : 255;
            s_pixels[static_cast<size_t>(y) * kW + x] = a << 24 | r << 16 | (g & 255) << 8 | b;
        }
    return s_pixels;
}

// Changes the worker count only while the threads are stopped, then starts them again for the new
// count. With n = 1 no threads are started.
void SetWorkers(int32_t n)
{
    StopWorkerThreads();
    g_nWorkers = n;
    if (n > 1) StartWorkerThreads();
}

// ---- resampling -------------------------------------------------------------------------

void BM_Resample(benchmark::State& state)
{
    InitOnce();
    const int32_t mode = static_cast<int32_t>(state.range(0));
    SetWorkers(static_cast<int32_t>(state.range(1)));
    const std::vector<uint32_t>& src = Picture();
    // The destination gets the same spare row and pixel as the source, here for the larger width.
    std::vector<uint32_t> dst(static_cast<size_t>(kBigW) * kBigH + kBigW + 1);
    uint8_t* out = reinterpret_cast<uint8_t*>(dst.data());
    const uint8_t* in = reinterpret_cast<const uint8_t*>(src.data());
    for (auto _ : state) {
        switch (mode) {
        case ResampleModeBilinear:
            // The bilinear calls take the source corners and the destination size multiplied by
            // 100: the last source column 1279 is passed as 127900 and the width 1920 as 192000.
            // The source size itself stays in plain pixels.
            ScaleImageBilinearMt(out, in, 0, 0, (kW - 1) * 100, (kH - 1) * 100, kW, kH, kBigW * 100, kBigH * 100);
            break;
        case ResampleModeBilinearParallel:
            ResampleBilinearParallel(dst.data(), src.data(), 0, 0, (kW - 1) * 100, (kH - 1) * 100, kW, kH, kBigW * 100,
                                     kBigH * 100);
            break;
        case ResampleModeBicubic:
            // Bicubic takes the same rectangle in whole pixels, with inclusive last column and row
            // 1279 and 719.
            ResampleBicubic(dst.data(), src.data(), 0, 0, kW - 1, kH - 1, kW, kH, kBigW, kBigH);
            break;
        // Of the registered modes only ResampleModeLanczos2 gets here. This call takes no source
        // rectangle, just the two sizes.
        default: ResampleLanczos(dst.data(), src.data(), kW, kH, kBigW, kBigH); break;
        }
        // These two calls make the compiler treat the output as used, so the work can't be
        // optimised away.
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    // Stops the threads and leaves a count of 1, so a benchmark that runs later doesn't inherit
    // this one's workers.
    SetWorkers(1);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBigW * kBigH);
}
BENCHMARK(BM_Resample)
    ->Args({ResampleModeBilinear, 1})
    ->Args({ResampleModeBilinear, 4})
    ->Args({ResampleModeBilinearParallel, 1})
    ->Args({ResampleModeBilinearParallel, 4})
    ->Args({ResampleModeBicubic, 1})
    ->Args({ResampleModeLanczos2, 1})
    ->ArgNames({"mode", "workers"})
    ->Unit(benchmark::kMillisecond);

// pixman drawing s into d (over the dst pixels, w x h) once per iteration;
// both images are released after.
void RunPixman(benchmark::State& state, pixman_image_t* s, pixman_image_t* d, uint32_t* dst, int32_t w, int32_t h)
{
    for (auto _ : state) {
        // The SRC operator replaces the destination instead of blending with it, so each iteration
        // does the same work whatever the previous one left there.
        pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, w, h);
        benchmark::DoNotOptimize(dst);
        benchmark::ClobberMemory();
    }
    // This drops only the image objects. The pixels stay in the caller's vectors, which must
    // outlive this call.
    pixman_image_unref(s);
    pixman_image_unref(d);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * w * h);
}

// pixman scaling the same picture into the same size: 0 bilinear, 1 cubic
// separable convolution, 2 Lanczos-2 separable convolution.
void BM_PixmanScale(benchmark::State& state)
{
    InitOnce();
    // A copy, because pixman takes a non-const pixel pointer and the shared picture must stay as
    // it is.
    std::vector<uint32_t> src = Picture();
    std::vector<uint32_t> dst(static_cast<size_t>(kBigW) * kBigH);
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, src.data(), kW * 4);
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, kBigW, kBigH, dst.data(), kBigW * 4);
    // A pixman transform maps destination to source, so enlarging needs a factor below one: 1280 /
    // 1920 = 0.6667, or 43690 in 16.16 fixed point. The vertical factor 720 / 1080 is the same.
    const pixman_fixed_t sx = pixman_double_to_fixed(double(kW) / kBigW), sy = pixman_double_to_fixed(double(kH) / kBigH);
    pixman_transform_t t;
    pixman_transform_init_scale(&t, sx, sy);
    pixman_image_set_transform(s, &t);
    // Near the borders the filters reach outside the source; padding repeats the edge pixel there
    // instead of mixing in transparent black.
    pixman_image_set_repeat(s, PIXMAN_REPEAT_PAD);
    pixman_fixed_t* params = nullptr;
    int n = 0;
    if (state.range(0) == 0) {
        pixman_image_set_filter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    } else {
        const pixman_kernel_t k = state.range(0) == 1 ? PIXMAN_KERNEL_CUBIC : PIXMAN_KERNEL_LANCZOS2;
        // The chosen kernel does the reconstruction and the impulse adds no further sampling
        // filter. Four subsample bits give 16 precomputed phases per axis. The call stores the
        // number of values in n, which the filter setter needs.
        params = pixman_filter_create_separable_convolution(&n, sx, sy, k, k, PIXMAN_KERNEL_IMPULSE,
                                                            PIXMAN_KERNEL_IMPULSE, 4, 4);
        pixman_image_set_filter(s, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
    }
    RunPixman(state, s, d, dst.data(), kBigW, kBigH);
    // pixman keeps its own copy of the filter values, so the array is still ours to free. In the
    // bilinear case it is null, which free accepts.
    std::free(params);
}
BENCHMARK(BM_PixmanScale)->Arg(0)->Arg(1)->Arg(2)->ArgName("filter")->Unit(benchmark::kMillisecond);

// ---- blurs -------------------------------------------------------------------------------

// args: weighted 0/1, radius, vector forms 0/1.
void BM_Blur(benchmark::State& state)
{
    InitOnce();
    const bool weighted = state.range(0) != 0;
    const int32_t r = static_cast<int32_t>(state.range(1));
    // The switch is global and must be set before the timed calls; it is turned on again after the
    // loop so that later benchmarks run with the vector forms.
    SetCgVectorForms(state.range(2) != 0);
    const std::vector<uint32_t>& src = Picture();
    std::vector<uint32_t> dst(static_cast<size_t>(kW) * kH + kW + 1);
    for (auto _ : state) {
        // Both blurs get the whole image as an inclusive rectangle, 0 to 1279 by 0 to 719, and the
        // same radius, so their times can be set side by side.
        if (weighted) BlurWeightedCg(dst.data(), src.data(), 0, 0, kW - 1, kH - 1, kW, kH, kW, kH, r, 1);
        else BlurBox(dst.data(), src.data(), 0, 0, kW - 1, kH - 1, kW, kH, kW, kH, r, 1);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    SetCgVectorForms(true);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kW * kH);
}
BENCHMARK(BM_Blur)
    ->Args({1, 8, 1})
    ->Args({0, 8, 1})
    ->Args({0, 32, 1})
    ->Args({1, 8, 0})
    ->Args({0, 8, 0})
    ->ArgNames({"weighted", "radius", "vector"})
    ->Unit(benchmark::kMillisecond);

// The anchor: per pass and pixel, the window's 2r + 1 taps (cut at the
// edges) multiplied by their weights and divided per channel.
void SeparablePass(uint32_t* out, const uint32_t* in, int32_t n, int32_t lines, int64_t step, int64_t lineStep, int32_t r,
                   const int32_t* w)
{
    // The two steps make one routine serve both directions: step goes from pixel to pixel within a
    // line, lineStep from one line to the next. Input and output must be different buffers, as
    // later windows still read pixels already passed.
    for (int32_t l = 0; l < lines; ++l) {
        const uint32_t* line = in + l * lineStep;
        uint32_t* dst = out + l * lineStep;
        for (int32_t p = 0; p < n; ++p) {
            // Clamps the window to the line. With r = 8 and n = 1280, pixel 3 uses taps 0 to 11,
            // which is 12 instead of 17.
            const int32_t s = p - r < 0 ? 0 : p - r, e = p + r > n - 1 ? n - 1 : p + r;
            int32_t sum[4] = {0, 0, 0, 0}, total = 0;
            for (int32_t q = s; q <= e; ++q) {
                const uint32_t px = line[q * step];
                const int32_t wt = w[q - s];
                for (int32_t c = 0; c < 4; ++c) sum[c] += wt * static_cast<int32_t>((px >> (8 * c)) & 255);
                // Adding up only the weights in use lets the division below normalise a cut window
                // too: with box weights the 12 taps above are divided by 12, so an even colour
                // stays unchanged at the edge.
                total += wt;
            }
            uint32_t v = 0;
            for (int32_t c = 0; c < 4; ++c) v |= static_cast<uint32_t>(sum[c] / total) << (8 * c);
            dst[p * step] = v;
        }
    }
}
void BM_BlurAnchor(benchmark::State& state)
{
    InitOnce();
    const bool weighted = state.range(0) != 0;
    const int32_t r = static_cast<int32_t>(state.range(1));
    // Starts as a box kernel of 2r + 1 ones, 17 for radius 8; the weighted case overwrites it with
    // the engine's own weights.
    std::vector<int32_t> w(2 * r + 1, 1);
    if (weighted) BuildWeightedKernel(r, w.data());
    const std::vector<uint32_t>& src = Picture();
    std::vector<uint32_t> temp(static_cast<size_t>(kW) * kH), dst(static_cast<size_t>(kW) * kH);
    for (auto _ : state) {
        SeparablePass(temp.data(), src.data(), kW, kH, 1, kW, r, w.data());
        SeparablePass(dst.data(), temp.data(), kH, kW, kW, 1, r, w.data());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kW * kH);
}
BENCHMARK(BM_BlurAnchor)->Args({1, 8})->Args({0, 8})->Args({0, 32})->ArgNames({"weighted", "radius"})->Unit(benchmark::kMillisecond);

// ---- rotation ----------------------------------------------------------------------------

void BM_Rotate(benchmark::State& state)
{
    InitOnce();
    const bool bilinear = state.range(0) != 0;
    // Selects the vector or portable forms for the whole process; it is switched back on after the
    // loop.
    SetCgVectorForms(state.range(1) != 0);
    const std::vector<uint32_t>& src = Picture();
    std::vector<uint32_t> dst(static_cast<size_t>(kW) * kH + kW + 1);
    for (auto _ : state) {
        if (bilinear) RotateBilinearKernel(dst.data(), src.data(), kW, kH, 30);
        else RotateNearestClear(dst.data(), src.data(), kW, kH, 30);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    SetCgVectorForms(true);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kW * kH);
}
BENCHMARK(BM_Rotate)->Args({0, 1})->Args({1, 1})->Args({0, 0})->Args({1, 0})->ArgNames({"bilinear", "vector"})->Unit(benchmark::kMillisecond);

void BM_PixmanRotate(benchmark::State& state)
{
    InitOnce();
    std::vector<uint32_t> src = Picture();
    std::vector<uint32_t> dst(static_cast<size_t>(kW) * kH);
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, src.data(), kW * 4);
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, dst.data(), kW * 4);
    // Destination to source: about the centre by 30 degrees.
    pixman_transform_t t;
    pixman_transform_init_identity(&t);
    // Each call adds its step after the ones before, so the order matters: move the centre (640,
    // 360) to the origin, rotate, then move it back. Another order would turn the picture about a
    // different point.
    pixman_transform_translate(&t, nullptr, pixman_int_to_fixed(-kW / 2), pixman_int_to_fixed(-kH / 2));
    const double a = 30 * 3.14159265358979 / 180;
    pixman_transform_rotate(&t, nullptr, pixman_double_to_fixed(std::cos(a)), pixman_double_to_fixed(std::sin(a)));
    pixman_transform_translate(&t, nullptr, pixman_int_to_fixed(kW / 2), pixman_int_to_fixed(kH / 2));
    pixman_image_set_transform(s, &t);
    pixman_image_set_filter(s, state.range(0) != 0 ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST, nullptr, 0);
    // Destination pixels that map outside the source, such as the corners, become transparent.
    pixman_image_set_repeat(s, PIXMAN_REPEAT_NONE);
    RunPixman(state, s, d, dst.data(), kW, kH);
}
BENCHMARK(BM_PixmanRotate)->Arg(0)->Arg(1)->ArgName("bilinear")->Unit(benchmark::kMillisecond);

// ---- a sequence frame ----------------------------------------------------------------------

const std::vector<uint8_t>& SequenceFile()
{
    static std::vector<uint8_t> s_file;
    // Encoding happens once; both sequence benchmarks then work from the same bytes.
    if (!s_file.empty()) return s_file;
    RgbaImage frame;
    frame.mWidth = kW;
    frame.mHeight = kH;
    // Takes just the 921600 image pixels and leaves out the spare row and pixel at the end of the
    // picture.
    frame.mPixels.assign(Picture().begin(), Picture().begin() + static_cast<size_t>(kW) * kH);
    const int32_t info[3] = {0, 0, 0};
    s_file = EncodeImageSequence({frame}, 1, info, 90);
    return s_file;
}

void BM_SequenceFrame(benchmark::State& state)
{
    InitOnce();
    const std::vector<uint8_t>& file = SequenceFile();
    // The sequence gets its own heap copy, so the cached file is untouched. This function doesn't
    // free the copy itself; the clean-up after the loop goes through the record.
    uint8_t* image = static_cast<uint8_t*>(std::malloc(file.size()));
    std::memcpy(image, file.data(), file.size());
    // A zeroed node on the stack is enough here, since the frame is shown by node and not looked
    // up by path. It must outlive the record.
    ObjectNode node{};
    LayerRecord* record = CreateLayerRecord(&node);
    record->mSequence = MakeImageSequence(image, static_cast<uint32_t>(file.size()));
    for (auto _ : state) {
        ShowSequenceFrame(&node, 0);
        benchmark::DoNotOptimize(record->mOwnedPixels);
        benchmark::ClobberMemory();
    }
    FreeImageSequence(record);
    FreeLayerRecordData(record);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kW * kH);
}
BENCHMARK(BM_SequenceFrame)->Unit(benchmark::kMillisecond);

// The error manager has to stay the first member: libjpeg holds a pointer to it, and the exit
// handler casts that back to the whole struct to reach the jump buffer.
struct AnchorError {
    jpeg_error_mgr mMgr;
    jmp_buf mJump;
};
// libjpeg's default handler ends the process, and a replacement must not return, so this one jumps
// back to the benchmark.
void AnchorExit(j_common_ptr c) { longjmp(reinterpret_cast<AnchorError*>(c->err)->mJump, 1); }

// libjpeg alone: the colour stream into 32-bit rows, the alpha stream into grey rows.
void BM_SequenceFrameAnchor(benchmark::State& state)
{
    const std::vector<uint8_t>& file = SequenceFile();
    // The header words at bytes 32, 36 and 40 give the start of the colour stream, its length and
    // the length of the alpha stream, which follows directly after the colour.
    const uint32_t offset = ReadLe32(file.data() + 32), colourLength = ReadLe32(file.data() + 36);
    const uint32_t alphaLength = ReadLe32(file.data() + 40);
    std::vector<uint8_t> colour(file.begin() + offset, file.begin() + offset + colourLength);
    std::vector<uint8_t> alpha(file.begin() + offset + colourLength, file.begin() + offset + colourLength + alphaLength);
    // Both streams are masked as local copies and before the timed loop, so the loop holds libjpeg
    // work alone.
    MaskSequenceStream(colour.data(), colourLength);
    MaskSequenceStream(alpha.data(), alphaLength);
    std::vector<uint32_t> pixels(static_cast<size_t>(kW) * kH);
    std::vector<uint8_t> grey(static_cast<size_t>(kW) * kH);
    jpeg_decompress_struct c;
    AnchorError err;
    c.err = jpeg_std_error(&err.mMgr);
    err.mMgr.error_exit = AnchorExit;
    jpeg_create_decompress(&c);
    // A libjpeg error during the loop comes back here with a non-zero value; the decompressor is
    // released and the benchmark is reported as failed.
    if (setjmp(err.mJump) != 0) {
        jpeg_destroy_decompress(&c);
        state.SkipWithError("libjpeg failed");
        return;
    }
    for (auto _ : state) {
        jpeg_mem_src(&c, colour.data(), colour.size());
        jpeg_read_header(&c, TRUE);
        // Must come between reading the header, which sets the default output format, and starting
        // the decoder. Bytes in the order blue, green, red, alpha match the 0xAARRGGBB words on a
        // little-endian machine.
        c.out_color_space = JCS_EXT_BGRA;
        jpeg_start_decompress(&c);
        // libjpeg advances output_scanline by the rows it delivered, so the counter both ends the
        // loop and picks the next row's address.
        while (c.output_scanline < c.output_height) {
            JSAMPROW row = reinterpret_cast<JSAMPROW>(pixels.data() + static_cast<size_t>(c.output_scanline) * kW);
            jpeg_read_scanlines(&c, &row, 1);
        }
        jpeg_finish_decompress(&c);
        // After the finish call the same decompressor can take a new source, so both streams share
        // one object and its creation isn't timed.
        jpeg_mem_src(&c, alpha.data(), alpha.size());
        jpeg_read_header(&c, TRUE);
        jpeg_start_decompress(&c);
        while (c.output_scanline < c.output_height) {
            // One byte per pixel, which relies on the alpha stream being a greyscale JPEG, as its
            // output format is left at the default.
            JSAMPROW row = grey.data() + static_cast<size_t>(c.output_scanline) * kW;
            jpeg_read_scanlines(&c, &row, 1);
        }
        jpeg_finish_decompress(&c);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::DoNotOptimize(grey.data());
    }
    jpeg_destroy_decompress(&c);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kW * kH);
}
BENCHMARK(BM_SequenceFrameAnchor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
