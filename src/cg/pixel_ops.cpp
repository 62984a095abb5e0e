// The pixel-operation dispatcher of the CG-edit command, the per-pixel
// colour, fill and copy operations, and the record helpers every CG
// operation shares.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cg/cg_kernels.h"
#include "cg/cg_ops.h"
#include "cg/cg_pixels.h"
#include "codecs/gif_frames.h"
#include "codecs/image_buffer.h"
#include "compositor/compositor.h"
#include "include/pixel_kernels.h"
#include "include/sjis.h"
#include "media/emote_layers.h"
#include "media/media_calls.h"
#include "objects/layer_records.h"
#include "shell/messages.h"

namespace {

// The payload is cast without a type check, so the caller must pass a CG node. A null node gives
// null, and callers test for that instead of testing the node first.
LayerRecord* RecordOf(const ObjectNode* node)
{
    return node != nullptr ? static_cast<LayerRecord*>(node->mPayload) : nullptr;
}

// On a little-endian machine the bytes of a pixel run blue, green, red, alpha, so p[3] in the
// byte-wise routines below is the part that 0xFF000000 masks in the dword ones.
uint8_t* Bytes(uint32_t* p) { return reinterpret_cast<uint8_t*>(p); }
const uint8_t* Bytes(const uint32_t* p) { return reinterpret_cast<const uint8_t*>(p); }
uint8_t Clamp255(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Rows of a rectangle-sized result: the source row of the rectangle's row y
// and the destination row.
const uint8_t* SrcAt(const uint32_t* src, int32_t x, int32_t y, int32_t width)
{
    return Bytes(src + static_cast<int64_t>(y) * width + x);
}
uint8_t* DstRow(uint32_t* dst, int32_t row, int32_t width) { return Bytes(dst + static_cast<int64_t>(row) * width); }

// Result pixel (x - x0, y - y0) = f(source row y, x) over the rectangle.
template <typename F>
void EachPixel(uint32_t* dst, const uint32_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t srcWidth,
               int32_t dstWidth, F f)
{
    // Both corners are inclusive. The functor gets the start of the whole source row and x in
    // image coordinates, so it may read columns outside the rectangle, while d is indexed from 0.
    for (int32_t y = y0; y <= y1; ++y) {
        const uint32_t* row = src + static_cast<int64_t>(y) * srcWidth;
        uint32_t* d = dst + static_cast<int64_t>(y - y0) * dstWidth;
        for (int32_t x = x0; x <= x1; ++x) d[x - x0] = f(row, x);
    }
}

// The routine of each code with a rectangle-sized result (the waves get
// their kind from the code).
template <int32_t Kind>
int32_t WaveOfKind(uint32_t* d, const uint32_t* s, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t sw,
                   int32_t sh, int32_t dw, int32_t dh, int32_t v, int32_t v2)
{
    return WaveCg(d, s, x0, y0, x1, y1, sw, sh, dw, dh, v, v2, Kind);
}
// ApplyColorTone lacks the source and result heights and the second value that the shared routine
// signature carries, so this adapter drops them and returns 0, because the dispatcher takes any
// other result as a failure.
int32_t ColorBalanceCg(uint32_t* d, const uint32_t* s, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t sw,
                       int32_t, int32_t dw, int32_t, int32_t v, int32_t)
{
    ApplyColorTone(d, s, x0, y0, x1, y1, sw, dw, static_cast<uint32_t>(v));
    return 0;
}
int32_t SaturationCg(uint32_t* d, const uint32_t* s, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t sw,
                     int32_t, int32_t dw, int32_t, int32_t v, int32_t)
{
    ApplySaturation(d, s, x0, y0, x1, y1, sw, dw, v);
    return 0;
}

// Null means the code has no routine with a rectangle-sized result. The in-place codes also end in
// the default case, so the dispatcher has to test IsInPlaceOp first.
CgOpRoutine RoutineOf(int32_t op)
{
    switch (op) {
    case CgOpBrightness: return BrightnessCg;
    case CgOpBlurWeighted: return BlurWeightedCg;
    case CgOpBlurBoxHorizontal: return BlurBoxH;
    case CgOpBlurBoxVertical: return BlurBoxV;
    case CgOpBlurBoxBoth: return BlurBox;
    case CgOpShadowWeighted: return ShadowWeightedCg;
    case CgOpSoftShadow: return SoftShadowCg;
    case CgOpCopyRectWithAttributes:
    case CgOpCopyRect: return CopyCgRect;
    case CgOpScatter: return ScatterCg;
    case CgOpMirrorHorizontal: return MirrorCg;
    case CgOpColorBalance: return ColorBalanceCg;
    case CgOpMosaic: return MosaicCg;
    case CgOpWaveHorizontal: return WaveOfKind<1>;
    case CgOpWaveVertical: return WaveOfKind<2>;
    case CgOpWaveBoth: return WaveOfKind<3>;
    case CgOpNegate: return NegateCg;
    case CgOpSaturation: return SaturationCg;
    case CgOpFlipVertical: return FlipCg;
    case CgOpSepia: return SepiaCg;
    case CgOpSwirl: return SwirlCg;
    default: return nullptr;
    }
}

// The codes that change the image inside the rectangle and keep its size.
bool IsInPlaceOp(int32_t op)
{
    return op == CgOpThreshold || op == CgOpFill || op == CgOpFill25 || op == CgOpFill26 || op == CgOpAlphaFadeColumns;
}
// This is a range test and depends on the numeric order of the codes: one inserted between the two
// ends would get the alpha flag in place of its second value.
bool UsesAlphaFlag(int32_t op) { return op >= CgOpBlurWeighted && op <= CgOpSoftShadow; }

// The result is the image's new alpha flag, which the caller must store. The column fade receives
// no x0 and x1, and the codes not picked out by name end in FillCg, where fillKind selects the
// work.
uint8_t RunInPlaceOp(int32_t op, uint32_t* image, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width,
                     int32_t height, int32_t v, int32_t v2, int32_t fillKind, uint8_t hasAlpha)
{
    if (op == CgOpThreshold) return ThresholdCg(image, x0, y0, x1, y1, width, height, v, hasAlpha);
    if (op == CgOpAlphaFadeColumns) return FadeCgAlphaColumns(image, y0, y1, width, height, v, v2);
    return FillCg(image, x0, y0, x1, y1, width, height, v, fillKind, hasAlpha);
}

// Codes 8 and 9 hand an E-mote player over to the second CG.
void MoveEmotePlayer(LayerRecord* from, LayerRecord* to)
{
    if (from == to || from->mTexKind != 2 || from->mEmotePlayer == nullptr) return;
    // The target's own player has to go before its pointer is overwritten, or nothing in the
    // record would refer to it any more.
    if (to->mTexKind == 2) ReleaseEmotePlayer(to);
    to->mTexKind = 2;
    to->mEmotePlayer = from->mEmotePlayer;
    // The slot table identifies a player by the address of its record, so each slot that holds the
    // old record is pointed at the new one.
    for (int32_t i = 0; i < kEmotePlayerSlots; ++i)
        if (g_apEmotePlayers[i] == static_cast<void*>(from)) g_apEmotePlayers[i] = to;
    // Clearing the source leaves the player with one owner, so a later release of the source
    // record cannot reach it.
    from->mTexKind = 1;
    from->mEmotePlayer = nullptr;
}

}  // namespace

// ---- shared helpers ----------------------------------------------------------

CgImage CgOwnImage(const LayerRecord* record)
{
    if (record == nullptr || record->mOwnedPixels == nullptr || record->mBufferWidth <= 0 || record->mBufferHeight <= 0)
        return {nullptr, 0, 0};
    return {record->mOwnedPixels, record->mBufferWidth, record->mBufferHeight};
}

// This is the image on display, which may be a separate buffer from the owned one. The two can
// differ in size, so the dimensions must come from the same branch as the pointer.
CgImage CgShownImage(const LayerRecord* record)
{
    if (record == nullptr || record->mPixels == nullptr) return {nullptr, 0, 0};
    if (record->mPixels == record->mOwnedPixels) return CgOwnImage(record);
    // A tone copy holds the image at its displayed size.
    if (record->mWidth <= 0 || record->mHeight <= 0) return {nullptr, 0, 0};
    return {record->mPixels, record->mWidth, record->mHeight};
}

// Sizes arrive as 64-bit values so that an oversized request is still intact when it is tested.
// Width is held to kMaxImageSide, height only to the int32 range, and zero passes. Null means
// failure; a refused size has already been reported here.
uint32_t* AllocCgBuffer(int64_t width, int64_t height)
{
    if (width > kMaxImageSide || width < 0 || height < 0 || height > INT32_MAX) {
        // The message takes 32-bit numbers, so a size beyond that range is shown as the nearest
        // limit instead of a wrapped value.
        const int32_t w = static_cast<int32_t>(std::clamp<int64_t>(width, INT32_MIN, INT32_MAX));
        const int32_t h = static_cast<int32_t>(std::clamp<int64_t>(height, INT32_MIN, INT32_MAX));
        ShowMessageBox("", kImageTooLargeText, w, h);
        ReportErrorText(100010, 1);
        return nullptr;
    }
    return AllocImageBuffer(nullptr, static_cast<int32_t>(width), static_cast<int32_t>(height), "");
}

// The caller owns the copy and releases it with free. The image must have pixels, since neither
// the pointer nor the size is tested here.
uint32_t* CopyCgImage(const CgImage& image)
{
    const size_t bytes = static_cast<size_t>(image.mWidth) * static_cast<size_t>(image.mHeight) * 4;
    // The four extra bytes keep the request above zero even for an image without area.
    uint32_t* copy = static_cast<uint32_t*>(std::malloc(bytes + 4));
    if (copy == nullptr) {
        ReportError(104030, 1, "");
        return nullptr;
    }
    g_kernels.CopyBytes(Bytes(copy), Bytes(image.mPixels), static_cast<int64_t>(bytes));
    return copy;
}

// ---- per-pixel operations -------------------------------------------------------

int32_t BrightnessCg(uint32_t* dst, const uint32_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t srcWidth,
                     int32_t, int32_t dstWidth, int32_t, int32_t v, int32_t)
{
    // A v of 128 changes nothing. With v = 148, a channel of 250 becomes 270 and is held at 255;
    // with v = 100, a channel of 10 becomes -18 and is held at 0. The table does this once per
    // level instead of three times per pixel.
    uint32_t table[256];
    for (int32_t c = 0; c < 256; ++c) table[c] = Clamp255(c + v - 128);
    EachPixel(dst, src, x0, y0, x1, y1, srcWidth, dstWidth, [&table](const uint32_t* row, int32_t x) {
        const uint32_t p = row[x];
        return (p & 0xFF000000u) | table[p >> 16 & 255] << 16 | table[p >> 8 & 255] << 8 | table[p & 255];
    });
    return 0;
}

int32_t MirrorCg(uint32_t* dst, const uint32_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t srcWidth,
                 int32_t, int32_t dstWidth, int32_t, int32_t, int32_t)
{
    // The mirror axis is that of the whole source row, not of the rectangle: in an image 100 wide,
    // a rectangle over columns 10..19 yields source columns 89 down to 80.
    EachPixel(dst, src, x0, y0, x1, y1, srcWidth, dstWidth,
              [srcWidth](const uint32_t* row, int32_t x) { return row[srcWidth - 1 - x]; });
    return 0;
}

int32_t NegateCg(uint32_t* dst, const uint32_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t srcWidth,
                 int32_t, int32_t dstWidth, int32_t, int32_t, int32_t)
{
    // Flipping the low 24 bits turns each colour channel c into 255 - c and leaves alpha alone.
    EachPixel(dst, src, x0, y0, x1, y1, srcWidth, dstWidth, [](const uint32_t* row, int32_t x) { return row[x] ^ 0x00FFFFFFu; });
    return 0;
}

// The source row of result row y is y0 + y1 - y, inside the rectangle.
int32_t FlipCg(uint32_t* dst, const uint32_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t srcWidth,
               int32_t, int32_t dstWidth, int32_t, int32_t, int32_t)
{
    const int64_t bytes = static_cast<int64_t>(x1 - x0 + 1) * 4;
    // For rows 2..5, result row 0 is source row 5 and result row 3 is source row 2.
    for (int32_t y = y0; y <= y1; ++y)
        g_kernels.CopyBytes(DstRow(dst, y - y0, dstWidth), SrcAt(src, x0, y0 + y1 - y, srcWidth), bytes);
    return 0;
}

int32_t SepiaCg(uint32_t* dst, const uint32_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t srcWidth,
                int32_t, int32_t dstWidth, int32_t, int32_t, int32_t)
{
    EachPixel(dst, src, x0, y0, x1, y1, srcWidth, dstWidth, [](const uint32_t* row, int32_t x) {
        const uint32_t p = row[x];
        // The weights add up to 1024, and the further factor 1024 makes lum the brightness times
        // 2^20. White gives 267386880, which still fits in 32 bits.
        const int32_t lum = (117 * static_cast<int32_t>(p & 255) + 601 * static_cast<int32_t>(p >> 8 & 255) +
                             306 * static_cast<int32_t>(p >> 16 & 255)) * 1024;
        // The offsets shift blue down by about 44 levels, green by less than one, and red up by
        // about 18. White becomes R 255, G 254, B 210 and black becomes R 17, G 0, B 0. Each
        // channel can leave the byte range on one side only, hence the single max or min.
        const uint32_t b = static_cast<uint32_t>(std::max(0, (lum - 46347025) / (1 << 20)));
        const uint32_t g = static_cast<uint32_t>(std::max(0, (lum - 287585) / (1 << 20)));
        const uint32_t r = static_cast<uint32_t>(std::min(255, (lum + 18748416) / (1 << 20)));
        return (p & 0xFF000000u) | r << 16 | g << 8 | b;
    });
    return 0;
}

int32_t CopyCgRect(uint32_t* dst, const uint32_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t srcWidth,
                   int32_t, int32_t dstWidth, int32_t, int32_t, int32_t)
{
    const int64_t bytes = static_cast<int64_t>(x1 - x0 + 1) * 4;
    for (int32_t y = y0; y <= y1; ++y) g_kernels.CopyBytes(DstRow(dst, y - y0, dstWidth), SrcAt(src, x0, y, srcWidth), bytes);
    return 0;
}

uint8_t ThresholdCg(uint32_t* image, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width, int32_t, int32_t v,
                    uint8_t hasAlpha)
{
    // Comparing the channel sum with 3 v tests the average without a division. For v = 128 the
    // level is 384: a sum of 384 turns white, 383 black. A v of 0 or less makes everything white,
    // one above 255 everything black.
    const int64_t level = static_cast<int64_t>(v) * 3;
    for (int32_t y = y0; y <= y1; ++y) {
        uint8_t* p = Bytes(image + static_cast<int64_t>(y) * width + x0);
        for (int32_t x = x0; x <= x1; ++x, p += 4) {
            const uint8_t c = p[0] + p[1] + p[2] >= level ? 255 : 0;
            p[0] = p[1] = p[2] = c;
        }
    }
    // Only the three colour bytes were written, so the flag still describes the image.
    return hasAlpha;
}

uint8_t FillCg(uint32_t* image, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width, int32_t height, int32_t v,
               int32_t kind, uint8_t hasAlpha)
{
    const uint32_t value = static_cast<uint32_t>(v);
    const int64_t bytes = static_cast<int64_t>(x1 - x0 + 1) * 4;
    // A fill can rule out transparency only when it covers the entire image; pixels outside a
    // smaller rectangle are not examined.
    const bool whole = x0 == 0 && y0 == 0 && x1 == width - 1 && y1 == height - 1;
    switch (kind) {
    case FillOpaque:
        // The top byte of v is replaced by full alpha, and the flag is handed back as it came.
        for (int32_t y = y0; y <= y1; ++y)
            g_kernels.FillDwords(Bytes(image + static_cast<int64_t>(y) * width + x0), bytes, 0xFF000000u | (value & 0x00FFFFFFu));
        return hasAlpha;
    case FillAlphaOnly: {
        // Only the low byte of v counts: 0x180 sets alpha 128.
        const uint8_t alpha = static_cast<uint8_t>(value);
        for (int32_t y = y0; y <= y1; ++y) {
            uint8_t* p = Bytes(image + static_cast<int64_t>(y) * width + x0);
            for (int32_t x = x0; x <= x1; ++x, p += 4) p[3] = alpha;
        }
        // The flag drops to 0 only when the whole image was set to 255. A partial fill reports 1
        // even with alpha 255.
        return alpha != 255 || !whole ? 1 : 0;
    }
    case FillWhole:
        // All four bytes of v are written, alpha included, but still only inside the rectangle.
        for (int32_t y = y0; y <= y1; ++y)
            g_kernels.FillDwords(Bytes(image + static_cast<int64_t>(y) * width + x0), bytes, value);
        // Values up to 0xFEFFFFFF have an alpha below 255, so 0x80FF0000 sets the flag even over
        // the whole image.
        return value <= 0xFEFFFFFFu || !whole ? 1 : 0;
    default: return hasAlpha;
    }
}

// The fade spans the full image width within the given rows. With v < v2 alpha falls from left to
// right, with v > v2 it rises, and the colours stay as they are.
uint8_t FadeCgAlphaColumns(uint32_t* image, int32_t y0, int32_t y1, int32_t width, int32_t, int32_t v, int32_t v2)
{
    const int64_t a = std::min(v, v2), b = std::max(v, v2);
    for (int32_t y = y0; y <= y1; ++y) {
        uint8_t* p = Bytes(image + static_cast<int64_t>(y) * width);
        for (int32_t x = 0; x < width; ++x, p += 4) {
            const int32_t alpha = p[3];
            // Equal bounds make a hard edge: columns up to v keep their alpha and later ones
            // become 0. This must come before the ramp, whose divisor b - a would be zero.
            if (v == v2) {
                if (x > v) p[3] = 0;
                continue;
            }
            // m runs from 0 at column a to 255 at column b. Outside that span it is computed but
            // not used by the branches below.
            const int32_t m = static_cast<int32_t>(((x - a) * 255 / (b - a)) & 0xFF);
            if (v < v2) {
                if (x < a) continue;
                // For v = 100 and v2 = 200, column 150 has m = 127, so alpha 255 becomes 128.
                // Columns before 100 are kept and those after 200 become 0.
                p[3] = x <= b ? static_cast<uint8_t>(alpha * (255 - m) / 255) : 0;
            } else {
                // For v = 200 and v2 = 100, columns before 100 become 0, column 150 takes alpha
                // 255 to 127, and those after 200 are kept.
                if (x < std::max<int64_t>(a, 0)) p[3] = 0;
                else if (x <= b) p[3] = static_cast<uint8_t>(alpha * m / 255);
            }
        }
    }
    return 1;
}

// ---- the dispatcher --------------------------------------------------------------

int32_t ApplyCgPixelOp(int32_t op, ObjectNode* first, ObjectNode* second, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                       int32_t v, int32_t v2, int32_t count, int32_t fillKind)
{
    // A request with nothing to work on returns 0 just like a completed one; -1 is kept for a
    // failed allocation or routine.
    LayerRecord* rec = RecordOf(first);
    if (rec == nullptr || rec->mPixels == nullptr) return 0;
    const bool inPlace = IsInPlaceOp(op);
    const CgOpRoutine routine = inPlace ? nullptr : RoutineOf(op);
    if (!inPlace && routine == nullptr) return 0;
    // A positive count sends the result to the second CG, while a count of 0 changes the first.
    LayerRecord* target = count > 0 ? RecordOf(second) : rec;
    if (target == nullptr) return 0;

    // In place, an operation that keeps the size writes the owned image.
    const CgImage src = inPlace && count == 0 ? CgOwnImage(rec) : CgShownImage(rec);
    if (src.mPixels == nullptr) return 0;
    // The rectangle, inside the image (an empty one does nothing).
    if (x1 < x0 || y1 < y0) return 0;
    // Clamping happens in 64 bits, before any narrowing: columns -10..700 of an image 640 wide
    // become 0..639.
    x0 = std::max<int64_t>(x0, 0);
    y0 = std::max<int64_t>(y0, 0);
    x1 = std::min<int64_t>(x1, src.mWidth - 1);
    y1 = std::min<int64_t>(y1, src.mHeight - 1);
    // A rectangle wholly outside the image turns inside out when clamped: columns 700..800 of the
    // same image become 700..639.
    if (x1 < x0 || y1 < y0) return 0;
    const int32_t rx0 = static_cast<int32_t>(x0), ry0 = static_cast<int32_t>(y0);
    const int32_t rx1 = static_cast<int32_t>(x1), ry1 = static_cast<int32_t>(y1);
    const int32_t rw = rx1 - rx0 + 1, rh = ry1 - ry0 + 1;
    // These codes take the source's alpha flag through the second value parameter, so the caller's
    // v2 is ignored for them.
    const int32_t opV2 = UsesAlphaFlag(op) ? rec->mHasAlpha : v2;

    // The pixels are changed where they lie, so no buffer is allocated or replaced; only the flag
    // and the redraw mark need updating.
    if (count == 0 && inPlace) {
        rec->mHasAlpha = RunInPlaceOp(op, src.mPixels, rx0, ry0, rx1, ry1, src.mWidth, src.mHeight, v, v2, fillKind,
                                      rec->mHasAlpha);
        MarkLayerDirty(first);
        return 0;
    }

    uint8_t flag = rec->mHasAlpha;
    // An in-place code sent to another CG yields the full image with only the rectangle altered;
    // other codes yield just the rectangle. For a 100 x 50 area of a 640 x 480 image that means
    // 640 x 480 against 100 x 50.
    const int32_t outW = inPlace ? src.mWidth : rw, outH = inPlace ? src.mHeight : rh;
    uint32_t* result = AllocCgBuffer(outW, outH);
    if (result == nullptr) return -1;
    if (inPlace) {
        // The full copy keeps the source untouched and lets the rectangle's image coordinates
        // apply to the result unchanged.
        g_kernels.CopyBytes(Bytes(result), Bytes(src.mPixels), static_cast<int64_t>(outW) * 4 * outH);
        flag = RunInPlaceOp(op, result, rx0, ry0, rx1, ry1, outW, outH, v, v2, fillKind, rec->mHasAlpha);
    } else if (routine(result, src.mPixels, rx0, ry0, rx1, ry1, src.mWidth, src.mHeight, rw, rh, v, opV2) != 0) {
        // No record holds the buffer yet, so it must be freed here.
        std::free(result);
        return -1;
    }

    if (count == 0) {
        // The layer is marked before and after the replacement because the CG may shrink to the
        // rectangle: the first mark is made with the old size in place, the second with the new.
        MarkLayerDirty(first);
        ReplaceCgPixels(rec, result, rw, rh);
        MarkLayerDirty(first);
        return 0;
    }
    // Both copy codes take the player along, so the first CG loses it; the attributes follow only
    // for the one code tested below.
    if (op == CgOpCopyRectWithAttributes || op == CgOpCopyRect) MoveEmotePlayer(rec, target);
    ReplaceCgPixels(target, result, outW, outH);
    MarkLayerDirty(second);
    if (op == CgOpCopyRectWithAttributes) CopyCgAttributes(first, second);
    // Set last, so the operation's own flag stands after the replacement and the attribute copy.
    target->mHasAlpha = flag;
    return 0;
}

// Pixels and dimensions are not copied here; the dispatcher installs them beforehand through
// ReplaceCgPixels.
void CopyCgAttributes(ObjectNode* from, ObjectNode* to)
{
    const LayerRecord* s = RecordOf(from);
    LayerRecord* d = RecordOf(to);
    // Copying a record onto itself must stop here, or the call at the end would drop its own GIF
    // frames.
    if (s == nullptr || d == nullptr || s == d) return;
    d->mVisible = s->mVisible;
    d->mOpacity = s->mOpacity;
    d->mUserA = s->mUserA;
    d->mUserB = s->mUserB;
    d->mX = s->mX;
    d->mY = s->mY;
    d->mRuleProgress = s->mRuleProgress;
    d->mRuleVagueness = s->mRuleVagueness;
    d->mBlendMode = s->mBlendMode;
    d->mHasAlpha = s->mHasAlpha;
    // Each record keeps its own path buffer of kLayerPathBytes, so the text is copied and not the
    // pointer. A target without a buffer is skipped, and a source without a path empties the
    // target's.
    if (d->mRulePath != nullptr) ClipSjisCopy(d->mRulePath, kLayerPathBytes, s->mRulePath != nullptr ? s->mRulePath : "");
    if (d->mSecondPath != nullptr)
        ClipSjisCopy(d->mSecondPath, kLayerPathBytes, s->mSecondPath != nullptr ? s->mSecondPath : "");
    d->mGpuPosX = s->mGpuPosX;
    d->mGpuPosY = s->mGpuPosY;
    d->mGpuScaleX = s->mGpuScaleX;
    d->mGpuScaleY = s->mGpuScaleY;
    d->mGpuPivotX = s->mGpuPivotX;
    d->mGpuPivotY = s->mGpuPivotY;
    d->mEmoteOffsetX = s->mEmoteOffsetX;
    d->mEmoteOffsetY = s->mEmoteOffsetY;
    d->mGpuValue3 = s->mGpuValue3;
    d->mGpuYaw = s->mGpuYaw;
    d->mGpuPitch = s->mGpuPitch;
    d->mGpuRoll = s->mGpuRoll;
    d->mGpuSaturation = s->mGpuSaturation;
    d->mGpuTone = s->mGpuTone;
    d->mGpuByte = s->mGpuByte;
    d->mFadeLevel = s->mFadeLevel;
    // The target's earlier GIF frames do not belong to the image it has taken over, and the
    // source's frames are not carried across.
    FreeGifFrames(d);
}
