// A stand-in script compiler that plays the compiler link's failures. The
// runtime starts it as "system\KVCom\KVCom.exe kv"; FAKE_KVCOM_MODE chooses
// what it does:
//   crash      ends by a signal before it reports
//   fail       reports a failure (result 0, no files)
//   zero       reports success with no files; the data folder is the game folder
//   hang       reports success, then does not end (for a while)
//   files3     three files in a 64-byte block 2; the data folder is "data\"
//   overrun    one record whose name runs past block 2
//   count      a count of three with two records in block 2
//   folder     a data-folder text without its end inside block 1
//   longfolder a data folder of 300 bytes
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "devlink/compiler_side.h"
#include "platform/shared_memory.h"
#include "resources/compiler_link.h"

namespace {

void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t Get32(const volatile uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

int main()
{
    const char* env = std::getenv("FAKE_KVCOM_MODE");
    const std::string mode = env != nullptr ? env : "zero";
    if (mode == "crash") std::raise(SIGKILL);
    PlatSharedMemory* block1 = PlatOpenSharedMemory(kCompilerBlock1Name);
    if (block1 == nullptr) return 2;
    uint8_t* b1 = PlatSharedMemoryData(block1);
    std::string gameDir(reinterpret_cast<const char*>(b1 + kCompilerFolderOffset));

    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    std::vector<uint8_t> block2;
    uint32_t count = 0;
    std::string dataDir = gameDir;
    uint8_t result = 1;
    if (mode == "fail") result = 0;
    if (mode == "files3") {
        files = {{"kvbin\\a.kbn", {1, 2, 3}}, {"KVBIN\\B.KBN", {4}}, {"c.txt", {}}};
        dataDir = gameDir + "data\\";
    }
    block2 = BuildHandOverBlock(files);
    count = static_cast<uint32_t>(files.size());
    if (mode == "files3") block2.resize(64, 0);
    if (mode == "overrun") {
        block2.assign(16, 0);
        Put32(block2.data(), 100);  // a name of 100 bytes in a block of 16
        count = 1;
    }
    if (mode == "count") {
        block2 = BuildHandOverBlock({{"kvbin\\a.kbn", {1}}, {"kvbin\\b.kbn", {2}}});
        count = 3;
    }
    std::memset(b1 + kCompilerFolderOffset, 0, kCompilerBlock1Bytes - kCompilerFolderOffset);
    if (mode == "folder") {
        std::memset(b1 + kCompilerFolderOffset, 'x', kCompilerBlock1Bytes - kCompilerFolderOffset);
    } else if (mode == "longfolder") {
        std::memset(b1 + kCompilerFolderOffset, 'x', 300);
    } else {
        std::memcpy(b1 + kCompilerFolderOffset, dataDir.c_str(), dataDir.size() + 1);
    }
    b1[kCompilerResultOffset] = result;
    Put32(b1 + kCompilerCountOffset, count);
    Put32(b1 + kCompilerBlock2SizeOffset, static_cast<uint32_t>(block2.size()));
    Put32(b1 + kCompilerDoneOffset, 1);
    if (mode == "hang") {
        // Away from the test's output, so nothing waits for this process.
        PlatCloseSharedMemory(block1);
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        std::this_thread::sleep_for(std::chrono::seconds(5));
        return 0;
    }
    for (int i = 0; i < 6000 && Get32(b1 + kCompilerAckOffset) != 1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!block2.empty()) {
        PlatSharedMemory* shared2 = PlatOpenSharedMemory(kCompilerBlock2Name);
        if (shared2 != nullptr && PlatSharedMemorySize(shared2) >= block2.size()) {
            std::memcpy(PlatSharedMemoryData(shared2), block2.data(), block2.size());
        }
        PlatCloseSharedMemory(shared2);
    }
    PlatCloseSharedMemory(block1);
    return 0;
}
