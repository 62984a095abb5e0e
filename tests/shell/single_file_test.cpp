// Single-file mode and the screen-saver modes: data appended to the
// executable behind "KVER", found through "KV_RES" 201; the switches of a
// screen-saver build; its preview window.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <atomic>
#include <iterator>
#include <thread>

#include "include/engine_state.h"
#include "include/game_window.h"
#include "include/script_variable.h"
#include "pack/pack_writer.h"
#include "platform/headless_system.h"
#include "platform/resources.h"
#include "resources/packs.h"
#include "shell/single_file.h"
#include "shell_fixture.h"
#include "single/single_file_writer.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

void Append32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The overlay header.
Bytes Header(const char* magic, uint32_t packOffset, uint32_t previewSize)
{
    Bytes b(magic, magic + 4);
    Append32(b, packOffset);
    Append32(b, previewSize);
    Append32(b, 0);
    return b;
}

// A preview file as the engine reads it: 54 header bytes, then rows of
// width x 3 bytes, bottom-up. Pixel (x, y) of the picture (y from the top) is
// B = x, G = y, R = 0x80.
Bytes Preview(int32_t w, int32_t h, uint16_t bits = 24, size_t cutRows = 0)
{
    Bytes b(54, 0);
    b[0] = 'B';
    b[1] = 'M';
    b[14] = 40;
    for (int i = 0; i < 4; ++i) {
        b[18 + i] = static_cast<uint8_t>(static_cast<uint32_t>(w) >> (8 * i));
        b[22 + i] = static_cast<uint8_t>(static_cast<uint32_t>(h) >> (8 * i));
    }
    b[28] = static_cast<uint8_t>(bits);
    for (int32_t row = 0; row + static_cast<int32_t>(cutRows) < h; ++row) {
        const int32_t y = h - 1 - row;
        for (int32_t x = 0; x < w; ++x) b.insert(b.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0x80});
    }
    return b;
}

// A runtime stand-in of 100 bytes that carries the "KV_RES" slot.
Bytes RuntimeStandIn()
{
    Bytes b(kPlatOverlaySlotTag, kPlatOverlaySlotTag + kPlatOverlaySlotTagBytes);
    Append32(b, 4);
    b.insert(b.end(), kPlatOverlaySlotEnd, kPlatOverlaySlotEnd + kPlatOverlaySlotEndBytes);
    b.resize(100, 0x90);
    return b;
}

class SingleFile : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        InitPaths();
    }
    void TearDown() override
    {
        PlatResetResources();
        ShellTest::TearDown();
    }
    // The executable (the file g_szExePath names) and "KV_RES" 201.
    void Executable(const Bytes& bytes, int64_t overlayOffset) const
    {
        WriteFile("kavren", bytes);
        if (overlayOffset < 0) {
            PlatRemoveResource("KV_RES", 201);
        } else {
            Bytes slot;
            Append32(slot, static_cast<uint32_t>(overlayOffset));
            PlatSetResource("KV_RES", 201, slot);
        }
    }
    // A screen-saver build whose preview is w x h.
    void ScreenSaverExecutable(int32_t w, int32_t h)
    {
        Bytes exe(100, 0x90);
        const Bytes preview = Preview(w, h);
        const Bytes header = Header("KVER", static_cast<uint32_t>(16 + preview.size()), static_cast<uint32_t>(preview.size()));
        exe.insert(exe.end(), header.begin(), header.end());
        exe.insert(exe.end(), preview.begin(), preview.end());
        exe.insert(exe.end(), 32, 0);
        Executable(exe, 100);
        ASSERT_EQ(DetectSingleFileData(), 1);
        ASSERT_EQ(g_bScreenSaver, 1);
    }
    // A pack of the compiled game and its files (source-folder relative path, text).
    Bytes GamePack(const std::string& script, const std::vector<std::pair<std::string, std::string>>& files) const
    {
        const fs::path src = MakeTempDir("ssrc");
        const fs::path out = MakeTempDir("sout");
        std::ofstream(src / "project.kvp") << kDefaultProject;
        std::ofstream(src / "main.kvs") << script;
        for (const auto& [rel, text] : files) {
            fs::create_directories((src / rel).parent_path());
            std::ofstream(src / rel, std::ios::binary) << text;
        }
        std::vector<AsmDiagnostic> diags;
        EXPECT_TRUE(BuildGameFolder(src.string(), out.string(), GameBuildOptions(), diags));
        std::ifstream in(out / "data.kpf", std::ios::binary);
        Bytes pack((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::error_code ec;
        fs::remove_all(src, ec);
        fs::remove_all(out, ec);
        return pack;
    }
};

TEST_F(SingleFile, DetectionTable)
{
    const Bytes runtime(100, 0x90);
    auto with = [&](const Bytes& tail) {
        Bytes b = runtime;
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    Bytes packed = Header("KVER", 16, 0);
    packed.resize(64, 0);
    Bytes saver = Header("KVER", 16 + 60, 60);
    saver.resize(128, 0);
    Bytes badMagicSaver = Header("KVEX", 16, 60);
    badMagicSaver.resize(128, 0);
    struct Case {
        const char* mName;
        Bytes mFile;
        int64_t mOffset;  // -1: no "KV_RES"
        int32_t mResult;
        uint8_t mScreenSaver;
    } cases[] = {
        {"no resource", runtime, -1, -1, 0},
        {"offset 0", runtime, 0, -1, 0},
        {"plain build (4)", with(packed), 4, 0, 0},
        {"offset is the file size", runtime, 100, 0, 0},
        {"bad magic", with(badMagicSaver), 100, 0, 0},  // nothing of the header is taken
        {"appended pack", with(packed), 100, 1, 0},
        {"screen saver", with(saver), 100, 1, 1},
        {"offset past the end", runtime, 5000, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        ResetShellState();
        InitPaths();
        PlatClearCallLog();
        Executable(c.mFile, c.mOffset);
        EXPECT_EQ(DetectSingleFileData(), c.mResult);
        EXPECT_EQ(g_bSingleFile, c.mResult == 1 ? 1 : 0);
        EXPECT_EQ(g_bDataPacked, c.mResult == 1 ? 1 : 0);
        EXPECT_EQ(g_bScreenSaver, c.mScreenSaver);
        EXPECT_EQ(LogHas("MessageBox(caption=null, text=\"FS\", flags=0x0)"), c.mResult < 0);
        if (c.mResult == 1) { EXPECT_EQ(g_qwPackOffset, c.mScreenSaver ? 76u : 16u); }
    }
}

TEST_F(SingleFile, PreviewIsCheckedAndConvertedToTopDownRows)
{
    const Bytes valid = Preview(3, 2);
    struct Case {
        const char* mName;
        Bytes mBmp;
        bool mOk;
    } cases[] = {
        {"valid", valid, true},
        {"headers cut", Bytes(valid.begin(), valid.begin() + 53), false},
        {"32 bits", Preview(3, 2, 32), false},
        {"zero width", Preview(0, 2), false},
        {"negative height", Preview(3, -2), false},
        {"rows past its size", Preview(3, 2, 24, 1), false},
        {"huge width", Preview(0x7FFFFFFF, 0x7FFFFFFF, 24, 0x7FFFFFFF), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        std::vector<uint8_t> pixels;
        int32_t w = 0, h = 0;
        ASSERT_EQ(DecodePreviewBitmap(c.mBmp.data(), c.mBmp.size(), &pixels, &w, &h), c.mOk ? 0 : -1);
        if (!c.mOk) continue;
        ASSERT_EQ(pixels.size(), 3u * 2u * 4u);
        for (int32_t y = 0; y < 2; ++y) {
            for (int32_t x = 0; x < 3; ++x) {
                const uint8_t* p = &pixels[(static_cast<size_t>(y) * 3 + x) * 4];
                EXPECT_EQ(std::vector<uint8_t>(p, p + 4), (std::vector<uint8_t>{static_cast<uint8_t>(x),
                                                                                static_cast<uint8_t>(y), 0x80, 0}));
            }
        }
    }
}

TEST_F(SingleFile, PreviewSizeMustLieWithinTheFile)
{
    Bytes exe(100, 0x90);
    const Bytes header = Header("KVER", 16, 1000);  // a preview of 1000 bytes, 60 present
    exe.insert(exe.end(), header.begin(), header.end());
    exe.resize(exe.size() + 60, 0);
    Executable(exe, 100);
    ASSERT_EQ(DetectSingleFileData(), 1);
    uint32_t size = 1;
    EXPECT_EQ(LoadPreviewBitmap(&size), nullptr);
    EXPECT_EQ(size, 0u);
}

TEST_F(SingleFile, ScreenSaverSwitches)
{
    ScreenSaverExecutable(4, 3);
    const char* const kVersionBox = "MessageBox(caption=\"情報\", text=\"スクリーンセーバー\n\nVersion 1.00\"";
    struct Case {
        std::vector<std::string> mArgs;
        int32_t mResult;
        bool mBox;
    } cases[] = {
        {{"/c:1234"}, 1, true},
        {{}, 1, true},  // no argument: only the box
        {{"/a", "x"}, 1, false},
        {{"-A", "12"}, 1, false},
        {{"/s"}, 0, false},
        {{"/c", "1"}, 0, false},  // "c" is a switch of one argument only
        {{"/p", "4567"}, 1, false},  // no such window: nothing to wait for
        {{"x"}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.mArgs));
        std::vector<std::string> line = {"kavren"};
        line.insert(line.end(), c.mArgs.begin(), c.mArgs.end());
        SetProcessCommandLine(line);
        PlatClearCallLog();
        EXPECT_EQ(HandleScreenSaverCommandLine(), c.mResult);
        EXPECT_EQ(LogHas(kVersionBox), c.mBox);
    }
    SetProcessCommandLine({});
}

TEST_F(SingleFile, PreviewIsDrawnInsideTheWindowUntilItGoes)
{
    ScreenSaverExecutable(4, 3);
    for (const char* sw : {"/p", "-P"}) {
        SCOPED_TRACE(sw);
        PlatWindowDesc desc;
        desc.mClientWidth = 40;
        desc.mClientHeight = 30;
        const PlatWnd parent = PlatCreateWindow(desc);
        ASSERT_NE(parent, kNullWnd);
        SetProcessCommandLine({"kavren", sw, std::to_string(parent)});
        // The preview runs on this thread, the main one, as in the program;
        // a second thread watches it and then takes its window away.
        std::atomic<bool> returned{false}, watched{false};
        bool drawn = false, ranOn = false;
        std::thread watcher([&] {
            std::vector<uint8_t> frame;
            int32_t w = 0, h = 0;
            // The preview child appears and shows the picture at its top left.
            drawn = WaitUntil([&] {
                const PlatWnd child = PlatFindWindow("KAVRENScreenSaver");
                return child != kNullWnd && PlatGetWindowFrame(child, frame, &w, &h) && w == 40 && h == 30 &&
                       frame[(1 * 40 + 3) * 4] == 3 && frame[(1 * 40 + 3) * 4 + 1] == 1 &&
                       frame[(1 * 40 + 3) * 4 + 2] == 0x80;
            });
            ranOn = !returned.load();   // still running
            PlatDestroyWindow(parent);
            watched = true;
        });
        const int32_t result = HandleScreenSaverCommandLine();
        returned = true;
        // The parent's end is the main thread's to serve.
        while (!watched.load()) PlatSleep(1);
        watcher.join();
        EXPECT_TRUE(drawn);
        EXPECT_TRUE(ranOn);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(PlatFindWindow("KAVRENScreenSaver"), kNullWnd);
    }
    SetProcessCommandLine({});
}

// The game in the executable is read from its pack even where a loose file
// of the same name lies beside it.
TEST_F(SingleFile, GameRunsFromTheAppendedPack)
{
    const Bytes pack = GamePack("string lines[4]\n*SYSTEM_START\n    csv_load file = \"msg.csv\", out = lines\n"
                                "    end_program\n",
                                {{"files/msg.csv", "packed,"}});
    Bytes single;
    std::string error;
    ASSERT_TRUE(BuildSingleFile(RuntimeStandIn(), pack, {}, &single, &error)) << error;
    std::error_code ec;
    fs::remove(mGameDir / "data.kpf", ec);
    std::ofstream(mGameDir / "msg.csv") << "loose,";
    Executable(single, 100);
    EXPECT_EQ(RunEntry(), 0);
    EXPECT_EQ(g_bSingleFile, 1);
    EXPECT_STREQ(GetVarString(1000, 0), "packed") << ::testing::PrintToString(PlatGetCallLog());
}

}  // namespace
