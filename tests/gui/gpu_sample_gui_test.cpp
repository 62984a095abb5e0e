// The sample game with the test E-mote runtime on a real (virtual) display:
// the GPU band of the main window (the texture background, the Add ring and
// the puppet; the turning, ruled and fading sprites move from frame to frame
// and are left out) shows the very colours of a headless run with the runtime.
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "gui/sample_fixture.h"
#include "media/media_calls.h"
#include "platform/gpu_controls.h"
#include "platform/library.h"
#include "platform/test_controls.h"
#include "support/runtime_folder.h"

namespace {

// The band's pixels that do not move: rows 370 to 472, without the columns
// of the three moving sprites (and a margin for the turning one's corners).
// The background's last column and row are left out: sampled an eighth of a
// texel off, they are partly transparent over the animation of the layer
// editing demo below them.
bool StaticBandPixel(int32_t x, int32_t y)
{
    if (y < 370 || y >= 473 || x < 16 || x >= 623) return false;
    return x < 20 || x >= 416;
}

class GpuSampleGui : public SampleGameFixture {
protected:
    void SetUp() override
    {
        SampleGameFixture::SetUp();
        // The companions and the test E-mote runtime in one folder.
        mRuntime = GuiTempDir("libs");
        LinkRuntimeFolder(mRuntime, std::filesystem::canonical("/proc/self/exe").parent_path());
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(mRuntime, ec);
        SampleGameFixture::TearDown();
    }
    void BeforeRun() override { PlatSetLibraryDir(mRuntime.c_str()); }
    bool AfterHeadlessRun(int32_t rc) override { return rc == 0 && PlatGpuGetCounters().mDevicesMade == 1; }
    std::filesystem::path mRuntime;
};

}  // namespace

TEST_F(GpuSampleGui, TheGpuBandShowsTheHeadlessRunsColours)
{
    PlatGpuResetControls();
    RgbaImage reference;
    bool gpuRun = false;
    ASSERT_TRUE(RunHeadless(20, 40, &gpuRun));
    EXPECT_TRUE(gpuRun);
    ASSERT_TRUE(HeadlessPaint(20, &reference));
    ASSERT_EQ(reference.mWidth, 640);
    // The puppet: a marker in its colour about (590.5, 419.5).
    EXPECT_NE(reference.mPixels[420 * 640 + 590] & 0xFFFFFF, reference.mPixels[420 * 640 + 570] & 0xFFFFFF);

    std::vector<uint8_t> shot;
    int32_t w = 0, h = 0;
    bool gpu = false;
    const int32_t rc = RunDriven([&] {
        if (!WaitMainWindowShown()) return;
        const int64_t until = FramesRun() + 20;
        WaitFor([&] { return FramesRun() >= until; });
        gpu = g_bEmoteEnabled != 0 && g_bGpuDrawing != 0;
        PlatTestCaptureWindow(g_apWindows[0]->mHwnd, shot, &w, &h);
        CloseSampleWindow();
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(gpu);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    int64_t compared = 0, differ = 0;
    for (int32_t y = 0; y < 480; ++y)
        for (int32_t x = 0; x < 640; ++x) {
            if (!StaticBandPixel(x, y)) continue;
            const uint32_t p = reference.mPixels[y * 640 + x];
            const uint8_t* q = &shot[(static_cast<size_t>(y) * 640 + x) * 4];
            ++compared;
            // The text box lies over the band: where its blend meets the
            // last pixel of a row split elsewhere by the dirty areas of the
            // two runs, a channel may differ by one.
            for (int32_t c = 0; c < 3; ++c)
                if (std::abs(static_cast<int32_t>(q[c]) - static_cast<int32_t>((p >> (8 * c)) & 0xFF)) > 1) {
                    ++differ;
                    break;
                }
        }
    EXPECT_GT(compared, 20000);  // background, ring and puppet
    EXPECT_EQ(differ, 0);
}
