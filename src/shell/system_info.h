// System information at start-up: the DirectX probe and the dump that the
// GPU drawing path makes into the engine's (silent) diagnostic log.
#pragma once

#include <cstdint>

// The version of a library in the system folder (GetFileVersionInfoA, the
// fixed file version, a.b.c.d in 16-bit parts, a highest). 0, or -1 when the
// file has no version.
int32_t GetDllFileVersion(const char* path, uint64_t* version);
// The installed DirectX version from the system libraries' versions: major,
// minor and a letter (' ' when none); 0.0 when no check is met. Returns 0.
int32_t DetectDirectXVersion(int32_t* major, int32_t* minor, char* letter);
// Deletes "info.txt" in the current folder and sends the machine's facts to
// the diagnostic log.
void DumpSystemInfo();
// The engine's diagnostic log: its lines are formatted and dropped.
void DiagLog(const char* format, ...);
