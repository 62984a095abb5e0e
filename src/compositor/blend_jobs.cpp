// Blending a clipped layer into its target, split by rows over the workers.
#include "compositor/blend_jobs.h"

#include "compositor/pixel_kernels_impl.h"
#include "include/blend_mode.h"
#include "include/pixel_kernels.h"

#include <algorithm>
#include <atomic>

namespace {

enum { kWordFirst = 7, kWordEnd = 9, kWordWidth = 16, kWordSrcX = 17, kWordSrcY = 18, kWordDstX = 19,
       kWordDstY = 20, kWordTarget = 21, kWordLayer = 22, kWordRule = 23, kWordRulePixels = 24 };

uint8_t* PixelAt(uint32_t* pixels, int64_t rowWidth, int64_t x, int64_t y)
{
    return reinterpret_cast<uint8_t*>(pixels) + (y * rowWidth + x) * 4;
}

// op: 101 opaque, 102 rule, 103 alpha, 104 rule with alpha.
void BlendBand(WorkerJob* job, int32_t op)
{
    LayerRecord* target = JobPointer<LayerRecord>(job, kWordTarget);
    LayerRecord* layer = JobPointer<LayerRecord>(job, kWordLayer);
    if (target == nullptr || layer == nullptr || target->mPixels == nullptr || layer->mPixels == nullptr) return;
    const int64_t first = JobWord(job, kWordFirst), end = JobWord(job, kWordEnd);
    const int32_t width = static_cast<int32_t>(JobWord(job, kWordWidth));
    if (width <= 0 || first >= end) return;
    const int64_t sx = JobWord(job, kWordSrcX), sy = JobWord(job, kWordSrcY);
    const int64_t dx = JobWord(job, kWordDstX), dy = JobWord(job, kWordDstY);
    const int32_t bytes = width * 4;
    // An opacity outside 0..256 or an unknown mode must not index past the tables.
    int32_t opacity = layer->mOpacity < 0 ? 0 : (layer->mOpacity > 256 ? 256 : layer->mOpacity);
    const int32_t index = BlendRowIndex(layer->mBlendMode, opacity);
    if (op == 101 || op == 103) {
        BlendRowFn row = (op == 101 ? g_blendRowsOpaque : g_blendRowsAlpha)[index];
        for (int64_t k = first; k < end; ++k)
            row(PixelAt(target->mPixels, target->mWidth, dx, dy + k), PixelAt(layer->mPixels, layer->mWidth, sx, sy + k),
                opacity, bytes);
        return;
    }
    LayerRecord* rule = JobPointer<LayerRecord>(job, kWordRule);
    uint32_t* rulePixels = JobPointer<uint32_t>(job, kWordRulePixels);
    if (rule == nullptr || rulePixels == nullptr) return;
    BlendRuleRowFn row = op == 102 ? g_blendRowsRule[index] : g_blendRowsRuleAlpha[index & ~1];
    for (int64_t k = first; k < end; ++k)
        row(PixelAt(target->mPixels, target->mWidth, dx, dy + k), PixelAt(layer->mPixels, layer->mWidth, sx, sy + k),
            PixelAt(rulePixels, rule->mWidth, sx, sy + k), layer->mRuleProgress, layer->mRuleVagueness, bytes);
}

// Posts one job per worker, each filled by fill (job, first row, end row) for
// its band of rows [r0, r0 + rows), and waits for all.
template <typename F>
void PostBands(int64_t r0, int64_t rows, F fill)
{
    int32_t posted = 0;
    for (int32_t i = 0; i < kMaxWorkers; ++i) {
        int32_t n = g_nWorkers < 1 ? 1 : (g_nWorkers > kMaxWorkers ? kMaxWorkers : g_nWorkers);
        if (i >= n) break;
        int64_t first = 0, end = 0;
        WorkerBand(r0, rows, i, n, &first, &end);
        fill(&g_workerJobs[i], first, end);
        StartWorkerJob(i);
        posted = i + 1;
    }
    FinishWorkerJobs(posted);
}

void Dispatch(int32_t op, LayerRecord* target, LayerRecord* layer, LayerRecord* rule, const BlitRect* rect)
{
    PostBands(0, rect->mClipHeight, [&](WorkerJob* job, int64_t first, int64_t end) {
        job->mOp = op;
        JobWord(job, kWordFirst) = static_cast<intptr_t>(first);
        JobWord(job, kWordEnd) = static_cast<intptr_t>(end);
        JobWord(job, kWordWidth) = rect->mClipWidth;
        JobWord(job, kWordSrcX) = rect->mOffsetX;
        JobWord(job, kWordSrcY) = rect->mOffsetY;
        JobWord(job, kWordDstX) = rect->mDestX;
        JobWord(job, kWordDstY) = rect->mDestY;
        SetJobPointer(job, kWordTarget, target);
        SetJobPointer(job, kWordLayer, layer);
        SetJobPointer(job, kWordRule, rule);
        SetJobPointer(job, kWordRulePixels, rule != nullptr ? rule->mPixels : nullptr);
    });
}

}  // namespace

void JobBlendRows(WorkerJob* job) { BlendBand(job, 101); }
void JobBlendRowsRule(WorkerJob* job) { BlendBand(job, 102); }
void JobBlendRowsAlpha(WorkerJob* job) { BlendBand(job, 103); }
void JobBlendRowsRuleAlpha(WorkerJob* job) { BlendBand(job, 104); }

void DispatchBlendRows(LayerRecord* target, LayerRecord* layer, const BlitRect* rect)
{
    Dispatch(101, target, layer, nullptr, rect);
}
void DispatchBlendRowsAlpha(LayerRecord* target, LayerRecord* layer, const BlitRect* rect)
{
    Dispatch(103, target, layer, nullptr, rect);
}
void DispatchBlendRowsRule(LayerRecord* target, LayerRecord* layer, LayerRecord* rule, const BlitRect* rect)
{
    Dispatch(102, target, layer, rule, rect);
}
void DispatchBlendRowsRuleAlpha(LayerRecord* target, LayerRecord* layer, LayerRecord* rule, const BlitRect* rect)
{
    Dispatch(104, target, layer, rule, rect);
}

// ---------------------------------------------------------------------------
// The batch.

int64_t g_llBlendStripBytes = 0;

namespace {

constexpr int32_t kMaxSteps = 64;

// A strip of a quarter of the core's own cache: the strip stays there while
// the source rows of every step stream through beside it, and each step reads
// a run of its source long enough for the processor to fetch ahead. Today's
// cores have 256 KiB to 2 MiB; an unknown size takes the smallest.
int64_t StripBytesForCache(int64_t cacheBytes)
{
    return std::clamp<int64_t>(cacheBytes / 4, 64 * 1024, 512 * 1024);
}

struct BlendStep {
    int32_t mOp;                 // 0 clear, 101 to 104 blends
    int64_t mFirstRow, mRows;    // target rows [mFirstRow, mFirstRow + mRows)
    int64_t mDstX;               // first target column
    int32_t mBytes;              // bytes per row
    const uint8_t* mSrc;         // source row of the first target row
    int64_t mSrcStride;          // bytes
    const uint8_t* mRule;        // rule row of the first target row
    int64_t mRuleStride;
    int32_t mOpacity, mProgress, mVagueness;
    BlendRowFn mRow;
    BlendRuleRowFn mRuleRow;
    const LayerRecord* mLayer;
    const LayerRecord* mRuleRec;
};

// The strips of one worker's band, counted out to whichever worker takes the
// next: its own first, then any other that has finished its own.
struct alignas(64) BandStrips {
    int64_t mFirst = 0, mEnd = 0;   // rows
    std::atomic<int64_t> mNext{0};  // strips taken
};

struct BlendBatch {
    LayerRecord* mTarget = nullptr;
    uint8_t* mPixels = nullptr;
    int64_t mStride = 0;          // bytes per target row
    int64_t mRow0 = 0, mRow1 = 0; // rows the steps touch
    int64_t mStripRows = 1;
    int32_t mBands = 0;
    BandStrips mBand[kMaxWorkers];
    int32_t mCount = 0;
    bool mHasRule = false;
    BlendStep mSteps[kMaxSteps];
};
BlendBatch s_batch;

enum { kWordBatchFirst = 7, kWordBatchEnd = 9, kWordBatch = 21 };

// Makes the batch take steps for a target (flushing one of another target).
bool UseTarget(LayerRecord* target)
{
    if (target == nullptr || target->mPixels == nullptr) return false;
    if (s_batch.mCount > 0 && s_batch.mTarget != target) FlushBlendBatch();
    if (s_batch.mCount >= kMaxSteps) FlushBlendBatch();
    s_batch.mTarget = target;
    s_batch.mPixels = reinterpret_cast<uint8_t*>(target->mPixels);
    s_batch.mStride = static_cast<int64_t>(target->mWidth) * 4;
    return true;
}

void PushStep(const BlendStep& step)
{
    if (s_batch.mCount == 0) {
        s_batch.mRow0 = step.mFirstRow;
        s_batch.mRow1 = step.mFirstRow + step.mRows;
    } else {
        s_batch.mRow0 = std::min(s_batch.mRow0, step.mFirstRow);
        s_batch.mRow1 = std::max(s_batch.mRow1, step.mFirstRow + step.mRows);
    }
    s_batch.mSteps[s_batch.mCount++] = step;
}

void RunStepRows(const BlendBatch& b, const BlendStep& st, int64_t r0, int64_t r1)
{
    const int64_t from = std::max(r0, st.mFirstRow), to = std::min(r1, st.mFirstRow + st.mRows);
    for (int64_t y = from; y < to; ++y) {
        uint8_t* dst = b.mPixels + y * b.mStride + st.mDstX * 4;
        const int64_t k = y - st.mFirstRow;
        switch (st.mOp) {
        case 0: g_kernels.ZeroFill(dst, st.mBytes); break;
        case 101:
        case 103: st.mRow(dst, st.mSrc + k * st.mSrcStride, st.mOpacity, st.mBytes); break;
        default:
            st.mRuleRow(dst, st.mSrc + k * st.mSrcStride, st.mRule + k * st.mRuleStride, st.mProgress, st.mVagueness,
                        st.mBytes);
            break;
        }
    }
}

}  // namespace

void AddClearStep(LayerRecord* target, int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    if (x0 > x1 || y0 > y1 || !UseTarget(target)) return;
    BlendStep st{};
    st.mOp = 0;
    st.mFirstRow = y0;
    st.mRows = y1 - y0 + 1;
    st.mDstX = x0;
    st.mBytes = static_cast<int32_t>((x1 - x0 + 1) * 4);
    PushStep(st);
}

void AddBlendStep(int32_t op, LayerRecord* target, LayerRecord* layer, LayerRecord* rule, const BlitRect* rect)
{
    if (layer == nullptr || layer->mPixels == nullptr || rect->mClipWidth <= 0 || rect->mClipHeight <= 0) return;
    const bool ruled = op == 102 || op == 104;
    if (ruled && (rule == nullptr || rule->mPixels == nullptr)) return;
    if (!UseTarget(target)) return;
    // A layer that reads the target itself runs on its own, as it would alone.
    const bool aliased = layer->mPixels == target->mPixels || (ruled && rule->mPixels == target->mPixels);
    if (aliased && s_batch.mCount > 0) {
        FlushBlendBatch();
        UseTarget(target);
    }
    BlendStep st{};
    st.mOp = op;
    st.mFirstRow = rect->mDestY;
    st.mRows = rect->mClipHeight;
    st.mDstX = rect->mDestX;
    st.mBytes = rect->mClipWidth * 4;
    st.mSrcStride = static_cast<int64_t>(layer->mWidth) * 4;
    st.mSrc = reinterpret_cast<const uint8_t*>(layer->mPixels) +
              (static_cast<int64_t>(rect->mOffsetY) * layer->mWidth + rect->mOffsetX) * 4;
    // An opacity outside 0..256 or an unknown mode must not index past the tables.
    st.mOpacity = layer->mOpacity < 0 ? 0 : (layer->mOpacity > 256 ? 256 : layer->mOpacity);
    const int32_t index = BlendRowIndex(layer->mBlendMode, st.mOpacity);
    st.mLayer = layer;
    if (ruled) {
        st.mRuleRec = rule;
        st.mRuleStride = static_cast<int64_t>(rule->mWidth) * 4;
        st.mRule = reinterpret_cast<const uint8_t*>(rule->mPixels) +
                   (static_cast<int64_t>(rect->mOffsetY) * rule->mWidth + rect->mOffsetX) * 4;
        st.mProgress = layer->mRuleProgress;
        st.mVagueness = layer->mRuleVagueness;
        st.mRuleRow = op == 102 ? g_blendRowsRule[index] : g_blendRowsRuleAlpha[index & ~1];
        s_batch.mHasRule = true;
    } else {
        st.mRow = (op == 101 ? g_blendRowsOpaque : g_blendRowsAlpha)[index];
    }
    PushStep(st);
    if (aliased) FlushBlendBatch();
}

bool BlendBatchReads(const LayerRecord* record)
{
    for (int32_t i = 0; i < s_batch.mCount; ++i)
        if (s_batch.mSteps[i].mLayer == record || s_batch.mSteps[i].mRuleRec == record) return true;
    return false;
}

bool BlendBatchHasRule() { return s_batch.mHasRule; }

// A worker goes through the strips of its own band (the job's rows), then
// takes what is left of the others' bands, so a worker that started late or
// was held up by the system is helped by the rest; every strip is run once,
// by one worker.
void JobBlendStrips(WorkerJob* job)
{
    BlendBatch* b = JobPointer<BlendBatch>(job, kWordBatch);
    if (b == nullptr || b->mBands < 1) return;
    const int64_t strip = b->mStripRows;
    const int32_t own = static_cast<int32_t>(job->mWorker) % b->mBands;
    for (int32_t k = 0; k < b->mBands; ++k) {
        BandStrips& band = b->mBand[(own + k) % b->mBands];
        for (;;) {
            const int64_t s = band.mFirst + band.mNext.fetch_add(1) * strip;
            if (s >= band.mEnd) break;
            const int64_t e = std::min(band.mEnd, s + strip);
            for (int32_t i = 0; i < b->mCount; ++i) RunStepRows(*b, b->mSteps[i], s, e);
        }
    }
}

void FlushBlendBatch()
{
    if (s_batch.mCount == 0) return;
    if (g_llBlendStripBytes <= 0) g_llBlendStripBytes = StripBytesForCache(CoreCacheBytes());
    s_batch.mStripRows = std::max<int64_t>(1, g_llBlendStripBytes / std::max<int64_t>(4, s_batch.mStride));
    // Every band is laid out before the first worker starts, as a worker may
    // go on to another's.
    s_batch.mBands = g_nWorkers < 1 ? 1 : (g_nWorkers > kMaxWorkers ? kMaxWorkers : g_nWorkers);
    for (int32_t i = 0; i < s_batch.mBands; ++i) {
        BandStrips& band = s_batch.mBand[i];
        WorkerBand(s_batch.mRow0, s_batch.mRow1 - s_batch.mRow0, i, s_batch.mBands, &band.mFirst, &band.mEnd);
        band.mNext.store(0);
    }
    PostBands(s_batch.mRow0, s_batch.mRow1 - s_batch.mRow0, [](WorkerJob* job, int64_t first, int64_t end) {
        job->mOp = kWorkerOpBlendStrips;
        JobWord(job, kWordBatchFirst) = static_cast<intptr_t>(first);
        JobWord(job, kWordBatchEnd) = static_cast<intptr_t>(end);
        SetJobPointer(job, kWordBatch, &s_batch);
    });
    s_batch.mCount = 0;
    s_batch.mHasRule = false;
    s_batch.mTarget = nullptr;
}
