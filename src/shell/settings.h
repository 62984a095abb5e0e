// The user settings files in the game folder: "kvcfg.dat" (EngineConfig) and
// "kvsfs.dat" (SaveFolderConfig), each 32 little-endian int32 options.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t kSettingsOptionCount = 32;
struct EngineConfig {
    int32_t mOptions[kSettingsOptionCount] = {};
};
struct SaveFolderConfig {
    int32_t mOptions[kSettingsOptionCount] = {};
};

// Reads a settings file: the options it holds, 0 for what a short file leaves
// out, bytes past 128 ignored. False when the file cannot be opened.
bool ReadSettingsFile(const char* enginePath, int32_t options[kSettingsOptionCount]);
// Reads "kvcfg.dat" and applies it (a missing file keeps the defaults), then
// the values that every read fixes. Returns 0.
int32_t LoadEngineConfig();
// Applies the options of an EngineConfig record.
void ApplyEngineConfig(const EngineConfig& config);
// Reads "kvsfs.dat" and builds g_szSaveDir. Returns 0.
int32_t LoadSaveFolderConfig();
// Builds g_szSaveDir for a save-folder mode (0 "save\", 1 Application Data,
// 2 My Documents, 3 My Documents\My Games, with the brand and title words).
// A folder of modes 1 to 3 that is unknown or would not fit 260 bytes is
// never cut: the save folder is then that of mode 0 (g_nSaveFolderMode
// becomes 0), and standard error says so once.
void BuildSaveFolderPath(int32_t mode);
// The folder of modes 1 to 3 that ends in "_SaveData\" (the user's folder,
// "\My Games" in mode 3, then the brand's folder), as BuildSaveFolderPath
// builds it. False, with out empty, in mode 0 and when that save folder
// cannot be built.
bool BuildSaveDataRoot(int32_t mode, char* out, size_t outBytes);
