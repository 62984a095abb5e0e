// Start-up with and without the E-mote runtime: the runtime turns GPU
// drawing on and the device is made; a device that cannot serve falls back to
// CPU drawing after its boxes; shutdown leaves nothing behind.
#include <unistd.h>

#include <filesystem>

#include "d3d/d3d_calls.h"
#include "media/media_calls.h"
#include "platform/gpu_controls.h"
#include "platform/library.h"
#include "shell_fixture.h"
#include "support/runtime_folder.h"

namespace {

constexpr const char kEndAtOnce[] =
    "*SYSTEM_START\n"
    "    end_program\n";

// Each test gets its own temporary folder of runtime libraries, which comes into use through
// PlatSetLibraryDir. A test therefore shapes the start-up by calling UseRuntime or altering the
// folder before RunEntry. KAVREN_TEST_BIN must name the folder that the libraries come from.
class GpuStart : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        PlatGpuResetControls();
        // A runtime folder holding the companions and the test E-mote runtime.
        const char* bin = getenv("KAVREN_TEST_BIN");
        ASSERT_NE(bin, nullptr);
        mRuntime = MakeTempDir("runtime");
        LinkRuntimeFolder(mRuntime, bin);
    }
    void TearDown() override
    {
        // The extra handle goes first, then the platform is restarted and its GPU controls reset,
        // so that caps or failures set by one test do not reach the next. The folder is deleted
        // last, after the library loaded from it has been let go.
        if (mKeep != nullptr) PlatFreeLibrary(mKeep);
        PlatShutdown();
        PlatInit("kavren");
        PlatGpuResetControls();
        ShellTest::TearDown();
        std::filesystem::remove_all(mRuntime);
    }
    void UseRuntime()
    {
        // The folder has to be set before the load, because the library is asked for by its bare
        // name.
        PlatSetLibraryDir(mRuntime.c_str());
        // Kept loaded so that its log outlives the engine's shutdown.
        mKeep = PlatLoadLibrary("DIRuzuv.dll");
        ASSERT_NE(mKeep, nullptr);
    }
    std::string EmoteLog() const
    {
        // Works only after UseRuntime: the address is looked up in mKeep, which is null until
        // then, and is called at once.
        return reinterpret_cast<const char* (*)()>(PlatGetProcByName(mKeep, "DIRuzuvTest_Log"))();
    }
    int32_t LiveDrivers() const
    {
        return reinterpret_cast<int32_t (*)()>(PlatGetProcByName(mKeep, "DIRuzuvTest_LiveDrivers"))();
    }

    std::filesystem::path mRuntime;
    PlatLibrary* mKeep = nullptr;
};

TEST_F(GpuStart, WithoutTheRuntimeTheEngineDrawsOnTheCpu)
{
    ASSERT_TRUE(WriteGame(kEndAtOnce));
    PlatSetLibraryDir(mRuntime.c_str());
    // Taking away this one file is enough for the engine to start as if there were no runtime.
    std::filesystem::remove(mRuntime / "libvevevadored.so");
    EXPECT_EQ(RunEntry(), 0);
    EXPECT_EQ(PlatGpuGetCounters().mDevicesMade, 0);
    EXPECT_EQ(LogCount("MessageBox("), 0);
    EXPECT_GE(g_llFrameCount, 1);
}

TEST_F(GpuStart, TheRuntimeTurnsGpuDrawingOnAndShutdownReleasesAll)
{
    ASSERT_TRUE(WriteGame(kEndAtOnce));
    UseRuntime();
    EXPECT_EQ(RunEntry(), 0);
    EXPECT_EQ(PlatGpuGetCounters().mDevicesMade, 1);
    EXPECT_EQ(LogCount("MessageBox("), 0);
    EXPECT_EQ(EmoteLog(), "2 device 0 0\n110 0\n102 players 0\n");
    EXPECT_EQ(LiveDrivers(), 0);
    EXPECT_EQ(PlatGpuLiveObjects(), 0);
    EXPECT_EQ(g_pD3DDevice, nullptr);
}

TEST_F(GpuStart, ADeviceWithoutPixelShaderTwoFallsBackToTheCpu)
{
    ASSERT_TRUE(WriteGame(kEndAtOnce));
    UseRuntime();
    // Set after SetUp, which resets the GPU controls, and before RunEntry, which reads them.
    // Shader version 1.1 is below the required 2.
    PlatGpuSetCaps(8192, 8192, D3DPsVersion(1, 1));
    EXPECT_EQ(RunEntry(), 0);
    EXPECT_EQ(LogCount("MessageBox(caption=\"環境チェック\""), 1);
    EXPECT_EQ(LogCount("MessageBox(caption=\"\", text=\"GPU描画が出来ませんでした。CPU描画に移行します。\""), 1);
    EXPECT_EQ(g_bGpuDrawing, 0);
    EXPECT_GE(g_llFrameCount, 1);  // the game ran
    EXPECT_EQ(LiveDrivers(), 0);
    EXPECT_EQ(PlatGpuLiveObjects(), 0);
}

TEST_F(GpuStart, AFailingCaptureTextureAlsoFallsBackInsteadOfEnding)
{
    ASSERT_TRUE(WriteGame(kEndAtOnce));
    UseRuntime();
    // The caps stay as they were and a texture call fails instead, which brings its own box
    // besides the one about the fallback.
    PlatGpuFailCall(PlatGpuCall::Texture, 0, 1);
    EXPECT_EQ(RunEntry(), 0);
    EXPECT_EQ(LogCount("MessageBox(caption=null, text=\"GetSS テクスチャを生成できませんでした。\""), 1);
    EXPECT_EQ(LogCount("MessageBox(caption=\"\", text=\"GPU描画が出来ませんでした。CPU描画に移行します。\""), 1);
    EXPECT_GE(g_llFrameCount, 1);
    EXPECT_EQ(PlatGpuLiveObjects(), 0);
}

}  // namespace
