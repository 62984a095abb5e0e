// Layer textures in tiles: a texture layer keeps its image on the GPU as a
// grid of tile textures (powers of two up to 512 x 256); an E-mote layer has
// one tile of the device size that its player renders into.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "d3d/d3d_calls.h"
#include "d3d/d3d_texts.h"
#include "include/engine_state.h"
#include "include/layer_record.h"
#include "include/object_node.h"
#include "include/pixel_kernels.h"
#include "media/media_calls.h"
#include "shell/messages.h"

// Turns a layer's pixel block into a grid of Direct3D 9 textures and releases that grid again.
// UploadLayerTextures fills the shared g_texUpload, which BuildLayerTextures copies and clears
// before it creates a new grid or refills the present one. Each ordinary tile goes from the pixel
// block into the shared staging buffer, then through a system-memory surface into its texture.
// ApplyToTextureLayers runs a release or an upload over a node tree. The parameters must be set
// anew before each build.
TexUploadParams g_texUpload = {};
uint8_t* g_pTexStaging = nullptr;
size_t g_nTexStagingBytes = 0;

namespace {

constexpr int32_t kMaxTileCount = 31;  // columns, rows
constexpr int32_t kTileRuleWidth = 512;
constexpr int32_t kTileRuleHeight = 256;

LayerRecord* RecordOf(ObjectNode* node) { return node != nullptr ? static_cast<LayerRecord*>(node->mPayload) : nullptr; }

// The tile size for the rest of an axis: the smallest power of two from 16
// to 8192 that holds it, lowered to each limit above 0.
int32_t TileSize(int32_t rest, int32_t deviceMax, int32_t rule, int32_t asked)
{
    // The result may be smaller than rest, so callers loop until the axis is covered. With no
    // lower device or asked limit, a width rest of 76 gives 128 and a rest of 1100 gives 512. A
    // limit that is no power of two is returned as it is.
    int32_t size = 16;
    while (size < rest && size < 8192) size *= 2;
    for (int32_t limit : {deviceMax, rule, asked})
        if (limit > 0 && size > limit) size = limit;
    return size;
}

// Grows the staging block to hold bytes; false after its box.
bool EnsureStaging(size_t bytes)
{
    if (g_pTexStaging != nullptr && g_nTexStagingBytes >= bytes) return true;
    size_t want = g_nTexStagingBytes == 0 ? kTexStagingFirstBytes : g_nTexStagingBytes;
    if (want < bytes) want = bytes;
    uint8_t* grown = static_cast<uint8_t*>(realloc(g_pTexStaging, want));
    // A failed realloc leaves the old block valid, so the pointer and size are replaced only after
    // success.
    if (grown == nullptr) {
        ShowMessageBox("", d3dtext::kMsgStagingMemory);
        return false;
    }
    g_pTexStaging = grown;
    g_nTexStagingBytes = want;
    return true;
}

// The tiling of the target into its record; false after a box.
bool ComputeTiling(const TexUploadParams& p, LayerRecord* target)
{
    if (g_bEmoteEnabled != 0 && target->mTexKind == 2) {
        target->mTileCols = target->mTileRows = 1;
        target->mTileWidths[0] = g_nDeviceWidth;
        target->mTileHeights[0] = g_nDeviceHeight;
        return true;
    }
    // A source 1100 wide, with no lower limit, gives columns of 512, 512 and 128: the last one
    // overshoots and rest ends at -52.
    int32_t cols = 0;
    for (int32_t rest = p.mSourceWidth; rest > 0; ++cols) {
        if (cols == kMaxTileCount) {
            ShowMessageBox(nullptr, d3dtext::kMsgTileColumns);
            return false;
        }
        int32_t w = TileSize(rest, g_nMaxTexWidth, kTileRuleWidth, p.mMaxTileWidth);
        // A source 100 wide gets one column of 512 instead of 128; StageTile clears the surplus.
        // Rows have no such step, so a height of 100 gives 128.
        if (cols == 0 && p.mSourceWidth < kTileRuleWidth) w = kTileRuleWidth;
        target->mTileWidths[cols] = w;
        rest -= w;
    }
    // With 31 columns, eight rows take 248 slots; a ninth would need 279 and is refused.
    int32_t rows = 0;
    for (int32_t rest = p.mSourceHeight; rest > 0; ++rows) {
        // The tile table holds 256 tiles: a grid beyond it fails like too many rows.
        if (rows == kMaxTileCount || (rows + 1) * cols > kLayerTileSlots) {
            ShowMessageBox("", d3dtext::kMsgTileRows, p.mSourceWidth, p.mSourceHeight, rest);
            return false;
        }
        const int32_t h = TileSize(rest, g_nMaxTexHeight, kTileRuleHeight, p.mMaxTileHeight);
        target->mTileHeights[rows] = h;
        rest -= h;
    }
    target->mTileCols = cols;
    target->mTileRows = rows;
    return true;
}

// The tile's part of the source into the staging block: rows of the tile's
// width read with SX as stride; beyond the source's size, or beyond its pixel
// block, transparent black.
void StageTile(const TexUploadParams& p, int32_t x0, int32_t y0, int32_t w, int32_t h)
{
    const LayerRecord* src = p.mSource;
    const uint8_t* pixels = reinterpret_cast<const uint8_t*>(src->mPixels);
    // The block is measured by the buffer size while the stride follows the source width, so the
    // two can disagree; the clamp below keeps reads inside the block. Null pixels give a size of 0
    // and thus a fully transparent tile.
    const int64_t blockBytes =
        pixels != nullptr ? static_cast<int64_t>(src->mBufferWidth) * src->mBufferHeight * 4 : 0;
    const int64_t stride = static_cast<int64_t>(p.mSourceWidth) * 4;
    for (int32_t ty = 0; ty < h; ++ty) {
        uint8_t* row = g_pTexStaging + static_cast<size_t>(ty) * w * 4;
        const int32_t y = y0 + ty;
        int64_t copy = 0;
        if (y < p.mSourceHeight && x0 < p.mSourceWidth) {
            // For a tile 128 wide at x0 1024 of a source 1100 wide, 76 pixels (304 bytes) are
            // copied and the remaining 208 bytes are cleared.
            copy = std::min<int64_t>(w, p.mSourceWidth - x0) * 4;
            const int64_t at = y * stride + static_cast<int64_t>(x0) * 4;
            if (at + copy > blockBytes) copy = at < blockBytes ? blockBytes - at : 0;
            copy &= ~int64_t{3};
            if (copy > 0) g_kernels.CopyBytes(row, pixels + at, copy);
        }
        // The staging buffer is reused from tile to tile, so an uncleared remainder would show
        // pixels of an earlier tile.
        g_kernels.FillDwords(row + copy, static_cast<int64_t>(w) * 4 - copy, 0);
    }
}

// Fills a tile's level 0 from the staging block through a system-memory surface.
void FillTile(IDirect3DTexture9* tex, int32_t w, int32_t h)
{
    // The tiles are render targets in D3DPOOL_DEFAULT, which cannot be locked directly, hence the
    // detour through a lockable surface.
    IDirect3DSurface9* surface = nullptr;
    if (Failed(g_pD3DDevice->CreateOffscreenPlainSurface(static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                                                         static_cast<D3DFORMAT>(g_nBackBufferFormat),
                                                         D3DPOOL_SYSTEMMEM, &surface, nullptr)))
        return;
    D3DLOCKED_RECT locked;
    if (Failed(surface->LockRect(&locked, nullptr, D3DLOCK_DISCARD))) {
        ShowMessageBox(d3dtext::kCaptionError, d3dtext::kMsgSurfaceTransfer);
        surface->Release();
        return;
    }
    // Staging rows are packed at w * 4 bytes, but the surface's Pitch may be larger, so the rows
    // are copied one at a time.
    for (int32_t y = 0; y < h; ++y)
        g_kernels.CopyBytes(static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch,
                            g_pTexStaging + static_cast<size_t>(y) * w * 4, static_cast<int64_t>(w) * 4);
    if (Failed(surface->UnlockRect())) ShowMessageBox(d3dtext::kCaptionError, d3dtext::kMsgSurfaceTransfer);
    IDirect3DSurface9* level = nullptr;
    if (Succeeded(tex->GetSurfaceLevel(0, &level))) {
        // UpdateSurface copies without converting pixels; for other texture formats D3DX does the
        // conversion.
        if (g_nTextureFormat == D3DFMT_A8R8G8B8) {
            g_pD3DDevice->UpdateSurface(surface, nullptr, level, nullptr);
        } else {
            const uint32_t filter = D3DX_FILTER_BOX | (g_bDitherTextures16 != 0 ? D3DX_FILTER_DITHER_DIFFUSION : 0);
            D3DXLoadSurfaceFromSurface(level, nullptr, nullptr, surface, nullptr, nullptr, filter, 0);
        }
        // GetSurfaceLevel added a reference, which would keep the texture alive if it were not
        // given back.
        level->Release();
    }
    surface->Release();
}

// The walk of ApplyToTextureLayers: 0 go on, 1 ended, -1 an upload failed.
int32_t ApplyToSet(ObjectNode* set, int32_t mode)
{
    const LayerRecord* setRec = RecordOf(set);
    if (setRec == nullptr || setRec->mPixels == nullptr) return 0;
    for (ObjectNode* child = set->mFirstChild; child != nullptr; child = child->mNext) {
        // Children come first; the group then falls through to the checks below, so its own record
        // is handled too if it has a texture kind.
        if (child->mIsGroup != 0) {
            const int32_t r = ApplyToSet(child, mode);
            if (r != 0) return r;
        }
        LayerRecord* rec = RecordOf(child);
        if (rec == nullptr || rec->mTexKind == 0) continue;
        // The 1 passes up through the recursion and ends the whole walk, not just this set;
        // ApplyToTextureLayers reports it as 0.
        if (rec->mPixels == nullptr) return 1;
        if (mode == kTexApplyRelease) {
            ReleaseLayerTextures(rec);
        } else if (mode == kTexApplyUpload &&
                   UploadLayerTextures(rec, rec->mTexParam, rec->mTexMaxTileW, rec->mTexMaxTileH) != 0) {
            return -1;
        }
    }
    return 0;
}

}  // namespace

int32_t UploadLayerTextures(LayerRecord* record, int32_t tileParam, int32_t maxTileWidth, int32_t maxTileHeight)
{
    if (record == nullptr) return -1;
    // Source and target are the same record here: the layer's own pixels fill its own tiles.
    g_texUpload = {record->mWidth / 2.0f, record->mHeight / 2.0f, record->mWidth, record->mHeight, tileParam,
                   maxTileWidth, maxTileHeight, record, record};
    return BuildLayerTextures(kTexBuildCreate);
}

int32_t BuildLayerTextures(int32_t mode)
{
    const TexUploadParams p = g_texUpload;
    // Clearing makes the parameters single-use: a second build without refilling finds a null
    // target and returns -1.
    g_texUpload = {};
    LayerRecord* target = p.mTarget;
    if (target == nullptr || p.mSource == nullptr || g_pD3DDevice == nullptr) return -1;
    const bool paste = mode == kTexBuildPaste;
    const bool emote = g_bEmoteEnabled != 0 && target->mTexKind == 2;
    if (paste) {
        // The paste refills the tiles the target has: it needs them.
        LayerRecord check = *target;
        // The tiling is worked out on a copy, so a refused paste leaves the target's grid as it
        // was.
        if (!ComputeTiling(p, &check) || check.mTileCols != target->mTileCols || check.mTileRows != target->mTileRows)
            return -1;
        for (int32_t i = 0; i < target->mTileCols * target->mTileRows; ++i)
            if (target->mTileTextures[i] == nullptr) return -1;
        for (int32_t c = 0; c < target->mTileCols; ++c)
            if (check.mTileWidths[c] != target->mTileWidths[c]) return -1;
        for (int32_t r = 0; r < target->mTileRows; ++r)
            if (check.mTileHeights[r] != target->mTileHeights[r]) return -1;
    } else {
        // Slots are overwritten below without a release, so the old textures must go first or
        // their references would be lost.
        ReleaseLayerTextures(target);
        if (!ComputeTiling(p, target)) return -1;
    }
    int32_t y0 = 0;
    for (int32_t r = 0; r < target->mTileRows; ++r) {
        const int32_t h = target->mTileHeights[r];
        int32_t x0 = 0;
        for (int32_t c = 0; c < target->mTileCols; ++c) {
            const int32_t w = target->mTileWidths[c];
            // Slots run row by row with the current column count: with 3 columns, row 1 column 2
            // is slot 5.
            void*& slot = target->mTileTextures[r * target->mTileCols + c];
            if (!emote) {
                if (!EnsureStaging(static_cast<size_t>(w) * 4 * h)) return -1;
                StageTile(p, x0, y0, w, h);
            }
            if (!paste) {
                IDirect3DTexture9* tex = nullptr;
                if (Failed(g_pD3DDevice->CreateTexture(static_cast<uint32_t>(w), static_cast<uint32_t>(h), 1,
                                                       D3DUSAGE_RENDERTARGET, static_cast<D3DFORMAT>(g_nTextureFormat),
                                                       D3DPOOL_DEFAULT, &tex, nullptr))) {
                    ShowMessageBox("", d3dtext::kMsgVram);
                    // Tiles created before the failure stay in their slots until the next
                    // ReleaseLayerTextures, and the size fields below keep their old values.
                    return -1;
                }
                slot = tex;
            }
            // The E-mote tile is the player's render target: nothing to fill.
            if (!emote) FillTile(static_cast<IDirect3DTexture9*>(slot), w, h);
            x0 += w;
        }
        y0 += h;
    }
    // The cast drops the half pixel of odd sizes: a width of 101 gives 50.5 and a pivot of 50.
    target->mGpuPivotX = static_cast<int64_t>(p.mHalfWidth);
    target->mGpuPivotY = static_cast<int64_t>(p.mHalfHeight);
    target->mWidth = target->mBufferWidth = p.mSourceWidth;
    target->mHeight = target->mBufferHeight = p.mSourceHeight;
    target->mTexParam = 0;
    // Kept so that a later upload pass of ApplyToSet can build with the same tile limits.
    target->mTexMaxTileW = p.mMaxTileWidth;
    target->mTexMaxTileH = p.mMaxTileHeight;
    return 0;
}

void ReleaseLayerTextures(LayerRecord* record)
{
    if (record == nullptr) return;
    // Goes over the whole table rather than the current grid, so tiles of a partly built grid are
    // released too. Nulling the slots makes a repeated call harmless.
    for (void*& slot : record->mTileTextures) {
        if (slot != nullptr) static_cast<IDirect3DTexture9*>(slot)->Release();
        slot = nullptr;
    }
}

int32_t ApplyToTextureLayers(ObjectNode* set, int32_t mode) { return ApplyToSet(set, mode) < 0 ? -1 : 0; }
