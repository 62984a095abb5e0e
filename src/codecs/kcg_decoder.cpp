// kcg images: a 56-byte header and the pixels in two blocks, stored, zlib,
// Snappy or WebP, decoded on two workers when the pool has them. And the
// refusal of Photoshop documents.
#include <cstdlib>
#include <cstring>

#include "codecs/codec_entries.h"
#include "codecs/codecs_calls.h"
#include "codecs/image_buffer.h"
#include "codecs/image_load.h"
#include "include/file_lookup.h"
#include "include/layer_record.h"
#include "include/pixel_kernels.h"
#include "include/safe_math.h"
#include "include/worker_job.h"
#include "resources/zlib_link.h"
#include "shell/messages.h"
#include "shell/startup.h"

namespace {

constexpr uint32_t kKcgHeaderBytes = 56;

enum KcgCompression : uint32_t { KcgStored = 0, KcgZlib = 1, KcgSnappy = 2, KcgWebp = 3 };

// Job words of a kcg block (word 0 the worker, word 1 the operation).
enum KcgJobWord : int32_t {
    kJobUnpacked1 = 6,
    kJobPacked1 = 7,
    kJobUnpacked2 = 8,
    kJobPacked2 = 9,
    kJobWidth = 12,
    kJobHeight = 13,
    kJobPixels = 14,
    kJobFile = 15,
    kJobStatus = 16,   // written by the worker: 0 decoded, 1 failed
};

// "Uncompress Status Error 1." and "... 2."
const char* const kUncompressErrorTexts[2] = {"Uncompress Status Error 1.", "Uncompress Status Error 2."};

struct KcgHeader {
    int32_t mWidth;
    int32_t mHeight;
    uint32_t mCompression;
    uint32_t mUnpacked[2];
    uint32_t mPacked[2];
};

// Decodes block b (0 or 1) of a checked file into its place in the pixels:
// block 1 at the start, block 2 at block 1's unpacked size. The block must
// give exactly its unpacked size. 0, or 1 on failure.
int32_t DecodeKcgBlock(uint32_t compression, const uint8_t* file, const KcgHeader& h, uint8_t* pixels, int32_t b)
{
    const uint32_t unpacked = h.mUnpacked[b];
    const uint32_t packed = h.mPacked[b];
    const uint8_t* src = file + kKcgHeaderBytes + (b == 0 ? 0 : h.mPacked[0]);
    uint8_t* dst = pixels + (b == 0 ? 0 : h.mUnpacked[0]);
    if (unpacked == 0) return 0;  // an empty block has nothing to give
    switch (compression) {
    case KcgStored:
        g_kernels.CopyBytes(dst, src, unpacked);
        return 0;
    case KcgZlib: {
        if (g_pfnZUncompress == nullptr) return 1;
        uint32_t length = unpacked;
        return g_pfnZUncompress(dst, &length, src, packed) == 0 && length == unpacked ? 0 : 1;
    }
    case KcgSnappy: {
        SnpUncompressFn uncompress = reinterpret_cast<SnpUncompressFn>(g_pfnSnpUncompress);
        if (uncompress == nullptr) return 1;
        uint32_t length = unpacked;
        return uncompress(src, packed, dst, &length) == 0 && length == unpacked ? 0 : 1;
    }
    default: {
        WebpGetInfoFn getInfo = reinterpret_cast<WebpGetInfoFn>(g_apfnWebp[1]);
        WebpDecodeFn decode = reinterpret_cast<WebpDecodeFn>(g_apfnWebp[2]);
        if (!g_bWebpLoaded || getInfo == nullptr || decode == nullptr) return 1;
        int32_t w = 0, rows = 0;
        if (getInfo(src, packed, &w, &rows) != 0 || w != h.mWidth || rows <= 0 ||
            static_cast<uint64_t>(w) * 4 * static_cast<uint64_t>(rows) != unpacked)
            return 1;
        return decode(src, dst, packed, w, rows) == 0 ? 0 : 1;
    }
    }
}

KcgHeader HeaderOfJob(WorkerJob* job)
{
    KcgHeader h{};
    h.mWidth = static_cast<int32_t>(JobWord(job, kJobWidth));
    h.mHeight = static_cast<int32_t>(JobWord(job, kJobHeight));
    h.mUnpacked[0] = static_cast<uint32_t>(JobWord(job, kJobUnpacked1));
    h.mPacked[0] = static_cast<uint32_t>(JobWord(job, kJobPacked1));
    h.mUnpacked[1] = static_cast<uint32_t>(JobWord(job, kJobUnpacked2));
    h.mPacked[1] = static_cast<uint32_t>(JobWord(job, kJobPacked2));
    return h;
}

// The worker operations 1000-1003: worker 0 decodes block 1, worker 1 block 2.
template <uint32_t kCompression>
void JobDecodeKcgBlock(WorkerJob* job)
{
    const KcgHeader h = HeaderOfJob(job);
    JobWord(job, kJobStatus) = DecodeKcgBlock(kCompression, JobPointer<const uint8_t>(job, kJobFile), h,
                                              JobPointer<uint8_t>(job, kJobPixels), job->mWorker == 0 ? 0 : 1);
}

void RegisterKcgWorkerOps()
{
    static bool s_bDone = false;
    if (s_bDone) return;
    RegisterWorkerOp(WorkerOpKcgBlockRaw, JobDecodeKcgBlock<KcgStored>);
    RegisterWorkerOp(WorkerOpKcgBlockZlib, JobDecodeKcgBlock<KcgZlib>);
    RegisterWorkerOp(WorkerOpKcgBlockSnappy, JobDecodeKcgBlock<KcgSnappy>);
    RegisterWorkerOp(WorkerOpKcgBlockWebp, JobDecodeKcgBlock<KcgWebp>);
    s_bDone = true;
}

KcgHeader ReadKcgHeader(const uint8_t* file)
{
    KcgHeader h{};
    h.mWidth = static_cast<int32_t>(ReadLe32(file + 4));
    h.mHeight = static_cast<int32_t>(ReadLe32(file + 8));
    h.mCompression = ReadLe32(file + 16);
    h.mUnpacked[0] = ReadLe32(file + 32);
    h.mPacked[0] = ReadLe32(file + 36);
    h.mUnpacked[1] = ReadLe32(file + 48);
    h.mPacked[1] = ReadLe32(file + 52);
    return h;
}

// The header, checked once for both paths: a known compression, unpacked
// blocks that cover exactly the image, packed blocks that lie in the file,
// and stored blocks as long packed as unpacked.
bool KcgBlocksFit(const KcgHeader& h, uint64_t size)
{
    if (h.mCompression > KcgWebp) return false;
    const uint64_t image = static_cast<uint64_t>(h.mWidth) * 4 * static_cast<uint64_t>(h.mHeight);
    if (static_cast<uint64_t>(h.mUnpacked[0]) + h.mUnpacked[1] != image) return false;
    if (static_cast<uint64_t>(kKcgHeaderBytes) + h.mPacked[0] + h.mPacked[1] > size) return false;
    if (h.mCompression == KcgStored && (h.mPacked[0] != h.mUnpacked[0] || h.mPacked[1] != h.mUnpacked[1])) return false;
    return true;
}

}  // namespace

int32_t DecodeKcg(FileLookup* lookup, LayerRecord* record, const char* name)
{
    if (ReadImageFile(lookup, name) != 0) return -1;
    const uint8_t* file = lookup->mpData;
    const uint64_t size = lookup->mSize;
    if (size < kKcgHeaderBytes || memcmp(file, "KCG", 4) != 0) {
        FreeImageFile(lookup);
        ShowMessageBox("", kFileCheckErrorText);
        return -1;
    }
    const KcgHeader h = ReadKcgHeader(file);
    if (h.mWidth > kMaxImageSide || h.mHeight > kMaxImageSide || h.mWidth < 0 || h.mHeight < 0) {
        FreeImageFile(lookup);
        ReportScriptError(100091, 1, name);
        return -1;
    }
    if (!KcgBlocksFit(h, size)) {
        FreeImageFile(lookup);
        ShowMessageBox("", kFileCheckErrorText);
        return -1;
    }
    uint32_t* block = AllocRecordImage(record, h.mWidth, h.mHeight, name);
    if (block == nullptr) {
        FreeImageFile(lookup);
        return -1;
    }
    record->mHasAlpha = 1;
    uint8_t* pixels = reinterpret_cast<uint8_t*>(block);

    int32_t failed[2] = {0, 0};
    if (g_nWorkers >= 2) {
        RegisterKcgWorkerOps();
        for (int32_t w = 0; w < 2; ++w) {
            WorkerJob* job = &g_workerJobs[w];
            // mWorker stays as the pool set it: the worker itself reads it.
            memset(job->mParams, 0, sizeof job->mParams);
            job->mOp = WorkerOpKcgBlockRaw + h.mCompression;
            JobWord(job, kJobUnpacked1) = h.mUnpacked[0];
            JobWord(job, kJobPacked1) = h.mPacked[0];
            JobWord(job, kJobUnpacked2) = h.mUnpacked[1];
            JobWord(job, kJobPacked2) = h.mPacked[1];
            JobWord(job, kJobWidth) = h.mWidth;
            JobWord(job, kJobHeight) = h.mHeight;
            SetJobPointer(job, kJobPixels, pixels);
            SetJobPointer(job, kJobFile, file);
            JobWord(job, kJobStatus) = 1;
            StartWorkerJob(w);
        }
        FinishWorkerJobs(2);
        failed[0] = static_cast<int32_t>(JobWord(&g_workerJobs[0], kJobStatus));
        failed[1] = static_cast<int32_t>(JobWord(&g_workerJobs[1], kJobStatus));
    } else {
        failed[0] = DecodeKcgBlock(h.mCompression, file, h, pixels, 0);
        if (failed[0] == 0) failed[1] = DecodeKcgBlock(h.mCompression, file, h, pixels, 1);
    }
    FreeImageFile(lookup);
    for (int32_t b = 0; b < 2; ++b) {
        if (failed[b] != 0) {
            ShowMessageBox(nullptr, kUncompressErrorTexts[b]);
            return -1;
        }
    }
    return 0;
}

int32_t RejectPsd(FileLookup* lookup, LayerRecord*, const char* name)
{
    if (ReadImageFile(lookup, name) != 0) return -1;
    FreeImageFile(lookup);
    ReportScriptError(100220, 1, name);
    return -1;
}
