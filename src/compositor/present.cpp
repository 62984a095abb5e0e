#include "compositor/present.h"

#include "compositor/frame_calls.h"
#include "compositor/scalers.h"
#include "d3d/d3d_calls.h"
#include "include/engine_state.h"
#include "include/game_window.h"
#include "include/layer_record.h"
#include "include/object_node.h"
#include "include/pixel_kernels.h"
#include "platform/desktop.h"
#include "platform/platform.h"
#include "shell/frame.h"
#include "shell/messages.h"
#include "shell/shell_texts.h"
#include "windows/screen_modes.h"
#include "windows/window_calls.h"

namespace {

LayerRecord* RecordOfSet(const ObjectNode* node)
{
    return node != nullptr ? static_cast<LayerRecord*>(node->mPayload) : nullptr;
}

// A window that was never made (or is gone) is drawn into by nobody.
bool HasWindow(const GameWindow* w) { return w != nullptr && w->mHwnd != kNullWnd && PlatIsWindow(w->mHwnd); }

void StretchBits(GameWindow* w, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx, int32_t sy, int32_t sw,
                 int32_t sh, const void* bits)
{
    PlatBitmapHeader header;
    header.mWidth = w->mBitmapInfo.mWidth;
    header.mHeight = w->mBitmapInfo.mHeight;
    PlatStretchDIBits(w->mHwnd, dx, dy, dw, dh, sx, sy, sw, sh, bits, header);
}

void SetHeader(GameWindow* w, int32_t width, int32_t height)
{
    w->mBitmapInfo.mWidth = width;
    w->mBitmapInfo.mHeight = height;
}

// Windows whose repaint the main thread handed to the frame thread (bit i:
// window i), because a frame was running when the paint came.
std::atomic<uint32_t> g_nRepaintRequests{0};

bool SseScalingAllowed() { return g_cpuFeatures.mSse != 0 && g_bAllowSse != 0; }

// Scales the whole set into the scaled frame at the display size: false
// when there is no frame to scale into.
bool ScaleIntoFrame(const LayerRecord* r, bool bilinear, bool alt)
{
    const int32_t dw = g_nDisplayWidth, dh = g_nDisplayHeight;
    if (dw > kMaxDisplaySide || dh > kMaxDisplaySide || !EnsureScaledFrame(dw, dh)) return false;
    const uint8_t* src = reinterpret_cast<const uint8_t*>(r->mPixels);
    if (!bilinear) {
        ScaleImageNearest(g_pScaledFrame, src, 0, 0, r->mWidth - 1, r->mHeight - 1, r->mWidth, r->mHeight, dw, dh);
        return true;
    }
    const int32_t x1 = (r->mWidth - 1) * 100, y1 = (r->mHeight - 1) * 100;
    if (alt) ScaleImageBilinearAlt(g_pScaledFrame, src, 0, 0, x1, y1, r->mWidth, r->mHeight, dw * 100, dh * 100);
    else if (SseScalingAllowed()) ScaleImageBilinearMt(g_pScaledFrame, src, 0, 0, x1, y1, r->mWidth, r->mHeight, dw * 100, dh * 100);
    else ScaleImageBilinear(g_pScaledFrame, src, 0, 0, x1, y1, r->mWidth, r->mHeight, dw * 100, dh * 100);
    return true;
}

}  // namespace

int32_t PresentWindowCpu(int32_t index)
{
    if (index < 0 || index >= kWindowCount) return g_bQuitRequested.load();
    GameWindow* w = g_apWindows[index];
    if (!HasWindow(w)) return g_bQuitRequested.load();
    const LayerRecord* set = RecordOfSet(w->mShownSet);
    const bool shows = set != nullptr && w->mScreenLayer != nullptr && w->mVisible != 0 && set->mVisible != 0;
    if (!shows) {
        // One black pixel over the window's width rounded past a multiple of 4.
        static const uint32_t kBlack = 0;
        SetHeader(w, 1, 1);
        const int32_t width = w->mGameWidth - (w->mGameWidth % 4) + 4;
        StretchBits(w, 0, 0, width, w->mGameHeight, 0, 0, 1, 1, &kBlack);
        return g_bQuitRequested.load();
    }
    // A repaint that the main thread handed over is done here, at once.
    const uint32_t bit = 1u << index;
    if ((g_nRepaintRequests.fetch_and(~bit) & bit) != 0) PresentWindow(w);
    if (set->mChanged != 0) PlatInvalidateWindow(w->mHwnd);
    return g_bQuitRequested.load();
}

void PresentWindow(GameWindow* w)
{
    if (w == nullptr) return;
    // The paint handler on the main thread reads the window's set only while
    // no frame draws into it; otherwise the frame thread presents at its next
    // frame.
    if (!FrameStateReadable()) {
        if (w->mIndex >= 0 && w->mIndex < kWindowCount) g_nRepaintRequests.fetch_or(1u << w->mIndex);
        return;
    }
    if (w->mShownSet == nullptr || w->mScreenLayer == nullptr || !HasWindow(w)) return;
    LayerRecord* r = RecordOfSet(w->mShownSet);
    if (r == nullptr) return;
    // The whole set, without touching the set's own records: the set keeps
    // its changed flag, so a set that did not change is not painted again
    // until something changes or the window is exposed.
    PresentWindowRect(w, r, Rect64{0, 0, static_cast<int64_t>(r->mWidth) - 1, static_cast<int64_t>(r->mHeight) - 1});
}

void PresentWindowFrame(GameWindow* w, LayerRecord* r)
{
    if (r != nullptr) PresentWindowRect(w, r, r->mPresentRect);
}

void PresentWindowRect(GameWindow* w, LayerRecord* r, Rect64 pr)
{
    if (w == nullptr || r == nullptr || !HasWindow(w) || g_bQuitRequested.load() != 0) return;
    if (pr.x1 - pr.x0 + 1 < 1 || pr.y1 - pr.y0 + 1 < 1 || g_nDisplayWidth < 1 || g_nDisplayHeight < 1 ||
        r->mPixels == nullptr)
        return;
    // Only the set's own pixels are read.
    if (pr.x0 < 0) pr.x0 = 0;
    if (pr.y0 < 0) pr.y0 = 0;
    if (pr.x1 > int64_t(r->mWidth) - 1) pr.x1 = int64_t(r->mWidth) - 1;
    if (pr.y1 > int64_t(r->mHeight) - 1) pr.y1 = int64_t(r->mHeight) - 1;
    const int64_t pw64 = pr.x1 - pr.x0 + 1, ph64 = pr.y1 - pr.y0 + 1;
    if (pw64 < 1 || ph64 < 1) return;
    const int32_t x0 = static_cast<int32_t>(pr.x0), y0 = static_cast<int32_t>(pr.y0);
    const int32_t y1 = static_cast<int32_t>(pr.y1);
    const int32_t pw = static_cast<int32_t>(pw64), ph = static_cast<int32_t>(ph64);
    // The Direct3D presentation runs only behind a switch that nothing sets.
    if (w->mIndex == 0 && g_bGpuPresent != 0 && g_bGpuDisplayFrame != 0) {
        if (PresentFrameGpu(w) == 0) return;
        ShowMessageBox("", kGpuFallback);
        g_nDrawMethod = 0;
        g_bBilinearScaling = 1;
        g_bGpuPresent = 0;
    }
    SetHeader(w, r->mWidth, -r->mHeight);
    const int32_t setX = static_cast<int32_t>(r->mX), setY = static_cast<int32_t>(r->mY);
    if (w->mIndex == 0 && (g_bFullscreen != 0 || g_bMaximized != 0)) {
        g_nDisplayOffsetX = (g_nClientWidth - g_nDisplayWidth) / 2;
        g_nDisplayOffsetY = (g_nClientHeight - g_nDisplayHeight) / 2;
        const bool bilinear = (g_nScalingMode != 0 && g_bBilinearScaling == 1) || (g_bMaximized != 0 && g_bFullscreen == 0);
        const bool nearest = g_nScalingMode != 0 && g_bBilinearScaling == 0;
        if (bilinear || nearest) {
            if (!ScaleIntoFrame(r, bilinear, false)) return;
            SetHeader(w, g_nDisplayWidth, -g_nDisplayHeight);
            StretchBits(w, g_nDisplayOffsetX, g_nDisplayOffsetY, g_nDisplayWidth, g_nDisplayHeight, 0, 0,
                        g_nDisplayWidth, g_nDisplayHeight, g_pScaledFrame);
        } else {
            StretchBits(w, g_nDisplayOffsetX, g_nDisplayOffsetY, g_nDisplayWidth, g_nDisplayHeight, 0, 0, r->mWidth,
                        r->mHeight, r->mPixels);
        }
        return;
    }
    if (w->mIndex == 0) {
        g_nDisplayOffsetX = 0;
        g_nDisplayOffsetY = 0;
        if (r->mWidth != g_nDisplayWidth || r->mHeight != g_nDisplayHeight) {
            const bool bilinear = g_bBilinearScaling == 1;
            if (!ScaleIntoFrame(r, bilinear, bilinear && g_bGameThreadMode != 0)) return;
            SetHeader(w, g_nDisplayWidth, -g_nDisplayHeight);
            StretchBits(w, setX, setY, g_nDisplayWidth, g_nDisplayHeight, 0, 0, g_nDisplayWidth, g_nDisplayHeight,
                        g_pScaledFrame);
            return;
        }
    }
    // The present rectangle at the game size (sub windows are never scaled).
    const int32_t dx = setX + x0, dy = setY + y0;
    if (dx == 0 && dy > 0 && dy + ph >= r->mHeight) {
        StretchBits(w, setX + x0, setY, pw, r->mHeight, x0, 0, pw, r->mHeight, r->mPixels);
    } else {
        StretchBits(w, dx, dy, pw, ph, x0, r->mHeight - 1 - y1, pw, ph, r->mPixels);
    }
}
