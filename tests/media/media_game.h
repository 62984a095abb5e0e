// A fixture for the movie commands: a small game in the source form is built
// into a temporary folder and started headless with a main window of 800 x
// 600 on the virtual clock; layers are made directly in a layer tree of the
// test's own. The test runs the script's frames, the Theora tick and the
// message pump itself.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "include/engine_state.h"
#include "include/game_window.h"
#include "include/layer_record.h"
#include "include/pixel_kernels.h"
#include "include/project_config.h"
#include "media/media_calls.h"
#include "objects/layer_records.h"
#include "objects/object_tree.h"
#include "objects/roots.h"
#include "platform/clock.h"
#include "platform/headless.h"
#include "platform/library.h"
#include "platform/movie.h"
#include "shell/startup.h"
#include "theora/theora_clip.h"
#include "vm/data_game.h"
#include "windows/screen_modes.h"
#include "windows/window_calls.h"

class MediaGame : public DataGame {
protected:
    MediaGame() { mPrefix = "kv_media_"; }

    void SetUp() override
    {
        DataGame::SetUp();
        PlatUseVirtualClock(true, 50000);
        PlatClearCallLog();
        PlatClearDialogAnswers();
        std::snprintf(g_szInstanceKey, sizeof g_szInstanceKey, "%s", "kv_media_test");
        std::snprintf(g_szDataDir, sizeof g_szDataDir, "%s", "");
        g_nMovieBackend = 1;
        g_nScalingMode = 1;
        ASSERT_EQ(CreateGameWindows(), 0);
        GameWindow* main = g_apWindows[0];
        main->mGameWidth = 800;
        main->mGameHeight = 600;
        InitGameWindow(main, "media");
        ASSERT_EQ(CreateEngineWindow(main, 1, SW_SHOWNORMAL, g_szInstanceKey, "media"), 1);
        SetDisplay(800, 600, 800, 600, 0, 0);
        mSavedLayerRoot = g_pLayerRoot;
        std::strcpy(mSavedLayerPath, g_szLayerPath);
        g_pLayerRoot = static_cast<ObjectNode*>(std::calloc(1, sizeof(ObjectNode)));
        g_pLayerRoot->mIsGroup = 1;
        g_pLayerRoot->mPayload = std::calloc(1, sizeof(LayerRecord));
        std::strcpy(g_szLayerPath, "W0");
        ObjectNode* set = CreateObjectNode(g_pLayerRoot, "W0", 1, 1);
        ASSERT_NE(set, nullptr);
        ASSERT_NE(CreateLayerRecord(set), nullptr);
    }

    void TearDown() override
    {
        CloseTheoraMovie();
        g_theoraMovie = TheoraPlayback();
        g_bTheoraPlaying = 0;
        DShowRelease();
        MciCloseMovie();
        g_mpegMovie = MpegPlayback{{}, 0, 0, 0, 0, 256};
        g_bMpegPlaying = 0;
        g_nMciOpen = 0;
        FlashRelease();
        DestroyFlashWindow();
        g_flashMovie = FlashPlayback{kNullWnd, 0, 0, 0, 0, 0, 0, 0, {}, nullptr, 0};
        ResetFlashHost();
        g_bDrawDuringMovie = 0;
        g_bSkipDraw = 0;
        if (g_apWindows[0] != nullptr && g_apWindows[0]->mHwnd != kNullWnd) {
            g_apWindows[0]->mCloseMode = 3;
            PlatDestroyWindow(g_apWindows[0]->mHwnd);
        }
        FreeLayerTree(g_pLayerRoot);
        g_pLayerRoot = mSavedLayerRoot;
        std::strcpy(g_szLayerPath, mSavedLayerPath);
        PlatSetLibraryDir("");
        PlatSetMovieDuration(3000);
        PlatInjectMovieFailure(PlatMovieFailure::None);
        PlatUseVirtualClock(false);
        DataGame::TearDown();
    }

    static void SetDisplay(int32_t clientW, int32_t clientH, int32_t displayW, int32_t displayH, int32_t offsetX,
                           int32_t offsetY)
    {
        g_nClientWidth = clientW;
        g_nClientHeight = clientH;
        g_nDisplayWidth = displayW;
        g_nDisplayHeight = displayH;
        g_nDisplayOffsetX = offsetX;
        g_nDisplayOffsetY = offsetY;
    }

    // Builds the game and starts it: decls are the variable declarations,
    // body the script of "SYSTEM_START" (the game then waits for ever).
    bool Start(const std::string& decls, const std::string& body)
    {
        if (!DataGame::Start(decls, body + "\n    loop\n        wait frames = 1\n    endloop")) return false;
        // The project settings name their own size: the main window keeps 800 x 600.
        g_apWindows[0]->mGameWidth = 800;
        g_apWindows[0]->mGameHeight = 600;
        for (int32_t n : {101250, 101510, 101520}) {
            static std::string s_texts[3];
            std::string& t = s_texts[n == 101250 ? 0 : n == 101510 ? 1 : 2];
            t = "#" + std::to_string(n);
            AddMessageTableEntry(n, t.c_str());
        }
        return true;
    }
    // Starts another game in place of the one running.
    bool Restart(const std::string& decls, const std::string& body)
    {
        if (mOwnTree) {
            FreeEndedTasks();
            FreeTaskTree(g_pTaskRoot);
            g_pTaskRoot = mSavedTaskRoot;
            mOwnTree = false;
        }
        ResetProjectTables();
        ClearReports();
        return Start(decls, body);
    }
    // Runs the script's frames (the commands at the start run in the first).
    static void Frames(int32_t n)
    {
        for (int32_t i = 0; i < n; ++i) {
            ++g_llFrameCount;
            RunFramePasses(g_pTaskRoot);
        }
    }

    // A file of the game folder.
    void GameBytes(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        std::ofstream(mRoot / "game" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // A leaf layer below "W0" with a cleared image of w x h, every pixel fill.
    static ObjectNode* MakeLayer(const char* name, int32_t w, int32_t h, uint32_t fill = 0x11223344u)
    {
        std::string path = std::string("W0/") + name;
        ObjectNode* node = CreateObjectNode(g_pLayerRoot, path.c_str(), 0, 10);
        if (node == nullptr) return nullptr;
        LayerRecord* rec = CreateLayerRecord(node);
        const size_t bytes = static_cast<size_t>(w) * 4 * h + static_cast<size_t>(w) * 4 + 4;
        rec->mOwnedPixels = static_cast<uint32_t*>(std::malloc(bytes));
        for (size_t i = 0; i < bytes / 4; ++i) rec->mOwnedPixels[i] = fill;
        rec->mPixels = rec->mOwnedPixels;
        rec->mWidth = rec->mBufferWidth = w;
        rec->mHeight = rec->mBufferHeight = h;
        return node;
    }
    static LayerRecord* Record(ObjectNode* node) { return static_cast<LayerRecord*>(node->mPayload); }
    static uint32_t Pixel(ObjectNode* node, int32_t x, int32_t y)
    {
        const LayerRecord* r = Record(node);
        return r->mOwnedPixels[static_cast<size_t>(y) * r->mWidth + x];
    }
    // The frame number a layer shows (the clip's stripe, read at the layer's stride).
    static int32_t ShownFrame(ObjectNode* node, int32_t clipW, int32_t clipH)
    {
        const LayerRecord* r = Record(node);
        return ReadClipFrameNumber(reinterpret_cast<const uint8_t*>(r->mOwnedPixels), clipW, clipH,
                                   int64_t{r->mWidth} * 4);
    }
    // Serves the main thread's messages; true when WM_QUIT came.
    static bool Pump()
    {
        PlatMsg m;
        bool quit = false;
        while (PlatPeekMessage(&m, true)) {
            if (m.mMessage == WM_QUIT) quit = true;
            else PlatDispatchMessage(&m);
        }
        return quit;
    }
    static int32_t LogCount(const std::string& prefix)
    {
        int32_t n = 0;
        for (const std::string& l : PlatGetCallLog())
            if (l.rfind(prefix, 0) == 0) ++n;
        return n;
    }
    static bool LogHas(const std::string& text)
    {
        for (const std::string& l : PlatGetCallLog())
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

private:
    static void FreeLayerTree(ObjectNode* node)
    {
        if (node == nullptr) return;
        while (node->mFirstChild != nullptr) {
            ObjectNode* c = node->mFirstChild;
            DetachObjectNode(c);
            FreeLayerTree(c);
        }
        LayerRecord* rec = static_cast<LayerRecord*>(node->mPayload);
        // The root's record is a bare one; the others own their buffers.
        if (rec != nullptr && rec->mRulePath != nullptr) FreeLayerRecordData(rec);
        else std::free(rec);
        FreeObjectNode(node);
    }

    ObjectNode* mSavedLayerRoot = nullptr;
    char mSavedLayerPath[kObjectPathBytes] = {};
};
