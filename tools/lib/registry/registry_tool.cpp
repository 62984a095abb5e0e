#include "registry/registry_tool.h"

#include <cstdlib>
#include <vector>

#include "kvbin/text_cp932.h"
#include "platform/registry.h"

namespace {

// The root and the sub key of a path; false when it names no root.
bool SplitKeyPath(const std::string& keyPath, uint32_t* root, std::string* subKey, std::string* error)
{
    std::string path;
    if (!Utf8ToCp932(keyPath, path)) {
        *error = "the key path holds a character that code page 932 cannot hold";
        return false;
    }
    for (char& c : path)
        if (c == '/') c = '\\';
    const size_t cut = path.find('\\');
    *root = PlatRegRootOfName(path.substr(0, cut).c_str());
    if (*root == 0) {
        *error = "the key path begins with no root (HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, ...)";
        return false;
    }
    *subKey = cut == std::string::npos ? std::string() : path.substr(cut + 1);
    return true;
}

}  // namespace

std::string RegistryFolder()
{
    const char* cfg = std::getenv("XDG_CONFIG_HOME");
    if (cfg != nullptr && cfg[0] == '/') return std::string(cfg) + "/kavren/registry";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.config/kavren/registry";
}

bool SetRegistryText(const std::string& folder, const std::string& keyPath, const std::string& name,
                     const std::string& text, std::string* error)
{
    uint32_t root = 0;
    std::string subKey, cpName, cpText;
    if (!SplitKeyPath(keyPath, &root, &subKey, error)) return false;
    if (!Utf8ToCp932(name, cpName) || !Utf8ToCp932(text, cpText)) {
        *error = "the name or text holds a character that code page 932 cannot hold";
        return false;
    }
    PlatTestSetRegistryFolder(folder);
    // The text with its terminator, as a text value is stored.
    const int32_t r = PlatRegSetValue(root, subKey.c_str(), cpName.c_str(), REG_SZ, cpText.c_str(),
                                      static_cast<uint32_t>(cpText.size() + 1));
    PlatTestSetRegistryFolder("");
    if (r != ERROR_SUCCESS) {
        *error = r == ERROR_INVALID_PARAMETER ? "a part of the key path is empty or longer than 255 bytes"
                                              : "the registry file cannot be written (error " + std::to_string(r) + ")";
        return false;
    }
    return true;
}

bool GetRegistryText(const std::string& folder, const std::string& keyPath, const std::string& name,
                     std::string* text, std::string* error)
{
    uint32_t root = 0;
    std::string subKey, cpName;
    if (!SplitKeyPath(keyPath, &root, &subKey, error)) return false;
    if (!Utf8ToCp932(name, cpName)) {
        *error = "the name holds a character that code page 932 cannot hold";
        return false;
    }
    PlatTestSetRegistryFolder(folder);
    std::vector<uint8_t> buf(4096);
    uint32_t size = static_cast<uint32_t>(buf.size());
    uint32_t type = 0;
    const int32_t r = PlatRegQueryValue(root, subKey.c_str(), cpName.c_str(), &type, buf.data(), &size);
    PlatTestSetRegistryFolder("");
    if (r != ERROR_SUCCESS) {
        *error = "no such value";
        return false;
    }
    buf.resize(size);
    *text = Cp932ToUtf8Lossy(std::string(reinterpret_cast<const char*>(buf.data())).substr(0, size));
    return true;
}
