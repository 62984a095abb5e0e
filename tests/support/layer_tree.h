// A layer tree of a test's own in place of the process's: the root and the
// set "W0" of a given size with its cleared pixels, the current layer path
// "W0". The saved tree comes back with RestoreLayerTree.
#pragma once

#include <cstdlib>
#include <cstring>

#include "include/layer_record.h"
#include "objects/layer_commands.h"
#include "objects/layer_records.h"
#include "objects/object_tree.h"
#include "objects/roots.h"

struct SavedLayerTree {
    ObjectNode* mRoot = nullptr;
    char mPath[kObjectPathBytes] = {};
};

// Returns the node of "W0".
inline ObjectNode* UseOwnLayerTree(SavedLayerTree* saved, int32_t width, int32_t height)
{
    saved->mRoot = g_pLayerRoot;
    strcpy(saved->mPath, g_szLayerPath);
    g_pLayerRoot = static_cast<ObjectNode*>(calloc(1, sizeof(ObjectNode)));
    g_pLayerRoot->mIsGroup = 1;
    strcpy(g_szLayerPath, "W0");
    ObjectNode* w0 = CreateObjectNode(g_pLayerRoot, "W0", 1, 1);
    LayerRecord* rec = CreateLayerRecord(w0);
    rec->mWidth = rec->mBufferWidth = width;
    rec->mHeight = rec->mBufferHeight = height;
    rec->mOwnedPixels = rec->mPixels =
        static_cast<uint32_t*>(calloc(static_cast<size_t>(width) * height + width + 1, 4));
    return w0;
}

// Frees the test's tree (every layer through the layer destructors) and puts the saved one back.
inline void RestoreLayerTree(const SavedLayerTree& saved)
{
    FreeLayerChildren(g_pLayerRoot);
    FreeObjectNode(g_pLayerRoot);
    g_pLayerRoot = saved.mRoot;
    strcpy(g_szLayerPath, saved.mPath);
}
