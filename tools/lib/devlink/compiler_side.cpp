#include "devlink/compiler_side.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "asm/game_builder.h"
#include "kvbin/text_cp932.h"
#include "platform/file.h"
#include "platform/shared_memory.h"
#include "resources/compiler_link.h"

namespace {

void Put32(uint8_t* p, uint32_t v)
{
    volatile uint8_t* q = p;
    for (int i = 0; i < 4; ++i) q[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t Get32(const uint8_t* p)
{
    const volatile uint8_t* q = p;
    return static_cast<uint32_t>(q[0]) | (static_cast<uint32_t>(q[1]) << 8) | (static_cast<uint32_t>(q[2]) << 16) |
           (static_cast<uint32_t>(q[3]) << 24);
}

void Append32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> BuildHandOverBlock(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files)
{
    std::vector<uint8_t> out;
    for (const auto& [name, bytes] : files) {
        Append32(out, static_cast<uint32_t>(name.size() + 1));
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(0);
        Append32(out, static_cast<uint32_t>(bytes.size()));
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

int RunAsScriptCompiler(std::FILE* errors, uint32_t ackWaitMs)
{
    PlatSharedMemory* block1 = PlatOpenSharedMemory(kCompilerBlock1Name);
    if (block1 == nullptr || PlatSharedMemorySize(block1) < kCompilerBlock1Bytes) {
        std::fprintf(errors, "kvbuild: no runtime waits for the compiler\n");
        PlatCloseSharedMemory(block1);
        return 1;
    }
    uint8_t* b1 = PlatSharedMemoryData(block1);
    std::atomic_thread_fence(std::memory_order_acquire);
    char gameDir[kCompilerBlock1Bytes - kCompilerFolderOffset + 1] = {};
    std::memcpy(gameDir, b1 + kCompilerFolderOffset, kCompilerBlock1Bytes - kCompilerFolderOffset);
    // Every message goes to errors and, when the compile fails, to the
    // runtime too, which shows them.
    std::string messages;
    auto say = [&](const std::string& line) {
        std::fprintf(errors, "%s\n", line.c_str());
        messages += line + "\n";
    };
    bool ok = Get32(b1 + kCompilerProtocolOffset) == kCompilerProtocolVersion;
    if (!ok) say("kvbuild: the runtime speaks another protocol");

    // The game folder in engine form, ending in "\"; its "files\" holds the data.
    std::string engineDir = gameDir;
    if (engineDir.empty() || engineDir.back() != '\\') engineDir += '\\';
    const std::string dataDir = engineDir + "files\\";
    std::vector<std::pair<std::string, std::vector<uint8_t>>> kvbin;
    if (ok) {
        std::vector<AsmDiagnostic> diags;
        ok = CompileSourceFolder(PlatResolvePath(engineDir.c_str()), kvbin, diags);
        for (const AsmDiagnostic& d : diags) say(d.Format());
    }
    if (ok && dataDir.size() + 1 > kCompilerFolderBytes) {
        say("kvbuild: the game folder's path is too long");
        ok = false;
    }
    std::vector<std::pair<std::string, std::vector<uint8_t>>> handOver;
    if (ok) {
        for (auto& [name, bytes] : kvbin) handOver.emplace_back("kvbin\\" + name, std::move(bytes));
    } else {
        const std::string text = Utf8ToCp932Lossy(messages);
        handOver.emplace_back(kCompilerMessagesName, std::vector<uint8_t>(text.begin(), text.end()));
    }
    const std::vector<uint8_t> block2 = BuildHandOverBlock(handOver);

    std::memset(b1 + kCompilerFolderOffset, 0, kCompilerBlock1Bytes - kCompilerFolderOffset);
    if (ok) std::memcpy(b1 + kCompilerFolderOffset, dataDir.c_str(), dataDir.size() + 1);
    b1[kCompilerResultOffset] = ok ? 1 : 0;
    Put32(b1 + kCompilerCountOffset, static_cast<uint32_t>(handOver.size()));
    Put32(b1 + kCompilerBlock2SizeOffset, static_cast<uint32_t>(block2.size()));
    std::atomic_thread_fence(std::memory_order_release);
    Put32(b1 + kCompilerDoneOffset, 1);

    // The runtime makes block 2 once it has seen the results.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ackWaitMs);
    while (Get32(b1 + kCompilerAckOffset) != 1) {
        if (std::chrono::steady_clock::now() >= deadline) {
            std::fprintf(errors, "kvbuild: the runtime did not take the compiled files\n");
            PlatCloseSharedMemory(block1);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    if (!block2.empty()) {
        PlatSharedMemory* shared2 = PlatOpenSharedMemory(kCompilerBlock2Name);
        if (shared2 == nullptr || PlatSharedMemorySize(shared2) < block2.size()) {
            std::fprintf(errors, "kvbuild: the runtime's block for the compiled files is missing\n");
            PlatCloseSharedMemory(shared2);
            PlatCloseSharedMemory(block1);
            return 1;
        }
        std::memcpy(PlatSharedMemoryData(shared2), block2.data(), block2.size());
        std::atomic_thread_fence(std::memory_order_release);
        PlatCloseSharedMemory(shared2);
    }
    PlatCloseSharedMemory(block1);
    return ok ? 0 : 1;
}
