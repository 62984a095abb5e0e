// The worker pool: a few threads that split the heavy pixel work of one
// operation by rows. Posting is synchronous and happens only on the thread
// that runs frames: fill g_workerJobs[i], StartWorkerJob(i) for each worker
// in turn, then FinishWorkerJobs.
#pragma once

#include <cstdint>

constexpr int32_t kMaxWorkers = 64;
constexpr int32_t kWorkerJobWords = 25;

enum WorkerOp : int32_t {
    WorkerOpScaleNearest = 11,
    WorkerOpScaleBilinearRows = 21,
    WorkerOpScaleBilinearRowsAlt = 29,
    WorkerOpScaleBilinear = 41,
    WorkerOpBlendRows = 101,
    WorkerOpBlendRowsRule = 102,
    WorkerOpBlendRowsAlpha = 103,
    WorkerOpBlendRowsRuleAlpha = 104,
    WorkerOpKcgBlockRaw = 1000,
    WorkerOpKcgBlockZlib = 1001,
    WorkerOpKcgBlockSnappy = 1002,
    WorkerOpKcgBlockWebp = 1003,
};

// One job block: 25 pointer-sized words. Word 0 is mWorker, word 1 mOp, and
// words 2 to 24 are mParams[0..22], read by the operation.
struct WorkerJob {
    intptr_t mWorker;
    intptr_t mOp;
    intptr_t mParams[kWorkerJobWords - 2];
};
// Word n (2..24) of a job.
inline intptr_t& JobWord(WorkerJob* job, int32_t n) { return job->mParams[n - 2]; }
template <typename T>
inline T* JobPointer(WorkerJob* job, int32_t n)
{
    return reinterpret_cast<T*>(job->mParams[n - 2]);
}
template <typename T>
inline void SetJobPointer(WorkerJob* job, int32_t n, T* p)
{
    job->mParams[n - 2] = reinterpret_cast<intptr_t>(p);
}

using WorkerOpFn = void (*)(WorkerJob* job);
// Binds an operation code to its routine (before the pool starts). False when
// the table is full. A code without a routine completes as an empty job.
bool RegisterWorkerOp(int32_t op, WorkerOpFn fn);
// Runs the routine of the job's operation on the calling thread.
void RunWorkerOp(WorkerJob* job);

// Worker count (1..64), fixed at start-up by the system probe.
extern int32_t g_nWorkers;
extern WorkerJob g_workerJobs[kMaxWorkers];

// Hands worker i its filled job and returns once the worker has taken it. A
// worker that was never started runs nothing: the job is done here, at once.
void StartWorkerJob(int32_t i);
// Waits until workers 0..count-1 have finished their jobs.
void FinishWorkerJobs(int32_t count);
// The band of worker i of n over rows [r0, r0 + rows).
void WorkerBand(int64_t r0, int64_t rows, int32_t i, int32_t n, int64_t* first, int64_t* end);
// Threads running (0 before StartWorkerThreads and after StopWorkerThreads).
int32_t RunningWorkerCount();

// The thread body of a worker; its argument is the worker's job block.
uint32_t WorkerThreadProc(void* job);
