// The worker pool: row bands, the synchronous post, the quit request between
// posts and the shutdown.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "compositor/frame_calls.h"
#include "include/engine_state.h"
#include "include/worker_job.h"
#include "support/wait_until.h"

namespace {

constexpr int32_t kTestOp = 5001;
constexpr int32_t kRows = 1000;
std::atomic<int32_t> s_hits[kRows];
std::atomic<int32_t> s_owner[kRows];
std::atomic<int32_t> s_offMainThread{0};
std::thread::id s_mainThread;  // the posting thread

// Counts the rows of its band: word 2 first row, word 3 end row.
void JobCountRows(WorkerJob* job)
{
    if (std::this_thread::get_id() != s_mainThread) s_offMainThread.fetch_add(1);
    for (intptr_t r = JobWord(job, 2); r < JobWord(job, 3); ++r) {
        s_hits[r].fetch_add(1);
        s_owner[r].store(static_cast<int32_t>(job->mWorker));
    }
}

// One post over rows [0, rows) following the protocol.
void PostRows(int32_t rows)
{
    s_mainThread = std::this_thread::get_id();  // the poster
    int32_t n = g_nWorkers;
    for (int32_t i = 0; i < n; ++i) {
        int64_t first = 0, end = 0;
        WorkerBand(0, rows, i, n, &first, &end);
        g_workerJobs[i].mOp = kTestOp;
        JobWord(&g_workerJobs[i], 2) = static_cast<intptr_t>(first);
        JobWord(&g_workerJobs[i], 3) = static_cast<intptr_t>(end);
        StartWorkerJob(i);
    }
    FinishWorkerJobs(n);
}

void ResetCounts()
{
    for (int32_t i = 0; i < kRows; ++i) {
        s_hits[i] = 0;
        s_owner[i] = -1;
    }
    s_offMainThread = 0;
}

// Runs f with a generous time limit; a post that hangs fails the test instead
// of the run.
template <typename F>
void WithinLimit(F f, const char* what)
{
    auto done = std::async(std::launch::async, f);
    if (done.wait_for(std::chrono::milliseconds(kEventWaitMs)) != std::future_status::ready) {
        ADD_FAILURE() << what << " did not finish";
        std::_Exit(1);
    }
}

class WorkerPoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(RegisterWorkerOp(kTestOp, JobCountRows));
        s_mainThread = std::this_thread::get_id();
        g_bQuitRequested = 0;
        ResetCounts();
    }
    void TearDown() override
    {
        StopWorkerThreads();
        g_bQuitRequested = 0;
        g_nWorkers = 1;
    }
};

TEST_F(WorkerPoolTest, BandsGiveEveryRowToExactlyOneWorker)
{
    for (int64_t rows = 0; rows <= 20; ++rows) {
        for (int32_t n = 1; n <= 4; ++n) {
            std::vector<int32_t> count(static_cast<size_t>(rows + 3), 0);
            int64_t previousEnd = 3;
            for (int32_t i = 0; i < n; ++i) {
                int64_t first = 0, end = 0;
                WorkerBand(3, rows, i, n, &first, &end);
                EXPECT_EQ(first, previousEnd);
                previousEnd = end;
                for (int64_t r = first; r < end; ++r) ++count[static_cast<size_t>(r)];
            }
            EXPECT_EQ(previousEnd, 3 + rows);
            for (int64_t r = 3; r < 3 + rows; ++r) EXPECT_EQ(count[static_cast<size_t>(r)], 1);
        }
    }
    // Four workers and 2 rows: workers 0 and 2 get empty bands.
    int64_t first = 0, end = 0;
    WorkerBand(0, 2, 0, 4, &first, &end);
    EXPECT_EQ(end - first, 0);
    WorkerBand(0, 2, 2, 4, &first, &end);
    EXPECT_EQ(end - first, 0);
    WorkerBand(0, 3, 0, 4, &first, &end);
    EXPECT_EQ(end - first, 0);
}

TEST_F(WorkerPoolTest, PostRunsEveryBandOnItsWorker)
{
    for (int32_t n = 1; n <= 4; ++n) {
        g_nWorkers = n;
        ASSERT_EQ(StartWorkerThreads(), 0);
        EXPECT_EQ(RunningWorkerCount(), n);
        ResetCounts();
        WithinLimit([] { PostRows(kRows); }, "the post");
        for (int32_t r = 0; r < kRows; ++r) {
            ASSERT_EQ(s_hits[r].load(), 1) << "row " << r;
            int64_t first = 0, end = 0;
            WorkerBand(0, kRows, s_owner[r].load(), n, &first, &end);
            ASSERT_TRUE(r >= first && r < end) << "row " << r << " ran on worker " << s_owner[r].load();
        }
        EXPECT_EQ(s_offMainThread.load(), n);  // every job ran on a worker thread
        StopWorkerThreads();
        EXPECT_EQ(RunningWorkerCount(), 0);
    }
}

TEST_F(WorkerPoolTest, QuitRequestBetweenPostsDoesNotHang)
{
    g_nWorkers = 4;
    ASSERT_EQ(StartWorkerThreads(), 0);
    WithinLimit([] { PostRows(kRows); }, "the first post");
    g_bQuitRequested = 1;
    ResetCounts();
    // The workers still do the jobs they are given, and stay for the next post.
    WithinLimit([] { PostRows(kRows); }, "the post after the quit request");
    for (int32_t r = 0; r < kRows; ++r) ASSERT_EQ(s_hits[r].load(), 1);
    WithinLimit([] { PostRows(kRows); }, "a third post");
}

TEST_F(WorkerPoolTest, ShutdownJoinsEveryThread)
{
    g_nWorkers = 4;
    ASSERT_EQ(StartWorkerThreads(), 0);
    WithinLimit([] { PostRows(10); }, "the post");
    g_bQuitRequested = 1;
    WithinLimit([] { StopWorkerThreads(); }, "the shutdown");
    EXPECT_EQ(RunningWorkerCount(), 0);
    // Without threads a post is done by the poster itself.
    ResetCounts();
    PostRows(kRows);
    for (int32_t r = 0; r < kRows; ++r) ASSERT_EQ(s_hits[r].load(), 1);
    EXPECT_EQ(s_offMainThread.load(), 0);
    // The pool can start again afterwards.
    ASSERT_EQ(StartWorkerThreads(), 0);
    EXPECT_EQ(RunningWorkerCount(), 4);
}

TEST_F(WorkerPoolTest, UnknownOperationIsAnEmptyJob)
{
    g_nWorkers = 2;
    ASSERT_EQ(StartWorkerThreads(), 0);
    WithinLimit([] {
                      for (int32_t i = 0; i < 2; ++i) {
                          g_workerJobs[i].mOp = 777;
                          StartWorkerJob(i);
                      }
                      FinishWorkerJobs(2);
                  },
                  "an unknown operation");
}

}  // namespace
