/*
 * Builds the four object trees for layers, tasks, sounds and menus, each with its starting nodes
 * and records. Each builder makes a nameless root with NewRoot, sets the tree's current path and
 * creates the first nodes through CreateObjectNode. Path lookups begin below the root, so its name
 * never appears in a path. Window 0 should exist beforehand, because the first layer set takes its
 * size and is then shown in it.
 */
#include "objects/roots.h"

#include <cstdlib>
#include <cstring>

#include "include/game_window.h"
#include "include/layer_record.h"
#include "include/menu_item.h"
#include "include/task_record.h"
#include "objects/layer_records.h"
#include "objects/object_tree.h"
#include "shell/messages.h"
#include "sound/sound_calls.h"

// Null until CreateRootTrees runs. g_pLayerRoot is also where the dirty-rectangle climb in
// layer_records.cpp stops.
ObjectNode* g_pLayerRoot = nullptr;
ObjectNode* g_pMenuRoot = nullptr;
ObjectNode* g_pTaskRoot = nullptr;
ObjectNode* g_pSoundRoot = nullptr;


namespace {

// Takes over the payload and frees it if the root cannot be made. A null payload is accepted and
// leaves a root without a record.
ObjectNode* NewRoot(void* payload)
{
    ObjectNode* root = static_cast<ObjectNode*>(calloc(1, sizeof(ObjectNode)));
    if (root == nullptr) {
        free(payload);
        ReportErrorText(100010, 1);
        return nullptr;
    }
    root->mIsGroup = 1;
    root->mPayload = payload;
    return root;
}

// Without window 0 the set is built with size 0 by 0 and shown nowhere.
void BuildLayerTree()
{
    int32_t width = 0;
    int32_t height = 0;
    if (g_apWindows[0] != nullptr) {
        width = g_apWindows[0]->mGameWidth;
        height = g_apWindows[0]->mGameHeight;
    }
    LayerRecord* rootRecord = static_cast<LayerRecord*>(calloc(1, sizeof(LayerRecord)));
    if (rootRecord != nullptr) {
        rootRecord->mWidth = rootRecord->mBufferWidth = width;
        rootRecord->mHeight = rootRecord->mBufferHeight = height;
    }
    g_pLayerRoot = NewRoot(rootRecord);
    strcpy(g_szLayerPath, "W0");
    if (g_pLayerRoot == nullptr) return;
    ObjectNode* set = CreateObjectNode(g_pLayerRoot, "W0", 1, 1);
    LayerRecord* rec = set != nullptr ? CreateLayerRecord(set) : nullptr;
    if (rec == nullptr) return;
    // A cleared pixel buffer with the spare row and pixel of every image buffer.
    size_t w = width > 0 ? static_cast<size_t>(width) : 0;
    size_t h = height > 0 ? static_cast<size_t>(height) : 0;
    // For 640 by 480 this is 1,228,800 bytes of pixels, 2,560 for the spare row and 4 for the
    // spare pixel.
    uint32_t* pixels = static_cast<uint32_t*>(calloc(w * 4 * h + w * 4 + 4, 1));
    if (pixels == nullptr) {
        ReportErrorText(100010, 1);
        return;
    }
    // Both pointers name the same buffer; FreeLayerRecordData frees it through mOwnedPixels.
    rec->mOwnedPixels = pixels;
    rec->mPixels = pixels;
    rec->mWidth = rec->mBufferWidth = width;
    rec->mHeight = rec->mBufferHeight = height;
    rec->mDirtyValid = 1;
    // The edges are inclusive, so a width of 640 ends at 639. The rectangle must be set before
    // MarkLayerSetDirty, which starts from it.
    rec->mDirtyRect = {0, 0, static_cast<int64_t>(width) - 1, static_cast<int64_t>(height) - 1};
    MarkLayerSetDirty(set);
    if (g_apWindows[0] != nullptr) {
        g_apWindows[0]->mShownSet = FindObject(g_pLayerRoot, "W0", FindGroup);
        // Bit i stands for window i, as MarkLayerSetDirty reads it.
        if (g_apWindows[0]->mShownSet != nullptr) rec->mShownByWindow = 1;  // window 0
    }
}

// Both nodes have order key 100, and equal keys keep the order of creation, so SYSTEM follows the
// group.
void BuildTaskTree()
{
    g_pTaskRoot = NewRoot(calloc(1, sizeof(TaskRecord)));
    g_szTaskPath[0] = '\0';
    if (g_pTaskRoot == nullptr) return;
    ObjectNode* group = CreateObjectNode(g_pTaskRoot, "", 1, 100);
    if (group != nullptr) CreateTaskRecord(group);
    ObjectNode* system = CreateObjectNode(g_pTaskRoot, "SYSTEM", 0, 100);
    if (system != nullptr) {
        TaskRecord* task = CreateTaskRecord(system);
        if (task != nullptr) task->mIsSystem = 1;
    }
}

void BuildSoundTree()
{
    // The root carries no record: it never plays, and every walk up the tree
    // (levels, on and pause flags) stops below it, at the named nodes.
    g_pSoundRoot = NewRoot(nullptr);
    strcpy(g_szSoundPath, "S0");
    if (g_pSoundRoot == nullptr) return;
    ObjectNode* group = CreateObjectNode(g_pSoundRoot, "S0", 1, 1);
    if (group != nullptr) NewSoundChannel(group);
}

// The first group's record gets its own name as caption.
void BuildMenuTree()
{
    g_pMenuRoot = NewRoot(calloc(1, sizeof(MenuItemRecord)));
    strcpy(g_szMenuPath, "M0");
    if (g_pMenuRoot == nullptr) return;
    ObjectNode* group = CreateObjectNode(g_pMenuRoot, "M0", 1, 0);
    if (group != nullptr) CreateMenuItemRecord(group, "M0");
}

}  // namespace

// Meant to run once: each builder overwrites its root pointer without freeing an earlier tree. A
// builder that fails returns early and the others still run.
void CreateRootTrees()
{
    BuildLayerTree();
    BuildTaskTree();
    BuildSoundTree();
    BuildMenuTree();
}
