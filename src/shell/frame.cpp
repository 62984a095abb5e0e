#include "shell/frame.h"

#include "compositor/frame_calls.h"
#include "include/command_args.h"
#include "d3d/d3d_calls.h"
#include "include/engine_state.h"
#include "include/game_window.h"
#include "include/layer_record.h"
#include "include/object_node.h"
#include "media/media_calls.h"
#include "objects/layer_frame.h"
#include "objects/roots.h"
#include "platform/platform.h"
#include "shell/input.h"
#include "vm/machine.h"
#include "windows/window_calls.h"

ObjectNode* LayerRootFirstChild() { return g_pLayerRoot != nullptr ? g_pLayerRoot->mFirstChild : nullptr; }

namespace {

// A set that did not change is neither composed nor presented again; a GPU
// redraw request (an E-mote animation, a layer change) still draws the main
// window's GPU frame, so it counts as a change of that window's set.
void MarkGpuRedrawAsChange()
{
    if (g_bGpuDrawing == 0 || g_bRedrawRequested == 0) return;
    const GameWindow* main = g_apWindows[0];
    LayerRecord* set = main != nullptr && main->mShownSet != nullptr ? static_cast<LayerRecord*>(main->mShownSet->mPayload)
                                                                     : nullptr;
    if (set != nullptr) set->mChanged = 1;
}

// Set on the thread that runs frames.
thread_local bool t_bFrameThread = false;

}  // namespace

bool FrameStateReadable()
{
    if (g_bGameThreadMode == 0 || t_bFrameThread || g_nGameThreadState.load() != 0) return true;
    return g_bWndProcBusy.load() != 0 && g_bGameThreadWaiting.load() != 0;
}

bool FrameDrawAllowed()
{
    if (g_bSkipDraw != 0) return false;
    if (g_bDrawDuringMovie != 0) return true;
    const bool movieCovers = g_nMovieBackend == 0 ? g_nMciOpen != 0 : g_bMpegPlaying != 0;
    return !movieCovers;
}

uint8_t RunFrame()
{
    t_bFrameThread = true;
    // Other threads may watch the count: what was done before this frame
    // (the windows made) is theirs to read once they see it.
    std::atomic_ref<int64_t>(g_llFrameCount).store(g_llFrameCount + 1, std::memory_order_release);
    if (g_bSuspendFrames.load() != 0) return 0;
    if (g_bQuitRequested.load() != 0) return 1;

    if (g_bTheoraPlaying != 0) TickTheoraMovie();

    ProcessInput();

    do {
        g_nRunAgain = 0;
        g_taskPassCount += 1;
        RunTaskTree(g_pTaskRoot);
        if (g_bQuitRequested.load() != 0) return 1;
    } while (g_nRunAgain != 0);

    CommitLayerChanges(LayerRootFirstChild());
    MarkGpuRedrawAsChange();

    if (FrameDrawAllowed()) {
        for (int32_t i = 0; i < kWindowCount; ++i) {
            if (ComposeWindow(i) != 0) return 1;
        }
    }

    // The main window is shown only after the first composition.
    if (g_bFirstFrameDone == 0) {
        g_bFirstFrameDone = 1;
        GameWindow* main = g_apWindows[0];
        if (main != nullptr && main->mVisible == 1) PlatShowWindow(main->mHwnd, SW_SHOW);
    }

    const uint8_t skipNext = PaceFrame();

    if (g_bEmoteEnabled != 0 && IsAnyEmoteAnimating()) g_bRedrawRequested = 1;
    UpdateMenuBarWindow();

    if (FrameDrawAllowed()) {
        for (int32_t i = 0; i < kWindowCount; ++i) {
            if (PresentWindowCpu(i) != 0) return 1;
        }
        ResetDirtyRects(LayerRootFirstChild());
    }

    if (g_nPopupMenuRequest != 0) {
        const uint64_t id = TrackMenuSetPopup(g_nPopupMenuRequest, g_ptPopupMenu[0], g_ptPopupMenu[1]);
        g_nPopupMenuRequest = 0;
        if (g_apWindows[0] != nullptr) PlatPostMessage(g_apWindows[0]->mHwnd, WM_COMMAND, id, 0);
    }

    g_bSkipDraw = skipNext;
    return g_bQuitRequested.load();
}

uint8_t PaceFrame()
{
    const int32_t fps = g_nFps >= 1 ? g_nFps : 1;
    const uint32_t step = 65536000u / static_cast<uint32_t>(fps);
    const uint32_t now = PlatTimeGetTime();
    g_dwFrameTime = now;
    const uint32_t acc = (g_dwFrameStepAccum & 0xFFFFu) + step;
    g_dwFrameStepAccum = acc;
    const uint32_t period = acc >> 16;
    const uint32_t elapsed = now - g_dwLastFrameTime;

    if (g_bEmoteEnabled != 0) {
        for (int32_t i = 0; i < kEmotePlayerSlots; ++i) {
            if (g_apEmotePlayers[i] != nullptr && g_afEmoteElapsed[i] != 0.0f) {
                ProgressEmotePlayer(g_apEmotePlayers[i], g_afEmoteElapsed[i]);
                g_afEmoteElapsed[i] = 0.0f;
            }
        }
        for (int32_t i = 0; i < kEmotePlayerSlots; ++i) {
            if (g_apEmotePlayers[i] != nullptr) {
                g_afEmoteElapsed[i] = elapsed > 10000u ? 16.0f : static_cast<float>(elapsed);
            }
        }
    }

    g_bGameThreadWaiting = 1;
    uint8_t skipNext = 0;
    if (elapsed < period) {
        PlatSleep(period - elapsed);
        g_dwLastFrameTime += period;
        g_dwFrameTime = PlatTimeGetTime();
    } else {
        uint32_t late = elapsed - period;
        if (late >= 250u) late = 0;
        skipNext = (late >= 3u * period && (g_bAllowFrameSkip & 1u) != 0) ? 1 : 0;
        // The lateness is added to the frame's start: the reference moves
        // ahead of the clock, and no sleep is taken now.
        g_dwFrameTime = now + late;
        g_dwLastFrameTime = now + late;
    }
    EndFrameWait();
    return skipNext;
}

void EndFrameWait()
{
    if (g_bGameThreadMode != 0) {
        // The main thread marks itself busy before it looks at the waiting
        // flag (window procedure, message pump); the flag is cleared first
        // and the busy mark looked at again, so a message whose handling
        // began meanwhile is waited for: no handler overlaps a frame. A
        // handling that lasts (the close box's question, a dialog) is
        // waited for in 1 ms sleeps, not by spinning.
        constexpr int32_t kYieldLooks = 200;
        int32_t looks = 0;
        for (;;) {
            while (g_bWndProcBusy.load() != 0) PlatSleep(++looks < kYieldLooks ? 0 : 1);
            g_bGameThreadWaiting = 0;
            if (g_bWndProcBusy.load() == 0) break;
            g_bGameThreadWaiting = 1;
        }
    }
    g_bGameThreadWaiting = 0;
}

void SetFrameRate(int32_t fps)
{
    // The period divides by the rate: below 1 it is taken as 1.
    g_nFps = fps >= 1 ? fps : 1;
}

void ResetFrameClock() { g_dwLastFrameTime = PlatTimeGetTime(); }

int32_t CmdFrameRate()
{
    if (FetchCommandArgs(28) != 0) return -1;
    if (ArgPresent(0)) SetFrameRate(static_cast<int32_t>(static_cast<uint32_t>(ArgInt(0))));
    if (ArgPresent(1)) g_bAllowFrameSkip = static_cast<uint32_t>(ArgInt(1));
    return 0;
}
