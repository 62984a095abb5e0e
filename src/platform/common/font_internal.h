// Shared state of the font calls: the font list and the lock that guards
// every font, device context and bitmap record. Only src/platform/ includes
// this header.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/font.h"

// One entry of the font list.
struct PlatFontEntry {
    std::string mName;          // CP932 face name, at most 31 bytes
    std::string mScript;        // CP932 script name
    uint8_t mCharSet = kPlatAnsiCharset;
    uint8_t mPitchAndFamily = kPlatVariablePitch;
    std::string mFamily;        // UTF-8 fontconfig family that draws it
};

// The lock of every font call.
std::mutex& PlatFontLock();

// The current list (a test list, else the installed one, made on first use).
// Called with the lock held.
const std::vector<PlatFontEntry>& PlatFontListLocked();

// The fontconfig family that draws a face name: the family of the list entry
// of that name (ignoring ASCII case), else the name itself in UTF-8 (an
// unknown face, matched by fontconfig); empty for an empty name (the default
// face). Called with the lock held.
std::string PlatFontFamilyForFaceLocked(const char* faceCp932);

// Loads fontconfig's configuration once; false when it cannot be loaded.
// At process exit every font object is released and fontconfig with them.
// Called with the lock held.
bool PlatFontconfigReadyLocked();
// Releases every font, bitmap and device-context record (process exit).
// Called with the lock held.
void PlatReleaseFontObjectsLocked();

// Order of CP932 names ignoring the case of one-byte ASCII letters (the
// bytes of two-byte characters are compared as they are): < 0, 0, > 0.
int32_t PlatCompareFaceNames(const char* a, const char* b);
