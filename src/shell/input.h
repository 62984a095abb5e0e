// Input: the cursor snapshot of every main-loop pass and the key states of
// every frame.
#pragma once

// Takes the cursor position of every window (once per main-loop pass).
void SnapshotInput();
// Updates the key states once per frame.
void ProcessInput();
