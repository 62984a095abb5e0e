// The sample game's text box on a real (virtual) display: a game made of the
// sample's text-box script alone types its first page, and the window then
// shows the very pixels of a headless run; every line of the box holds ink,
// and a click and Enter turn the page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "gui/game_gui.h"
#include "platform/test_controls.h"

namespace {

const std::filesystem::path kSample = std::filesystem::path(KAVREN_SOURCE_DIR) / "samples" / "game";

// The box's place in the window and its lines (cells of 24 pixels, 40 apart).
constexpr int32_t kBoxX = 16, kBoxY = 336, kBoxW = 608, kBoxH = 136;
constexpr int32_t kFirstLineY = kBoxY + 14, kLineStep = 40, kLineH = 24;
// The first page is typed by then and waits for a click.
constexpr int64_t kPageDone = 100;

// Colours 0x00RRGGBB of a picture, row by row.
using Picture = std::vector<uint32_t>;

Picture FromCapture(const std::vector<uint8_t>& bgrx)
{
    Picture p(bgrx.size() / 4);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = static_cast<uint32_t>(bgrx[4 * i + 2]) << 16 | static_cast<uint32_t>(bgrx[4 * i + 1]) << 8 | bgrx[4 * i];
    return p;
}

// Pixels of line k of the box that differ from the box's own colour.
int32_t LineInk(const Picture& p, int32_t k)
{
    const uint32_t plain = p[static_cast<size_t>(kBoxY + kBoxH / 2) * 640 + kBoxX + kBoxW - 8];
    int32_t ink = 0;
    for (int32_t y = kFirstLineY + k * kLineStep; y < kFirstLineY + k * kLineStep + kLineH; ++y)
        for (int32_t x = kBoxX + 8; x < kBoxX + kBoxW - 8; ++x) ink += p[static_cast<size_t>(y) * 640 + x] != plain;
    return ink;
}

int64_t Differences(const Picture& a, const Picture& b)
{
    if (a.size() != b.size()) return -1;
    int64_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

class TextBoxGui : public GameGuiTest {
protected:
    void SetUp() override
    {
        GameGuiTest::SetUp();
        // The sample's settings without sound and its text box, started by a
        // main script of its own.
        mSource = GuiTempDir("src");
        std::filesystem::create_directories(mSource / "files");
        std::ifstream in(kSample / "project.kvp");
        std::ofstream project(mSource / "project.kvp");
        for (std::string line; std::getline(in, line);) project << (line.rfind("sound", 0) == 0 ? "sound = 0" : line) << "\n";
        project.close();
        std::filesystem::copy_file(kSample / "text_box.kvs", mSource / "text_box.kvs");
        std::filesystem::copy_file(kSample / "files" / "text_box.png", mSource / "files" / "text_box.png");
        std::ofstream(mSource / "main.kvs") << "*SYSTEM_START\n    frame_rate fps = 60\n"
                                               "    task_start path = \"text\", label = \"TEXT_BOX\"\n"
                                               "    loop\n        wait frames = 1\n    endloop\n";
        ASSERT_TRUE(BuildGame(mSource));
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(mSource, ec);
        GameGuiTest::TearDown();
    }
    // The headless run's picture once the first page is typed: the page then
    // waits for a click, and the frames paint nothing more.
    bool HeadlessColours(Picture* out)
    {
        RgbaImage image;
        if (!RunHeadless(1, kPageDone + 20) || !LastHeadlessPaint(&image) || image.mWidth != 640 ||
            image.mHeight != 480)
            return false;
        out->resize(image.mPixels.size());
        for (size_t i = 0; i < out->size(); ++i) (*out)[i] = image.mPixels[i] & 0xFFFFFF;
        return true;
    }
    std::filesystem::path mSource;
};

}  // namespace

TEST_F(TextBoxGui, FirstPageEqualsTheHeadlessFrameAndClickAndEnterTurnPages)
{
    Picture reference;
    ASSERT_TRUE(HeadlessColours(&reference));
    for (int32_t k = 0; k < 3; ++k) EXPECT_GT(LineInk(reference, k), 200) << "line " << k;

    struct Seen {
        Picture mFirst, mSecond, mThird;
        bool mDone = false;
    } seen;
    const int32_t rc = RunDriven([&] {
        auto capture = [](Picture* p) {
            std::vector<uint8_t> bgrx;
            int32_t w = 0, h = 0;
            if (PlatTestCaptureWindow(g_apWindows[0]->mHwnd, bgrx, &w, &h) && w == 640 && h == 480) *p = FromCapture(bgrx);
        };
        if (!WaitMainWindowShown()) return;
        WaitFor([] { return FramesRun() >= kPageDone; });
        WaitFrames(2);
        capture(&seen.mFirst);
        const PlatWnd main = g_apWindows[0]->mHwnd;
        PlatTestClick(main, kBoxX + 100, kBoxY + 60, 1);
        WaitFrames(kPageDone);
        capture(&seen.mSecond);
        PlatTestKey(main, "Return");
        WaitFrames(kPageDone);
        capture(&seen.mThird);
        CloseSampleWindow();
        seen.mDone = true;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(seen.mDone);

    // The desktop shows the headless run's pixels.
    EXPECT_EQ(Differences(seen.mFirst, reference), 0);
    // A click and then Enter each bring a new page, inked on every line.
    EXPECT_GT(Differences(seen.mSecond, seen.mFirst), 0);
    EXPECT_GT(Differences(seen.mThird, seen.mSecond), 0);
    for (int32_t k = 0; k < 3; ++k) {
        EXPECT_GT(LineInk(seen.mSecond, k), 200) << "line " << k;
        EXPECT_GT(LineInk(seen.mThird, k), 200) << "line " << k;
    }
}

