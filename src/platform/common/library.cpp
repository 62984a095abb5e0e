// Companion libraries by their Windows names: one table maps each name to a
// shared object in the runtime's own folder and each ordinal to a symbol.
#include "platform/library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/common/internal.h"
#include "platform/headless.h"
#include "platform/process.h"
#include "platform/system_info.h"

namespace {

struct LibraryEntry {
    std::string mWindowsName;
    std::string mFileName;
    std::vector<std::string> mOrdinals;
};

const char* const kZlbOrdinals[] = {"KVZlb_Uncompress", "KVZlb_Compress", nullptr};
// The PNG save entry is bound by its name ("KVPNG_SAVE").
const char* const kPngOrdinals[] = {"KVPNG_PRELOAD", "KVPNG_LOAD", "KVPNG_END", nullptr};
const char* const kWbpOrdinals[] = {"KVWBP_Version", "KVWBP_GetInfo", "KVWBP_Decode", "KVWBP_Encode", nullptr};
// The Snappy entries are bound by name only.
const char* const kNoOrdinals[] = {nullptr};
// The E-mote library: ordinals 1-3, 101-121 and 201-256 as "DIRuzuv_<n>";
// the ordinals between have no entry (empty names). Its runtime is only
// looked for. The product ships neither.
constexpr int32_t kEmoteOrdinals = 256;
const char* const* EmoteOrdinals()
{
    static std::vector<std::string> names;
    static std::vector<const char*> table;
    if (table.empty()) {
        names.resize(kEmoteOrdinals);
        for (int32_t n = 1; n <= kEmoteOrdinals; ++n)
            if (n <= 3 || (n >= 101 && n <= 121) || n >= 201) names[n - 1] = "DIRuzuv_" + std::to_string(n);
        for (const std::string& name : names) table.push_back(name.c_str());
        table.push_back(nullptr);
    }
    return table.data();
}
const PlatLibraryMap kBuiltinLibraries[] = {
    {"KVZLB.DLL", "libkvzlb.so", kZlbOrdinals},
    {"KVPNG.DLL", "libkvpng.so", kPngOrdinals},
    {"KVSNP.DLL", "libkvsnp.so", kNoOrdinals},
    {"KVWBP.DLL", "libkvwbp.so", kWbpOrdinals},
    {"TheoraLib.dll", "libtheoralib.so", kNoOrdinals},
    {"vevevadored.dll", "libvevevadored.so", kNoOrdinals},
};

std::mutex g_mxLibraries;
// Why this thread's last load found no library (PlatLibraryLoadFailure).
thread_local std::string t_strLoadFailure;
std::vector<LibraryEntry> g_aLibraries;
bool g_bLibrariesReady = false;
std::string g_strLibraryDir;

bool SameNameIgnoringCase(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return i == a.size() && b[i] == '\0';
}

void AddLocked(const PlatLibraryMap& map)
{
    if (map.mWindowsName == nullptr || map.mFileName == nullptr) return;
    LibraryEntry e;
    e.mWindowsName = map.mWindowsName;
    e.mFileName = map.mFileName;
    if (map.mOrdinals != nullptr)
        for (size_t i = 0; map.mOrdinals[i] != nullptr; ++i) e.mOrdinals.emplace_back(map.mOrdinals[i]);
    for (LibraryEntry& old : g_aLibraries)
        if (SameNameIgnoringCase(old.mWindowsName, map.mWindowsName)) {
            old = std::move(e);
            return;
        }
    g_aLibraries.push_back(std::move(e));
}

void EnsureTableLocked()
{
    if (g_bLibrariesReady) return;
    for (const PlatLibraryMap& m : kBuiltinLibraries) AddLocked(m);
    AddLocked({"DIRuzuv.dll", "libdiruzuv.so", EmoteOrdinals()});
    g_bLibrariesReady = true;
}

}  // namespace

struct PlatLibrary {
    void* mHandle = nullptr;
    LibraryEntry mEntry;
};

void PlatRegisterLibraryMap(const PlatLibraryMap& map)
{
    std::lock_guard<std::mutex> lk(g_mxLibraries);
    EnsureTableLocked();
    AddLocked(map);
}

void PlatSetLibraryDir(const char* realDir)
{
    std::lock_guard<std::mutex> lk(g_mxLibraries);
    g_strLibraryDir = realDir != nullptr ? realDir : "";
}

void PlatResetLibraries()
{
    std::lock_guard<std::mutex> lk(g_mxLibraries);
    g_aLibraries.clear();
    g_bLibrariesReady = false;
    g_strLibraryDir.clear();
}

namespace {

// The folder part of a name (without its last separator); empty without one.
std::string FolderOf(const char* name, const char** file)
{
    const char* last = nullptr;
    for (const char* p = name; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/') last = p;
    *file = last != nullptr ? last + 1 : name;
    return last != nullptr ? std::string(name, last) : std::string();
}

std::string WithoutTrailingSeparators(std::string s)
{
    while (!s.empty() && (s.back() == '\\' || s.back() == '/')) s.pop_back();
    return s;
}

}  // namespace

PlatLibrary* PlatLoadLibrary(const char* windowsName)
{
    t_strLoadFailure.clear();
    if (windowsName == nullptr) return nullptr;
    // A library of the system folder goes by its name; no other folder is searched.
    const char* file = windowsName;
    const std::string folder = WithoutTrailingSeparators(FolderOf(windowsName, &file));
    if (file != windowsName) {
        if (!SameNameIgnoringCase(folder, WithoutTrailingSeparators(PlatGetSystemDirectory()).c_str())) {
            PlatLogCall(std::string("LoadLibrary(") + windowsName + ") -> outside the system folder");
            t_strLoadFailure = "only libraries of the runtime's folder are loaded";
            return nullptr;
        }
        windowsName = file;
    }
    LibraryEntry entry;
    std::string dir;
    bool found = false;
    {
        std::lock_guard<std::mutex> lk(g_mxLibraries);
        EnsureTableLocked();
        for (const LibraryEntry& e : g_aLibraries)
            if (SameNameIgnoringCase(e.mWindowsName, windowsName)) {
                entry = e;
                found = true;
                break;
            }
        dir = g_strLibraryDir;
    }
    if (!found) {
        PlatLogCall(std::string("LoadLibrary(") + windowsName + ") -> unknown");
        t_strLoadFailure = "no such companion library";
        return nullptr;
    }
    if (dir.empty()) dir = PlatGetRuntimeDir();
    // Only the runtime's own folder: a file name with a separator or an
    // empty folder could reach the current folder or the loader's search path.
    if (dir.empty() || dir[0] != '/' || entry.mFileName.find('/') != std::string::npos) {
        t_strLoadFailure = entry.mFileName + ": the runtime's folder is unknown";
        return nullptr;
    }
    std::string path = (dir == "/" ? std::string() : dir) + "/" + entry.mFileName;
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    PlatLogCall(std::string("LoadLibrary(") + windowsName + ") -> " + (h != nullptr ? path : std::string("missing")));
    if (h == nullptr) {
        // A missing file names the one folder searched; a file that is there
        // but does not load gets the loader's reason (a missing dependency).
        struct stat st;
        if (stat(path.c_str(), &st) != 0) {
            t_strLoadFailure = path + " not found (companion libraries are looked for only in the runtime's folder, " +
                               dir + ")";
        } else {
            const char* why = dlerror();
            t_strLoadFailure = why != nullptr ? std::string(why) : path + ": cannot be loaded";
        }
        return nullptr;
    }
    PlatLibrary* lib = new PlatLibrary;
    lib->mHandle = h;
    lib->mEntry = std::move(entry);
    return lib;
}

void* PlatGetProcByName(PlatLibrary* lib, const char* name)
{
    if (lib == nullptr || name == nullptr) return nullptr;
    return dlsym(lib->mHandle, name);
}

void* PlatGetProcByOrdinal(PlatLibrary* lib, int32_t ordinal)
{
    if (lib == nullptr || ordinal < 1 || static_cast<size_t>(ordinal) > lib->mEntry.mOrdinals.size()) return nullptr;
    // A gap in the ordinals has no entry.
    if (lib->mEntry.mOrdinals[static_cast<size_t>(ordinal) - 1].empty()) return nullptr;
    return dlsym(lib->mHandle, lib->mEntry.mOrdinals[static_cast<size_t>(ordinal) - 1].c_str());
}

void PlatFreeLibrary(PlatLibrary* lib)
{
    if (lib == nullptr) return;
    dlclose(lib->mHandle);
    delete lib;
}

std::string PlatLibraryLoadFailure() { return t_strLoadFailure; }
