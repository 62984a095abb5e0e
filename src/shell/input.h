// Input: the keyboard state and the cursor of every main-loop pass, the key
// states of every frame (keyboard, mouse, wheel, joysticks), the cursor
// auto-hide, the inactive-window pause and the drag-map caption drag.
#pragma once

#include <atomic>
#include <cstdint>

constexpr int32_t kKeyIndexCount = 1024;
constexpr int32_t kJoystickSlots = 16;
constexpr int32_t kJoystickKeyBase = 384;   // joystick j: 384 + 36 j (4 directions, 32 buttons)
constexpr int32_t kJoystickKeyStride = 36;

// Key states by key index. g_abKeyDown is written by the main thread (the
// window procedure's button bytes) and by the frame thread (the snapshot it
// takes over, the transitions): its bytes are relaxed atomics. The other
// three arrays belong to the frame thread.
extern std::atomic<uint8_t> g_abKeyDown[kKeyIndexCount];  // bit 7: down this frame
extern uint8_t g_abKeyPrev[kKeyIndexCount];               // 0 up, 2 down
extern int64_t g_anKeyHold[kKeyIndexCount];               // frames held, or minus frames since release
extern int64_t g_anKeyPressCount[kKeyIndexCount];

// The four transitions, chosen by previous state (0 or 2) plus the down bit.
using KeyTransitionFn = void (*)(int32_t key);
struct KeyTransitionTable {
    KeyTransitionFn mFn[4];
};
extern KeyTransitionTable g_keyTransitions;

extern int32_t g_nActiveWindow;      // first window with mActive, -1 none
extern uint8_t g_bKeyboardInput;     // 1
extern uint8_t g_bMouseInput;        // 1
extern uint8_t g_bJoystickInput;     // 0

// Joysticks (start-up fills them).
extern int32_t g_nJoystickCount;
extern uint8_t g_bJoysticksPresent;

// Fills g_keyTransitions.
void InstallKeyCallbacks();
// Takes the keyboard state and the cursor of every window (once per main-loop
// pass) and hands them to the frame thread, which takes the latest at its
// next ProcessInput.
void SnapshotInput();
// Takes over the latest snapshot (keyboard bytes, active window, cursors),
// then updates the key states; once per frame.
void ProcessInput();
// Reads every joystick into its key states.
void PollJoysticks();
// 1 when the joystick driver reports a joystick slot, else 0; fills the count.
int32_t InitJoysticks();
// The hold counter of a key index written by a script: a key that is down
// keeps only a positive value, one that is up only a negative one.
void StoreInputSlot(int32_t key, int64_t value);
// Command 49.
int32_t CmdInputSettings();
// Back to the start-up state (tests; a new run).
void ResetInputState();
