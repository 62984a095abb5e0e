// The shared list of file names (dropped files, the folder-list service).
#pragma once

#include <cstdint>

extern char** g_apszFileList;      // g_nFileListCount names, CP932
extern int32_t g_nFileListCount;
