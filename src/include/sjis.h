// Code page 932 helpers shared by every subsystem.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/text.h"  // IsSjisLead

// Copies src into dst (capacity bytes, including the terminating zero),
// cutting at a character boundary: a two-byte character never loses its
// second byte. Returns the bytes copied (without the zero). capacity 0 writes nothing.
inline size_t ClipSjisCopy(char* dst, size_t capacity, const char* src)
{
    if (capacity == 0) return 0;
    size_t i = 0;
    while (src[i] != '\0') {
        size_t step = (IsSjisLead(static_cast<uint8_t>(src[i])) && src[i + 1] != '\0') ? 2 : 1;
        if (i + step > capacity - 1) break;
        for (size_t k = 0; k < step; ++k) dst[i + k] = src[i + k];
        i += step;
    }
    dst[i] = '\0';
    return i;
}
// Same, appending to the text already in dst.
inline size_t ClipSjisAppend(char* dst, size_t capacity, const char* src)
{
    size_t n = 0;
    while (n < capacity && dst[n] != '\0') ++n;
    if (n >= capacity) return n;
    return n + ClipSjisCopy(dst + n, capacity - n, src);
}

// Replaces every single-byte character from by to in place; both bytes of a
// two-byte character are left as they are (its second byte may equal from).
inline void ReplaceCharSjis(char* text, char from, char to)
{
    for (size_t i = 0; text[i] != '\0'; ++i) {
        if (IsSjisLead(static_cast<uint8_t>(text[i])) && text[i + 1] != '\0') {
            ++i;
            continue;
        }
        if (text[i] == from) text[i] = to;
    }
}

// True when the last character of the text is the single-byte character c
// (the second byte of a two-byte character never counts).
inline bool EndsWithCharSjis(const char* text, char c)
{
    bool last = false;
    for (size_t i = 0; text[i] != '\0';) {
        const bool lead = IsSjisLead(static_cast<uint8_t>(text[i])) && text[i + 1] != '\0';
        last = !lead && text[i] == c;
        i += lead ? 2 : 1;
    }
    return last;
}
