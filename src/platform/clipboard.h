// The clipboard's text, with the semantics of the desktop's plain-text
// format: code page 932 inside the engine, the text ending at its first zero.
#pragma once

#include <cstddef>
#include <string>

// Puts a text (length bytes, cut at a zero byte) on the clipboard, replacing
// what it held. False when the clipboard could not be set.
bool PlatSetClipboardText(const char* cp932, size_t length);
// Reads the clipboard's text. False when the clipboard holds no text.
bool PlatGetClipboardText(std::string* cp932);
