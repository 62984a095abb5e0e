#include "windows/file_list.h"

char** g_apszFileList = nullptr;
int32_t g_nFileListCount = 0;
