// Dialogs, the cursor made from a layer, registry reads and the window
// clearing of the engine-settings command.
#pragma once

#include <cstdint>

struct GameWindow;
struct ObjectNode;

constexpr int32_t kDialogResultBytes = 4096;   // a dialog's text: 4095 bytes and the terminator
constexpr int32_t kRegistryValueBytes = 1024;  // a registry value read: 1023 bytes and the terminator

// A value's text into buffer (size bytes, cut without splitting a character,
// always terminated): 0, or -1 on any failure.
int32_t ReadRegistryValue(uint32_t root, const char* subKey, const char* name, char* buffer, uint32_t size);
// A cursor from a layer's pixels: 0 after the box when the size differs.
uint64_t CreateCursorFromLayer(GameWindow* window, ObjectNode* node, int32_t width, int32_t height, int32_t hotX,
                               int32_t hotY);
// Writes 0, 0.0 or "" into a variable element by the variable's type.
void StoreEmptyValue(int32_t var, int64_t element);
// Paints the window's client area black.
void ClearWindow(GameWindow* window);
