// Text at the layer's edge. Inside the engine every string is code page 932
// (Shift-JIS); the outside world speaks UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// True for a byte that starts a two-byte CP932 character (0x81-0x9F, 0xE0-0xFC).
inline bool IsSjisLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// CP932 -> UTF-8. An invalid or truncated sequence becomes U+FFFD.
std::string PlatSjisToUtf8(const char* sjis);
std::string PlatSjisToUtf8(const char* sjis, size_t len);
// UTF-8 -> CP932. A character that CP932 cannot hold becomes "?" (0x3F), as the
// original platform's default character; invalid UTF-8 bytes likewise.
std::string PlatUtf8ToSjis(const char* utf8);
// CP932 -> UTF-16 (MultiByteToWideChar) into out, capacity units with the
// terminating zero: the units written with the zero, or 0 when the text does
// not fit (nothing is cut).
int32_t PlatSjisToUtf16(const char* sjis, char16_t* out, int32_t capacity);
// UTF-16 -> CP932; an unpaired surrogate becomes U+FFFD first, then "?".
std::string PlatUtf16ToSjis(const char16_t* text);
