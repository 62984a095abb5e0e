// Combining CGs and changing a CG's canvas: drawing one CG over another,
// blending two into a third, the two masks, the crop to the visible pixels
// and the margins.
#include <algorithm>
#include <cstdlib>

#include "cg/cg_kernels.h"
#include "cg/cg_ops.h"
#include "cg/cg_pixels.h"
#include "codecs/image_buffer.h"
#include "include/blit_rect.h"
#include "include/pixel_kernels.h"
#include "objects/layer_records.h"
#include "shell/messages.h"

namespace {

// "リサイズ後のサイズが不正です。"
const char kBadCanvasText[] =
    "\x83\x8A\x83\x54\x83\x43\x83\x59\x8C\xE3\x82\xCC\x83\x54\x83\x43\x83\x59\x82\xAA\x95\x73\x90\xB3\x82\xC5\x82\xB7"
    "\x81\x42";

LayerRecord* RecordOf(const ObjectNode* node)
{
    return node != nullptr ? static_cast<LayerRecord*>(node->mPayload) : nullptr;
}

// The part of a w x h source placed at (x, y) that lies on a target of tw x th.
bool Place(int64_t x, int64_t y, int32_t w, int32_t h, int32_t tw, int32_t th, BlitRect* r)
{
    *r = BlitRect{};
    // mSrcX and mSrcY take the position on the target, which may be negative; where to start
    // reading the source comes back in mOffsetX and mOffsetY.
    r->mSrcX = x;
    r->mSrcY = y;
    r->mSrcWidth = w;
    r->mSrcHeight = h;
    r->mAreaWidth = tw;
    r->mAreaHeight = th;
    ClipBlitRect(r);
    return r->mClipWidth >= 1 && r->mClipHeight >= 1;
}

uint8_t* At(uint32_t* p, int32_t width, int64_t x, int64_t y) { return reinterpret_cast<uint8_t*>(p + y * width + x); }

// The source pixels of an operation whose target shares the source's record
// come from a copy, so no row is read after it was written.
struct Source {
    CgImage mImage;
    uint32_t* mCopy;
};
// mCopy is set only when a copy was made, so callers can free it in either case. A record that
// shows no pixels still gives true, which leaves the caller to test mImage.mPixels; false means
// the copy failed.
bool TakeSource(const LayerRecord* rec, const LayerRecord* target, Source* s)
{
    s->mImage = CgShownImage(rec);
    s->mCopy = nullptr;
    if (rec != target || s->mImage.mPixels == nullptr) return true;
    s->mCopy = CopyCgImage(s->mImage);
    if (s->mCopy == nullptr) return false;
    s->mImage.mPixels = s->mCopy;
    return true;
}

// Every row of the first CG's placed part through row (dst, src, bytes).
template <typename Row>
int32_t DrawOver(ObjectNode* first, ObjectNode* second, int64_t x, int64_t y, Row row)
{
    LayerRecord* rec = RecordOf(first);
    LayerRecord* target = RecordOf(second);
    if (rec == nullptr || target == nullptr) return 0;
    const CgImage dst = CgOwnImage(target);
    if (dst.mPixels == nullptr) return 0;
    // The flag is set before the source is looked at, so it stays set even when the first CG lies
    // wholly outside the target.
    target->mHasAlpha = 1;
    Source src;
    if (!TakeSource(rec, target, &src)) return -1;
    BlitRect r;
    if (src.mImage.mPixels != nullptr && Place(x, y, src.mImage.mWidth, src.mImage.mHeight, dst.mWidth, dst.mHeight, &r)) {
        // row gets its width in pixels; the callers' lambdas multiply by 4 where a kernel counts
        // bytes.
        for (int32_t k = 0; k < r.mClipHeight; ++k)
            row(At(dst.mPixels, dst.mWidth, r.mDestX, int64_t{r.mDestY} + k),
                At(src.mImage.mPixels, src.mImage.mWidth, r.mOffsetX, int64_t{r.mOffsetY} + k), r.mClipWidth);
    }
    std::free(src.mCopy);
    return 0;
}

// The first CG's shown image and the target (the second CG with a count,
// else the first), whose area is marked dirty. False when either is missing.
struct CanvasJob {
    LayerRecord* mRec;
    ObjectNode* mTargetNode;
    LayerRecord* mTarget;
    CgImage mSrc;
};
bool StartCanvasJob(ObjectNode* first, ObjectNode* second, int32_t count, CanvasJob* job)
{
    job->mRec = RecordOf(first);
    job->mTargetNode = count > 0 ? second : first;
    job->mTarget = RecordOf(job->mTargetNode);
    if (job->mRec == nullptr || job->mTarget == nullptr) return false;
    MarkLayerDirty(job->mTargetNode);
    job->mSrc = CgShownImage(job->mRec);
    return job->mSrc.mPixels != nullptr;
}

// Installs a new buffer, or keeps the one written in place; the target is
// marked again.
void Install(ObjectNode* node, LayerRecord* target, uint32_t* buffer, bool direct, int32_t w, int32_t h)
{
    // ReplaceCgPixels may free the very pixels mSrc points to when source and target are one
    // record, so the callers finish copying before they come here.
    if (!direct) ReplaceCgPixels(target, buffer, w, h);
    MarkLayerDirty(node);
}

}  // namespace

int32_t ComposeCg(ObjectNode* first, ObjectNode* second, int64_t x, int64_t y)
{
    const LayerRecord* rec = RecordOf(first);
    // An opacity of 0 returns here, before DrawOver can set the target's alpha flag;
    // ComposeCgBothOpacities has no such exit.
    if (rec == nullptr || rec->mOpacity == 0) return 0;
    const int32_t op = rec->mOpacity;
    return DrawOver(first, second, x, y, [op](uint8_t* d, const uint8_t* s, int32_t n) {
        if (op >= 256) g_kernels.AlphaOverRow(d, s, n * 4);
        else g_kernels.AlphaOverOpacityRow(d, s, op, n * 4);
    });
}

int32_t ComposeCgBothOpacities(ObjectNode* first, ObjectNode* second, int64_t x, int64_t y)
{
    const LayerRecord* rec = RecordOf(first);
    const LayerRecord* target = RecordOf(second);
    if (rec == nullptr || target == nullptr) return 0;
    const int32_t op = rec->mOpacity, dstOp = target->mOpacity;
    return DrawOver(first, second, x, y, [op, dstOp](uint8_t* d, const uint8_t* s, int32_t n) {
        if (op == 256) g_kernels.AlphaOverDstOpacityRow(d, s, dstOp, n * 4);
        else g_kernels.AlphaOverBothOpacityRow(d, s, dstOp, op, n * 4);
    });
}

int32_t MaskCgDifference(ObjectNode* first, ObjectNode* second, int64_t x, int64_t y)
{
    return DrawOver(first, second, x, y, [](uint8_t* d, const uint8_t* s, int32_t n) {
        uint32_t* dp = reinterpret_cast<uint32_t*>(d);
        const uint32_t* sp = reinterpret_cast<const uint32_t*>(s);
        // Pixels are compared whole, alpha included. With 0xFF102030 in both, the target becomes
        // 0; with 0xFF102031 in the first CG it becomes 0xFF102031, so what remains is the first
        // CG's pixels where the two differ.
        for (int32_t i = 0; i < n; ++i) dp[i] = dp[i] == sp[i] ? 0 : sp[i];
    });
}

int32_t MaskCgCommon(ObjectNode* first, ObjectNode* second, int64_t x, int64_t y)
{
    return DrawOver(first, second, x, y, [](uint8_t* d, const uint8_t* s, int32_t n) {
        uint32_t* dp = reinterpret_cast<uint32_t*>(d);
        const uint32_t* sp = reinterpret_cast<const uint32_t*>(s);
        // Here equal pixels stay; target pixels outside the placed part are not visited.
        for (int32_t i = 0; i < n; ++i)
            if (dp[i] != sp[i]) dp[i] = 0;
    });
}

int32_t BlendCgPair(ObjectNode* first, ObjectNode* second, ObjectNode* third, int64_t x, int64_t y, int32_t v)
{
    LayerRecord* a = RecordOf(first);
    LayerRecord* b = RecordOf(second);
    LayerRecord* target = RecordOf(third);
    if (a == nullptr || b == nullptr || target == nullptr) return 0;
    const CgImage dst = CgOwnImage(target);
    if (dst.mPixels == nullptr) return 0;
    target->mHasAlpha = 1;
    // v from 0 to 255 becomes a weight of 1 to 256: 127 gives 128, and 255 or more gives 256. The
    // sum is made in 64 bits because INT32_MAX + 1 would overflow.
    const int32_t level = static_cast<int32_t>(std::min<int64_t>(int64_t{v} + 1, 256));
    Source sa, sb;
    if (!TakeSource(a, target, &sa)) return -1;
    // Either source may be the target itself, and each then gets its own copy; if the second copy
    // fails, the first must be freed here.
    if (!TakeSource(b, target, &sb)) {
        std::free(sa.mCopy);
        return -1;
    }
    BlitRect r;
    if (sa.mImage.mPixels != nullptr && sb.mImage.mPixels != nullptr &&
        Place(x, y, sa.mImage.mWidth, sa.mImage.mHeight, dst.mWidth, dst.mHeight, &r)) {
        // The second CG is read at the first's offsets: only where it has pixels.
        const int32_t w = std::min<int32_t>(r.mClipWidth, std::max(0, sb.mImage.mWidth - r.mOffsetX));
        // With mOffsetY at 30 and a second CG 50 rows high, at most 20 rows are blended; an offset
        // past its end gives 0 and the loop is skipped.
        const int32_t h = std::min<int32_t>(r.mClipHeight, std::max(0, sb.mImage.mHeight - r.mOffsetY));
        for (int32_t k = 0; k < h && w > 0; ++k) {
            const int64_t sy = int64_t{r.mOffsetY} + k;
            g_kernels.LerpRowsTo(At(dst.mPixels, dst.mWidth, r.mDestX, int64_t{r.mDestY} + k),
                                 At(sa.mImage.mPixels, sa.mImage.mWidth, r.mOffsetX, sy),
                                 At(sb.mImage.mPixels, sb.mImage.mWidth, r.mOffsetX, sy), level, w * 4);
        }
    }
    std::free(sa.mCopy);
    std::free(sb.mCopy);
    return 0;
}

int32_t AutoCropCg(ObjectNode* first, ObjectNode* second, int32_t count, int32_t flags, int32_t threshold)
{
    CanvasJob job;
    if (!StartCanvasJob(first, second, count, &job)) return 0;
    const CgImage& src = job.mSrc;
    LayerRecord* rec = job.mRec;
    LayerRecord* target = job.mTarget;
    // Only the low byte counts, so 256 acts as 0, and with 255 no pixel can pass the test below.
    const uint32_t limit = static_cast<uint32_t>(threshold) & 0xFF;
    int32_t left = src.mWidth, top = src.mHeight, right = -1, bottom = -1;
    for (int32_t y = 0; y < src.mHeight; ++y) {
        const uint32_t* row = src.mPixels + static_cast<int64_t>(y) * src.mWidth;
        for (int32_t x = 0; x < src.mWidth; ++x) {
            if ((row[x] >> 24) <= limit) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    // No pixel above the threshold: there is no box to crop to.
    if (right < 0) return 0;
    // A side without its flag returns to the image's edge. In an image 10 wide with visible
    // columns 3 to 6, flags of 2 alone give left 3, right 9 and a width of 7.
    if ((flags & 8) == 0) top = 0;
    if ((flags & 4) == 0) bottom = src.mHeight - 1;
    if ((flags & 2) == 0) left = 0;
    if ((flags & 1) == 0) right = src.mWidth - 1;
    const int32_t w = right - left + 1, h = bottom - top + 1;
    const CgImage own = CgOwnImage(target);
    // Writing in place needs an exact size match and a different record, since the source may show
    // the very buffer that would be overwritten; otherwise a new buffer is made.
    const bool direct = count > 0 && target != rec && own.mPixels != nullptr && own.mWidth == w && own.mHeight == h;
    uint32_t* buffer = direct ? own.mPixels : AllocCgBuffer(w, h);
    if (buffer == nullptr) return -1;
    // Set only after the buffer exists, so a failed allocation leaves the target's flag and pixels
    // alone. Cropping adds no transparent area, so the source's flag carries over.
    target->mHasAlpha = rec->mHasAlpha;
    CopyCgRect(buffer, src.mPixels, left, top, right, bottom, src.mWidth, src.mHeight, w, h, 0, 0);
    Install(job.mTargetNode, target, buffer, direct, w, h);
    return 0;
}

int32_t ExtendCgCanvas(ObjectNode* first, ObjectNode* second, int32_t count, int64_t left, int64_t right, int64_t top,
                       int64_t bottom)
{
    CanvasJob job;
    if (!StartCanvasJob(first, second, count, &job)) return 0;
    const CgImage& src = job.mSrc;
    // Margins beyond any image's reach give a size no buffer holds.
    auto sum = [](int64_t a, int64_t b, int64_t c) {
        // The sum is made in 128 bits and clamped, so huge margins cannot wrap round to a small
        // size that looks valid.
        const __int128 s = static_cast<__int128>(a) + b + c;
        return static_cast<int64_t>(std::clamp<__int128>(s, INT64_MIN, INT64_MAX));
    };
    const int64_t w = sum(left, src.mWidth, right), h = sum(top, src.mHeight, bottom);
    if (w <= 0 || h <= 0) {
        ShowMessageBox("", kBadCanvasText);
        return -1;
    }
    uint32_t* buffer = AllocCgBuffer(w, h);
    if (buffer == nullptr) return -1;
    g_kernels.FillDwords(reinterpret_cast<uint8_t*>(buffer), w * 4 * h, g_transparentColour);
    // A positive margin brings in pixels of the transparent colour, so the alpha flag is set; when
    // the canvas only shrinks, the source's flag still holds.
    job.mTarget->mHasAlpha = left > 0 || right > 0 || top > 0 || bottom > 0 ? 1 : job.mRec->mHasAlpha;
    // The first CG's pixels that stay, at (left, top) of the new canvas.
    const int64_t sx0 = std::max<int64_t>(-left, 0), sx1 = std::min<int64_t>(src.mWidth - 1, src.mWidth + right - 1);
    const int64_t sy0 = std::max<int64_t>(-top, 0), sy1 = std::min<int64_t>(src.mHeight - 1, src.mHeight + bottom - 1);
    // With a width of 100, left -20 and right 10, the canvas is 90 wide: source columns 20 to 99
    // land on columns 0 to 79, and the last 10 keep the fill. With left 5 the copy starts at
    // column 5.
    const int64_t dx = std::max<int64_t>(left, 0), dy = std::max<int64_t>(top, 0);
    // A left trim deeper than the image, outweighed by a large right margin, puts sx0 past sx1:
    // nothing is copied and the canvas stays all fill.
    for (int64_t sy = sy0; sy <= sy1 && sx0 <= sx1; ++sy)
        g_kernels.CopyBytes(reinterpret_cast<uint8_t*>(buffer + (dy + sy - sy0) * w + dx),
                            reinterpret_cast<const uint8_t*>(src.mPixels + sy * src.mWidth + sx0), (sx1 - sx0 + 1) * 4);
    Install(job.mTargetNode, job.mTarget, buffer, false, static_cast<int32_t>(w), static_cast<int32_t>(h));
    return 0;
}
