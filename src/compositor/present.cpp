#include "compositor/present.h"

#include <algorithm>
#include <cstdint>

#include "compositor/compositor.h"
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
#include "windows/dialogs.h"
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

// A window whose picture changed, or the way it shows it, is painted again.
// The thread that owns the window paints it at once: the desktop may draw
// the window before the next message pump (and a resize it carries out
// meanwhile then already shows the new picture).
void RepaintIfMarked(GameWindow* w)
{
    if (w->mRepaint.Exchange(0) == 0) return;
    PlatInvalidateWindow(w->mHwnd);
    PlatUpdateWindow(w->mHwnd);
}

// Paints black what the picture at (x, y, width, height) leaves of the
// client area, when the picture or the client area is not where and what
// it was at the last presentation (until then what lies around it is
// black already).
void BlackenAroundPicture(GameWindow* w, int32_t x, int32_t y, int32_t width, int32_t height)
{
    PlatRect client;
    if (!PlatGetClientRect(w->mHwnd, &client)) return;
    const PicturePlace place{x, y, width, height, client.mRight, client.mBottom};
    if (place == w->mPictureAt) return;
    w->mPictureAt = place;
    static const uint32_t kBlack = 0;
    SetHeader(w, 1, 1);
    const int32_t cw = client.mRight, ch = client.mBottom;
    const int32_t top = static_cast<int32_t>(std::clamp<int64_t>(y, 0, ch));
    const int32_t bottom = static_cast<int32_t>(std::clamp<int64_t>(int64_t(y) + height, top, ch));
    const int32_t left = static_cast<int32_t>(std::clamp<int64_t>(x, 0, cw));
    const int32_t right = static_cast<int32_t>(std::clamp<int64_t>(int64_t(x) + width, left, cw));
    if (top > 0) StretchBits(w, 0, 0, cw, top, 0, 0, 1, 1, &kBlack);
    if (bottom < ch) StretchBits(w, 0, bottom, cw, ch - bottom, 0, 0, 1, 1, &kBlack);
    if (left > 0 && bottom > top) StretchBits(w, 0, top, left, bottom - top, 0, 0, 1, 1, &kBlack);
    if (right < cw && bottom > top) StretchBits(w, right, top, cw - right, bottom - top, 0, 0, 1, 1, &kBlack);
}

// Copies (or scales) the whole set into the window, with black around it.
void PresentWholeSet(GameWindow* w, LayerRecord* r)
{
    if (g_bQuitRequested.load() != 0 || g_nDisplayWidth < 1 || g_nDisplayHeight < 1 || r->mPixels == nullptr ||
        r->mWidth < 1 || r->mHeight < 1)
        return;
    // The Direct3D presentation runs only behind a switch that nothing sets.
    if (w->mIndex == 0 && g_bGpuPresent != 0 && g_bGpuDisplayFrame != 0) {
        if (PresentFrameGpu(w) == 0) return;
        ShowMessageBox("", kGpuFallback);
        g_nDrawMethod = 0;
        g_bBilinearScaling = 1;
        g_bGpuPresent = 0;
    }
    const int32_t setX = static_cast<int32_t>(r->mX), setY = static_cast<int32_t>(r->mY);
    if (w->mIndex == 0 && (g_bFullscreen != 0 || g_bMaximized != 0)) {
        g_nDisplayOffsetX = (g_nClientWidth - g_nDisplayWidth) / 2;
        g_nDisplayOffsetY = (g_nClientHeight - g_nDisplayHeight) / 2;
        const bool bilinear = (g_nScalingMode != 0 && g_bBilinearScaling == 1) || (g_bMaximized != 0 && g_bFullscreen == 0);
        const bool nearest = g_nScalingMode != 0 && g_bBilinearScaling == 0;
        if ((bilinear || nearest) && !ScaleIntoFrame(r, bilinear, false)) return;
        BlackenAroundPicture(w, g_nDisplayOffsetX, g_nDisplayOffsetY, g_nDisplayWidth, g_nDisplayHeight);
        if (bilinear || nearest) {
            SetHeader(w, g_nDisplayWidth, -g_nDisplayHeight);
            StretchBits(w, g_nDisplayOffsetX, g_nDisplayOffsetY, g_nDisplayWidth, g_nDisplayHeight, 0, 0,
                        g_nDisplayWidth, g_nDisplayHeight, g_pScaledFrame);
        } else {
            SetHeader(w, r->mWidth, -r->mHeight);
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
            BlackenAroundPicture(w, setX, setY, g_nDisplayWidth, g_nDisplayHeight);
            SetHeader(w, g_nDisplayWidth, -g_nDisplayHeight);
            StretchBits(w, setX, setY, g_nDisplayWidth, g_nDisplayHeight, 0, 0, g_nDisplayWidth, g_nDisplayHeight,
                        g_pScaledFrame);
            return;
        }
    }
    // At the game size (sub windows are never scaled).
    BlackenAroundPicture(w, setX, setY, r->mWidth, r->mHeight);
    SetHeader(w, r->mWidth, -r->mHeight);
    StretchBits(w, setX, setY, r->mWidth, r->mHeight, 0, 0, r->mWidth, r->mHeight, r->mPixels);
}

}  // namespace

int32_t PresentWindowCpu(int32_t index)
{
    if (index < 0 || index >= kWindowCount) return g_bQuitRequested.load();
    GameWindow* w = g_apWindows[index];
    if (!HasWindow(w)) return g_bQuitRequested.load();
    if (!WindowShowsItsSet(w)) {
        // One black pixel over the window's width rounded past a multiple of 4.
        static const uint32_t kBlack = 0;
        SetHeader(w, 1, 1);
        const int32_t width = w->mGameWidth - (w->mGameWidth % 4) + 4;
        StretchBits(w, 0, 0, width, w->mGameHeight, 0, 0, 1, 1, &kBlack);
        RepaintIfMarked(w);
        return g_bQuitRequested.load();
    }
    // A repaint that the main thread handed over is done here, at once.
    const uint32_t bit = 1u << index;
    if ((g_nRepaintRequests.fetch_and(~bit) & bit) != 0) PresentWindow(w);
    RepaintIfMarked(w);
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
    if (!HasWindow(w)) return;
    // What the window shows, whole, whatever it showed before: its set with
    // black around it, or black alone.
    if (WindowShowsItsSet(w)) {
        PresentWholeSet(w, RecordOfSet(w->mShownSet));
    } else {
        ClearWindow(w);
        w->mPictureAt = PicturePlace{};
    }
}
