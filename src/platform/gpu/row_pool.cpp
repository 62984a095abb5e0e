// The device's row workers: a draw's rows are shared out in small bands
// among a few threads and the drawing thread. Every pixel is computed alone,
// so the bytes do not depend on who draws them.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/gpu/gpu_internal.h"

namespace gpu {
namespace {

constexpr int64_t kBandRows = 8;
constexpr int32_t kMaxRowThreads = 7;

class RowPool {
public:
    RowPool()
    {
        const unsigned cores = std::thread::hardware_concurrency();
        const int32_t n = std::min<int32_t>(kMaxRowThreads, cores > 1 ? static_cast<int32_t>(cores) - 1 : 0);
        for (int32_t i = 0; i < n; ++i) mThreads.emplace_back([this] { Work(); });
    }
    ~RowPool()
    {
        {
            std::lock_guard<std::mutex> lk(mMutex);
            mStop = true;
        }
        mWake.notify_all();
        for (std::thread& t : mThreads) t.join();
    }
    bool HasThreads() const { return !mThreads.empty(); }

    void Run(int64_t first, int64_t last, const RowBody& body)
    {
        std::lock_guard<std::mutex> one(mRunMutex);
        std::unique_lock<std::mutex> lk(mMutex);
        mBody = &body;
        mNext = first;
        mLast = last;
        mBusy = static_cast<int32_t>(mThreads.size());
        ++mGeneration;
        lk.unlock();
        mWake.notify_all();
        TakeBands();
        lk.lock();
        mDone.wait(lk, [this] { return mBusy == 0; });
        mBody = nullptr;
    }

private:
    // Draws bands until none is left.
    void TakeBands()
    {
        for (;;) {
            int64_t from, to;
            {
                std::lock_guard<std::mutex> lk(mMutex);
                if (mNext > mLast) return;
                from = mNext;
                to = std::min(mLast, from + kBandRows - 1);
                mNext = to + 1;
            }
            (*mBody)(from, to);
        }
    }
    void Work()
    {
        uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lk(mMutex);
                mWake.wait(lk, [&] { return mStop || mGeneration != seen; });
                if (mStop) return;
                seen = mGeneration;
            }
            TakeBands();
            std::lock_guard<std::mutex> lk(mMutex);
            if (--mBusy == 0) mDone.notify_one();
        }
    }

    std::vector<std::thread> mThreads;
    std::mutex mRunMutex;  // one draw at a time
    std::mutex mMutex;
    std::condition_variable mWake;
    std::condition_variable mDone;
    const RowBody* mBody = nullptr;
    int64_t mNext = 0;
    int64_t mLast = -1;
    int32_t mBusy = 0;
    uint64_t mGeneration = 0;
    bool mStop = false;
};

}  // namespace

void RunRows(int64_t first, int64_t last, int64_t pixels, const RowBody& body)
{
    // Small draws are not worth waking anyone for.
    constexpr int64_t kParallelPixels = 16384;
    static RowPool pool;
    if (first > last) return;
    if (pixels < kParallelPixels || last - first < kBandRows || !pool.HasThreads()) {
        body(first, last);
        return;
    }
    pool.Run(first, last, body);
}

}  // namespace gpu
