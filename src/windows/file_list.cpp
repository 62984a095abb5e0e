/*
 * Holds one heap-allocated list of names and keeps its allocated length apart from the public
 * count, which may be lowered without leaking names.
 */
#include "windows/file_list.h"

#include <cstdlib>

char** g_apszFileList = nullptr;
int32_t g_nFileListCount = 0;

namespace {
int32_t s_nAllocated = 0;  // names allocated in g_apszFileList
}  // namespace

void FreeFileList()
{
    if (g_apszFileList != nullptr) {
        for (int32_t i = 0; i < s_nAllocated; ++i) std::free(g_apszFileList[i]);
        std::free(g_apszFileList);
    }
    g_apszFileList = nullptr;
    g_nFileListCount = 0;
    s_nAllocated = 0;
}

// An earlier list is not freed here, so FreeFileList must run first.
void SetFileList(char** list, int32_t count)
{
    g_apszFileList = list;
    g_nFileListCount = count;
    s_nAllocated = count;
}
