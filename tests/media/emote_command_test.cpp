// Command 12 in small games: which entry each parameter reaches, with what
// values, and the layers it leaves alone.
#include <cstdlib>
#include <cstring>

#include "d3d/d3d_calls.h"
#include "include/layer_record.h"
#include "media/emote_entries.h"
#include "media/media_calls.h"
#include "objects/layer_records.h"
#include "platform/d3d9.h"
#include "platform/gpu_controls.h"
#include "platform/library.h"
#include "vm/data_game.h"

namespace {

class EmoteCommand : public DataGame {
protected:
    void SetUp() override
    {
        DataGame::SetUp();
        PlatGpuResetControls();
        const char* bin = getenv("KAVREN_TEST_BIN");
        ASSERT_NE(bin, nullptr);
        char real[4096];
        ASSERT_NE(realpath((std::string(bin) + "/../emote_runtime").c_str(), real), nullptr);
        PlatSetLibraryDir(real);
        BindEmoteDlls();
        ASSERT_EQ(g_bEmoteEnabled, 1);
        mD3D = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp = {};
        pp.BackBufferWidth = pp.BackBufferHeight = 8;
        pp.BackBufferFormat = D3DFMT_A8R8G8B8;
        ASSERT_EQ(mD3D->CreateDevice(0, D3DDEVTYPE_HAL, kNullWnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &mDevice),
                  D3D_OK);
        ASSERT_EQ(InitVevevAdored(mDevice), 0);
        mSavedRoot = g_pLayerRoot;
        g_pLayerRoot = static_cast<ObjectNode*>(calloc(1, sizeof(ObjectNode)));
        g_pLayerRoot->mIsGroup = 1;
        strcpy(mSavedPath, g_szLayerPath);
        g_szLayerPath[0] = '\0';
        for (const char* name : {"e", "f.3", "plain"}) {
            ObjectNode* node = CreateObjectNode(g_pLayerRoot, name, 0, 1);
            ASSERT_NE(node, nullptr);
            LayerRecord* rec = CreateLayerRecord(node);
            if (strcmp(name, "plain") != 0) {
                ASSERT_EQ(LoadEmotePlayer(rec, "x", 1), 0);
            }
        }
        Clear();
    }
    void TearDown() override
    {
        ReleaseAllEmotePlayers();
        while (g_pLayerRoot->mFirstChild != nullptr) {
            ObjectNode* c = g_pLayerRoot->mFirstChild;
            DetachObjectNode(c);
            FreeLayerRecordData(static_cast<LayerRecord*>(c->mPayload));
            FreeObjectNode(c);
        }
        FreeObjectNode(g_pLayerRoot);
        g_pLayerRoot = mSavedRoot;
        strcpy(g_szLayerPath, mSavedPath);
        mDevice->Release();
        mD3D->Release();
        FreeEmoteLibrary();
        g_bEmoteEnabled = 0;
        PlatSetLibraryDir("");
        DataGame::TearDown();
    }
    static void Clear() { reinterpret_cast<void (*)()>(PlatGetProcByName(g_hEmoteDll, "DIRuzuvTest_ClearLog"))(); }
    static std::string Log() { return reinterpret_cast<const char* (*)()>(PlatGetProcByName(g_hEmoteDll, "DIRuzuvTest_Log"))(); }

    IDirect3D9* mD3D = nullptr;
    IDirect3DDevice9* mDevice = nullptr;
    ObjectNode* mSavedRoot = nullptr;
    char mSavedPath[kObjectPathBytes] = {};
};

TEST_F(EmoteCommand, EachParameterReachesItsEntry)
{
    const struct Case {
        const char* mLine;
        const char* mLog;
    } cases[] = {
        {"emote layer = \"e\", value214 = 5000", "214 1 0.5\n"},
        {"emote layer = \"e\", value218 = 12500, value216 = -2500", "218 1 1.25\n216 1 -0.25\n"},
        {"emote layer = \"e\", switch235 = 1, f2 = 2", "235 1 0 2 1 1 1\n"},
        {"emote layer = \"e\", switch235 = 3, f1 = 5, f2 = 4, f3 = 3, f4 = 2, f5 = 1", "235 1 5 4 3 2 1\n"},
        {"emote layer = \"e\", switch235 = 0", "236 1\n"},
        {"emote layer = \"e\", switch253 = 1", "253 1\n"},
        {"emote layer = \"e\", switch253 = 2", ""},
        {"emote layer = \"e\", motion = \"歩く\", switch245 = 1", "245 1 歩く 1\n"},
        {"emote layer = \"e\", motion = \"walk\", switch245 = 0", "247 1 walk\n"},
        {"emote layer = \"e\", motion = \"walk\"", ""},  // both ids or none
        // The name and the number make "f.3".
        {"emote layer = \"f\", number = 3, value214 = 10000", "214 2 1\n"},
        // The order: motion, 253, the three values, then 235 / 236.
        {"emote layer = \"e\", switch235 = 0, value214 = 1, switch253 = 1, motion = \"m\", switch245 = 1",
         "245 1 m 1\n253 1\n214 1 0.0001\n236 1\n"},
        // No player, or no layer: nothing, and the task goes on.
        {"emote layer = \"plain\", value214 = 5000", ""},
        {"emote layer = \"none\", value214 = 5000", ""},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        ASSERT_TRUE(Start("", std::string("    ") + c.mLine + "\n"));
        EXPECT_GT(Run(), 0);
        EXPECT_EQ(Log(), c.mLog) << c.mLine;  // motions arrive in UTF-8
        EXPECT_EQ(Report(), "") << c.mLine;
    }
}

TEST_F(EmoteCommand, VariablesGoInPairsUpToTheFirstEmptyName)
{
    ASSERT_TRUE(Start("string names[4] = \"\"\nreal values[4] = 0\n",
                      "    names[0] = \"eye\"\n"
                      "    names[1] = \"mouth\"\n"
                      "    names[3] = \"never\"\n"
                      "    values[0] = 0.25\n"
                      "    values[1] = 2\n"
                      "    emote layer = \"e\", names = names, values = values, count = 300, time = 1000\n"));
    EXPECT_GT(Run(), 0);
    // 300 is cut to the 4 elements; the empty name of element 2 ends the list;
    // 1000 ms pass as 60 frames.
    EXPECT_EQ(Log(), "233 1 eye 0.25 60 0\n233 1 mouth 2 60 0\n");
    // Without a count nothing is passed.
    Clear();
    TearDown();
    SetUp();
    ASSERT_TRUE(Start("string names[2] = \"a\"\nreal values[2] = 1\n",
                      "    emote layer = \"e\", names = names, values = values\n"));
    EXPECT_GT(Run(), 0);
    EXPECT_EQ(Log(), "");
}

}  // namespace
