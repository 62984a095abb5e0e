// Blending a clipped layer into its target, split by rows over the workers.
#include "compositor/blend_jobs.h"

#include "include/blend_mode.h"
#include "include/pixel_kernels.h"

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

void Dispatch(int32_t op, LayerRecord* target, LayerRecord* layer, LayerRecord* rule, const BlitRect* rect)
{
    const int64_t h = rect->mClipHeight;
    int32_t posted = 0;
    for (int32_t i = 0; i < kMaxWorkers; ++i) {
        int32_t n = g_nWorkers < 1 ? 1 : (g_nWorkers > kMaxWorkers ? kMaxWorkers : g_nWorkers);
        if (i >= n) break;
        WorkerJob* job = &g_workerJobs[i];
        int64_t first = 0, end = 0;
        WorkerBand(0, h, i, n, &first, &end);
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
        StartWorkerJob(i);
        posted = i + 1;
    }
    FinishWorkerJobs(posted);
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
