#include "objects/layer_records.h"

#include <cstdlib>
#include <cstring>

#include "compositor/compositor.h"
#include "include/game_window.h"
#include "include/safe_math.h"
#include "objects/roots.h"
#include "shell/messages.h"

namespace {

LayerRecord* RecordOf(ObjectNode* node)
{
    return node != nullptr ? static_cast<LayerRecord*>(node->mPayload) : nullptr;
}

// Moves a rectangle by a position. Positions are any 64-bit values a script
// stores: the sums wrap as the compositor's do, and a rectangle pushed past
// either end of the range lands outside every set.
void MoveRect(Rect64* rect, int64_t x, int64_t y)
{
    rect->x0 = WrapAdd64(rect->x0, x);
    rect->x1 = WrapAdd64(rect->x1, x);
    rect->y0 = WrapAdd64(rect->y0, y);
    rect->y1 = WrapAdd64(rect->y1, y);
}

// Carries rect up from node: merge into each enclosing set (below the layer
// root) after moving it by the node's position.
void CarryRectUp(ObjectNode* node, Rect64 rect)
{
    while (node != nullptr && node->mParent != nullptr && node->mParent != g_pLayerRoot) {
        LayerRecord* rec = RecordOf(node);
        if (rec == nullptr) return;
        MoveRect(&rect, rec->mX, rec->mY);
        node = node->mParent;
        if (RecordOf(node) == nullptr) return;
        if (MergeDirtyRect(node, &rect) < 0) return;
    }
}

}  // namespace

int32_t NewLayerRecord(ObjectNode* node)
{
    LayerRecord* rec = static_cast<LayerRecord*>(calloc(1, sizeof(LayerRecord)));
    char* rulePath = static_cast<char*>(calloc(kLayerPathBytes, 1));
    char* secondPath = static_cast<char*>(calloc(kLayerPathBytes, 1));
    if (rec == nullptr || rulePath == nullptr || secondPath == nullptr) {
        free(rec);
        free(rulePath);
        free(secondPath);
        ReportErrorText(100010, 1);
        return 1;
    }
    rec->mVisible = 1;
    rec->mOpacity = 256;
    rec->mWidth = rec->mHeight = 1;
    rec->mBufferWidth = rec->mBufferHeight = 1;
    rec->mDefaultOne = 1;
    rec->mRuleProgress = 256;
    rec->mGpuScaleX = rec->mGpuScaleY = 10000;
    rec->mGpuSaturation = 128;
    rec->mGpuTone = 0x808080;
    rec->mSaturation = 128;
    rec->mTone = 0x808080;
    rec->mRulePath = rulePath;
    rec->mSecondPath = secondPath;
    // Both rectangles start at 0 like every other field: a set made visible
    // before anything marked it still marks its first pixel.
    rec->mRefCount = 1;
    if (node != nullptr) node->mPayload = rec;
    return 0;
}

LayerRecord* CreateLayerRecord(ObjectNode* node)
{
    if (node == nullptr) return nullptr;
    if (NewLayerRecord(node) != 0) return nullptr;
    return RecordOf(node);
}

LayerRecord* ShareLayerRecord(ObjectNode* node, LayerRecord* record)
{
    if (node == nullptr) return nullptr;
    node->mPayload = record;
    if (record != nullptr) ++record->mRefCount;
    return record;
}

void FreeLayerRecordData(LayerRecord* record)
{
    if (record == nullptr) return;
    if (record->mPixels != record->mOwnedPixels) record->mPixels = nullptr;
    free(record->mOwnedPixels);
    free(record->mToneCopy);
    free(record->mRulePath);
    free(record->mSecondPath);
    free(record);
}

int32_t MergeDirtyRect(ObjectNode* set, Rect64* rect)
{
    LayerRecord* rec = RecordOf(set);
    if (rec == nullptr || rect == nullptr) return -1;
    if (rec->mWidth != 0 && rec->mHeight != 0) {
        int64_t w = rec->mWidth;
        int64_t h = rec->mHeight;
        if (!(rect->x0 < w && rect->y0 < h && rect->x1 >= 0 && rect->y1 >= 0)) {
            *rect = kOutsideRect;
            return -1;
        }
        if (rect->x0 < 0) rect->x0 = 0;
        if (rect->y0 < 0) rect->y0 = 0;
        if (rect->x1 > w - 1) rect->x1 = w - 1;
        if (rect->y1 > h - 1) rect->y1 = h - 1;
    }
    rec->mChanged = 1;
    if (rec->mDirtyCount == 0 || rec->mDirtyValid == 0) {
        rec->mDirtyRect = *rect;
        rec->mDirtyValid = 1;
        ++rec->mDirtyCount;
    } else {
        Rect64& d = rec->mDirtyRect;
        if (rect->x0 < d.x0) d.x0 = rect->x0;
        if (rect->y0 < d.y0) d.y0 = rect->y0;
        if (rect->x1 > d.x1) d.x1 = rect->x1;
        if (rect->y1 > d.y1) d.y1 = rect->y1;
    }
    return 0;
}

int32_t MarkLayerDirty(ObjectNode* node)
{
    LayerRecord* rec = RecordOf(node);
    if (rec == nullptr) return -1;
    Rect64 rect = {0, 0, static_cast<int64_t>(rec->mWidth) - 1, static_cast<int64_t>(rec->mHeight) - 1};
    CarryRectUp(node, rect);
    return 0;
}

int32_t MarkVisibleChildrenDirty(ObjectNode* set)
{
    if (set == nullptr) return 0;
    for (ObjectNode* c = set->mFirstChild; c != nullptr; c = c->mNext) {
        LayerRecord* rec = RecordOf(c);
        if (c->mIsGroup) {
            // The child set takes its own children; what they cover is
            // carried on into this set, which draws them where they are.
            MarkVisibleChildrenDirty(c);
            if (rec != nullptr && rec->mDirtyValid) {
                Rect64 rect = rec->mDirtyRect;
                MoveRect(&rect, rec->mX, rec->mY);
                MergeDirtyRect(set, &rect);
            }
            continue;
        }
        if (rec == nullptr) continue;
        if (!rec->mVisible || rec->mOpacity == 0 || (rec->mRulePath != nullptr && rec->mRulePath[0] != '\0' && rec->mRuleProgress == 0) ||
            rec->mTexKind != 0) {
            continue;
        }
        Rect64 rect = {rec->mX, rec->mY, WrapAdd64(rec->mX, static_cast<int64_t>(rec->mWidth) - 1),
                       WrapAdd64(rec->mY, static_cast<int64_t>(rec->mHeight) - 1)};
        MergeDirtyRect(set, &rect);
    }
    return 0;
}

int32_t MarkLayerSetDirty(ObjectNode* set)
{
    LayerRecord* rec = RecordOf(set);
    if (set == nullptr) return -1;
    MarkVisibleChildrenDirty(set);
    if (rec == nullptr) return 0;
    // A window that shows the set shows it where it now is and as it now is.
    for (int32_t i = 0; i < kWindowCount; ++i)
        if (((rec->mShownByWindow >> i) & 1) != 0) MarkWindowPicture(g_apWindows[i]);
    Rect64 rect = rec->mDirtyRect;
    ObjectNode* node = set;
    for (;;) {
        if (MergeDirtyRect(node, &rect) < 0) break;
        LayerRecord* r = RecordOf(node);
        MoveRect(&rect, r->mX, r->mY);
        node = node->mParent;
        if (node == nullptr || node == g_pLayerRoot || RecordOf(node) == nullptr) break;
    }
    return 0;
}

int32_t FlattenLayerSet(ObjectNode* set)
{
    LayerRecord* rec = RecordOf(set);
    if (rec == nullptr) return -1;
    return ComposeLayerSet(set, -1, 1, 0, 0, 0, 0, 0, static_cast<int64_t>(rec->mWidth) - 1,
                           static_cast<int64_t>(rec->mHeight) - 1, 1);
}
