/*
 * Starts the script compiler as a separate process and takes over its results through shared
 * memory. RunScriptCompiler fills block 1 before the start, polls it for the done flag, makes
 * block 2 in the size the compiler asked for, acknowledges it and waits for the process to end.
 * Only then does BuildCompilerFileList copy and check block 2, and the global hand-over list
 * points into that private copy. On a reported failure the list serves only to fetch the messages
 * and is then freed.
 */
#include "resources/compiler_link.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "include/engine_state.h"
#include "include/sjis.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/shared_memory.h"
#include "resources/lookup_sources.h"
#include "shell/messages.h"
#include "shell/startup.h"

uint32_t g_dwCompilerEndWaitMs = 60000;
uint8_t g_bCompilerReportedFailure = 0;
std::string g_strCompilerMessages;

namespace {

// "KAVRENコンパイラとデータ通信が出来ませんでした。"
constexpr const char kCompilerLinkFailed[] =
    "KAVREN\x83R\x83\x93\x83p\x83" "C\x83\x89\x82\xC6\x83" "f\x81[\x83^\x92\xCA\x90M\x82\xAA\x8Fo\x97\x88\x82\xDC"
    "\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81" "B";
// "KAVRENコンパイラを起動できませんでした。"
constexpr const char kCompilerStartFailed[] =
    "KAVREN\x83R\x83\x93\x83p\x83" "C\x83\x89\x82\xF0\x8BN\x93\xAE\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5"
    "\x82\xB5\x82\xBD\x81" "B";

// The engine's copy of block 2 and the records of the hand-over list, which
// point into it.
uint8_t* g_pCompilerBlockCopy = nullptr;
CompilerFile* g_pCompilerRecords = nullptr;

// The other process writes the block while this one reads it.
uint32_t LoadShared32(const uint8_t* p)
{
    std::atomic_thread_fence(std::memory_order_acquire);
    // Volatile makes each poll read the bytes again instead of reusing an earlier value.
    const volatile uint8_t* v = p;
    return static_cast<uint32_t>(v[0]) | (static_cast<uint32_t>(v[1]) << 8) | (static_cast<uint32_t>(v[2]) << 16) |
           (static_cast<uint32_t>(v[3]) << 24);
}

// Writes the low byte first: 555 (0x22B) is stored as 2B 02 00 00.
void StoreShared32(uint8_t* p, uint32_t value)
{
    volatile uint8_t* v = p;
    for (int i = 0; i < 4; ++i) v[i] = static_cast<uint8_t>(value >> (8 * i));
    std::atomic_thread_fence(std::memory_order_release);
}

uint32_t ReadU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Shows the communication box and closes what the caller still holds, so the caller returns the -1
// at once and must not close the handles again. Null stands for a handle that was not made or is
// already closed.
int32_t LinkFailed(PlatSharedMemory* block1, PlatSharedMemory* block2, PlatProcess* process)
{
    ShowMessageBox(nullptr, kCompilerLinkFailed);
    PlatCloseSharedMemory(block2);
    PlatCloseSharedMemory(block1);
    PlatCloseProcess(process);
    return -1;
}

}  // namespace

int32_t CheckCompilerPresent()
{
    // The path is relative, so the game folder must still be the current directory here.
    PlatFile* f = PlatFileOpen(kCompilerPath, PlatOpenMode::Read);
    if (f == nullptr) {
        g_pszErrorCaption = "License Information";
        ReportErrorText(100000, 1);
        return 1;
    }
    PlatFileClose(f);
    return 0;
}

int32_t ReadCompilerDataFolder(const uint8_t* block1, size_t blockBytes, char* out, size_t outBytes)
{
    // Refusing a block that ends at or before the folder offset keeps the subtraction for room
    // from wrapping.
    if (block1 == nullptr || blockBytes <= kCompilerFolderOffset || out == nullptr || outBytes == 0) return -1;
    const uint8_t* text = block1 + kCompilerFolderOffset;
    const size_t room = blockBytes - kCompilerFolderOffset;
    const void* zero = std::memchr(text, 0, room);
    if (zero == nullptr) return -1;  // runs past the block
    const size_t length = static_cast<size_t>(static_cast<const uint8_t*>(zero) - text);
    // The length counts the zero as well: a text of 259 bytes fits, one of 260 is refused even
    // though its zero lies inside the block.
    if (length + 1 > kCompilerFolderBytes || length + 1 > outBytes) return -1;
    std::memcpy(out, text, length + 1);
    return 0;
}

int32_t BuildCompilerFileList(const uint8_t* block2, uint32_t blockBytes, uint32_t count)
{
    // The old list goes first, so a failed call or a count of 0 leaves an empty list and not a
    // stale one.
    FreeCompilerFileList();
    if (count == 0 || blockBytes == 0) return 0;
    // Every record takes at least nine bytes (two lengths and a name's zero).
    if (block2 == nullptr || count > blockBytes / 9) return -1;
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(blockBytes));
    CompilerFile** list = static_cast<CompilerFile**>(std::calloc(count, sizeof(CompilerFile*)));
    CompilerFile* records = static_cast<CompilerFile*>(std::calloc(count, sizeof(CompilerFile)));
    if (copy == nullptr || list == nullptr || records == nullptr) {
        std::free(copy);
        std::free(list);
        std::free(records);
        return -1;
    }
    // Lengths are checked in the copy and not in the shared block, so they cannot change between
    // check and use, and the records outlive the block's closing.
    std::memcpy(copy, block2, blockBytes);
    size_t at = 0;
    const size_t end = blockBytes;
    for (uint32_t i = 0; i < count; ++i) {
        // at never passes end, so the subtractions cannot wrap. Each test runs only if the ones
        // before it held, which keeps every read inside the copy.
        bool ok = end - at >= 4;
        uint32_t nameLength = ok ? ReadU32(copy + at) : 0;
        ok = ok && nameLength >= 1 && nameLength <= end - at - 4;
        const char* name = ok ? reinterpret_cast<const char*>(copy + at + 4) : nullptr;
        // The first zero must be the last byte of the name: a length of 4 over "a", zero, "b",
        // zero is refused.
        ok = ok && std::memchr(name, 0, nameLength) == name + nameLength - 1;
        size_t sizeAt = ok ? at + 4 + nameLength : 0;
        ok = ok && end - sizeAt >= 4;
        uint32_t size = ok ? ReadU32(copy + sizeAt) : 0;
        ok = ok && size <= end - sizeAt - 4;
        if (!ok) {
            std::free(copy);
            std::free(list);
            std::free(records);
            return -1;
        }
        records[i].mpFileName = const_cast<char*>(name);
        records[i].mFileSize = size;
        records[i].mpFileData = copy + sizeAt + 4;
        list[i] = &records[i];
        // With at = 0, a name length of 6 ("a.txt" and its zero) and 3 data bytes, sizeAt is 10,
        // the data starts at 14 and the next record at 17.
        at = sizeAt + 4 + size;
    }
    // The globals are set only after every record has passed, so no partly built list can be seen.
    g_pCompilerBlockCopy = copy;
    g_pCompilerRecords = records;
    g_apCompilerFiles = list;
    g_nCompilerFileCount = static_cast<int32_t>(count > INT32_MAX ? INT32_MAX : count);
    return 0;
}

// Three frees are enough because the list points into the records array, and names and data lie in
// the block copy. Clearing the pointers makes a repeated call harmless.
void FreeCompilerFileList()
{
    std::free(g_apCompilerFiles);
    std::free(g_pCompilerRecords);
    std::free(g_pCompilerBlockCopy);
    g_apCompilerFiles = nullptr;
    g_pCompilerRecords = nullptr;
    g_pCompilerBlockCopy = nullptr;
    g_nCompilerFileCount = 0;
}

namespace {

bool AsciiEqualsIgnoringCase(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(*a) != lower(*b)) return false;
    }
    // True only when both texts ended together; a mere prefix does not match.
    return *a == *b;
}

// The messages file among the handed-over files, up to its first zero byte.
std::string HandedOverMessages()
{
    for (int32_t i = 0; i < g_nCompilerFileCount; ++i) {
        const CompilerFile* f = g_apCompilerFiles[i];
        if (f == nullptr || !AsciiEqualsIgnoringCase(f->mpFileName, kCompilerMessagesName)) continue;
        const char* text = reinterpret_cast<const char*>(f->mpFileData);
        // File data need not end in a zero; without one the whole mFileSize is taken.
        const void* zero = std::memchr(text, 0, f->mFileSize);
        return std::string(text, zero != nullptr ? static_cast<const char*>(zero) - text : f->mFileSize);
    }
    return std::string();
}

}  // namespace

int32_t RunScriptCompiler()
{
    g_bCompilerReportedFailure = 0;
    g_strCompilerMessages.clear();
    // 1.
    if (CheckCompilerPresent() != 0) return 1;
    // 2, 3.
    PlatSharedMemory* block1 = PlatCreateSharedMemory(kCompilerBlock1Name, kCompilerBlock1Bytes);
    if (block1 == nullptr) return LinkFailed(nullptr, nullptr, nullptr);
    uint8_t* b1 = PlatSharedMemoryData(block1);
    // Clears the done flag before the compiler starts, so a 1 found there later was written after
    // this point.
    std::memset(b1, 0, kCompilerBlock1Bytes);
    StoreShared32(b1 + kCompilerProtocolOffset, kCompilerProtocolVersion);
    // The compiler's answer is read from this same place, so if it writes nothing there, the game
    // folder comes back as the data folder.
    ClipSjisCopy(reinterpret_cast<char*>(b1 + kCompilerFolderOffset), kCompilerBlock1Bytes - kCompilerFolderOffset,
                 g_szGameDir);
    std::atomic_thread_fence(std::memory_order_release);
    // 4.
    PlatProcess* compiler = PlatCreateProcess(kCompilerCommandLine);
    if (compiler == nullptr) {
        PlatCloseSharedMemory(block1);
        ShowMessageBox(nullptr, kCompilerStartFailed);
        return 1;
    }
    // 5. The engine's tables are built while the compiler works.
    PlatSleep(10);
    InitEngineGlobals();
    // 6. The compiler has shown its own problem when it ends before it reports.
    // A close from outside ends the wait (the compiler goes on by itself).
    for (;;) {
        // The done flag counts only while the compiler runs. One that sets it and ends before the
        // next poll, without waiting for the acknowledgement, is treated as having ended early.
        if (!PlatProcessRunning(compiler) || PlatClosingFromOutside()) {
            PlatCloseSharedMemory(block1);
            PlatCloseProcess(compiler);
            return 1;
        }
        if (LoadShared32(b1 + kCompilerDoneOffset) == 1) break;
        // Spaces the polls by up to 10 ms; the result is ignored because the top of the loop asks
        // again.
        PlatWaitProcess(compiler, 10);
    }
    // 7.
    const uint32_t count = LoadShared32(b1 + kCompilerCountOffset);
    uint32_t size = LoadShared32(b1 + kCompilerBlock2SizeOffset);
    if (size == 0) size = 16;
    // 8.
    PlatSharedMemory* block2 = PlatCreateSharedMemory(kCompilerBlock2Name, size);
    if (block2 == nullptr) return LinkFailed(block1, nullptr, compiler);
    // Must come before the acknowledgement: the compiler may write as soon as it sees it, and
    // clearing later would wipe out its records.
    std::memset(PlatSharedMemoryData(block2), 0, size);
    StoreShared32(b1 + kCompilerAckOffset, 1);
    // 9. A compiler that does not end after it reported ends the start-up.
    const uint32_t waitStart = PlatTimeGetTime();
    // The end of the process is the sign that block 2 is completely written, so the list is built
    // only after this loop.
    while (!PlatWaitProcess(compiler, 10)) {
        if (PlatTimeGetTime() - waitStart >= g_dwCompilerEndWaitMs || PlatClosingFromOutside()) {
            PlatCloseSharedMemory(block2);
            PlatCloseSharedMemory(block1);
            PlatCloseProcess(compiler);
            return 1;
        }
    }
    PlatCloseProcess(compiler);
    std::atomic_thread_fence(std::memory_order_acquire);
    // 10. What the compiler wrote is checked before it is kept.
    if (count > 0 && size > 0 && BuildCompilerFileList(PlatSharedMemoryData(block2), size, count) != 0) {
        // The process handle is already closed, hence the null.
        return LinkFailed(block1, block2, nullptr);
    }
    // 11.
    const uint8_t result = b1[kCompilerResultOffset];
    char dataDir[kCompilerFolderBytes];
    const bool folderOk = ReadCompilerDataFolder(b1, kCompilerBlock1Bytes, dataDir, sizeof(dataDir)) == 0;
    PlatCloseSharedMemory(block2);
    PlatCloseSharedMemory(block1);
    // 12. A failure keeps the compiler's messages for start-up to show; the
    // files handed over with them are not game files.
    if (result != 1) {
        g_bCompilerReportedFailure = 1;
        // The string takes its own copy of the text, which lies in the memory that the next call
        // frees.
        g_strCompilerMessages = HandedOverMessages();
        FreeCompilerFileList();
        return 1;
    }
    if (!folderOk) {
        ShowMessageBox(nullptr, kCompilerLinkFailed);
        return -1;
    }
    ClipSjisCopy(g_szDataDir, sizeof(g_szDataDir), dataDir);
    PlatSetCurrentDirectory(g_szDataDir);
    return 0;
}
