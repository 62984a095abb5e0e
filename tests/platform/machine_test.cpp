// The platform's machine facts, the executable's resources, named shared
// memory, process handles, canonical paths, the input-method record and
// child windows inside foreign windows.
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/file.h"
#include "platform/foreign_child.h"
#include "platform/headless_system.h"
#include "platform/input_method.h"
#include "platform/process.h"
#include "platform/resources.h"
#include "platform/shared_memory.h"
#include "platform/system_info.h"
#include "platform/window.h"
#include "platform_fixture.h"

namespace {

using Machine = PlatformTest;

TEST_F(Machine, FactsOfThisMachine)
{
    PlatOsFacts os;
    ASSERT_TRUE(PlatGetOsFacts(&os));
    EXPECT_EQ(os.mName, "Linux");
    PlatMemoryFacts mem;
    ASSERT_TRUE(PlatGetMemoryFacts(&mem));
    EXPECT_GT(mem.mTotalBytes, 0u);
    EXPECT_GT(mem.mAvailableBytes, 0u);
    EXPECT_LE(mem.mAvailableBytes, mem.mTotalBytes);
    EXPECT_LE(mem.mLoadPercent, 100u);
    PlatLocalTime t;
    PlatGetLocalTime(&t);
    EXPECT_GE(t.mYear, 2024);
    EXPECT_TRUE(t.mMonth >= 1 && t.mMonth <= 12 && t.mDayOfWeek <= 6 && t.mMilliseconds < 1000);
#if defined(__x86_64__)
    PlatCpuFacts cpu;
    ASSERT_TRUE(PlatGetCpuFacts(&cpu));
    EXPECT_EQ(std::strlen(cpu.mVendor), 12u);
    EXPECT_NE(cpu.mFeaturesEdx & (1u << 26), 0u);  // SSE2 on every x86-64
#endif
    // The desktop names no Windows build; the headless control can.
    EXPECT_EQ(PlatGetWindowsBuildNumber(), -1);
    PlatSetWindowsBuildNumber(2600);
    EXPECT_EQ(PlatGetWindowsBuildNumber(), 2600);
    // Only the platform's own Direct3D 9 has a version.
    uint64_t v = 0;
    EXPECT_TRUE(PlatGetFileVersion((PlatGetSystemDirectory() + "D3D9.dll").c_str(), &v));
    EXPECT_EQ(v >> 48, 5u);
    EXPECT_FALSE(PlatGetFileVersion((PlatGetSystemDirectory() + "ddraw.dll").c_str(), &v));
    PlatSetFileVersionTable({{"ddraw.dll", PlatMakeVersion(4, 7, 0, 700)}});
    EXPECT_TRUE(PlatGetFileVersion("c:\\windows\\system\\ddraw.dll", &v));
    EXPECT_EQ(v, PlatMakeVersion(4, 7, 0, 700));
    EXPECT_FALSE(PlatGetFileVersion("d3d9.dll", &v));
}

TEST_F(Machine, ResourcesOfTheExecutable)
{
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(PlatFindResource("KV_RES", 201, bytes));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{4, 0, 0, 0}));  // nothing appended
    ASSERT_TRUE(PlatFindResource("KV_BIN", 148, bytes));
    EXPECT_EQ(bytes.size(), 4u);
    ASSERT_TRUE(PlatFindResource("ICON", 10001, bytes));
    EXPECT_EQ(bytes.size(), 32u * 32u * 4u);
    EXPECT_FALSE(PlatFindResource("KV_RES", 202, bytes));
    PlatSetResource("KV_RES", 201, {9, 8, 7, 6});
    PlatRemoveResource("KV_BIN", 148);
    ASSERT_TRUE(PlatFindResource("KV_RES", 201, bytes));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{9, 8, 7, 6}));
    EXPECT_FALSE(PlatFindResource("KV_BIN", 148, bytes));
    PlatResetResources();
    EXPECT_TRUE(PlatFindResource("KV_BIN", 148, bytes));
    // The slot lies in the executable's file between its two marks.
    std::ifstream in("/proc/self/exe", std::ios::binary | std::ios::ate);
    std::string exe(static_cast<size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(exe.data(), static_cast<std::streamsize>(exe.size()));
    const std::string slot = std::string(kPlatOverlaySlotTag) + std::string("\x04\0\0\0", 4) + kPlatOverlaySlotEnd;
    const size_t at = exe.find(slot);
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(exe.find(slot, at + 1), std::string::npos);
}

TEST_F(Machine, SharedMemoryIsOwnerOnlyAndReplacesAStaleBlock)
{
    const char* kName = "KavrenPlatformTestBlock";
    PlatSharedMemory* stale = PlatCreateSharedMemory(kName, 64);
    ASSERT_NE(stale, nullptr);
    PlatSharedMemoryData(stale)[0] = 0x55;
    PlatSharedMemory* block = PlatCreateSharedMemory(kName, 128);  // the stale one goes
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(PlatSharedMemorySize(block), 128u);
    EXPECT_EQ(PlatSharedMemoryData(block)[0], 0);
    struct stat st;
    const std::string file = "/dev/shm/" + std::string(kName) + "." + std::to_string(getuid());
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    PlatSharedMemory* opened = PlatOpenSharedMemory(kName);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(PlatSharedMemorySize(opened), 128u);
    PlatSharedMemoryData(block)[127] = 0xA5;
    EXPECT_EQ(PlatSharedMemoryData(opened)[127], 0xA5);
    PlatCloseSharedMemory(opened);
    PlatCloseSharedMemory(stale);  // no longer the name's block: the new one stays
    EXPECT_EQ(stat(file.c_str(), &st), 0);
    PlatCloseSharedMemory(block);  // the creator's close removes the name
    EXPECT_EQ(PlatOpenSharedMemory(kName), nullptr);
    EXPECT_EQ(PlatCreateSharedMemory("bad/name", 16), nullptr);
}

TEST_F(Machine, ProcessesCanBePolledAndWaitedFor)
{
    PlatAllowRealProcesses(true);
    PlatProcess* p = PlatCreateProcess("\\bin\\sh -c \"exit 3\"");
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(PlatWaitProcess(p, kPlatInfinite));
    EXPECT_FALSE(PlatProcessRunning(p));
    EXPECT_EQ(PlatProcessExitCode(p), 3);
    PlatCloseProcess(p);
    // Long enough to be still running at the short wait on a loaded machine.
    p = PlatCreateProcess("\\bin\\sleep 2");
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(PlatProcessRunning(p));
    EXPECT_FALSE(PlatWaitProcess(p, 10));
    EXPECT_EQ(PlatProcessExitCode(p), -1);
    EXPECT_TRUE(PlatWaitProcess(p, kEventWaitMs));
    EXPECT_EQ(PlatProcessExitCode(p), 0);
    PlatCloseProcess(p);
    EXPECT_EQ(PlatCreateProcess("\\no\\such\\program"), nullptr);
    // Without real programs the start is recorded and the program has ended.
    PlatAllowRealProcesses(false);
    WriteFile("doc.txt", "x");
    p = PlatShellExecute((EngineRoot() + "\\doc.txt").c_str(), "");
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(PlatProcessRunning(p));
    EXPECT_EQ(PlatProcessExitCode(p), 0);
    EXPECT_TRUE(PlatCallLogHas("Spawn(xdg-open " + mRoot + "/doc.txt)"));
    PlatCloseProcess(p);
}

TEST_F(Machine, CanonicalPathsFollowLinksOfTheExistingPart)
{
    MakeDir("game");
    MakeDir("out");
    ASSERT_EQ(symlink((mRoot + "/out").c_str(), (mRoot + "/game/link").c_str()), 0);
    struct Case {
        std::string mPath;
        std::string mWant;
    } cases[] = {
        {EngineRoot() + "\\game\\a.txt", EngineRoot() + "\\game\\a.txt"},
        {EngineRoot() + "\\game\\link\\new\\x.txt", EngineRoot() + "\\out\\new\\x.txt"},
        {EngineRoot() + "\\game\\.\\sub\\..\\..\\game\\b", EngineRoot() + "\\game\\b"},
        {EngineRoot() + "\\GAME\\Link", EngineRoot() + "\\out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mPath);
        EXPECT_EQ(PlatCanonicalPath(c.mPath.c_str()), c.mWant);
    }
    PlatSetCurrentDirectory((EngineRoot() + "\\game").c_str());
    EXPECT_EQ(PlatCanonicalPath("link\\y"), EngineRoot() + "\\out\\y");
}

TEST_F(Machine, InputMethodRemovalIsRecorded)
{
    EXPECT_FALSE(PlatImmContextRemoved(42));
    PlatImmRemoveContext(42);
    EXPECT_TRUE(PlatImmContextRemoved(42));
    EXPECT_TRUE(PlatCallLogHas("ImmAssociateContext(hwnd=42, none)"));
}

int64_t CountingProc(PlatWnd hwnd, uint32_t msg, uint64_t wParam, int64_t lParam)
{
    static int s_destroyed = 0;
    if (msg == WM_DESTROY) {
        ++s_destroyed;
        PlatPostQuitMessage(s_destroyed);
        return 0;
    }
    return PlatDefWindowProc(hwnd, msg, wParam, lParam);
}

TEST_F(Machine, ForeignChildGoesWithItsForeignWindow)
{
    PlatWindowDesc parentDesc;
    parentDesc.mClientWidth = 50;
    parentDesc.mClientHeight = 40;
    const PlatWnd parent = PlatCreateWindow(parentDesc);
    int32_t w = 0, h = 0;
    ASSERT_TRUE(PlatGetForeignWindowSize(parent, &w, &h));
    EXPECT_EQ(w, 50);
    constexpr PlatWnd kNoWindow = 0x7777777700000001ull;
    EXPECT_FALSE(PlatGetForeignWindowSize(kNoWindow, &w, &h));
    PlatWindowDesc desc;
    desc.mClassName = "Child";
    desc.mStyle = WS_CHILD | WS_VISIBLE;
    desc.mClientWidth = 50;
    desc.mClientHeight = 40;
    desc.mProc = CountingProc;
    EXPECT_EQ(PlatCreateForeignChildWindow(kNoWindow, desc), kNullWnd);
    const PlatWnd child = PlatCreateForeignChildWindow(parent, desc);
    ASSERT_NE(child, kNullWnd);
    const uint8_t red[4] = {0, 0, 255, 0};
    EXPECT_TRUE(PlatPresentImage(child, red, 1, 1, 4, 0, 0, 1, 1));
    std::vector<uint8_t> frame;
    ASSERT_TRUE(PlatGetWindowFrame(child, frame, &w, &h));
    EXPECT_EQ(frame[2], 255);
    // The foreign window goes: the child is asked to close, and its
    // destruction ends this thread's loop.
    PlatDestroyWindow(parent);
    PlatMsg msg;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEventWaitMs);
    while (PlatGetMessage(&msg) && std::chrono::steady_clock::now() < deadline) PlatDispatchMessage(&msg);
    EXPECT_EQ(msg.mMessage, WM_QUIT);
    EXPECT_FALSE(PlatIsWindow(child));
}

}  // namespace
