// Companion libraries, loaded by their Windows names.
//
// One table maps each name ("KVZLB.DLL", ...) to a shared library in the
// runtime's own folder (never the current folder or PATH), and each ordinal of
// that library to a symbol name.
#pragma once

#include <cstdint>
#include <string>

struct PlatLibrary;
// LoadLibraryA: null when the library is unknown or missing. A name with a
// folder is looked up only when the folder is the system folder
// (PlatGetSystemDirectory), whose libraries resolve through the same table.
PlatLibrary* PlatLoadLibrary(const char* windowsName);
// GetProcAddress by name or by ordinal (1-based); null when missing.
void* PlatGetProcByName(PlatLibrary* lib, const char* name);
void* PlatGetProcByOrdinal(PlatLibrary* lib, int32_t ordinal);
void PlatFreeLibrary(PlatLibrary* lib);
// Why the last PlatLoadLibrary of this thread that found no library failed,
// in words for a person (UTF-8): the file looked for and the one folder
// searched, or the loader's own reason when the file is there. It does not
// repeat the name asked for, which the caller puts before it. Empty after a
// load that succeeded.
std::string PlatLibraryLoadFailure();

// The table entry for a companion library: its shared object's file name and
// the symbol of each ordinal (ordinals[0] is ordinal 1; an empty name is an
// ordinal without an entry; null ends the list).
struct PlatLibraryMap {
    const char* mWindowsName;
    const char* mFileName;
    const char* const* mOrdinals;
};
// Adds or replaces an entry (the built-in table holds the engine's own
// companions; tests may add fakes).
void PlatRegisterLibraryMap(const PlatLibraryMap& map);
// Overrides the folder searched for companion libraries (tests); empty resets.
void PlatSetLibraryDir(const char* realDir);
