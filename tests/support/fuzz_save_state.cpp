// The state of the save fuzz targets.
#include "support/fuzz_save_state.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "codecs/image_buffer.h"
#include "include/engine_state.h"
#include "include/layer_record.h"
#include "include/object_node.h"
#include "include/script_variable.h"
#include "objects/layer_records.h"
#include "objects/object_tree.h"
#include "objects/roots.h"
#include "platform/headless.h"
#include "shell/messages.h"
#include "shell/startup.h"
#include "support/fuzz_game_dir.h"
#include "support/fuzz_input.h"
#include "support/snappy_binding.h"

namespace {

void MakeVariable(int32_t id, uint8_t type, std::initializer_list<uint32_t> dims, uint8_t group)
{
    ScriptVariable* v = static_cast<ScriptVariable*>(std::calloc(1, sizeof(ScriptVariable)));
    v->mGroup = group;
    v->mDimCount = static_cast<uint8_t>(dims.size());
    uint8_t d = 0;
    for (uint32_t n : dims) v->mDims[d++] = n;
    g_ppVariables[id] = v;
    if (type == kVarInt) AllocVarInts(id, 0);
    else if (type == kVarReal) AllocVarReals(id, 0.0);
    else AllocVarStrings(id, "", 0);
}

}  // namespace

const std::string& SetUpSaveFuzz()
{
    static bool s_done = false;
    const std::string& dir = SetUpFuzzGameDir("kvfuzzsave_");
    if (s_done) return dir;
    s_done = true;
    BindSnappyCompanion();
    std::filesystem::create_directories(dir + "/save");
    std::strcpy(g_szSaveDir, "save\\");
    g_nSaveFolderMode = 0;
    g_nVariables = 1006;
    g_ppVariables = static_cast<ScriptVariable**>(std::calloc(static_cast<size_t>(g_nVariables), sizeof(ScriptVariable*)));
    MakeVariable(kFuzzInt, kVarInt, {}, 1);
    MakeVariable(kFuzzIntArray, kVarInt, {4}, 1);
    MakeVariable(kFuzzRealArray, kVarReal, {3}, 2);
    MakeVariable(kFuzzStrArray, kVarString, {2}, 3);
    MakeVariable(kFuzzStr, kVarString, {}, 3);
    MakeVariable(kFuzzInt2d, kVarInt, {2, 3}, 1);
    g_pLayerRoot = static_cast<ObjectNode*>(std::calloc(1, sizeof(ObjectNode)));
    g_pLayerRoot->mIsGroup = 1;
    std::strcpy(g_szLayerPath, "W0");
    ObjectNode* w0 = CreateObjectNode(g_pLayerRoot, "W0", 1, 1);
    LayerRecord* rec = CreateLayerRecord(w0);
    rec->mWidth = rec->mBufferWidth = 64;
    rec->mHeight = rec->mBufferHeight = 48;
    return dir;
}

ObjectNode* FuzzLayer()
{
    ObjectNode* n = FindObject(g_pLayerRoot, kFuzzLayerPath, FindLeaf);
    if (n) return n;
    n = CreateObjectNode(g_pLayerRoot, kFuzzLayerPath, 0, 2);
    LayerRecord* rec = n ? CreateLayerRecord(n) : nullptr;
    if (!rec) std::abort();
    rec->mWidth = rec->mBufferWidth = 2;
    rec->mHeight = rec->mBufferHeight = 2;
    rec->mOwnedPixels = rec->mPixels = AllocImageBuffer(nullptr, 2, 2, nullptr);
    return n;
}

void ResetSaveFuzzReports()
{
    EndFuzzInput();
}
