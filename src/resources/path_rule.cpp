#include "resources/path_rule.h"

#include <cstring>
#include <string>
#include <vector>

#include "include/engine_state.h"
#include "include/sjis.h"
#include "platform/file.h"
#include "shell/settings.h"
#include "shell/startup.h"

namespace {

std::vector<std::string> g_aChosenPaths;  // canonical engine paths

std::string Canonical(const char* path) { return PlatCanonicalPath(path); }

std::string WithoutTrailingSeparator(std::string s)
{
    while (s.size() > 1 && EndsWithCharSjis(s.c_str(), '\\')) s.pop_back();
    return s;
}

// The save folder's root: in the Application Data and My Documents modes the
// folder that ends in "_SaveData\", built here as the settings build it; else
// the folder "save\" of mode 0.
std::string SaveRoot()
{
    char root[kResolvedPathBytes];
    if (BuildSaveDataRoot(g_nSaveFolderMode, root, sizeof(root))) return root;
    return "save\\";
}

// path equals root or lies below it (both canonical, compared exactly: the
// file system tells names apart by case).
bool Inside(const std::string& path, const std::string& rootIn)
{
    const std::string root = WithoutTrailingSeparator(rootIn);
    if (root.empty()) return false;
    if (path.compare(0, root.size(), root) != 0) return false;
    if (path.size() == root.size()) return true;
    return root.back() == '\\' || path[root.size()] == '\\';
}

}  // namespace

int32_t ResolveGamePath(const char* path, char* out, size_t outBytes)
{
    if (out != nullptr && outBytes > 0) out[0] = '\0';
    if (path == nullptr || path[0] == '\0' || std::strlen(path) > kGamePathLimit) return -1;
    const std::string resolved = WithoutTrailingSeparator(Canonical(path));
    std::vector<std::string> roots;
    for (const std::string& r : {std::string(g_szGameDir), std::string(g_szDataDir), SaveRoot()}) {
        if (!r.empty()) roots.push_back(Canonical(r.c_str()));
    }
    {
        // Dropped files arrive on the window thread.
        EngineLockGuard guard;
        roots.insert(roots.end(), g_aChosenPaths.begin(), g_aChosenPaths.end());
    }
    bool allowed = false;
    for (const std::string& r : roots) allowed = allowed || Inside(resolved, r);
    if (!allowed) return -1;
    if (out != nullptr) {
        if (resolved.size() + 1 > outBytes) return -1;
        std::memcpy(out, resolved.c_str(), resolved.size() + 1);
    }
    return 0;
}

int32_t IsGamePathAllowed(const char* path) { return ResolveGamePath(path, nullptr, 0) == 0 ? 1 : 0; }

void NoteUserChosenPath(const char* path)
{
    if (path == nullptr || path[0] == '\0') return;
    std::string chosen = WithoutTrailingSeparator(Canonical(path));
    EngineLockGuard guard;
    g_aChosenPaths.push_back(std::move(chosen));
}

void ClearUserChosenPaths()
{
    EngineLockGuard guard;
    g_aChosenPaths.clear();
}
