// The software compositor.
#include "compositor/compositor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "compositor/blend_jobs.h"
#include "compositor/frame_calls.h"
#include "d3d/d3d_calls.h"
#include "include/blend_mode.h"
#include "include/engine_state.h"
#include "include/game_window.h"
#include "include/pixel_kernels.h"
#include "include/safe_math.h"
#include "objects/layer_records.h"
#include "objects/object_tree.h"
#include "objects/roots.h"
#include "shell/messages.h"


namespace {

constexpr uint32_t kNeutralTone = 0x808080;
constexpr int32_t kNeutralSaturation = 128;
constexpr int32_t kMaxImageWidth = 8192;

// "ＣＧサイズが大きすぎます。X=%d, Y=%d"
const char kImageTooWideText[] =
    "\x82\x62\x82\x66\x83\x54\x83\x43\x83\x59\x82\xAA\x91\xE5\x82\xAB\x82\xB7\x82\xAC\x82\xDC\x82\xB7\x81\x42"
    "X=%d, Y=%d";

LayerRecord* RecordOf(ObjectNode* node) { return node != nullptr ? static_cast<LayerRecord*>(node->mPayload) : nullptr; }

int32_t Narrow32(int64_t v)
{
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// A source rectangle against the area of a rectangle (inclusive corners).
BlitRect ClipAgainst(int64_t srcX, int64_t srcY, int64_t srcW, int64_t srcH, const Rect64& area)
{
    BlitRect b{};
    b.mSrcX = srcX;
    b.mSrcY = srcY;
    b.mSrcWidth = Narrow32(srcW);
    b.mSrcHeight = Narrow32(srcH);
    b.mAreaX = area.x0;
    b.mAreaY = area.y0;
    __int128 w = static_cast<__int128>(area.x1) - area.x0 + 1;
    __int128 h = static_cast<__int128>(area.y1) - area.y0 + 1;
    b.mAreaWidth = w < 0 ? 0 : (w > INT32_MAX ? INT32_MAX : static_cast<int32_t>(w));
    b.mAreaHeight = h < 0 ? 0 : (h > INT32_MAX ? INT32_MAX : static_cast<int32_t>(h));
    ClipBlitRect(&b);
    return b;
}

bool PathEmpty(const char* path) { return path == nullptr || path[0] == '\0'; }

size_t ImageBytes(const LayerRecord* rec)
{
    size_t w = static_cast<size_t>(rec->mWidth), h = static_cast<size_t>(rec->mHeight);
    return w * 4 * h + w * 4 + 4;
}

// Sizes the layer's tone copy to its image; false after the fatal message.
bool SizeToneCopy(LayerRecord* rec)
{
    void* p = std::realloc(rec->mToneCopy, ImageBytes(rec));
    if (p == nullptr) {
        ReportError(104030, 1, "");
        return false;
    }
    rec->mToneCopy = static_cast<uint32_t*>(p);
    return true;
}

// Refreshes the tone and saturation copy of a layer: -1 after a fatal message.
int32_t RefreshToneCopy(LayerRecord* rec)
{
    const bool tone = rec->mTone != kNeutralTone;
    const bool saturation = rec->mSaturation != kNeutralSaturation;
    if (!tone && !saturation) return 0;
    if (rec->mWidth > kMaxImageWidth) {
        ShowMessageBox("", kImageTooWideText, rec->mWidth, rec->mHeight);
        ReportErrorText(100010, 1);
        return -1;
    }
    // Without a loaded image (or with a buffer smaller than the image) there is
    // nothing to make the copy from: the layer is drawn as it is.
    if (rec->mOwnedPixels == nullptr || rec->mWidth <= 0 || rec->mHeight <= 0 ||
        static_cast<int64_t>(rec->mBufferWidth) * rec->mBufferHeight < static_cast<int64_t>(rec->mWidth) * rec->mHeight)
        return 0;
    const int32_t w = rec->mWidth, h = rec->mHeight;
    bool toneDone = false;
    if (tone) {
        if (!SizeToneCopy(rec)) return -1;
        ApplyColorTone(rec->mToneCopy, rec->mOwnedPixels, 0, 0, w - 1, h - 1, w, w, rec->mTone);
        rec->mPixels = rec->mToneCopy;
        rec->mToneStamp = g_llFrameCount;
        toneDone = true;
    }
    if (saturation) {
        if (toneDone) {
            uint32_t* fresh = static_cast<uint32_t*>(std::malloc(ImageBytes(rec)));
            if (fresh == nullptr) {
                ReportError(104030, 1, "");
                return -1;
            }
            ApplySaturation(fresh, rec->mToneCopy, 0, 0, w - 1, h - 1, w, w, rec->mSaturation);
            std::free(rec->mToneCopy);
            rec->mToneCopy = fresh;
        } else {
            if (!SizeToneCopy(rec)) return -1;
            ApplySaturation(rec->mToneCopy, rec->mOwnedPixels, 0, 0, w - 1, h - 1, w, w, rec->mSaturation);
        }
        rec->mPixels = rec->mToneCopy;
        rec->mToneStamp = g_llFrameCount;
    }
    return 0;
}

// Clears the part of the area that lies inside the set's buffer.
void ClearArea(LayerRecord* rec, const Rect64& area)
{
    if (rec->mPixels == nullptr) return;
    int64_t x0 = area.x0 < 0 ? 0 : area.x0;
    int64_t y0 = area.y0 < 0 ? 0 : area.y0;
    int64_t x1 = area.x1 >= rec->mWidth ? rec->mWidth - 1 : area.x1;
    int64_t y1 = area.y1 >= rec->mHeight ? rec->mHeight - 1 : area.y1;
    if (x0 > x1) return;
    AddClearStep(rec, x0, y0, x1, y1);
}

// Finds the rule layer of a layer: 1 found, 0 none, -1 when the path cannot
// be normalised (already reported).
int32_t ResolveRuleLayer(LayerRecord* rec, ObjectNode** ruleNode, LayerRecord** ruleRec)
{
    *ruleNode = nullptr;
    *ruleRec = nullptr;
    if (PathEmpty(rec->mRulePath)) return 0;
    char full[kObjectPathBytes] = {};
    if (NormalizeObjectPath(full, sizeof(full), rec->mRulePath, g_szLayerPath, 0) < 0) return -1;
    ObjectNode* node = FindObject(g_pLayerRoot, full, FindLeaf);
    LayerRecord* r = RecordOf(node);
    // A rule layer without pixels cannot weigh anything: the layer is drawn without it.
    if (r == nullptr || r->mPixels == nullptr) return 0;
    *ruleNode = node;
    *ruleRec = r;
    return 1;
}

// The whole set is to be composed (and so presented) again.
void MakeWhollyDirty(LayerRecord* set)
{
    set->mDirtyValid = 1;
    set->mChanged = 1;
    set->mDirtyRect = Rect64{0, 0, static_cast<int64_t>(set->mWidth) - 1, static_cast<int64_t>(set->mHeight) - 1};
}

const char* NodeName(ObjectNode* node) { return (node != nullptr && node->mName != nullptr) ? node->mName : ""; }

}  // namespace

void ClipBlitRect(BlitRect* b)
{
    // Every decision is taken on exact values; a source far outside the area
    // gives a visible size of 0 rather than a narrowed value that wraps.
    auto axis = [](int64_t src, int32_t srcSize, int64_t area, int32_t areaSize, uint8_t* edge, int32_t* offset,
                   int32_t* dest, int32_t* visible) {
        const __int128 s0 = src, s1 = static_cast<__int128>(src) + srcSize;
        const __int128 a0 = area, a1 = static_cast<__int128>(area) + areaSize;
        uint8_t e = static_cast<uint8_t>((s0 < a0 ? 2 : 0) | (s1 > a1 ? 1 : 0));
        __int128 vis, off, dst;
        switch (e) {
        case 0: vis = srcSize; off = 0; dst = s0; break;
        case 1: vis = a1 - s0; off = 0; dst = s0; break;
        case 2: vis = s1 - a0; off = a0 - s0; dst = a0; break;
        default: vis = areaSize; off = a0 - s0; dst = a0; break;
        }
        *edge = e;
        if (vis < 1 || vis > INT32_MAX || off > INT32_MAX || dst < INT32_MIN || dst > INT32_MAX) {
            *visible = vis < 1 ? static_cast<int32_t>(vis < INT32_MIN ? INT32_MIN : vis) : 0;
            *offset = 0;
            *dest = 0;
            return;
        }
        *visible = static_cast<int32_t>(vis);
        *offset = static_cast<int32_t>(off);
        *dest = static_cast<int32_t>(dst);
    };
    axis(b->mSrcX, b->mSrcWidth, b->mAreaX, b->mAreaWidth, &b->mEdgeX, &b->mOffsetX, &b->mDestX, &b->mClipWidth);
    axis(b->mSrcY, b->mSrcHeight, b->mAreaY, b->mAreaHeight, &b->mEdgeY, &b->mOffsetY, &b->mDestY, &b->mClipHeight);
}

void BuildRuleRamp(const LayerRecord* layer)
{
    // Opacity, progress and vagueness are taken within 0..256, so every weight
    // stays within 16 bits.
    auto within = [](int32_t x) { return x < 0 ? 0 : (x > 256 ? 256 : x); };
    const int32_t o = within(layer->mOpacity), p = within(layer->mRuleProgress), v = within(layer->mRuleVagueness);
    for (int32_t i = 0; i < 256; ++i) {
        int32_t e;
        if (v == 256) {
            e = i < 256 - p ? 0 : 256;
        } else {
            e = p * ((v >> 1) + 1) - 128 * v + ((i * v) >> 1);
            if (e > 255) e = 255;
            e += 1;
        }
        g_ruleRamp[i] = (e * o) >> 8;
    }
}

void ApplyColorTone(uint32_t* dst, const uint32_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                    int32_t srcRowPixels, int32_t dstRowPixels, uint32_t tone)
{
    int32_t table[3][256];  // B, G, R
    for (int32_t ch = 0; ch < 3; ++ch) {
        const int32_t t = static_cast<int32_t>((tone >> (8 * ch)) & 0xFF);
        const int32_t up = t > 128 ? t - 128 : 0, down = t < 128 ? 128 - t : 0;
        for (int32_t c = 0; c < 256; ++c) table[ch][c] = c + ((255 - c) * up) / 128 - (c * down) / 128;
    }
    for (int32_t y = y0; y <= y1; ++y) {
        const uint8_t* s = reinterpret_cast<const uint8_t*>(src + static_cast<int64_t>(y) * srcRowPixels + x0);
        uint8_t* d = reinterpret_cast<uint8_t*>(dst + static_cast<int64_t>(y - y0) * dstRowPixels);
        for (int32_t x = x0; x <= x1; ++x, s += 4, d += 4) {
            d[0] = static_cast<uint8_t>(table[0][s[0]]);
            d[1] = static_cast<uint8_t>(table[1][s[1]]);
            d[2] = static_cast<uint8_t>(table[2][s[2]]);
            d[3] = s[3];
        }
    }
}

void ApplySaturation(uint32_t* dst, const uint32_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                     int32_t srcRowPixels, int32_t dstRowPixels, int32_t saturation)
{
    for (int32_t y = y0; y <= y1; ++y) {
        const uint8_t* s = reinterpret_cast<const uint8_t*>(src + static_cast<int64_t>(y) * srcRowPixels + x0);
        uint8_t* d = reinterpret_cast<uint8_t*>(dst + static_cast<int64_t>(y - y0) * dstRowPixels);
        for (int32_t x = x0; x <= x1; ++x, s += 4, d += 4) {
            const int32_t c[3] = {s[0], s[1], s[2]};
            const int32_t g = (c[0] + c[1] + c[2]) / 3;
            if (saturation < 128) {
                const int32_t k = 128 - saturation;
                for (int32_t i = 0; i < 3; ++i) d[i] = static_cast<uint8_t>(c[i] + (((g - c[i]) * k) >> 7));
            } else {
                const int32_t m = saturation - 128;
                int32_t t = m;
                for (int32_t i = 0; i < 3; ++i) {
                    const int32_t o = c[i] + ((m * (c[i] - g)) >> 7);
                    if (o > 255) t = std::min(t, ((255 - c[i]) * 128) / (c[i] - g));
                    if (o < 0) t = std::min(t, (c[i] * -128) / (c[i] - g));
                }
                for (int32_t i = 0; i < 3; ++i) d[i] = static_cast<uint8_t>(c[i] + ((t * (c[i] - g)) >> 7));
            }
            d[3] = s[3];
        }
    }
}

namespace {
// The kernels and blend tables are made at start-up; a composition asked for
// before that makes them here rather than call through empty tables.
void EnsureKernelsReady()
{
    static bool s_bTablesBuilt = false;
    if (g_nKernelLevel == 0) SelectPixelKernels();
    if (!s_bTablesBuilt) {
        if (g_blendRowsOpaque[0] == nullptr) BuildBlendTables();
        s_bTablesBuilt = true;
    }
}
}  // namespace

namespace {

int32_t ComposeSetInto(ObjectNode* set, int32_t window, uint8_t nested, int32_t depth, int64_t offsetX,
                       int64_t offsetY, int64_t clipX0, int64_t clipY0, int64_t clipX1, int64_t clipY1,
                       uint8_t ownBuffer);

}  // namespace

// The clears and blends of a composition are gathered and run in strips
// (FlushBlendBatch) when the whole set has been walked, and on the way
// wherever a step must see the buffers as they are at that point.
int32_t ComposeLayerSet(ObjectNode* set, int32_t window, uint8_t nested, int32_t depth, int64_t offsetX,
                        int64_t offsetY, int64_t clipX0, int64_t clipY0, int64_t clipX1, int64_t clipY1,
                        uint8_t ownBuffer)
{
    if (depth == 0) EnsureKernelsReady();
    const int32_t r = ComposeSetInto(set, window, nested, depth, offsetX, offsetY, clipX0, clipY0, clipX1, clipY1,
                                     ownBuffer);
    if (depth == 0) FlushBlendBatch();
    return r;
}

namespace {

int32_t ComposeSetInto(ObjectNode* set, int32_t window, uint8_t nested, int32_t depth, int64_t offsetX,
                       int64_t offsetY, int64_t clipX0, int64_t clipY0, int64_t clipX1, int64_t clipY1,
                       uint8_t ownBuffer)
{
    if (set == nullptr) return 0;
    const bool direct = window != -1 && ownBuffer == 0;
    LayerRecord* target = nullptr;
    if (direct) {
        if (window < 0 || window >= kWindowCount || g_apWindows[window] == nullptr) return 0;
        target = RecordOf(g_apWindows[window]->mShownSet);
        if (target == nullptr) return 0;
    }
    LayerRecord* R = RecordOf(set);
    if (R == nullptr) return 0;
    const bool Z = direct && (R->mWidth == 0 || R->mHeight == 0);
    if (R->mPixels == nullptr && !Z) return 0;
    R->mHasAlpha = direct ? 1 : static_cast<uint8_t>(1 - (nested ? 1 : 0));
    // The area redrawn. The set a composition starts from redraws its dirty
    // rectangle, stored narrowed to the clip. A set below it redraws the
    // whole clip it is handed and leaves its own rectangle (kept for a
    // window that shows that set) as it is: in window drawing the parent has
    // cleared that area whatever marked it; in its own buffer the set may
    // have changed since it was last composed there, or a window may have
    // drawn into that buffer.
    Rect64 dirty = Rect64{clipX0, clipY0, clipX1, clipY1};
    if (depth == 0) {
        if (!(Z || R->mDirtyValid)) return 0;
        Rect64& stored = R->mDirtyRect;
        if (!Z) {
            if (stored.x0 < clipX0) stored.x0 = clipX0;
            if (stored.y0 < clipY0) stored.y0 = clipY0;
            if (stored.x1 > clipX1) stored.x1 = clipX1;
            if (stored.y1 > clipY1) stored.y1 = clipY1;
        }
        dirty = stored;
    } else if (!Z && (dirty.x0 > dirty.x1 || dirty.y0 > dirty.y1)) {
        return 0;
    }
    // Drawn into its own buffer, a set that a window shows loses that
    // window's picture there: the window composes the area again.
    if (!direct && !Z && R->mShownByWindow != 0) {
        Rect64 again = dirty;
        MergeDirtyRect(set, &again);
    }

    // The topmost opaque layer that covers the whole dirty area: nothing
    // beneath it is drawn. In direct drawing a nested set is no layer of
    // its own (its leaves are drawn one by one), so it covers nothing.
    ObjectNode* start = nullptr;
    if (!Z) {
        for (ObjectNode* c = set->mLastChild; c != nullptr; c = c->mPrev) {
            LayerRecord* L = RecordOf(c);
            if (L == nullptr || (direct && c->mIsGroup)) continue;
            if (L->mVisible == 1 && L->mBlendMode == static_cast<uint8_t>(BlendMode::Normal) && L->mOpacity == 256 &&
                L->mHasAlpha == 0 && (PathEmpty(L->mRulePath) || L->mRuleProgress == 256) && L->mX <= dirty.x0 &&
                L->mY <= dirty.y0 && WrapAdd64(L->mX, static_cast<int64_t>(L->mWidth) - 1) >= dirty.x1 &&
                WrapAdd64(L->mY, static_cast<int64_t>(L->mHeight) - 1) >= dirty.y1) {
                start = c;
                break;
            }
        }
    }
    if (start == nullptr) {
        start = set->mFirstChild;
        if (!(direct && depth > 0) && !Z && dirty.y0 <= dirty.y1) ClearArea(R, dirty);
    }

    for (ObjectNode* c = start; c != nullptr; c = c->mNext) {
        LayerRecord* L = RecordOf(c);
        if (L == nullptr) continue;
        if (c->mIsGroup) {
            const int64_t ox = WrapAdd64(offsetX, L->mX), oy = WrapAdd64(offsetY, L->mY);
            int64_t cx0 = 0, cy0 = 0, cx1 = static_cast<int64_t>(L->mWidth) - 1, cy1 = static_cast<int64_t>(L->mHeight) - 1;
            if (!Z) {
                BlitRect b = ClipAgainst(L->mX, L->mY, L->mWidth, L->mHeight, dirty);
                cx0 = b.mOffsetX;
                cy0 = b.mOffsetY;
                cx1 = static_cast<int64_t>(b.mOffsetX) + b.mClipWidth - 1;
                cy1 = static_cast<int64_t>(b.mOffsetY) + b.mClipHeight - 1;
            }
            ComposeSetInto(c, window, 1, depth + 1, ox, oy, cx0, cy0, cx1, cy1, ownBuffer);
            if (direct) continue;
        }
        if (L->mVisible == 0 || L->mOpacity <= 0 || (!PathEmpty(L->mRulePath) && L->mRuleProgress == 0) ||
            L->mTexKind != 0)
            continue;
        if (!Z && (L->mX > dirty.x1 || L->mY > dirty.y1 || WrapAdd64(L->mX, L->mWidth) <= dirty.x0 ||
                   WrapAdd64(L->mY, L->mHeight) <= dirty.y0))
            continue;

        BlitRect clip;
        if (!direct) {
            clip = ClipAgainst(L->mX, L->mY, L->mWidth, L->mHeight, dirty);
        } else if (!Z) {
            BlitRect a = ClipAgainst(L->mX, L->mY, L->mWidth, L->mHeight, dirty);
            if (a.mClipWidth < 1 || a.mClipHeight < 1) continue;
            clip = ClipAgainst(WrapAdd64(WrapAdd64(offsetX, L->mX), a.mOffsetX), WrapAdd64(WrapAdd64(offsetY, L->mY), a.mOffsetY),
                               a.mClipWidth, a.mClipHeight, target->mDirtyRect);
            clip.mOffsetX += a.mOffsetX;
            clip.mOffsetY += a.mOffsetY;
        } else {
            clip = ClipAgainst(WrapAdd64(offsetX, L->mX), WrapAdd64(offsetY, L->mY), L->mWidth, L->mHeight,
                               target->mDirtyRect);
        }
        if (clip.mClipWidth < 1 || clip.mClipHeight < 1) continue;

        ObjectNode* ruleNode = nullptr;
        LayerRecord* rule = nullptr;
        if (ResolveRuleLayer(L, &ruleNode, &rule) < 0) return -1;
        if (L->mPixels == nullptr) continue;
        // The copy is rebuilt in place: a pending step must not read it.
        if ((L->mTone != kNeutralTone || L->mSaturation != kNeutralSaturation) && BlendBatchReads(L)) FlushBlendBatch();
        if (RefreshToneCopy(L) < 0) return -1;
        if (L->mPixels == nullptr) continue;

        LayerRecord* into = direct ? target : R;
        if (into->mPixels == nullptr) continue;
        const bool ruled = rule != nullptr && L->mRuleProgress < 256;
        if (ruled && (rule->mWidth != L->mWidth || rule->mHeight != L->mHeight)) {
            ReportScriptError(100310, 1, NodeName(c), L->mWidth, L->mHeight, NodeName(ruleNode), rule->mWidth,
                              rule->mHeight);
            return -1;
        }
        if (ruled) {
            // One rule ramp serves a batch: the previous ruled layer's steps run first.
            if (BlendBatchHasRule()) FlushBlendBatch();
            BuildRuleRamp(L);
        }
        const int32_t op = L->mHasAlpha ? (ruled ? 104 : 103) : (ruled ? 102 : 101);
        AddBlendStep(op, into, L, ruled ? rule : nullptr, &clip);
    }
    return 0;
}

}  // namespace


bool WindowShowsItsSet(const GameWindow* window)
{
    if (window == nullptr || window->mShownSet == nullptr || window->mScreenLayer == nullptr || window->mVisible == 0)
        return false;
    const LayerRecord* set = RecordOf(window->mShownSet);
    return set != nullptr && set->mVisible != 0;
}

int32_t ComposeWindow(int32_t window)
{
    const int32_t quit = g_bQuitRequested.load();
    if (window < 0 || window >= kWindowCount) return quit;
    GameWindow* w = g_apWindows[window];
    if (w == nullptr) return quit;
    const bool wasShowing = w->mShowing != 0;
    w->mShowing = WindowShowsItsSet(w) ? 1 : 0;
    if (w->mShowing == 0) {
        // It shows black from now on.
        if (wasShowing) MarkWindowPicture(w);
        return quit;
    }
    LayerRecord* R = RecordOf(w->mShownSet);
    // Nothing was composed for it while it showed nothing, and the marks of
    // those frames are gone: it shows its set again composed whole.
    if (!wasShowing) MakeWhollyDirty(R);
    if (R->mChanged == 0) return quit;
    // Whatever is drawn into the set below is the window's new picture.
    MarkWindowPicture(w);
    if (window == 0 && g_bGpuDrawing && g_bRedrawRequested) {
        g_bRedrawRequested = 0;
        MakeWhollyDirty(R);
        DrawGpuFrame();
        if (GpuFrameIsDisplayed()) return g_bQuitRequested.load();
    }
    if (ComposeLayerSet(w->mShownSet, window, 0, 0, 0, 0, 0, 0, static_cast<int64_t>(R->mWidth) - 1,
                        static_cast<int64_t>(R->mHeight) - 1, 0) == -1)
        return -1;
    return g_bQuitRequested.load();
}
