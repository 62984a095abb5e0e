// The numbered system services of command 116 and their routines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/user_dialogs.h"

constexpr int32_t kServiceTextBytes = 1024;
extern char g_szServiceText1[kServiceTextBytes];
extern char g_szServiceText2[kServiceTextBytes];
extern PlatEditBox g_hEditBox;
extern char g_szKvcText[kServiceTextBytes];
extern char g_szKvcResult[4096];
extern uint8_t g_bKvcResult;
extern uint8_t g_bClockPaused;
extern uint32_t g_llClockPauseStart;

// Copies a file the engine can find (packs, loose files, ...) to a path the
// scripts may write: 0, or -1 after the report.
int32_t ExtractFileToDisk(const char* name, const char* target);
// Service 15: a file the scripts may write gets the text and CR LF (a file
// that cannot be written is left alone).
void WriteServiceTextFile(const char* path, const char* text);
// The names of a folder the scripts may read: files with the extension
// (any when empty) and, when asked, folders followed by "/".
int32_t ListFolder(const char* folder, const char* extension, bool withFolders, std::vector<std::string>* names);
int32_t TokenizeScriptLine(const char* text, int64_t texts, int64_t kinds, int64_t commentState);
int32_t GetStringLengths(int64_t strings, int64_t lengths);
int32_t DeleteUserRegistryValue(const char* subKey, const char* value);
void CloseEditBox();
void BeginClockPause();
void EndClockPause();
// Back to the start-up state (tests; a new run).
void ResetSystemServiceState();
