#include "registry/registry_tool.h"

#include <cstring>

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

// Why the root's file could not serve; empty when it could.
std::string FileTrouble(const std::string& folder, const PlatRegFile& file, bool forWrite)
{
    if (file.mDamaged && file.mError != 0)
        return file.mPath + ": the registry file cannot be read (" + std::strerror(file.mError) + ")";
    if (file.mDamaged)
        return file.mPath + ": the registry file is damaged" +
               (forWrite ? "; it is left as it is (move it away to start a new one)" : "; no value can be read from it");
    if (file.mError != 0) return folder + ": the registry folder cannot be used (" + std::strerror(file.mError) + ")";
    return std::string();
}

uint64_t Number(const std::vector<uint8_t>& d, bool bigEndian)
{
    uint64_t v = 0;
    for (size_t i = 0; i < d.size(); ++i) v |= static_cast<uint64_t>(d[bigEndian ? d.size() - 1 - i : i]) << (8 * i);
    return v;
}

}  // namespace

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
    // The text with its terminator, as a text value is stored.
    PlatRegFile file;
    const int32_t r = PlatRegFileSetValue(folder, root, subKey.c_str(), cpName.c_str(), REG_SZ, cpText.c_str(),
                                          static_cast<uint32_t>(cpText.size() + 1), &file);
    if (r == ERROR_SUCCESS) return true;
    if (r == ERROR_INVALID_PARAMETER) {
        *error = "a part of the key path is empty or longer than 255 bytes";
        return false;
    }
    *error = FileTrouble(folder, file, true);
    if (error->empty()) *error = file.mPath + ": the registry file cannot be written";
    return false;
}

bool GetRegistryValue(const std::string& folder, const std::string& keyPath, const std::string& name,
                      RegistryValue* value, std::string* error)
{
    uint32_t root = 0;
    std::string subKey, cpName;
    if (!SplitKeyPath(keyPath, &root, &subKey, error)) return false;
    if (!Utf8ToCp932(name, cpName)) {
        *error = "the name holds a character that code page 932 cannot hold";
        return false;
    }
    PlatRegFile file;
    const int32_t r =
        PlatRegFileQueryValue(folder, root, subKey.c_str(), cpName.c_str(), &value->mType, &value->mData, &file);
    if (r == ERROR_SUCCESS) return true;
    if (r == ERROR_INVALID_PARAMETER) {
        *error = "a part of the key path is empty or longer than 255 bytes";
        return false;
    }
    *error = FileTrouble(folder, file, false);
    if (error->empty()) *error = "no such value";
    return false;
}

std::string ShowRegistryValue(const RegistryValue& value)
{
    const std::vector<uint8_t>& d = value.mData;
    switch (value.mType) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
        const std::string all(d.begin(), d.end());
        return Cp932ToUtf8Lossy(all.substr(0, all.find('\0')));
    }
    case REG_MULTI_SZ: {
        // Texts each ended by a zero byte; an empty text ends the list.
        std::string shown;
        size_t at = 0;
        while (at < d.size()) {
            size_t end = at;
            while (end < d.size() && d[end] != 0) ++end;
            if (end == at) break;
            if (!shown.empty()) shown += '\n';
            shown += Cp932ToUtf8Lossy(std::string(d.begin() + static_cast<std::ptrdiff_t>(at),
                                                  d.begin() + static_cast<std::ptrdiff_t>(end)));
            at = end + 1;
        }
        return shown;
    }
    case REG_DWORD:
    case REG_DWORD_BIG_ENDIAN:
        if (d.size() == 4) return std::to_string(Number(d, value.mType == REG_DWORD_BIG_ENDIAN));
        break;
    case REG_QWORD:
        if (d.size() == 8) return std::to_string(Number(d, false));
        break;
    default: break;
    }
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : d) {
        if (!hex.empty()) hex += ' ';
        hex += kHex[b >> 4];
        hex += kHex[b & 15];
    }
    return hex;
}
