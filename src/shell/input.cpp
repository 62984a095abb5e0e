#include "shell/input.h"

#include "include/command_args.h"
#include "include/engine_state.h"
#include "include/game_window.h"
#include "include/task_record.h"
#include "platform/desktop.h"
#include "platform/input.h"
#include "platform/platform.h"
#include "shell/startup.h"
#include "windows/cursor.h"
#include "windows/menu_bar.h"
#include "windows/screen_modes.h"
#include "windows/window_proc.h"

std::atomic<uint8_t> g_abKeyDown[kKeyIndexCount];
uint8_t g_abKeyPrev[kKeyIndexCount];
int64_t g_anKeyHold[kKeyIndexCount];
int64_t g_anKeyPressCount[kKeyIndexCount];
KeyTransitionTable g_keyTransitions = {};
int32_t g_nActiveWindow = -1;
uint8_t g_bKeyboardInput = 1;
uint8_t g_bMouseInput = 1;
uint8_t g_bJoystickInput = 0;

namespace {

PlatJoyInfo g_aJoyInfo[kJoystickSlots];
uint32_t g_adwJoyButtonMask[32];

// The 117 keyboard keys that get transitions, in their order.
constexpr uint8_t kMappedKeys[] = {
    0x08, 0x09, 0x0D, 0x10, 0x11, 0x12, 0x13, 0x1B, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28,
    0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x41, 0x42, 0x43,
    0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x54,
    0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A,
    0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B,
    0x7C, 0x7D, 0x7E, 0x7F, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x90, 0x91, 0xA0, 0xA1, 0xA2,
    0xA3, 0xA4, 0xA5, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xC0, 0xDB, 0xDC, 0xDD, 0xDE, 0xE2,
};
static_assert(sizeof(kMappedKeys) == 117, "117 mapped keys");

uint8_t KeyByte(int32_t key) { return g_abKeyDown[key].load(std::memory_order_relaxed); }
void SetKeyByte(int32_t key, uint8_t v) { g_abKeyDown[key].store(v, std::memory_order_relaxed); }

void OnKeyIdle(int32_t key) { g_anKeyHold[key] -= 1; }
void OnKeyPressed(int32_t key)
{
    g_anKeyHold[key] = 1;
    g_abKeyPrev[key] = 2;
    g_anKeyPressCount[key] += 1;
}
void OnKeyReleased(int32_t key)
{
    g_anKeyHold[key] = -1;
    g_abKeyPrev[key] = 0;
}
void OnKeyHeld(int32_t key) { g_anKeyHold[key] += 1; }

void Transition(int32_t key)
{
    const uint32_t entry = (g_abKeyPrev[key] & 2u) + (KeyByte(key) >> 7);
    g_keyTransitions.mFn[entry](key);
}

int32_t ToInt32(int64_t v) { return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }

// movedOver: the mouse moved over one of the engine's windows since the
// last frame. The hidden cursor is hidden over every one of them, so that
// brings it back also while none of them is active (the mouse key 7 then
// stays up) or while another one is.
void AutoHideCursor(bool movedOver)
{
    GameWindow* m = g_apWindows[0];
    if (m == nullptr) return;
    if (g_bCursorAutoHide != 0 && m->mIdleTimerOn == 0) {
        m->mIdleTimerOn = 1;
        m->mLastActivity = PlatTimeGetTime();
    }
    if (m->mIdleTimerOn != 0) {
        if (static_cast<uint32_t>(m->mLastActivity + static_cast<uint32_t>(g_nCursorIdleMs)) < g_dwFrameTime &&
            g_bCursorShown == 1)
            RequestCursorHide();
    }
    if (g_bCursorAutoHide != 0) {
        const bool moved = g_anKeyHold[7] > 0 || (movedOver && g_bMouseInput != 0);
        const bool activity = m->mFarOutside != 0 || g_bMenuBarShown != 0 || (moved && m->mCursorOnMove != 0) ||
                              ((g_anKeyHold[1] > 0 || g_anKeyHold[2] > 0 || g_anKeyHold[4] > 0) && m->mCursorOnButton != 0) ||
                              ((g_anKeyHold[5] > 0 || g_anKeyHold[6] > 0) && m->mCursorOnWheel != 0);
        if (activity) {
            m->mIdleTimerOn = 0;
            RequestCursorVisible();
        }
    }
    ApplyCursorRequest();
}

}  // namespace

void InstallKeyCallbacks()
{
    g_keyTransitions.mFn[0] = OnKeyIdle;
    g_keyTransitions.mFn[1] = OnKeyPressed;
    g_keyTransitions.mFn[2] = OnKeyReleased;
    g_keyTransitions.mFn[3] = OnKeyHeld;
}

namespace {

// One main-loop pass's view of the input, made apart on the main thread and
// handed to the frame thread whole: the frame never sees half of a pass (the
// active window searched again, x from one pass and y from the next). The
// pass reads only the system's state and the windows' active flags; the
// frame turns the cursor into each window's game pixels, from the window
// records that it owns.
struct InputSnapshot {
    int32_t mActiveWindow = -1;      // -1: no engine window is active
    uint8_t mKeys[256] = {};         // the keyboard state (with an active window)
    uint8_t mHasCursor = 0;          // the cursor was taken
    int32_t mCursorX = 0, mCursorY = 0;  // in screen pixels
};

// The hand-over: the latest snapshot that the frame has not taken yet, under
// a spin gate that each side holds only to copy it.
InputSnapshot g_pendingInput;
uint8_t g_bPendingInput = 0;
std::atomic_flag g_inputGate = ATOMIC_FLAG_INIT;

void LockInputGate()
{
    while (g_inputGate.test_and_set(std::memory_order_acquire)) {
    }
}
void UnlockInputGate() { g_inputGate.clear(std::memory_order_release); }

void TakeInputSnapshot(InputSnapshot* s)
{
    for (int32_t i = 0; i < kWindowCount; ++i) {
        if (g_apWindows[i] != nullptr && g_apWindows[i]->mActive != 0) {
            s->mActiveWindow = i;
            break;
        }
    }
    if (s->mActiveWindow < 0) {
        const uint8_t zero[256] = {};
        PlatSetKeyboardState(zero);
        return;
    }
    PlatGetKeyboardState(s->mKeys);
    PlatGetCursorPos(&s->mCursorX, &s->mCursorY);
    s->mHasCursor = 1;
}

// The cursor in window i's pixels, with its two outside flags.
void PlaceCursor(int32_t i, int32_t cx, int32_t cy)
{
    GameWindow* w = g_apWindows[i];
    if (w == nullptr) return;
    if (w->mHwnd == kNullWnd || !PlatIsWindow(w->mHwnd)) {
        w->mMouseX = 0;
        w->mMouseY = 0;
        w->mOutside = 1;
        w->mFarOutside = 1;
        return;
    }
    int32_t x = cx, y = cy;
    PlatScreenToClient(w->mHwnd, &x, &y);
    if (i == 0) {
        // Client pixels to game pixels (unscaled for a zero display side).
        if (g_nDisplayWidth != 0) x = ToInt32((int64_t(x) - g_nDisplayOffsetX) * w->mGameWidth / g_nDisplayWidth);
        if (g_nDisplayHeight != 0) y = ToInt32((int64_t(y) - g_nDisplayOffsetY) * w->mGameHeight / g_nDisplayHeight);
    }
    w->mMouseX = x;
    w->mMouseY = y;
    w->mOutside = 0;
    w->mFarOutside = 0;
    if (x < 0 || y < 0 || x >= w->mGameWidth || y >= w->mGameHeight) {
        w->mOutside = 1;
        // The margins come from the main window's offsets, for every window.
        const GameWindow* main = g_apWindows[0] != nullptr ? g_apWindows[0] : w;
        const int64_t mx = g_nDisplayWidth != 0 ? int64_t(g_nDisplayOffsetX) * main->mGameWidth / g_nDisplayWidth
                                                : g_nDisplayOffsetX;
        const int64_t my = g_nDisplayHeight != 0 ? int64_t(g_nDisplayOffsetY) * main->mGameHeight / g_nDisplayHeight
                                                 : g_nDisplayOffsetY;
        if (x < -mx || y < -my || x >= mx + w->mGameWidth || y >= my + w->mGameHeight) w->mFarOutside = 1;
    }
}

// The frame's side: the latest snapshot, if a pass made one since the last
// frame, becomes the frame's keyboard bytes, active window and cursors.
void ApplyInputSnapshot()
{
    InputSnapshot s;
    LockInputGate();
    const uint8_t fresh = g_bPendingInput;
    if (fresh != 0) s = g_pendingInput;
    g_bPendingInput = 0;
    UnlockInputGate();
    if (fresh == 0) return;
    g_nActiveWindow = s.mActiveWindow;
    if (s.mActiveWindow < 0) {
        // Nothing more: the cursor positions keep their values.
        for (std::atomic<uint8_t>& b : g_abKeyDown) b.store(0, std::memory_order_relaxed);
        return;
    }
    for (int32_t k = 0; k < 256; ++k) SetKeyByte(k, s.mKeys[k]);
    if (s.mHasCursor != 0)
        for (int32_t i = 0; i < kWindowCount; ++i) PlaceCursor(i, s.mCursorX, s.mCursorY);
}

}  // namespace

void SnapshotInput()
{
    InputSnapshot s;
    TakeInputSnapshot(&s);
    LockInputGate();
    if (g_bPendingInput != 0 && s.mActiveWindow >= 0 && g_pendingInput.mActiveWindow >= 0) {
        // A pass whose snapshot no frame took: its key presses stay in the
        // new one (the keyboard state reports a short press only once).
        for (int32_t k = 0; k < 256; ++k) s.mKeys[k] |= g_pendingInput.mKeys[k];
    }
    g_pendingInput = s;
    g_bPendingInput = 1;
    UnlockInputGate();
}

void PollJoysticks()
{
    if (g_bJoysticksPresent == 0) return;
    for (int32_t j = 0; j < g_nJoystickCount && j < kJoystickSlots; ++j) {
        PlatJoyGetPosEx(j, &g_aJoyInfo[j]);
        const PlatJoyInfo& info = g_aJoyInfo[j];
        const int32_t base = kJoystickKeyBase + kJoystickKeyStride * j;
        SetKeyByte(base + 0, info.mY < 0x7FFF ? 0x80 : 0);
        SetKeyByte(base + 1, info.mY > 0x7FFF ? 0x80 : 0);
        SetKeyByte(base + 2, info.mX < 0x7FFF ? 0x80 : 0);
        SetKeyByte(base + 3, info.mX > 0x7FFF ? 0x80 : 0);
        for (int32_t b = 0; b < 32; ++b) SetKeyByte(base + 4 + b, (info.mButtons & g_adwJoyButtonMask[b]) != 0 ? 0x80 : 0);
        for (int32_t k = 0; k < kJoystickKeyStride; ++k) Transition(base + k);
    }
}

void ProcessInput()
{
    if (g_keyTransitions.mFn[0] == nullptr) InstallKeyCallbacks();
    ApplyInputSnapshot();
    // Taken and cleared in one step: a message arriving meanwhile is not lost.
    const uint8_t moved = g_bMouseMoved.exchange(0, std::memory_order_relaxed);
    const int16_t wheel = g_nWheelDelta.exchange(0, std::memory_order_relaxed);
    // 1. Mouse keys.
    if (g_bMouseInput != 0) {
        if (g_nActiveWindow >= 0 && g_nActiveWindow < kWindowCount && g_apWindows[g_nActiveWindow] != nullptr) {
            if (g_apWindows[g_nActiveWindow]->mFarOutside != 0) {
                // Far outside a press does not count; a button held from inside stays held.
                for (int32_t k : {1, 2, 4, 5, 6, 7})
                    if (g_anKeyHold[k] <= 0) SetKeyByte(k, 0);
            } else {
                if (wheel > 0) SetKeyByte(5, 0x80);
                else if (wheel < 0) SetKeyByte(6, 0x80);
                SetKeyByte(7, moved);
            }
        }
        for (int32_t k = 1; k <= 7; ++k) Transition(k);
    }
    // 3. Keyboard.
    if (g_bKeyboardInput != 0) {
        uint8_t any = 0;
        for (uint8_t vk : kMappedKeys) {
            Transition(vk);
            any |= KeyByte(vk);
        }
        SetKeyByte(0, any & 0x80);
        Transition(0);
    }
    // 4. Joysticks.
    if (g_bJoystickInput != 0) PollJoysticks();
    // 5. Cursor auto-hide.
    AutoHideCursor(moved != 0);
    // 6. A minimised window is never active.
    for (GameWindow* w : g_apWindows) {
        if (w != nullptr && w->mHwnd != kNullWnd && PlatIsWindow(w->mHwnd) && PlatIsIconic(w->mHwnd)) w->mActive = 0;
    }
    // 7.
    UpdateInactivePause();
    // 8. A drag-map press drags the window by its caption.
    const uint8_t drag = g_nDragRequestWindow.exchange(0, std::memory_order_relaxed);
    if (drag >= 1 && drag <= kWindowCount && g_apWindows[drag - 1] != nullptr) {
        PlatPostMessage(g_apWindows[drag - 1]->mHwnd, WM_NCLBUTTONDOWN, static_cast<uint64_t>(HTCAPTION),
                        g_lDragRequestPoint.load(std::memory_order_relaxed));
    }
}

int32_t InitJoysticks()
{
    const int32_t count = PlatJoyGetNumDevs();
    g_nJoystickCount = count;
    if (count < 1) return 0;
    g_nJoystickCount = count < kJoystickSlots ? count : kJoystickSlots;
    for (PlatJoyInfo& info : g_aJoyInfo) info = PlatJoyInfo();
    for (int32_t b = 0; b < 32; ++b) g_adwJoyButtonMask[b] = 1u << b;
    return 1;
}

void StoreInputSlot(int32_t key, int64_t value)
{
    if (key < 0 || key >= kKeyIndexCount) return;
    if (g_abKeyPrev[key] == 2) g_anKeyHold[key] = value > 0 ? value : 0;
    else g_anKeyHold[key] = value < 0 ? value : 0;
}

int32_t CmdInputSettings()
{
    if (FetchCommandArgs(49) != 0) return -1;
    if (ArgPresent(0)) g_bKeyboardInput = static_cast<uint8_t>(ArgInt(0));
    if (ArgPresent(1)) g_bJoystickInput = static_cast<uint8_t>(ArgInt(1));
    if (ArgPresent(2)) {
        const uint8_t value = static_cast<uint8_t>(ArgInt(2));
        if (g_bMouseInput == 1 && value == 0) RequestCursorHide();
        else if (g_bMouseInput == 0 && value == 1) RequestCursorShow();
        g_bMouseInput = value;
    }
    return 0;
}

void ResetInputState()
{
    for (std::atomic<uint8_t>& b : g_abKeyDown) b.store(0, std::memory_order_relaxed);
    for (int32_t k = 0; k < kKeyIndexCount; ++k) {
        g_abKeyPrev[k] = 0;
        g_anKeyHold[k] = 0;
        g_anKeyPressCount[k] = 0;
    }
    g_nActiveWindow = -1;
    LockInputGate();
    g_bPendingInput = 0;
    UnlockInputGate();
    g_bKeyboardInput = 1;
    g_bMouseInput = 1;
    g_bJoystickInput = 0;
    for (PlatJoyInfo& info : g_aJoyInfo) info = PlatJoyInfo();
}
