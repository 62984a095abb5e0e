// Image records: a layer's image put back from its saved payload. The layer
// comes back as a new node with the stored size and pixels and every other
// property at its default.
#include <cstdlib>
#include <cstring>
#include <string>

#include "codecs/image_buffer.h"
#include "include/layer_record.h"
#include "include/object_node.h"
#include "include/safe_math.h"
#include "objects/layer_commands.h"
#include "objects/layer_records.h"
#include "objects/object_tree.h"
#include "objects/roots.h"
#include "save/save_data.h"
#include "shell/messages.h"

int32_t RestoreLayerImage(ObjectNode* node, const char* layerPath, const uint8_t* payload, int64_t length)
{
    if (length < kImagePayloadHead || ReadLe32(payload) != kImageDescBytes) {
        ReportScriptErrorText(108110, 1);
        return -1;
    }
    const uint8_t* desc = payload + 8;
    const int32_t width = static_cast<int32_t>(ReadLe32(desc + kImageDescWidthAt));
    const int32_t height = static_cast<int32_t>(ReadLe32(desc + kImageDescHeightAt));
    if (width < 0 || width > kMaxImageSide || height < 0 || height > kMaxImageSide) {
        ShowMessageBox("", kImageTooLargeText, width, height);
        ReportErrorText(100010, 1);
        return -1;
    }
    const int64_t pixelBytes = static_cast<int64_t>(width) * 4 * height;
    if (ReadLe32(payload + 4) != pixelBytes || !RangeInside(kImagePayloadHead, pixelBytes, length)) {
        ReportScriptErrorText(108110, 1);
        return -1;
    }
    // The new pixels first: when memory runs out the old layer stays.
    uint32_t* pixels = AllocImageBuffer(nullptr, width, height, "");
    if (!pixels) return -1;
    if (pixelBytes > 0) std::memcpy(pixels, payload + kImagePayloadHead, static_cast<size_t>(pixelBytes));
    uint8_t isGroup = 0;
    if (node) {
        isGroup = node->mIsGroup;
        MarkLayerDirty(node);
        FreeLayerSubtree(node);
    }
    std::string path = layerPath;
    if (!path.empty() && path.back() == '/') path.pop_back();
    ObjectNode* fresh = CreateObjectNode(g_pLayerRoot, path.c_str(), isGroup, 1);
    LayerRecord* rec = fresh ? CreateLayerRecord(fresh) : nullptr;
    if (!rec) {
        std::free(pixels);
        if (fresh) FreeLayerNode(fresh);
        return -1;
    }
    rec->mWidth = rec->mBufferWidth = width;
    rec->mHeight = rec->mBufferHeight = height;
    rec->mOwnedPixels = rec->mPixels = pixels;
    // The restored image shows where it now lies, not only where the old one was.
    MarkLayerDirty(fresh);
    return 0;
}
