// The worker pool: three auto-reset events per worker (start, taken, done)
// and one job block each.
#include <atomic>

#include "compositor/blend_jobs.h"
#include "compositor/frame_calls.h"
#include "include/engine_state.h"
#include "include/worker_job.h"
#include "platform/thread.h"
#include "shell/messages.h"

int32_t g_nWorkers = 1;
WorkerJob g_workerJobs[kMaxWorkers];
PlatThread* g_hWorkerThreads[kMaxWorkers];
PlatEvent* g_hWorkerStart[kMaxWorkers];
PlatEvent* g_hWorkerTaken[kMaxWorkers];
PlatEvent* g_hWorkerDone[kMaxWorkers];

namespace {

struct WorkerOpEntry {
    int32_t mOp;
    WorkerOpFn mFn;
};
constexpr int32_t kWorkerOpSlots = 32;
WorkerOpEntry s_workerOps[kWorkerOpSlots] = {
    {WorkerOpBlendRows, JobBlendRows},
    {WorkerOpBlendRowsRule, JobBlendRowsRule},
    {WorkerOpBlendRowsAlpha, JobBlendRowsAlpha},
    {WorkerOpBlendRowsRuleAlpha, JobBlendRowsRuleAlpha},
    {kWorkerOpBlendStrips, JobBlendStrips},
};

// Threads started and not yet joined.
int32_t s_nRunning = 0;
// The pool's own end: only StopWorkerThreads raises it. A quit request of the
// scripts does not stop the workers, so a post made after it still completes.
std::atomic<uint8_t> s_bPoolEnd{0};

// "[エラー]\n\nイベントが作成できませんでした。"
const char kEventFailText[] =
    "[\x83\x47\x83\x89\x81\x5B]\n\n\x83\x43\x83\x78\x83\x93\x83\x67\x82\xAA\x8D\xEC\x90\xAC\x82\xC5\x82\xAB"
    "\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81\x42";
// "[エラー]\n\nスレッドが起動できませんでした。"
const char kThreadFailText[] =
    "[\x83\x47\x83\x89\x81\x5B]\n\n\x83\x58\x83\x8C\x83\x62\x83\x68\x82\xAA\x8B\x4E\x93\xAE\x82\xC5\x82\xAB"
    "\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81\x42";

void DeleteWorkerEvents()
{
    for (int32_t i = 0; i < kMaxWorkers; ++i) {
        if (g_hWorkerStart[i]) PlatDeleteEvent(g_hWorkerStart[i]);
        if (g_hWorkerTaken[i]) PlatDeleteEvent(g_hWorkerTaken[i]);
        if (g_hWorkerDone[i]) PlatDeleteEvent(g_hWorkerDone[i]);
        g_hWorkerStart[i] = g_hWorkerTaken[i] = g_hWorkerDone[i] = nullptr;
    }
}

// A wait that may be over soon looks at the event a while before it sleeps:
// waking a sleeping thread costs far more than the few microseconds between
// the steps of a post, or between two posts of one frame. About 1000 looks
// are some 100 to 200 microseconds.
constexpr int32_t kSpinLooks = 1000;

void WaitEventSpinning(PlatEvent* ev)
{
    for (int32_t k = 0; k < kSpinLooks; ++k) {
        if (PlatWaitEvent(ev, 0) == kPlatWaitObject0) return;
#if defined(__x86_64__) || defined(__i386__)
        for (int32_t j = 0; j < 8; ++j) __builtin_ia32_pause();
#endif
    }
    PlatWaitEvent(ev, kPlatInfinite);
}

int32_t PoolSize()
{
    int32_t n = g_nWorkers;
    if (n < 1) n = 1;
    if (n > kMaxWorkers) n = kMaxWorkers;
    return n;
}

}  // namespace

bool RegisterWorkerOp(int32_t op, WorkerOpFn fn)
{
    for (WorkerOpEntry& e : s_workerOps) {
        if (e.mFn != nullptr && e.mOp == op) {
            e.mFn = fn;
            return true;
        }
    }
    for (WorkerOpEntry& e : s_workerOps) {
        if (e.mFn == nullptr) {
            e.mOp = op;
            e.mFn = fn;
            return true;
        }
    }
    return false;
}

void RunWorkerOp(WorkerJob* job)
{
    for (const WorkerOpEntry& e : s_workerOps) {
        if (e.mFn != nullptr && e.mOp == job->mOp) {
            e.mFn(job);
            return;
        }
    }
}

uint32_t WorkerThreadProc(void* arg)
{
    WorkerJob* job = static_cast<WorkerJob*>(arg);
    const int32_t i = static_cast<int32_t>(job->mWorker);
    for (;;) {
        g_bWorkerIdle.store(1);
        WaitEventSpinning(g_hWorkerStart[i]);
        g_bWorkerIdle.store(0);
        PlatResetEvent(g_hWorkerDone[i]);
        PlatSetEvent(g_hWorkerTaken[i]);
        if (s_bPoolEnd.load()) break;
        RunWorkerOp(job);
        PlatSetEvent(g_hWorkerDone[i]);
    }
    PlatSetEvent(g_hWorkerDone[i]);
    return 0;
}

int32_t StartWorkerThreads()
{
    if (s_nRunning > 0) return 0;
    const int32_t n = PoolSize();
    s_bPoolEnd.store(0);
    bool failed = false;
    for (int32_t i = 0; i < n; ++i) {
        g_hWorkerStart[i] = PlatCreateEvent(false);
        g_hWorkerTaken[i] = PlatCreateEvent(false);
        g_hWorkerDone[i] = PlatCreateEvent(true);
        if (!g_hWorkerStart[i] || !g_hWorkerTaken[i] || !g_hWorkerDone[i]) failed = true;
    }
    if (failed) {
        DeleteWorkerEvents();
        ShowMessageBox(nullptr, "%s", kEventFailText);
        return -1;
    }
    for (int32_t i = 0; i < n; ++i) {
        g_workerJobs[i].mWorker = i;
        g_hWorkerThreads[i] = PlatCreateThread(WorkerThreadProc, &g_workerJobs[i]);
        if (g_hWorkerThreads[i] == nullptr) {
            failed = true;
            break;
        }
        PlatSetThreadIdealProcessor(g_hWorkerThreads[i], i);
        s_nRunning = i + 1;
    }
    if (failed) {
        ShowMessageBox(nullptr, "%s", kThreadFailText);
        // The threads that did start are ended again, so nothing is left waiting.
        StopWorkerThreads();
        return -1;
    }
    return 0;
}

void StopWorkerThreads()
{
    const int32_t running = s_nRunning;
    s_bPoolEnd.store(1);
    for (int32_t i = 0; i < running; ++i) PlatSetEvent(g_hWorkerStart[i]);
    for (int32_t i = 0; i < running; ++i) {
        if (g_hWorkerThreads[i]) PlatJoinThread(g_hWorkerThreads[i]);
        g_hWorkerThreads[i] = nullptr;
    }
    s_nRunning = 0;
    DeleteWorkerEvents();
}

int32_t RunningWorkerCount() { return s_nRunning; }

void StartWorkerJob(int32_t i)
{
    if (i < 0 || i >= kMaxWorkers) return;
    if (i >= s_nRunning) {
        g_workerJobs[i].mWorker = i;
        RunWorkerOp(&g_workerJobs[i]);
        return;
    }
    PlatSetEvent(g_hWorkerStart[i]);
    WaitEventSpinning(g_hWorkerTaken[i]);
}

void FinishWorkerJobs(int32_t count)
{
    if (count > s_nRunning) count = s_nRunning;
    for (int32_t i = 0; i < count; ++i) PlatWaitEvent(g_hWorkerDone[i], kPlatInfinite);
}

void WorkerBand(int64_t r0, int64_t rows, int32_t i, int32_t n, int64_t* first, int64_t* end)
{
    if (n < 1) n = 1;
    *first = r0 + static_cast<int64_t>(i) * rows / n;
    *end = r0 + static_cast<int64_t>(i + 1) * rows / n;
}
