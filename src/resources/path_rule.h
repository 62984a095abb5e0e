// Where scripts may touch files. Every path a script gives to a file
// operation goes through ResolveGamePath first: it is made absolute against
// the current folder, its "." and ".." parts are taken out and the links of
// the part that exists are followed; the result must lie inside the game
// folder, the data folder, the save folder (from its "..._SaveData\" folder
// down when it lies in the Application Data or My Documents folder) or a path
// the user chose in this run (save-file and folder dialogs, dropped files).
#pragma once

#include <cstddef>
#include <cstdint>

// The longest name a script may give.
constexpr size_t kGamePathLimit = 260;
// Room for a resolved path.
constexpr size_t kResolvedPathBytes = 1024;

// 0 with out holding the resolved path (engine form), or -1 when the path is
// empty, longer than 260 bytes or lies outside every allowed place (out then
// holds an empty text).
int32_t ResolveGamePath(const char* path, char* out, size_t outBytes);
// 1 when the path may be touched, else 0 (ResolveGamePath's verdict).
int32_t IsGamePathAllowed(const char* path);
// A file or folder the user chose in this run: it and everything below it
// may be touched from now on.
void NoteUserChosenPath(const char* path);
// Forgets the chosen paths (a new run).
void ClearUserChosenPaths();
