// The registry store: one record per root, kept in memory (headless) or in
// one file per root, rewritten atomically under a lock.
#include "platform/registry.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/common/internal.h"
#include "platform/common/registry_store.h"
#include "platform/process.h"
#include "platform/text.h"

namespace {

// The fixed root table: the only names a store file can have.
struct RootName {
    uint32_t mRoot;
    const char* mName;
};
constexpr RootName kRoots[] = {
    {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},     {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},   {HKEY_USERS, "HKEY_USERS"},
    {HKEY_PERFORMANCE_DATA, "HKEY_PERFORMANCE_DATA"}, {HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG"},
    {HKEY_DYN_DATA, "HKEY_DYN_DATA"},
};

constexpr uint32_t kVersion = 1;
// How often a wait for another process's lock looks again.
constexpr useconds_t kLockLookUs = 5000;
constexpr size_t kMaxPart = 255;

std::mutex g_mxRegistry;
std::map<uint32_t, RegStore> g_mapMemory;
std::string g_sTestFolder;
bool g_bTestFolderSet = false;

const char* RootFileName(uint32_t root)
{
    for (const RootName& r : kRoots)
        if (r.mRoot == root) return r.mName;
    return nullptr;
}

uint8_t Fold(uint8_t c) { return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + 32) : c; }

// The folder of the store files; empty: memory.
std::string StoreFolder()
{
    if (g_bTestFolderSet) return g_sTestFolder;
    if (PlatIsHeadless()) return std::string();
    return PlatRegistryFolder();
}

void MakeFolders(const std::string& dir)
{
    for (size_t i = 1; i <= dir.size(); ++i)
        if (i == dir.size() || dir[i] == '/') ::mkdir(dir.substr(0, i).c_str(), 0700);
}

// The store of a root: loaded (memory or file). damaged tells a file that
// could not be read as a store; error the system's cause when the file could
// not be read or the lock not be taken.
struct Loaded {
    RegStore mStore;
    bool mDamaged = false;
    std::string mPath;  // the file ("" in memory)
    int mLockFd = -1;
    int mError = 0;
};

bool ReadWhole(const std::string& path, std::vector<uint8_t>& out, bool* missing)
{
    *missing = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *missing = errno == ENOENT;
        return false;
    }
    uint8_t buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof(buf));
        if (n < 0) {
            if (errno == EINTR) continue;
            const int e = errno;
            ::close(fd);
            errno = e;
            return false;
        }
        if (n == 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    ::close(fd);
    return true;
}

// Loads a root's store from a folder of store files (empty: memory);
// forWrite takes the root's lock first (released by Store or Unlock).
bool LoadFrom(const std::string& folder, uint32_t root, bool forWrite, Loaded* l)
{
    const char* name = RootFileName(root);
    if (name == nullptr) return false;
    if (folder.empty()) {
        l->mStore = g_mapMemory[root];
        return true;
    }
    MakeFolders(folder);
    l->mPath = folder + "/" + name + ".reg";
    if (forWrite) {
        l->mLockFd = ::open((folder + "/" + name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (l->mLockFd < 0) {
            l->mError = errno;
            return false;
        }
        // Another process holds the lock while it writes. A close request
        // ends the wait, and the change is then not made.
        while (::flock(l->mLockFd, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EINTR)) {
            if (PlatClosingFromOutside()) {
                ::close(l->mLockFd);
                l->mLockFd = -1;
                return false;
            }
            ::usleep(kLockLookUs);
        }
    }
    std::vector<uint8_t> bytes;
    bool missing = false;
    if (!ReadWhole(l->mPath, bytes, &missing)) {
        l->mDamaged = !missing;
        if (!missing) l->mError = errno;
        return true;
    }
    // An empty file holds nothing to lose: it is an empty store.
    if (!bytes.empty() && !RegStoreParse(bytes.data(), bytes.size(), &l->mStore)) l->mDamaged = true;
    return true;
}

bool Load(uint32_t root, bool forWrite, Loaded* l) { return LoadFrom(StoreFolder(), root, forWrite, l); }

// What the tools learn of a root's file in a folder.
void DescribeFile(const std::string& folder, uint32_t root, const Loaded& l, PlatRegFile* file)
{
    if (file == nullptr) return;
    const char* name = RootFileName(root);
    file->mPath = name != nullptr ? folder + "/" + name + ".reg" : std::string();
    file->mDamaged = l.mDamaged;
    file->mError = l.mError;
}

void Unlock(Loaded* l)
{
    if (l->mLockFd >= 0) {
        ::flock(l->mLockFd, LOCK_UN);
        ::close(l->mLockFd);
        l->mLockFd = -1;
    }
}

// Writes a changed store back: memory, or a new file of its own renamed over
// the old one.
int32_t Store(uint32_t root, Loaded* l)
{
    int32_t rc = ERROR_SUCCESS;
    if (l->mPath.empty()) {
        g_mapMemory[root] = l->mStore;
    } else if (l->mDamaged) {
        rc = ERROR_CANTWRITE;  // never overwrite what we could not read
    } else {
        std::vector<uint8_t> bytes = RegStoreSerialise(l->mStore);
        if (!PlatWriteWholeFileReal(l->mPath, bytes.data(), bytes.size(), 0600)) rc = ERROR_CANTWRITE;
    }
    Unlock(l);
    return rc;
}

bool SamePath(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!RegStoreSameName(a[i], b[i])) return false;
    return true;
}

// a lies below b.
bool Below(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    if (a.size() <= b.size()) return false;
    for (size_t i = 0; i < b.size(); ++i)
        if (!RegStoreSameName(a[i], b[i])) return false;
    return true;
}

int32_t FindKey(const RegStore& s, const std::vector<std::string>& parts)
{
    for (size_t i = 0; i < s.mKeys.size(); ++i) {
        std::vector<std::string> kp;
        if (RegStoreSplitPath(s.mKeys[i].mPath, &kp) && SamePath(kp, parts)) return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t FindValue(const RegStoreKey& k, const std::string& name)
{
    for (size_t i = 0; i < k.mValues.size(); ++i)
        if (RegStoreSameName(k.mValues[i].mName, name)) return static_cast<int32_t>(i);
    return -1;
}

std::string JoinParts(const std::vector<std::string>& parts, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) s += '\\';
        s += parts[i];
    }
    return s;
}

// The value a loaded store holds under a key path; null for none.
const RegStoreValue* FindLoadedValue(const Loaded& l, const std::vector<std::string>& parts, const char* name)
{
    const int32_t k = FindKey(l.mStore, parts);
    if (k < 0) return nullptr;
    const RegStoreKey& key = l.mStore.mKeys[static_cast<size_t>(k)];
    const int32_t v = FindValue(key, name != nullptr ? name : "");
    return v < 0 ? nullptr : &key.mValues[static_cast<size_t>(v)];
}

// Sets a value in a loaded store, making the key and every key above it.
void SetLoadedValue(Loaded* l, const std::vector<std::string>& parts, const char* name, uint32_t type,
                    const void* data, uint32_t size)
{
    int32_t k = -1;
    for (size_t n = 0; n <= parts.size(); ++n) {
        std::vector<std::string> head(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(n));
        k = FindKey(l->mStore, head);
        if (k < 0) {
            l->mStore.mKeys.push_back(RegStoreKey{JoinParts(parts, n), {}});
            k = static_cast<int32_t>(l->mStore.mKeys.size() - 1);
        }
    }
    RegStoreKey& key = l->mStore.mKeys[static_cast<size_t>(k)];
    RegStoreValue val;
    val.mName = name != nullptr ? name : "";
    val.mType = type;
    if (data != nullptr && size > 0) val.mData.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    const int32_t v = FindValue(key, val.mName);
    if (v >= 0) key.mValues[static_cast<size_t>(v)] = std::move(val);
    else key.mValues.push_back(std::move(val));
}

uint32_t Get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
void Put16(std::vector<uint8_t>& o, size_t v)
{
    o.push_back(static_cast<uint8_t>(v));
    o.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& o, size_t v)
{
    for (int i = 0; i < 4; ++i) o.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

bool RegStoreSameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const uint8_t x = static_cast<uint8_t>(a[i]), y = static_cast<uint8_t>(b[i]);
        if (IsSjisLead(x) && i + 1 < a.size()) {
            // A two-byte character matches byte for byte.
            if (x != y || a[i + 1] != b[i + 1]) return false;
            ++i;
            continue;
        }
        if (Fold(x) != Fold(y)) return false;
    }
    return true;
}

bool RegStoreSplitPath(const std::string& path, std::vector<std::string>* parts)
{
    parts->clear();
    if (path.empty()) return true;
    std::string part;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '\\') {
            if (part.empty() || part.size() > kMaxPart) return false;
            parts->push_back(part);
            part.clear();
            continue;
        }
        part += path[i];
        if (IsSjisLead(static_cast<uint8_t>(path[i])) && i + 1 < path.size()) part += path[++i];
    }
    return true;
}

bool RegStoreParse(const uint8_t* data, size_t size, RegStore* out)
{
    out->mKeys.clear();
    size_t pos = 0;
    auto need = [&](size_t n) { return n <= size - pos; };
    auto u16 = [&]() {
        uint32_t v = data[pos] | (data[pos + 1] << 8);
        pos += 2;
        return v;
    };
    auto u32 = [&]() {
        uint32_t v = Get32(data + pos);
        pos += 4;
        return v;
    };
    if (data == nullptr || size < 12 || std::memcmp(data, "KVRG", 4) != 0) return false;
    pos = 4;
    if (u32() != kVersion) return false;
    const uint32_t keyCount = u32();
    // A text: its uint16 length and its bytes.
    auto text = [&](std::string* out) {
        if (!need(2)) return false;
        const uint32_t len = u16();
        if (!need(len)) return false;
        out->assign(reinterpret_cast<const char*>(data + pos), len);
        pos += len;
        return true;
    };
    RegStore s;
    for (uint32_t k = 0; k < keyCount; ++k) {
        RegStoreKey key;
        if (!text(&key.mPath)) return false;
        std::vector<std::string> parts;
        if (!RegStoreSplitPath(key.mPath, &parts) || key.mPath.find('\0') != std::string::npos) return false;
        if (!need(4)) return false;
        const uint32_t valueCount = u32();
        for (uint32_t v = 0; v < valueCount; ++v) {
            RegStoreValue val;
            if (!text(&val.mName) || !need(8)) return false;
            val.mType = u32();
            const uint32_t dataLen = u32();
            if (!need(dataLen)) return false;
            val.mData.assign(data + pos, data + pos + dataLen);
            pos += dataLen;
            if (FindValue(key, val.mName) >= 0) return false;
            key.mValues.push_back(std::move(val));
        }
        if (FindKey(s, parts) >= 0) return false;
        s.mKeys.push_back(std::move(key));
    }
    if (pos != size) return false;
    *out = std::move(s);
    return true;
}

std::vector<uint8_t> RegStoreSerialise(const RegStore& store)
{
    std::vector<uint8_t> o = {'K', 'V', 'R', 'G'};
    Put32(o, kVersion);
    Put32(o, store.mKeys.size());
    for (const RegStoreKey& k : store.mKeys) {
        Put16(o, k.mPath.size());
        o.insert(o.end(), k.mPath.begin(), k.mPath.end());
        Put32(o, k.mValues.size());
        for (const RegStoreValue& v : k.mValues) {
            Put16(o, v.mName.size());
            o.insert(o.end(), v.mName.begin(), v.mName.end());
            Put32(o, v.mType);
            Put32(o, v.mData.size());
            o.insert(o.end(), v.mData.begin(), v.mData.end());
        }
    }
    return o;
}

uint32_t PlatRegRootOfName(const char* name)
{
    if (name == nullptr) return 0;
    for (const RootName& r : kRoots)
        if (std::strcmp(r.mName, name) == 0) return r.mRoot;
    return 0;
}

int32_t PlatRegQueryValue(uint32_t root, const char* subKey, const char* name, uint32_t* type, uint8_t* buf,
                          uint32_t* size)
{
    std::vector<std::string> parts;
    if (!RegStoreSplitPath(subKey != nullptr ? subKey : "", &parts)) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lk(g_mxRegistry);
    Loaded l;
    if (!Load(root, false, &l)) return ERROR_FILE_NOT_FOUND;
    const RegStoreValue* found = FindLoadedValue(l, parts, name);
    if (found == nullptr) return ERROR_FILE_NOT_FOUND;
    const RegStoreValue& val = *found;
    if (type != nullptr) *type = val.mType;
    if (size == nullptr) return ERROR_SUCCESS;
    const uint32_t have = *size;
    *size = static_cast<uint32_t>(val.mData.size());
    if (buf == nullptr) return ERROR_SUCCESS;
    if (val.mData.size() > have) return ERROR_MORE_DATA;
    if (!val.mData.empty()) std::memcpy(buf, val.mData.data(), val.mData.size());
    return ERROR_SUCCESS;
}

int32_t PlatRegSetValue(uint32_t root, const char* subKey, const char* name, uint32_t type, const void* data,
                        uint32_t size)
{
    std::vector<std::string> parts;
    if (!RegStoreSplitPath(subKey != nullptr ? subKey : "", &parts)) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lk(g_mxRegistry);
    Loaded l;
    if (!Load(root, true, &l)) return ERROR_FILE_NOT_FOUND;
    SetLoadedValue(&l, parts, name, type, data, size);
    return Store(root, &l);
}

int32_t PlatRegDeleteValue(uint32_t root, const char* subKey, const char* name)
{
    std::vector<std::string> parts;
    if (!RegStoreSplitPath(subKey != nullptr ? subKey : "", &parts)) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lk(g_mxRegistry);
    Loaded l;
    if (!Load(root, true, &l)) return ERROR_FILE_NOT_FOUND;
    const int32_t k = FindKey(l.mStore, parts);
    const int32_t v = k >= 0 ? FindValue(l.mStore.mKeys[static_cast<size_t>(k)], name != nullptr ? name : "") : -1;
    if (v < 0) {
        Unlock(&l);
        return ERROR_FILE_NOT_FOUND;
    }
    auto& values = l.mStore.mKeys[static_cast<size_t>(k)].mValues;
    values.erase(values.begin() + v);
    return Store(root, &l);
}

int32_t PlatRegDeleteKey(uint32_t root, const char* subKey)
{
    std::vector<std::string> parts;
    if (!RegStoreSplitPath(subKey != nullptr ? subKey : "", &parts)) return ERROR_INVALID_PARAMETER;
    // The root itself is never deleted.
    if (parts.empty()) return ERROR_ACCESS_DENIED;
    std::lock_guard<std::mutex> lk(g_mxRegistry);
    Loaded l;
    if (!Load(root, true, &l)) return ERROR_FILE_NOT_FOUND;
    const int32_t k = FindKey(l.mStore, parts);
    if (k < 0) {
        Unlock(&l);
        return ERROR_FILE_NOT_FOUND;
    }
    for (const RegStoreKey& other : l.mStore.mKeys) {
        std::vector<std::string> op;
        if (RegStoreSplitPath(other.mPath, &op) && Below(op, parts)) {
            Unlock(&l);
            return ERROR_ACCESS_DENIED;
        }
    }
    l.mStore.mKeys.erase(l.mStore.mKeys.begin() + k);
    return Store(root, &l);
}

int32_t PlatRegQueryKey(uint32_t root, const char* subKey, uint32_t* subKeys, uint32_t* values)
{
    std::vector<std::string> parts;
    if (!RegStoreSplitPath(subKey != nullptr ? subKey : "", &parts)) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lk(g_mxRegistry);
    Loaded l;
    if (!Load(root, false, &l)) return ERROR_FILE_NOT_FOUND;
    const int32_t k = FindKey(l.mStore, parts);
    if (k < 0 && !parts.empty()) return ERROR_FILE_NOT_FOUND;
    uint32_t children = 0;
    for (const RegStoreKey& other : l.mStore.mKeys) {
        std::vector<std::string> op;
        if (RegStoreSplitPath(other.mPath, &op) && op.size() == parts.size() + 1 && Below(op, parts)) ++children;
    }
    if (subKeys != nullptr) *subKeys = children;
    if (values != nullptr) *values = k >= 0 ? static_cast<uint32_t>(l.mStore.mKeys[static_cast<size_t>(k)].mValues.size()) : 0;
    return ERROR_SUCCESS;
}

std::string PlatRegistryFolder()
{
    const char* cfg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (cfg != nullptr && cfg[0] == '/') base = cfg;
    else {
        const char* home = std::getenv("HOME");
        base = std::string(home != nullptr ? home : "") + "/.config";
    }
    return base + "/kavren/registry";
}

int32_t PlatRegFileQueryValue(const std::string& folder, uint32_t root, const char* subKey, const char* name,
                              uint32_t* type, std::vector<uint8_t>* data, PlatRegFile* file)
{
    std::vector<std::string> parts;
    if (folder.empty() || !RegStoreSplitPath(subKey != nullptr ? subKey : "", &parts)) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lk(g_mxRegistry);
    Loaded l;
    const bool loaded = LoadFrom(folder, root, false, &l);
    DescribeFile(folder, root, l, file);
    const RegStoreValue* found = loaded ? FindLoadedValue(l, parts, name) : nullptr;
    if (found == nullptr) return ERROR_FILE_NOT_FOUND;
    if (type != nullptr) *type = found->mType;
    if (data != nullptr) *data = found->mData;
    return ERROR_SUCCESS;
}

int32_t PlatRegFileSetValue(const std::string& folder, uint32_t root, const char* subKey, const char* name,
                            uint32_t type, const void* data, uint32_t size, PlatRegFile* file)
{
    std::vector<std::string> parts;
    if (folder.empty() || !RegStoreSplitPath(subKey != nullptr ? subKey : "", &parts)) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lk(g_mxRegistry);
    Loaded l;
    const bool loaded = LoadFrom(folder, root, true, &l);
    DescribeFile(folder, root, l, file);
    if (!loaded) return ERROR_FILE_NOT_FOUND;
    SetLoadedValue(&l, parts, name, type, data, size);
    return Store(root, &l);
}

void PlatTestSetRegistryFolder(const std::string& realDir)
{
    std::lock_guard<std::mutex> lk(g_mxRegistry);
    g_sTestFolder = realDir;
    g_bTestFolderSet = !realDir.empty();
}

void PlatTestClearRegistry()
{
    std::lock_guard<std::mutex> lk(g_mxRegistry);
    g_mapMemory.clear();
}
