// The image dispatcher, the blank image and blank layer sets.
#include "codecs/image_load.h"

#include <cstdlib>
#include <cstring>

#include "codecs/image_buffer.h"
#include "include/file_lookup.h"
#include "include/layer_record.h"
#include "include/object_node.h"
#include "include/pixel_kernels.h"
#include "media/emote_layers.h"
#include "objects/layer_commands.h"
#include "objects/layer_records.h"
#include "objects/object_tree.h"
#include "objects/roots.h"
#include "resources/file_locate.h"
#include "resources/file_readers.h"
#include "shell/frame.h"
#include "shell/messages.h"
#include "vm/flow_commands.h"

const char kFileCheckErrorText[] = "File Check Error.";

namespace {

using DecodeFn = int32_t (*)(FileLookup* lookup, LayerRecord* record, const char* name);

struct ImageDecoder {
    int8_t mType;
    DecodeFn mDecode;
    int32_t mFailureMessage;  // reported behind the decoder's own failure (0: none)
    uint8_t mOpaque;          // every pixel it writes has alpha 255
};

const ImageDecoder kImageDecoders[] = {
    {FileTypeBmp, DecodeBmp, 0, 0},
    {FileTypePng, DecodePng, 0, 0},
    {FileTypeJpg, DecodeJpeg, 100210, 1},
    {FileTypeGif, DecodeGif, 100215, 0},
    {FileTypePsd, RejectPsd, 0, 0},
    {FileTypeKcg, DecodeKcg, 0, 0},
    {FileTypePsb, LoadEmoteFile, 0, 0},
    {FileTypeWebp, DecodeWebp, 0, 0},
};

// The steps every finished load shares: the buffer size, the transparent
// colour (nothing to do for an image known to be opaque), no stale tone
// copy, and no frame lateness from the time spent.
void FinishImageLoad(LayerRecord* record, bool opaque)
{
    record->mBufferWidth = record->mWidth;
    record->mBufferHeight = record->mHeight;
    if (!opaque) FillTransparentPixels(record);
    free(record->mToneCopy);
    record->mToneCopy = nullptr;
    ResetFrameClock();
}

}  // namespace

int32_t ReadImageFile(FileLookup* lookup, const char* name)
{
    if (lookup->mSource < SourceLoose || lookup->mSource > SourceCache) return -1;
    return ReadFoundFile(lookup, name) < 0 ? -1 : 0;
}

void FreeImageFile(FileLookup* lookup)
{
    free(lookup->mpData);
    lookup->mpData = nullptr;
    lookup->mSize = 0;
}

int32_t LoadLayerImage(LayerRecord* record, const char* name)
{
    if (name == nullptr || name[0] == '\0') return MakeBlankImage(record, name);
    return LoadImageFile(record, name);
}

int32_t LoadImageFile(LayerRecord* record, const char* name)
{
    // The lookup rewrites the name it is given; a name no file can have is
    // simply not found.
    char work[4096];
    char found[kLookupNameBytes];
    found[0] = '\0';
    const size_t length = strlen(name);
    if (length >= sizeof work) return MakeBlankImage(record, name);
    memcpy(work, name, length + 1);
    FileLookup lookup;
    const int32_t r = LocateResourceFile(&lookup, found, work, LookupImage);
    if (r < 0) return -1;
    if (r == 1) return MakeBlankImage(record, name);

    record->mHasAlpha = 0;
    const ImageDecoder* decoder = nullptr;
    for (const ImageDecoder& d : kImageDecoders)
        if (d.mType == lookup.mType) decoder = &d;
    if (decoder == nullptr) {
        ReportError(100030, 1, CommandName(1), found);
        return -1;
    }
    const int32_t result = decoder->mDecode(&lookup, record, found);
    FreeImageFile(&lookup);
    if (result != 0) {
        if (decoder->mFailureMessage != 0) ReportErrorText(decoder->mFailureMessage, 1);
        return -1;
    }
    FinishImageLoad(record, decoder->mOpaque != 0);
    return 0;
}

int32_t MakeBlankImage(LayerRecord* record, const char* name)
{
    record->mHasAlpha = 0;
    record->mBufferWidth = record->mBufferHeight = 1;
    uint32_t* block = AllocRecordImage(record, 1, 1, name);
    if (block == nullptr) return -1;
    block[0] = 0;
    FinishImageLoad(record, false);
    return 0;
}

LayerRecord* CreateBlankLayer(const char* path, int32_t width, int32_t height, int64_t orderKey)
{
    ObjectNode* node = CreateObjectNode(g_pLayerRoot, path, 1, orderKey);
    if (node == nullptr) return nullptr;
    LayerRecord* record = CreateLayerRecord(node);
    if (record == nullptr) {
        // A set without a record would be a set nothing can draw or free right.
        FreeLayerNode(node);
        return nullptr;
    }
    record->mBufferWidth = width;
    record->mBufferHeight = height;
    uint32_t* block = AllocRecordImage(record, width, height, path);
    if (block == nullptr) {
        FreeLayerNode(node);
        return nullptr;
    }
    g_kernels.ZeroFill(reinterpret_cast<uint8_t*>(block),
                       static_cast<int64_t>(width) * 4 * static_cast<int64_t>(height));
    record->mDirtyValid = 1;
    record->mDirtyRect = {0, 0, static_cast<int64_t>(width) - 1, static_cast<int64_t>(height) - 1};
    MarkLayerSetDirty(node);
    return record;
}
