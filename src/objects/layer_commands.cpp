// The layer commands: create or change a layer (command 1), delete one
// (command 3), and read one of its values (command 4).
#include "objects/layer_commands.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cg/cg_pixels.h"
#include "codecs/image_buffer.h"
#include "codecs/image_load.h"
#include "d3d/d3d_calls.h"
#include "d3d/layer_textures.h"
#include "include/command_args.h"
#include "include/command_handlers.h"
#include "include/engine_state.h"
#include "include/game_window.h"
#include "include/layer_record.h"
#include "include/object_node.h"
#include "include/pixel_kernels.h"
#include "include/safe_math.h"
#include "include/script_variable.h"
#include "include/sjis.h"
#include "objects/layer_records.h"
#include "objects/object_tree.h"
#include "objects/roots.h"
#include "shell/messages.h"
#include "vm/data_commands.h"
#include "vm/flow_commands.h"
#include "vm/project_files.h"

namespace {

constexpr int32_t kCmdLayer = 1;
constexpr int32_t kCmdDeleteLayer = 3;
constexpr int32_t kCmdLayerInfo = 4;
constexpr int64_t kMaxTone = 0x1000000;
// Tiles of texture layers: at most this wide and high.
constexpr int32_t kTextureTileWidth = 512;
constexpr int32_t kTextureTileHeight = 256;

// "レイヤ画像とマスクレイヤ画像のサイズが異なります。"
const char kMaskSizeText[] =
    "\x83\x8C\x83\x43\x83\x84\x89\xE6\x91\x9C\x82\xC6\x83\x7D\x83\x58\x83\x4E\x83\x8C\x83\x43\x83\x84\x89\xE6\x91\x9C"
    "\x82\xCC\x83\x54\x83\x43\x83\x59\x82\xAA\x88\xD9\x82\xC8\x82\xE8\x82\xDC\x82\xB7\x81\x42";

LayerRecord* RecordOf(const ObjectNode* node) { return node != nullptr ? static_cast<LayerRecord*>(node->mPayload) : nullptr; }

int64_t Clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }
int32_t Saturate32(int64_t v) { return static_cast<int32_t>(Clamp64(v, INT32_MIN, INT32_MAX)); }

// A parameter combined with the current value by its operator and stored
// inside the range whatever the operator gave.
int64_t CombineInRange(int32_t id, int64_t current, int64_t lo, int64_t hi)
{
    return Clamp64(ApplyArgOpClamped(g_argOp[ArgSlot(id)], current, ArgInt(id), lo, hi), lo, hi);
}
int64_t Combine(int32_t id, int64_t current) { return ApplyArgOp(g_argOp[ArgSlot(id)], current, ArgInt(id)); }

// The full path of the layer that a name parameter and its number name:
// name "." number always names a leaf. 1 a set, 0 a leaf, -1 after the
// normalisation's report.
int32_t LayerPath(char* full, size_t bytes, int32_t nameId, int32_t numberId)
{
    char text[kArgTextSize + 32];
    if (ArgPresent(numberId))
        snprintf(text, sizeof text, "%s.%" PRId64, ArgStr(nameId), ArgInt(numberId));
    else
        snprintf(text, sizeof text, "%s", ArgStr(nameId));
    full[0] = '\0';
    const int32_t r = NormalizeObjectPath(full, bytes, text, g_szLayerPath, 0);
    if (r < 0) return -1;
    return ArgPresent(numberId) ? 0 : r;
}

ObjectNode* FindLayer(const char* full, int32_t isSet)
{
    return g_pLayerRoot != nullptr ? FindObject(g_pLayerRoot, full, isSet == 1 ? FindGroup : FindLeaf) : nullptr;
}

void MarkNode(ObjectNode* node)
{
    if (node->mIsGroup) MarkLayerSetDirty(node);
    else MarkLayerDirty(node);
}

// Copies a text parameter into one of the record's 261-byte path texts.
void StorePath(char* dst, const char* text)
{
    if (dst != nullptr) ClipSjisCopy(dst, kLayerPathBytes, text);
}

// The blue channel of the mask layer's pixels becomes this layer's alpha.
int32_t ApplyMask(LayerRecord* rec, const char* full)
{
    char maskPath[kObjectPathBytes];
    const int32_t kind = LayerPath(maskPath, sizeof maskPath, 48, -1);
    if (kind < 0) return -1;
    const LayerRecord* mask = RecordOf(FindLayer(maskPath, 0));
    if (mask == nullptr || mask->mPixels == nullptr) {
        ReportScriptError(101250, 1, CommandName(kCmdLayer), maskPath);
        return -1;
    }
    if (rec->mPixels == nullptr) {
        ReportScriptError(101250, 1, CommandName(kCmdLayer), full);
        return -1;
    }
    if (mask->mWidth != rec->mWidth || mask->mHeight != rec->mHeight) {
        ShowMessageBox(nullptr, kMaskSizeText);
        StopForError();
        return -1;
    }
    const uint64_t count = rec->mWidth > 0 && rec->mHeight > 0
                               ? static_cast<uint64_t>(rec->mWidth) * static_cast<uint64_t>(rec->mHeight)
                               : 0;
    const uint32_t* blue = mask->mPixels;
    auto apply = [&](uint32_t* image) {
        for (uint64_t i = 0; i < count; ++i) image[i] = (image[i] & 0x00FFFFFFu) | (blue[i] & 0xFFu) << 24;
    };
    // The image itself, and the tone copy shown in its place.
    if (rec->mOwnedPixels != nullptr) apply(rec->mOwnedPixels);
    if (rec->mPixels != rec->mOwnedPixels) apply(rec->mPixels);
    rec->mHasAlpha = 1;
    return 0;
}

// The loaded image on a canvas of width x height, opaque black
// where the image does not reach.
int32_t ApplyCanvas(ObjectNode* node, LayerRecord* rec, const char* full)
{
    const int32_t width = Saturate32(ArgInt(9));
    const int32_t height = Saturate32(ArgInt(10));
    MarkLayerDirty(node);
    uint32_t* canvas = AllocImageBuffer(nullptr, width, height, full);
    if (canvas == nullptr) return -1;
    g_kernels.FillDwords(reinterpret_cast<uint8_t*>(canvas), static_cast<int64_t>(width) * 4 * height, 0xFF000000u);
    const int32_t rows = rec->mHeight < height ? rec->mHeight : height;
    const int32_t cols = rec->mWidth < width ? rec->mWidth : width;
    if (rec->mPixels != nullptr && cols > 0)
        for (int32_t y = 0; y < rows; ++y)
            g_kernels.CopyBytes(reinterpret_cast<uint8_t*>(canvas + static_cast<int64_t>(y) * width),
                                reinterpret_cast<const uint8_t*>(rec->mPixels + static_cast<int64_t>(y) * rec->mWidth),
                                static_cast<int64_t>(cols) * 4);
    ReplaceCgPixels(rec, canvas, width, height);
    MarkLayerDirty(node);
    return 0;
}

// A set's new width (id 9) or height (id 10), each on its own.
int32_t ResizeSet(ObjectNode* node, LayerRecord* rec, int32_t id, const char* full)
{
    MarkLayerSetDirty(node);
    const int32_t v = Saturate32(ArgInt(id));
    if (id == 9) rec->mWidth = rec->mBufferWidth = v;
    else rec->mHeight = rec->mBufferHeight = v;
    if (rec->mWidth <= 0 || rec->mHeight <= 0) return 0;
    rec->mDirtyValid = 1;
    rec->mDirtyRect = {0, 0, static_cast<int64_t>(rec->mWidth) - 1, static_cast<int64_t>(rec->mHeight) - 1};
    uint32_t* block = AllocRecordImage(rec, rec->mWidth, rec->mHeight, full);
    if (block == nullptr) return -1;
    g_kernels.ZeroFill(reinterpret_cast<uint8_t*>(block), static_cast<int64_t>(rec->mWidth) * 4 * rec->mHeight);
    MarkLayerSetDirty(node);
    FlattenLayerSet(node);
    return 0;
}

// Finds the layer or makes it. 1 with the node (or null when
// nothing is to be done), -1 after a report.
int32_t FindOrCreateLayer(const char* full, int32_t isSet, ObjectNode** out, bool* created)
{
    ObjectNode* node = FindLayer(full, isSet);
    *created = false;
    bool haveKey = false;
    int64_t key = 0;
    if (ArgPresent(6)) {
        // The order key never drops below 1, whatever the operator gave.
        key = Clamp64(ApplyArgOpMin(g_argOp[ArgSlot(6)], node != nullptr ? node->mOrderKey : 1, ArgInt(6), 1), 1, INT64_MAX);
        haveKey = true;
        if (node != nullptr) SetObjectOrder(node, key);
    } else if (ArgPresent(1)) {
        key = ArgInt(1);
        haveKey = true;
    }
    *out = node;
    if (node != nullptr) return 1;

    if (isSet == 0) {
        if (!ArgPresent(46) && !ArgPresent(47)) {
            if (g_engineSwitches[1] == 0) return 1;
            ReportScriptError(101230, 1, CommandName(kCmdLayer), full);
            return -1;
        }
        if (!haveKey) {
            ReportScriptError(100240, 1, CommandName(kCmdLayer));
            return -1;
        }
        LayerRecord* shared = nullptr;
        if (ArgPresent(47)) {
            char source[kObjectPathBytes];
            if (LayerPath(source, sizeof source, 47, -1) < 0) return -1;
            shared = RecordOf(FindLayer(source, 0));
            if (shared == nullptr) {
                ReportScriptError(101250, 1, CommandName(kCmdLayer), source);
                return -1;
            }
        }
        node = CreateObjectNode(g_pLayerRoot, full, 0, key);
        if (node == nullptr) return -1;
        LayerRecord* rec = shared != nullptr ? ShareLayerRecord(node, shared) : CreateLayerRecord(node);
        if (rec == nullptr) {
            FreeLayerNode(node);
            return -1;
        }
    } else {
        if (ArgPresent(46) || ArgPresent(47)) {
            ReportScriptError(101280, 1, CommandName(kCmdLayer), full);
            return -1;
        }
        if (!ArgPresent(9) || !ArgPresent(10) || !haveKey) return 1;
        if (CreateBlankLayer(full, Saturate32(ArgInt(9)), Saturate32(ArgInt(10)), key) == nullptr) return -1;
        node = FindLayer(full, 1);
    }
    *created = true;
    *out = node;
    return 1;
}

// The values of the GPU drawing.
bool ApplyGpuValues(LayerRecord* rec)
{
    bool changed = false;
    int64_t* const wide[] = {&rec->mGpuScaleX, &rec->mGpuScaleY, nullptr, nullptr, nullptr, &rec->mGpuPivotX,
                             &rec->mGpuPivotY, &rec->mEmoteOffsetX, &rec->mEmoteOffsetY, &rec->mGpuValue3};
    float* const angles[] = {&rec->mGpuYaw, &rec->mGpuPitch, &rec->mGpuRoll};
    for (int32_t id = 30; id <= 39; ++id) {
        if (!ArgPresent(id)) continue;
        if (id >= 32 && id <= 34) {
            // Angles are combined as whole numbers.
            float* a = angles[id - 32];
            const float v = static_cast<float>(Combine(id, TruncToInt64(*a)));
            changed = changed || v != *a;
            *a = v;
        } else {
            int64_t* p = wide[id - 30];
            const int64_t v = Combine(id, *p);
            changed = changed || v != *p;
            *p = v;
        }
    }
    if (ArgPresent(40)) {
        const int32_t v = static_cast<int32_t>(CombineInRange(40, rec->mGpuSaturation, 0, 256));
        changed = changed || v != rec->mGpuSaturation;
        rec->mGpuSaturation = v;
    }
    if (ArgPresent(41)) {
        const uint32_t v = static_cast<uint32_t>(CombineInRange(41, rec->mGpuTone, 0, kMaxTone));
        changed = changed || v != rec->mGpuTone;
        rec->mGpuTone = v;
    }
    if (ArgPresent(42)) {
        const uint8_t v = static_cast<uint8_t>(ArgInt(42));
        changed = changed || v != rec->mGpuByte;
        rec->mGpuByte = v;
    }
    if (ArgPresent(43)) {
        StorePath(rec->mSecondPath, ArgStr(43));
        changed = true;
    }
    if (ArgPresent(44)) {
        const int16_t v = static_cast<int16_t>(CombineInRange(44, rec->mFadeLevel, 0, 256));
        changed = changed || v != rec->mFadeLevel;
        rec->mFadeLevel = v;
    }
    if (ArgPresent(45)) {
        const uint8_t v = static_cast<uint8_t>(CombineInRange(45, rec->mGpuFlag, 0, 1));
        changed = changed || v != rec->mGpuFlag;
        rec->mGpuFlag = v;
    }
    return changed;
}

// X or y in pixels and its twin in 1/100 pixel.
bool ApplyPosition(ObjectNode* node, LayerRecord* rec, int32_t id, int64_t* pixels, int64_t* hundredths, bool inHundredths)
{
    int64_t* own = inHundredths ? hundredths : pixels;
    const int64_t v = Combine(id, *own);
    if (v == *own) return false;
    if (!g_bGpuDisplayFrame) MarkNode(node);
    *own = v;
    // The twins wrap rather than overflow.
    if (inHundredths) *pixels = SafeDiv64(v, 100);
    else *hundredths = WrapMul64(v, 100);
    return true;
}

const char* CommandParamName(int32_t command, int32_t id)
{
    if (g_pppCmdParamNames[command] == nullptr || id >= g_anCmdParamCount[command]) return "";
    const char* name = g_pppCmdParamNames[command][id];
    return name != nullptr ? name : "";
}

int32_t SetResultInt(int32_t out, int64_t value)
{
    SetVarInt(g_argVarId[out], g_argVarIndex[out], value);
    return 0;
}

int32_t SetResultText(int32_t out, const char* text)
{
    SetVarString(g_argVarId[out], g_argVarIndex[out], text != nullptr ? text : "");
    return 0;
}

// The n-th child from the last (n from 1), or null.
ObjectNode* NthChildFromLast(ObjectNode* node, int64_t n)
{
    ObjectNode* c = node->mLastChild;
    for (int64_t i = 1; c != nullptr && i < n; ++i) c = c->mPrev;
    return c;
}

// Id 28: the position from the last child of the first child at or before
// position n (from the last) whose tags match; -1 when none.
int64_t FindChildByTag(ObjectNode* node)
{
    if (!ArgPresent(26)) return 0;
    const int64_t start = ArgPresent(32) && ArgInt(32) >= 1 ? ArgInt(32) : 1;
    int64_t position = 1;
    for (ObjectNode* c = node->mLastChild; c != nullptr; c = c->mPrev, ++position) {
        if (position < start) continue;
        const LayerRecord* r = RecordOf(c);
        if (r == nullptr || r->mUserA != ArgInt(26)) continue;
        if (ArgPresent(27) && r->mUserB != ArgInt(27)) continue;
        return position;
    }
    return -1;
}

// Id 25: the first (1 top, 3 left) or last (2 bottom, 4 right) row or
// column holding a pixel whose alpha exceeds the threshold; -1 when none.
int64_t FindAlphaEdge(const LayerRecord* rec, int64_t side, int64_t threshold)
{
    if (side < 1 || side > 4) return 0;
    if (rec->mPixels == nullptr || rec->mWidth <= 0 || rec->mHeight <= 0) return -1;
    const int64_t w = rec->mWidth, h = rec->mHeight;
    const bool rows = side <= 2;
    const bool fromEnd = side == 2 || side == 4;
    const int64_t lines = rows ? h : w, across = rows ? w : h;
    for (int64_t i = 0; i < lines; ++i) {
        const int64_t line = fromEnd ? lines - 1 - i : i;
        for (int64_t k = 0; k < across; ++k) {
            const uint32_t p = rows ? rec->mPixels[line * w + k] : rec->mPixels[k * w + line];
            if (static_cast<int64_t>(p >> 24) > threshold) return line;
        }
    }
    return -1;
}

}  // namespace

int64_t ProbeLayerPixel(ObjectNode* node, int64_t x, int64_t y, int32_t kind)
{
    const LayerRecord* rec = RecordOf(node);
    if (rec == nullptr || rec->mPixels == nullptr) return -1;
    for (ObjectNode* n = node; n != nullptr && n != g_pLayerRoot; n = n->mParent) {
        const LayerRecord* r = RecordOf(n);
        if (r == nullptr) continue;
        x = WrapSub64(x, r->mX);
        y = WrapSub64(y, r->mY);
    }
    if (x < 0 || y < 0 || x >= rec->mWidth || y >= rec->mHeight) return -1;
    const uint32_t p = rec->mPixels[y * rec->mWidth + x];
    if (kind == 1) return p & 0x00FFFFFFu;
    if (kind == 2) return p >> 24;
    return p;
}

int32_t CmdLayer()
{
    if (FetchCommandArgs(kCmdLayer) != 0) return -1;
    char full[kObjectPathBytes];
    const int32_t isSet = LayerPath(full, sizeof full, 0, 1);
    if (isSet < 0) return -1;
    ObjectNode* node = nullptr;
    bool created = false;
    if (FindOrCreateLayer(full, isSet, &node, &created) < 0) return -1;
    LayerRecord* rec = RecordOf(node);
    if (rec == nullptr) return 0;
    bool changed = ArgPresent(6) && !created;

    // The image.
    bool loaded = false;
    if (ArgPresent(46)) {
        if (node->mIsGroup) {
            ReportScriptError(101280, 1, CommandName(kCmdLayer), full);
            return -1;
        }
        MarkLayerDirty(node);
        if (LoadLayerImage(rec, ArgStr(46)) != 0) {
            // Its message or box has been shown: the game stops.
            StopForError();
            return -1;
        }
        loaded = true;
        changed = true;
    }
    // The mask; the rule layer.
    if (ArgPresent(48) && ApplyMask(rec, full) != 0) return -1;
    if (ArgPresent(51)) {
        char rule[kArgTextSize + 32];
        if (ArgPresent(52)) snprintf(rule, sizeof rule, "%s.%" PRId64, ArgStr(51), ArgInt(52));
        else snprintf(rule, sizeof rule, "%s", ArgStr(51));
        StorePath(rec->mRulePath, rule);
    }
    // Visible.
    if (ArgPresent(2)) {
        // The value as given (the field's byte); layer_info reads it back.
        const uint8_t v = static_cast<uint8_t>(ArgInt(2));
        if (v != rec->mVisible) {
            MarkNode(node);
            rec->mVisible = v;
            changed = true;
        }
    }
    // Opacity.
    if (ArgPresent(3)) {
        const int16_t v = static_cast<int16_t>(CombineInRange(3, rec->mOpacity, 0, 256));
        if (v != rec->mOpacity) {
            rec->mOpacity = v;
            MarkNode(node);
            changed = true;
        }
    }
    // Position.
    if (ArgPresent(4)) changed = ApplyPosition(node, rec, 4, &rec->mX, &rec->mGpuPosX, false) || changed;
    if (ArgPresent(28)) changed = ApplyPosition(node, rec, 28, &rec->mX, &rec->mGpuPosX, true) || changed;
    if (ArgPresent(5)) changed = ApplyPosition(node, rec, 5, &rec->mY, &rec->mGpuPosY, false) || changed;
    if (ArgPresent(29)) changed = ApplyPosition(node, rec, 29, &rec->mY, &rec->mGpuPosY, true) || changed;
    // Tone and saturation.
    if (ArgPresent(8)) {
        const uint32_t v = static_cast<uint32_t>(CombineInRange(8, rec->mTone, 0, kMaxTone));
        changed = changed || v != rec->mTone;
        rec->mTone = v;
    }
    if (ArgPresent(7)) {
        const int32_t v = static_cast<int32_t>(CombineInRange(7, rec->mSaturation, 0, 256));
        changed = changed || v != rec->mSaturation;
        rec->mSaturation = v;
    }
    // A set's size; a leaf's canvas.
    if (node->mIsGroup) {
        for (int32_t id : {9, 10})
            if (ArgPresent(id) && !created && ResizeSet(node, rec, id, full) != 0) return -1;
    } else if (ArgPresent(9) || ArgPresent(10)) {
        if (loaded) {
            if (!ArgPresent(9) || !ArgPresent(10)) {
                ReportScriptError(100243, 1, CommandName(kCmdLayer));
                return -1;
            }
            if (ApplyCanvas(node, rec, full) != 0) return -1;
        }
        changed = true;
    }
    // Rule progress, rule vagueness, blend mode.
    if (ArgPresent(50)) {
        const int16_t v = static_cast<int16_t>(CombineInRange(50, rec->mRuleProgress, 0, 256));
        changed = changed || v != rec->mRuleProgress;
        rec->mRuleProgress = v;
    }
    if (ArgPresent(53)) {
        const int16_t v = static_cast<int16_t>(Clamp64(ArgInt(53), INT16_MIN, INT16_MAX));
        changed = changed || v != rec->mRuleVagueness;
        rec->mRuleVagueness = v;
    }
    if (ArgPresent(54)) {
        const uint8_t v = static_cast<uint8_t>(ArgInt(54));
        changed = changed || v != rec->mBlendMode;
        rec->mBlendMode = v;
    }
    // A texture layer.
    if (ArgPresent(25) && ArgInt(25) == 1 && g_bGpuDrawing) {
        if (rec->mTexKind == 0) rec->mTexKind = 1;
        rec->mTexParam = ArgPresent(24) ? Saturate32(ArgInt(24) - 1) : 0;
        rec->mTexMaxTileW = kTextureTileWidth;
        rec->mTexMaxTileH = kTextureTileHeight;
        if (UploadLayerTextures(rec, rec->mTexParam, kTextureTileWidth, kTextureTileHeight) != 0) return -1;
        changed = true;
    }
    // The mirror layer.
    if (ArgPresent(26)) {
        if (ArgInt(26) == 1) g_pGpuMirrorLayer = node;
        else if (ArgInt(26) == 0) g_pGpuMirrorLayer = nullptr;
    }
    // The GPU values; draw now.
    changed = ApplyGpuValues(rec) || changed;
    if (ArgPresent(27)) {
        if (g_bGpuDrawing) DrawGpuFrame();
        changed = true;
    }
    // The tags.
    if (ArgPresent(56)) rec->mUserA = Combine(56, rec->mUserA);
    if (ArgPresent(57)) rec->mUserB = Combine(57, rec->mUserB);
    // Whatever changed is drawn again.
    if (changed) {
        g_bRedrawRequested = 1;
        MarkNode(node);
    }
    return 0;
}

int32_t CmdDeleteLayer()
{
    if (FetchCommandArgs(kCmdDeleteLayer) != 0) return -1;
    char full[kObjectPathBytes];
    const int32_t isSet = LayerPath(full, sizeof full, 0, 1);
    if (isSet < 0) return -1;
    ObjectNode* node = FindLayer(full, isSet);
    if (node == nullptr || RecordOf(node) == nullptr) return 0;
    MarkLayerDirty(node);
    if (node->mIsGroup) FreeLayerSubtree(node);
    else FreeLayerNode(node);
    return 0;
}

int32_t CmdLayerInfo()
{
    if (FetchCommandArgs(kCmdLayerInfo) != 0) return -1;
    const int32_t out = ArgSlot(33);
    if (out == 0) return 0;
    char full[kObjectPathBytes];
    const int32_t isSet = LayerPath(full, sizeof full, 0, 1);
    if (isSet < 0) return -1;
    ObjectNode* node = FindLayer(full, isSet);
    const LayerRecord* rec = RecordOf(node);
    if (rec == nullptr) {
        const ScriptVariable* v = VarRecord(g_argVarId[out]);
        if (v != nullptr && v->mType == kVarString) return SetResultText(out, "");
        if (v != nullptr && v->mType == kVarReal) {
            SetVarReal(g_argVarId[out], g_argVarIndex[out], 0.0);
            return 0;
        }
        return SetResultInt(out, 0);
    }
    static const int32_t kSelectors[] = {2,  3,  4,  9,  10, 11, 5,  6,  7,  12, 13, 14, 15, 16, 17,
                                         18, 19, 20, 28, 26, 27, 29, 30, 31, 21, 22, 23, 24, 25};
    int32_t selector = 0;
    for (int32_t id : kSelectors) {
        if (ArgPresent(id)) {
            selector = id;
            break;
        }
    }
    const int64_t n = ArgPresent(32) ? Clamp64(ArgInt(32), 1, node->mChildCount > 0 ? node->mChildCount : 1) : 1;
    switch (selector) {
    case 2: return SetResultInt(out, 1);
    case 3: return SetResultInt(out, rec->mVisible);
    case 4: return SetResultInt(out, rec->mOpacity);
    case 9: return SetResultInt(out, rec->mRuleProgress);
    case 10: return SetResultText(out, rec->mRulePath);
    case 11: return SetResultInt(out, rec->mRuleVagueness);
    case 5: return SetResultInt(out, rec->mX);
    case 6: return SetResultInt(out, rec->mY);
    case 7: return SetResultInt(out, node->mOrderKey);
    case 12: return SetResultInt(out, rec->mBlendMode);
    case 13: return SetResultInt(out, rec->mWidth);
    case 14: return SetResultInt(out, rec->mHeight);
    case 15: return SetResultInt(out, rec->mGpuScaleX);
    case 16: return SetResultInt(out, rec->mGpuScaleY);
    case 17: return SetResultInt(out, rec->mEmoteOffsetX);
    case 18: return SetResultInt(out, rec->mEmoteOffsetY);
    case 19: return SetResultInt(out, rec->mGpuValue3);
    case 20: return SetResultInt(out, rec->mTexKind);
    case 28: return SetResultInt(out, FindChildByTag(node));
    case 26: return SetResultInt(out, rec->mUserA);
    case 27: return SetResultInt(out, rec->mUserB);
    case 29: return SetResultInt(out, node->mChildCount);
    case 30: {
        const ObjectNode* child = NthChildFromLast(node, n);
        return SetResultText(out, child != nullptr ? child->mName : "");
    }
    case 31: {
        const ObjectNode* child = NthChildFromLast(node, n);
        return SetResultInt(out, child != nullptr && child->mIsGroup ? 1 : 0);
    }
    case 21:
    case 22:
    case 23: {
        // The value picks the window: 1 to 3 are windows 0 to 2, 0 none.
        const int64_t pick = Clamp64(ArgInt(selector), 0, 3);
        const GameWindow* w = pick > 0 ? g_apWindows[pick - 1] : nullptr;
        if (w == nullptr) return SetResultInt(out, -1);
        const int64_t x = ArgPresent(34) ? ArgInt(34) : w->mMouseX;
        const int64_t y = ArgPresent(35) ? ArgInt(35) : w->mMouseY;
        if (x < 0 || y < 0 || x >= w->mGameWidth || y >= w->mGameHeight) return SetResultInt(out, -1);
        return SetResultInt(out, ProbeLayerPixel(node, x, y, selector - 20));
    }
    case 24: {
        if (!ArgPresent(34) || !ArgPresent(35)) {
            ReportScriptError(101295, 1, CommandName(kCmdLayerInfo), CommandParamName(kCmdLayerInfo, 24));
            return -1;
        }
        const int64_t x = ArgInt(34), y = ArgInt(35);
        if (rec->mPixels == nullptr || x < 0 || y < 0 || x >= rec->mWidth || y >= rec->mHeight) return SetResultInt(out, -1);
        return SetResultInt(out, rec->mPixels[y * rec->mWidth + x] & 0x00FFFFFFu);
    }
    case 25: return SetResultInt(out, FindAlphaEdge(rec, ArgPresent(34) ? ArgInt(34) : 0, ArgPresent(35) ? ArgInt(35) : 0));
    default: return SetResultInt(out, 0);
    }
}
