// The kcg decoder on any bytes, read as a found file: once decoded in line
// and once on workers 0 and 1.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "codecs/image_load.h"
#include "compositor/frame_calls.h"
#include "include/worker_job.h"
#include "support/fuzz_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool s_started = false;
    if (!s_started) {
        s_started = true;
        g_nWorkers = 2;
        StartWorkerThreads();
        atexit(StopWorkerThreads);
    }
    g_nWorkers = 1;
    FuzzDecodeImage(DecodeKcg, data, size);
    g_nWorkers = 2;
    FuzzDecodeImage(DecodeKcg, data, size);
    return 0;
}
