// The registry: keys and typed values under the usual root names.
//
// Key paths are CP932 with "\" separators and ignore letter case; the
// default value of a key has the empty name. The desktop back end keeps one
// file per root in the user's config folder ($XDG_CONFIG_HOME/kavren/registry,
// HKEY_LOCAL_MACHINE too); the headless one keeps them in memory (a test may
// point it at a folder). A damaged file reads as empty and is never rewritten;
// an empty file is an empty store.
// A change waits while another process changes the same root; a close request
// from outside ends that wait, and the change then fails (not found).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t HKEY_CLASSES_ROOT = 0x80000000u;
constexpr uint32_t HKEY_CURRENT_USER = 0x80000001u;
constexpr uint32_t HKEY_LOCAL_MACHINE = 0x80000002u;
constexpr uint32_t HKEY_USERS = 0x80000003u;
constexpr uint32_t HKEY_PERFORMANCE_DATA = 0x80000004u;
constexpr uint32_t HKEY_CURRENT_CONFIG = 0x80000005u;
constexpr uint32_t HKEY_DYN_DATA = 0x80000006u;

constexpr uint32_t REG_NONE = 0;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_EXPAND_SZ = 2;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;
constexpr uint32_t REG_DWORD_BIG_ENDIAN = 5;
constexpr uint32_t REG_MULTI_SZ = 7;
constexpr uint32_t REG_QWORD = 11;

// Results, as the system numbers them.
constexpr int32_t ERROR_SUCCESS = 0;
constexpr int32_t ERROR_FILE_NOT_FOUND = 2;
constexpr int32_t ERROR_ACCESS_DENIED = 5;
constexpr int32_t ERROR_INVALID_PARAMETER = 87;
constexpr int32_t ERROR_MORE_DATA = 234;
constexpr int32_t ERROR_CANTWRITE = 1013;

// A key path is refused (ERROR_INVALID_PARAMETER) when a part is empty or
// longer than 255 bytes; the empty path is the root itself.
// RegQueryValueExA: the raw bytes of a value into buf (*size bytes); *size
// gets the value's length; a buffer too small gives ERROR_MORE_DATA.
int32_t PlatRegQueryValue(uint32_t root, const char* subKey, const char* name, uint32_t* type, uint8_t* buf,
                          uint32_t* size);
// RegCreateKeyExA + RegSetValueExA: the key and every key above it are made.
int32_t PlatRegSetValue(uint32_t root, const char* subKey, const char* name, uint32_t type, const void* data,
                        uint32_t size);
// RegDeleteValueA of an existing key.
int32_t PlatRegDeleteValue(uint32_t root, const char* subKey, const char* name);
// RegDeleteKeyA: only a key without sub keys (ERROR_ACCESS_DENIED otherwise).
int32_t PlatRegDeleteKey(uint32_t root, const char* subKey);
// RegOpenKeyExA + RegQueryInfoKeyA: whether the key exists, and its counts.
int32_t PlatRegQueryKey(uint32_t root, const char* subKey, uint32_t* subKeys, uint32_t* values);

// The root of a name ("HKEY_CURRENT_USER"); 0 for none.
uint32_t PlatRegRootOfName(const char* name);

// The desktop back end's folder of the store files, from the environment:
// $XDG_CONFIG_HOME/kavren/registry (~/.config/kavren/registry without it).
std::string PlatRegistryFolder();

// The store files from outside the runtime (kvreg): the file of a root in a
// given folder, read as the desktop back end reads it and, for a change,
// locked and rewritten as it rewrites it. An empty file is an empty store.
struct PlatRegFile {
    std::string mPath;      // the root's file
    bool mDamaged = false;  // it exists but holds no store (or cannot be read): never rewritten
    int mError = 0;         // the system's cause when it could not be read or the lock not be taken
};
// The whole value, of any size; ERROR_FILE_NOT_FOUND when there is none.
int32_t PlatRegFileQueryValue(const std::string& folder, uint32_t root, const char* subKey, const char* name,
                              uint32_t* type, std::vector<uint8_t>* data, PlatRegFile* file);
// As PlatRegSetValue; ERROR_CANTWRITE for a damaged file.
int32_t PlatRegFileSetValue(const std::string& folder, uint32_t root, const char* subKey, const char* name,
                            uint32_t type, const void* data, uint32_t size, PlatRegFile* file);

// Tests: the store's folder (a real path; empty: memory, the headless
// default) and forgetting what memory holds.
void PlatTestSetRegistryFolder(const std::string& realDir);
void PlatTestClearRegistry();
