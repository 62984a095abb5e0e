// A layer tree of the test's own for the CG operations, run on the portable
// forms at the kernel level the test is instantiated with (1 or 3).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cg/cg_ops.h"
#include "include/blend_mode.h"
#include "include/engine_state.h"
#include "include/layer_record.h"
#include "include/pixel_kernels.h"
#include "objects/layer_commands.h"
#include "objects/layer_records.h"
#include "objects/object_tree.h"
#include "objects/roots.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "shell/messages.h"

// A grey pixel with its alpha: every colour byte v.
inline uint32_t Grey(uint32_t v, uint32_t alpha = 255) { return alpha << 24 | v << 16 | v << 8 | v; }
inline uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }
// Grey pixels of the values, all with one alpha.
inline std::vector<uint32_t> Greys(std::initializer_list<uint32_t> values, uint32_t alpha = 255)
{
    std::vector<uint32_t> out;
    for (uint32_t v : values) out.push_back(Grey(v, alpha));
    return out;
}

// The headless platform and the tables the kernels read (once per test suite).
inline void PrepareCgSuite()
{
    setenv("KAVREN_PLATFORM", "headless", 1);
    PlatInit("kavren");
    BuildBlendTables();
    BuildSignedProductTables();
    InstallPixelKernels(3, true);
}

class CgLayerTree {
public:
    void MakeTree()
    {
        mSavedRoot = g_pLayerRoot;
        std::strcpy(mSavedPath, g_szLayerPath);
        g_pLayerRoot = static_cast<ObjectNode*>(std::calloc(1, sizeof(ObjectNode)));
        g_pLayerRoot->mIsGroup = 1;
        std::strcpy(g_szLayerPath, "W0");
        mW0 = CreateObjectNode(g_pLayerRoot, "W0", 1, 1);
        LayerRecord* w0 = CreateLayerRecord(mW0);
        w0->mWidth = w0->mBufferWidth = 64;
        w0->mHeight = w0->mBufferHeight = 48;
        w0->mOwnedPixels = w0->mPixels = static_cast<uint32_t*>(std::calloc(64 * 48 + 64 + 1, 4));
    }
    void FreeTree()
    {
        FreeLayerChildren(g_pLayerRoot);
        FreeObjectNode(g_pLayerRoot);
        g_pLayerRoot = mSavedRoot;
        std::strcpy(g_szLayerPath, mSavedPath);
    }
    // A layer W0/<name> of w x h with the pixels given (the spare row and
    // pixel cleared).
    ObjectNode* Layer(const std::string& name, int32_t w, int32_t h, const std::vector<uint32_t>& pixels,
                      uint8_t hasAlpha = 0)
    {
        ObjectNode* node = CreateObjectNode(g_pLayerRoot, ("W0/" + name).c_str(), 0, ++mKey);
        LayerRecord* rec = CreateLayerRecord(node);
        rec->mOwnedPixels = rec->mPixels =
            static_cast<uint32_t*>(std::calloc(static_cast<size_t>(w) * h + w + 1, 4));
        for (size_t i = 0; i < pixels.size() && i < static_cast<size_t>(w) * h; ++i) rec->mOwnedPixels[i] = pixels[i];
        rec->mWidth = rec->mBufferWidth = w;
        rec->mHeight = rec->mBufferHeight = h;
        rec->mHasAlpha = hasAlpha;
        return node;
    }
    // A layer without pixels.
    ObjectNode* EmptyLayer(const std::string& name)
    {
        ObjectNode* node = CreateObjectNode(g_pLayerRoot, ("W0/" + name).c_str(), 0, ++mKey);
        CreateLayerRecord(node);
        return node;
    }
    static LayerRecord* Rec(ObjectNode* n) { return static_cast<LayerRecord*>(n->mPayload); }
    // Gives the layer a tone copy holding the pixels given, shown in place of its image.
    static void GiveToneCopy(ObjectNode* n, const std::vector<uint32_t>& pixels)
    {
        LayerRecord* r = Rec(n);
        r->mToneCopy = static_cast<uint32_t*>(std::calloc(pixels.size() + r->mWidth + 1, 4));
        for (size_t i = 0; i < pixels.size(); ++i) r->mToneCopy[i] = pixels[i];
        r->mPixels = r->mToneCopy;
    }
    // The image a layer owns, its buffer size.
    static std::vector<uint32_t> Pixels(ObjectNode* n)
    {
        const LayerRecord* r = Rec(n);
        if (r->mOwnedPixels == nullptr) return {};
        return std::vector<uint32_t>(r->mOwnedPixels,
                                     r->mOwnedPixels + static_cast<size_t>(r->mBufferWidth) * r->mBufferHeight);
    }
    static std::vector<int32_t> Size(ObjectNode* n) { return {Rec(n)->mBufferWidth, Rec(n)->mBufferHeight}; }

    ObjectNode* mW0 = nullptr;
    ObjectNode* mSavedRoot = nullptr;
    char mSavedPath[kObjectPathBytes] = {};
    int64_t mKey = 0;
};

// Operation tests: the portable forms at kernel level GetParam().
class CgOpTest : public ::testing::TestWithParam<int32_t>, public CgLayerTree {
protected:
    static void SetUpTestSuite() { PrepareCgSuite(); }
    void SetUp() override
    {
        InstallPixelKernels(GetParam(), false);
        SetCgVectorForms(false);
        ResetReportState();
        g_bQuitRequested = 0;
        PlatClearCallLog();
        MakeTree();
    }
    void TearDown() override
    {
        FreeTree();
        SetCgVectorForms(true);
        InstallPixelKernels(3, true);
        ResetReportState();
        g_bQuitRequested = 0;
    }
    static bool BoxShown(const std::string& words)
    {
        for (const std::string& line : PlatGetCallLog())
            if (line.rfind("MessageBox(", 0) == 0 && line.find(words) != std::string::npos) return true;
        return false;
    }
};

#define CG_KERNEL_LEVELS(Suite) \
    INSTANTIATE_TEST_SUITE_P(KernelLevels, Suite, ::testing::Values(1, 3), \
                             [](const ::testing::TestParamInfo<int32_t>& i) { return "Level" + std::to_string(i.param); })
