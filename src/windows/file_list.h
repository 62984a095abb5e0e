// The shared list of file names (dropped files, the folder-list service),
// changed under g_csEngine.
#pragma once

#include <cstdint>

constexpr int32_t kFileListNameBytes = 521;  // one name buffer, its zero included
extern char** g_apszFileList;      // g_nFileListCount names, CP932
extern int32_t g_nFileListCount;

// Frees every name and the list (the caller holds g_csEngine): every name
// allocated, also those a script hid by lowering the count.
void FreeFileList();
// Takes over a list of count allocated names (the caller holds g_csEngine).
void SetFileList(char** list, int32_t count);
