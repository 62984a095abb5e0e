// A fixture for the Direct3D renderer and the E-mote players: the headless
// back end, a main window record showing a layer set of its own, the pixel
// kernels and blend tables, GPU drawing on, and (on request) the test E-mote
// runtime bound. Everything made is released after each test, and the
// device must then hold no object.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compositor/frame_calls.h"
#include "d3d/d3d_calls.h"
#include "include/blend_mode.h"
#include "include/engine_state.h"
#include "include/game_window.h"
#include "include/layer_record.h"
#include "include/pixel_kernels.h"
#include "include/worker_job.h"
#include "media/media_calls.h"
#include "objects/layer_records.h"
#include "objects/object_tree.h"
#include "objects/roots.h"
#include "platform/gpu_controls.h"
#include "platform/headless.h"
#include "platform/library.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "support/main_window.h"
#include "windows/screen_modes.h"

class GpuEngineTest : public ::testing::Test {
protected:
    static constexpr int32_t kW = 64;
    static constexpr int32_t kH = 32;

    static void SetUpTestSuite()
    {
        setenv("KAVREN_PLATFORM", "headless", 1);
        PlatInit("kavren-test");
        BuildBlendTables();
        InstallPixelKernels(3, true);
    }
    void SetUp() override
    {
        PlatGpuResetControls();
        PlatClearCallLog();
        PlatClearDialogAnswers();
        g_bQuitRequested = 0;
        g_nWorkers = 1;
        g_pLayerRoot = static_cast<ObjectNode*>(calloc(1, sizeof(ObjectNode)));
        g_pLayerRoot->mIsGroup = 1;
        strcpy(g_szLayerPath, "");
        mSet = AddLayer("W0/", 0, 0, 0, kW, kH, 0xFF000000u);
        ShowSetInMainWindow(&mWindow, mSet, kW, kH);
        g_bGpuDrawing = 1;
        g_bGpuPresent = 0;
        g_nDrawMethod = 0;
        g_nTextureFormat = D3DFMT_A8R8G8B8;
        g_bDitherTextures16 = 1;
        g_bSkipHardwareVp = 0;
        g_bDeviceResetRequest = 0;
        g_bRedrawRequested = 0;
    }
    void TearDown() override
    {
        if (g_bEmoteEnabled != 0) ReleaseAllEmotePlayers();
        ReleaseFrameTextures();
        ReleaseDirect3D();
        g_apWindows[0] = nullptr;
        FreeLayers(g_pLayerRoot);
        g_pLayerRoot = nullptr;
        if (g_bEmoteEnabled != 0) FreeEmoteLibrary();
        g_bEmoteEnabled = 0;
        PlatSetLibraryDir("");
        StopWorkerThreads();
        g_pGpuMirrorLayer = nullptr;
        g_bGpuDisplayFrame = 0;
        g_bGpuDrawing = 0;
        g_bGpuPresent = 0;
        g_nTextureFormat = D3DFMT_A8R8G8B8;
        g_nMaxTexWidth = g_nMaxTexHeight = 256;
        for (float& t : g_afEmoteElapsed) t = 0.0f;
        EXPECT_EQ(PlatGpuLiveObjects(), 0);
        PlatGpuResetControls();
    }

    // Frees a tree the test made, with the tiles of every record.
    static void FreeLayers(ObjectNode* node)
    {
        while (node->mFirstChild != nullptr) {
            ObjectNode* c = node->mFirstChild;
            DetachObjectNode(c);
            FreeLayers(c);
        }
        LayerRecord* rec = static_cast<LayerRecord*>(node->mPayload);
        if (rec != nullptr) {
            ReleaseLayerTextures(rec);
            ReleaseEmotePlayer(rec);
            FreeLayerRecordData(rec);
        }
        FreeObjectNode(node);
    }

    // A layer (a set when the path ends in "/") with a pixel buffer filled.
    LayerRecord* AddLayer(const char* path, int64_t order, int64_t x, int64_t y, int32_t w, int32_t h, uint32_t fill)
    {
        char full[kObjectPathBytes] = {};
        const int32_t kind = NormalizeObjectPath(full, sizeof(full), path, "", 0);
        ObjectNode* node = CreateObjectNode(g_pLayerRoot, full, kind == 1 ? 1 : 0, order);
        EXPECT_NE(node, nullptr) << path;
        LayerRecord* rec = CreateLayerRecord(node);
        rec->mX = x;
        rec->mY = y;
        rec->mGpuPosX = x * 100;
        rec->mGpuPosY = y * 100;
        rec->mWidth = rec->mBufferWidth = w;
        rec->mHeight = rec->mBufferHeight = h;
        const size_t n = static_cast<size_t>(w) * h + w + 1;
        rec->mOwnedPixels = rec->mPixels = static_cast<uint32_t*>(calloc(n, 4));
        for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) rec->mPixels[i] = fill;
        return rec;
    }
    static ObjectNode* Node(const char* path) { return FindObject(g_pLayerRoot, path, FindLeaf); }
    // Takes a leaf out of the tree and frees it.
    static void RemoveLayer(const char* path)
    {
        ObjectNode* node = Node(path);
        if (node == nullptr) return;
        DetachObjectNode(node);
        FreeLayers(node);
    }

    // A texture layer of the layer's own image (request 512 x 256).
    static int32_t MakeTextureLayer(LayerRecord* rec)
    {
        if (rec->mTexKind == 0) rec->mTexKind = 1;
        return UploadLayerTextures(rec, 0, 512, 256);
    }

    // A window-size layer on top that receives the GPU frame.
    LayerRecord* AddMirror(int64_t order = 1000)
    {
        LayerRecord* m = AddLayer("W0/mirror", order, 0, 0, kW, kH, 0x12345678u);
        m->mHasAlpha = 1;
        g_pGpuMirrorLayer = Node("W0/mirror");
        return m;
    }

    // A tile's pixels read back (0xAARRGGBB, row by row).
    static std::vector<uint32_t> TilePixels(void* tile)
    {
        IDirect3DTexture9* tex = static_cast<IDirect3DTexture9*>(tile);
        IDirect3DSurface9* level = nullptr;
        tex->GetSurfaceLevel(0, &level);
        D3DSURFACE_DESC d;
        level->GetDesc(&d);
        std::vector<uint32_t> out(static_cast<size_t>(d.Width) * d.Height, 0xDEADBEEFu);
        TransOffscreen(level, out.data(), static_cast<int32_t>(d.Width), static_cast<int32_t>(d.Height));
        level->Release();
        return out;
    }

    // Binds the test E-mote runtime (built into its own folder).
    static bool BindTestRuntime()
    {
        const char* bin = getenv("KAVREN_TEST_BIN");
        if (bin == nullptr) return false;
        const std::string dir = std::string(bin) + "/../emote_runtime";
        char real[4096];
        if (realpath(dir.c_str(), real) == nullptr) return false;
        PlatSetLibraryDir(real);
        BindEmoteDlls();
        return g_bEmoteEnabled != 0;
    }
    // The test runtime's call log, one entry per call.
    static std::vector<std::string> EmoteLog()
    {
        auto fn = reinterpret_cast<const char* (*)()>(PlatGetProcByName(g_hEmoteDll, "DIRuzuvTest_Log"));
        std::vector<std::string> lines;
        std::string all = fn != nullptr ? fn() : "";
        size_t start = 0;
        for (size_t at; (at = all.find('\n', start)) != std::string::npos; start = at + 1)
            lines.push_back(all.substr(start, at - start));
        return lines;
    }
    static void ClearEmoteLog()
    {
        auto fn = reinterpret_cast<void (*)()>(PlatGetProcByName(g_hEmoteDll, "DIRuzuvTest_ClearLog"));
        if (fn != nullptr) fn();
    }
    static int32_t EmoteTestInt(const char* name)
    {
        auto fn = reinterpret_cast<int32_t (*)()>(PlatGetProcByName(g_hEmoteDll, name));
        return fn != nullptr ? fn() : -1;
    }
    static uint32_t MarkerColour(void* player)
    {
        auto fn = reinterpret_cast<uint32_t (*)(void*)>(PlatGetProcByName(g_hEmoteDll, "DIRuzuvTest_Colour"));
        return fn != nullptr ? fn(player) : 0;
    }
    // The message boxes shown, as "caption|text" in UTF-8 ("null" for no caption).
    static std::vector<std::string> Boxes()
    {
        std::vector<std::string> out;
        for (const std::string& l : PlatGetCallLog())
            if (l.rfind("MessageBox(", 0) == 0) out.push_back(l);
        return out;
    }
    static bool BoxShown(const char* utf8Text)
    {
        for (const std::string& b : Boxes())
            if (b.find(utf8Text) != std::string::npos) return true;
        return false;
    }

    GameWindow mWindow;
    LayerRecord* mSet = nullptr;
};
