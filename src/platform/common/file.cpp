// Engine paths (CP932, "\" or "/", drive letters, case-insensitive) over the
// real file system (UTF-8 names), and the file calls on top of them.
#include "platform/file.h"
#include "platform/file_stream.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

#include "platform/common/internal.h"
#include "platform/headless.h"
#include "platform/process.h"
#include "platform/text.h"

// A file written beside its final name: where the bytes go, and the
// program's own new file that holds them until the rename. In a folder that
// refuses new files the bytes are gathered in memory instead (mOwn empty)
// and written over the final file in place at the commit.
struct BesideWrite {
    std::string mFinal;
    std::string mOwn;
    char* mGathered = nullptr;  // open_memstream's buffer and size
    size_t mGatheredSize = 0;
    ~BesideWrite() { std::free(mGathered); }
};

struct PlatFile {
    FILE* mFile = nullptr;
    // stdio needs a seek between a read and a write on the same stream.
    enum : int32_t { None = 0, Reading = 1, Writing = 2 } mLastOp = None;
    // Set for a file written beside its final name.
    std::unique_ptr<BesideWrite> mBeside;
};

namespace {

// The errno of this thread's last failed file call (0 none).
thread_local int g_nLastFileErrno = 0;
// Bytes that writes may still put out before they fail with ENOSPC; -1 no limit.
std::atomic<int64_t> g_llWriteBudget{-1};
// The error number that folder syncs fail with (test control); 0 none.
std::atomic<int> g_nFolderSyncFailure{0};
std::atomic<bool> g_bFolderSyncFailureTold{false};
// The error number that making a new file fails with (test control); 0 none.
std::atomic<int> g_nFileCreateFailure{0};
// The error number that making a folder fails with (test control); 0 none.
std::atomic<int> g_nFolderCreateFailure{0};
// The folders that refuse new files, said once a run each: their files are
// written in place.
std::mutex g_mxInPlaceTold;
std::set<std::string> g_setInPlaceTold;
// Own names counted from 0 instead of drawn at random (test control).
std::atomic<bool> g_bPredictableOwnNames{false};

// Closes a file written beside its final name and drops what it holds (below).
void DiscardBesideReal(FILE* f, BesideWrite* w);

// Records errno (or the given value) as the last failure; returns false.
bool NoteFileError(int e)
{
    g_nLastFileErrno = e != 0 ? e : EIO;
    return false;
}

std::mutex g_mxPaths;
std::string g_strCwd;  // real, absolute, no trailing "/" except the root

struct DirListing {
    struct timespec mMtime {};
    std::vector<std::string> mNames;
};
std::unordered_map<std::string, DirListing> g_mapDirCache;

std::string RealCwdLocked()
{
    if (g_strCwd.empty()) {
        char buf[4096];
        if (getcwd(buf, sizeof(buf)) != nullptr) g_strCwd = buf;
        else g_strCwd = "/";
    }
    return g_strCwd;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

std::string JoinReal(const std::string& dir, const std::string& part)
{
    if (dir == "/") return "/" + part;
    return dir + "/" + part;
}

// The real name of part inside dir ignoring ASCII case; empty when none.
std::string FindIgnoringCaseLocked(const std::string& dir, const std::string& part)
{
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::string();
    DirListing& l = g_mapDirCache[dir];
    if (l.mMtime.tv_sec != st.st_mtim.tv_sec || l.mMtime.tv_nsec != st.st_mtim.tv_nsec || l.mNames.empty()) {
        l.mNames.clear();
        l.mMtime = st.st_mtim;
        if (DIR* d = opendir(dir.c_str())) {
            while (dirent* e = readdir(d)) {
                if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
                l.mNames.emplace_back(e->d_name);
            }
            closedir(d);
            std::sort(l.mNames.begin(), l.mNames.end());
        }
    }
    for (const std::string& n : l.mNames)
        if (EqualIgnoringAsciiCase(n, part)) return n;
    return std::string();
}

// Splits a CP932 engine path into its parts; a trail byte equal to "\" is
// part of its character, never a separator.
void SplitEnginePath(const char* p, bool* absolute, std::vector<std::string>& parts)
{
    *absolute = false;
    size_t i = 0;
    size_t len = std::strlen(p);
    if (len >= 2 && ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z')) && p[1] == ':') {
        *absolute = true;  // the drive maps to the file-system root
        i = 2;
    }
    if (i < len && (p[i] == '\\' || p[i] == '/')) *absolute = true;
    std::string cur;
    while (i < len) {
        uint8_t b = static_cast<uint8_t>(p[i]);
        if (IsSjisLead(b) && i + 1 < len) {
            cur += p[i];
            cur += p[i + 1];
            i += 2;
            continue;
        }
        if (b == '\\' || b == '/') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += p[i];
        }
        ++i;
    }
    if (!cur.empty()) parts.push_back(cur);
}

// Opened without waiting: a named pipe or a device in place of a file would
// otherwise hold the thread (and the close requests with it) until someone
// opens the pipe's other end or the device answers. Only a regular file is
// read; a pipe or a socket is not written either.
FILE* OpenReal(const std::string& real, PlatOpenMode mode)
{
    const char* m = "rbe";
    int flags = O_RDONLY;
    switch (mode) {
    case PlatOpenMode::Read: m = "rbe"; flags = O_RDONLY; break;
    case PlatOpenMode::Write: m = "wbe"; flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case PlatOpenMode::ReadWrite: m = "r+be"; flags = O_RDWR; break;
    case PlatOpenMode::Append: m = "abe"; flags = O_WRONLY | O_CREAT | O_APPEND; break;
    case PlatOpenMode::CreateNew: m = "wbe"; flags = O_WRONLY | O_CREAT | O_EXCL; break;
    }
    if (mode == PlatOpenMode::CreateNew && g_nFileCreateFailure.load() != 0) {
        NoteFileError(g_nFileCreateFailure.load());
        return nullptr;
    }
    const int fd = open(real.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        NoteFileError(errno);
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        NoteFileError(errno);
        close(fd);
        return nullptr;
    }
    const bool readOnly = mode == PlatOpenMode::Read;
    if (S_ISDIR(st.st_mode) || (readOnly && !S_ISREG(st.st_mode)) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
        NoteFileError(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        close(fd);
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* f = fdopen(fd, m);
    if (f == nullptr) {
        NoteFileError(errno);
        close(fd);
    }
    return f;
}

// Upper-cases ASCII letters of a CP932 text, stepping over two-byte characters
// (the order the engine's file listing has always had).
std::string SortKey(const std::string& s)
{
    std::string k = s;
    for (size_t i = 0; i < k.size(); ++i) {
        uint8_t b = static_cast<uint8_t>(k[i]);
        if (IsSjisLead(b) && i + 1 < k.size()) {
            ++i;
            continue;
        }
        if (b >= 'a' && b <= 'z') k[i] = static_cast<char>(b - 'a' + 'A');
    }
    return k;
}

}  // namespace

void PlatResetPathCache()
{
    std::lock_guard<std::mutex> lk(g_mxPaths);
    g_mapDirCache.clear();
}

std::string PlatResolvePath(const char* enginePath)
{
    if (enginePath == nullptr) enginePath = "";
    bool absolute = false;
    std::vector<std::string> sjisParts;
    SplitEnginePath(enginePath, &absolute, sjisParts);
    std::lock_guard<std::mutex> lk(g_mxPaths);
    // "." and ".." are taken by the text of the path, before any lookup.
    std::vector<std::string> parts;
    if (!absolute) {
        std::string cwd = RealCwdLocked();
        size_t i = 0;
        while (i < cwd.size()) {
            size_t j = cwd.find('/', i);
            if (j == std::string::npos) j = cwd.size();
            if (j > i) parts.push_back(cwd.substr(i, j - i));
            i = j + 1;
        }
    }
    size_t fixedParts = parts.size();  // the current directory is real already
    for (const std::string& sp : sjisParts) {
        std::string part = PlatSjisToUtf8(sp.c_str(), sp.size());
        if (part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            if (fixedParts > parts.size()) fixedParts = parts.size();
            continue;
        }
        parts.push_back(part);
    }
    std::string cur = "/";
    bool resolving = true;
    for (size_t k = 0; k < parts.size(); ++k) {
        const std::string& part = parts[k];
        if (resolving && k >= fixedParts) {
            std::string exact = JoinReal(cur, part);
            struct stat st;
            if (lstat(exact.c_str(), &st) == 0) {
                cur = exact;
                continue;
            }
            std::string found = FindIgnoringCaseLocked(cur, part);
            if (!found.empty()) {
                cur = JoinReal(cur, found);
                continue;
            }
            resolving = false;  // later parts cannot exist: keep them as written
        }
        cur = JoinReal(cur, part);
    }
    return cur;
}

std::string PlatToEnginePath(const char* realPath)
{
    if (realPath == nullptr) return std::string();
    std::string utf8 = realPath;
    std::replace(utf8.begin(), utf8.end(), '/', '\\');  // "/" is never part of a UTF-8 character
    return PlatUtf8ToSjis(utf8.c_str());
}

std::string PlatCanonicalPath(const char* enginePath)
{
    std::string real = PlatResolvePath(enginePath);
    // The longest part that exists, with every link in it followed; the
    // rest (which cannot hold a link) is kept as it stands.
    std::string head = real;
    std::string tail;
    for (;;) {
        char* canon = realpath(head.c_str(), nullptr);
        if (canon != nullptr) {
            std::string out = canon;
            free(canon);
            if (!tail.empty()) out = JoinReal(out, tail);
            return PlatToEnginePath(out.c_str());
        }
        size_t slash = head.find_last_of('/');
        if (slash == std::string::npos || head == "/") return PlatToEnginePath(real.c_str());
        std::string part = head.substr(slash + 1);
        tail = tail.empty() ? part : part + "/" + tail;
        head = slash == 0 ? "/" : head.substr(0, slash);
    }
}

bool PlatSetCurrentDirectory(const char* enginePath)
{
    std::string real = PlatResolvePath(enginePath);
    struct stat st;
    if (stat(real.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (chdir(real.c_str()) != 0) return false;
    std::lock_guard<std::mutex> lk(g_mxPaths);
    g_strCwd = real;
    return true;
}

std::string PlatGetCurrentDirectory()
{
    std::string real;
    {
        std::lock_guard<std::mutex> lk(g_mxPaths);
        real = RealCwdLocked();
    }
    std::string e = PlatToEnginePath(real.c_str());
    if (e.empty() || e.back() != '\\') e += '\\';
    return e;
}

PlatFile* PlatFileOpen(const char* enginePath, PlatOpenMode mode)
{
    FILE* f = OpenReal(PlatResolvePath(enginePath), mode);
    if (f == nullptr) return nullptr;
    PlatFile* pf = new PlatFile;
    pf->mFile = f;
    return pf;
}

int64_t PlatFileRead(PlatFile* f, void* buf, int64_t size)
{
    if (f == nullptr || size < 0) return -1;
    if (size == 0) return 0;
    if (f->mLastOp == PlatFile::Writing) std::fseek(f->mFile, 0, SEEK_CUR);
    f->mLastOp = PlatFile::Reading;
    size_t n = std::fread(buf, 1, static_cast<size_t>(size), f->mFile);
    if (n == 0 && std::ferror(f->mFile)) {
        NoteFileError(errno);
        std::clearerr(f->mFile);
        return -1;
    }
    return static_cast<int64_t>(n);
}

namespace {
// How many of size bytes a write may put out under the test control.
int64_t TakeWriteBudget(int64_t size)
{
    int64_t left = g_llWriteBudget.load();
    for (;;) {
        if (left < 0) return size;
        int64_t take = left < size ? left : size;
        if (g_llWriteBudget.compare_exchange_weak(left, left - take)) return take;
    }
}
}  // namespace

int64_t PlatFileWrite(PlatFile* f, const void* buf, int64_t size)
{
    if (f == nullptr || size < 0) return -1;
    if (size == 0) return 0;
    if (f->mLastOp == PlatFile::Reading) std::fseek(f->mFile, 0, SEEK_CUR);
    f->mLastOp = PlatFile::Writing;
    int64_t allowed = TakeWriteBudget(size);
    size_t n = allowed > 0 ? std::fwrite(buf, 1, static_cast<size_t>(allowed), f->mFile) : 0;
    if (allowed < size) {
        NoteFileError(ENOSPC);
        return n == 0 ? -1 : static_cast<int64_t>(n);
    }
    if (n < static_cast<size_t>(size) && std::ferror(f->mFile)) {
        NoteFileError(errno);
        std::clearerr(f->mFile);
        return n == 0 ? -1 : static_cast<int64_t>(n);
    }
    return static_cast<int64_t>(n);
}

int64_t PlatFileSeek(PlatFile* f, int64_t offset, PlatSeek origin)
{
    if (f == nullptr) return -1;
    int whence = origin == PlatSeek::Begin ? SEEK_SET : origin == PlatSeek::Current ? SEEK_CUR : SEEK_END;
    if (fseeko(f->mFile, static_cast<off_t>(offset), whence) != 0) return -1;
    f->mLastOp = PlatFile::None;
    return static_cast<int64_t>(ftello(f->mFile));
}

int64_t PlatFileTell(PlatFile* f)
{
    if (f == nullptr) return -1;
    return static_cast<int64_t>(ftello(f->mFile));
}

int64_t PlatFileSize(PlatFile* f)
{
    if (f == nullptr) return -1;
    std::fflush(f->mFile);
    struct stat st;
    if (fstat(fileno(f->mFile), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

bool PlatFileFlush(PlatFile* f) { return f != nullptr && std::fflush(f->mFile) == 0; }

void PlatFileClose(PlatFile* f)
{
    if (f == nullptr) return;
    if (f->mBeside) DiscardBesideReal(f->mFile, f->mBeside.get());
    else std::fclose(f->mFile);
    delete f;
}

bool PlatFileExists(const char* enginePath)
{
    struct stat st;
    return stat(PlatResolvePath(enginePath).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool PlatDirectoryExists(const char* enginePath)
{
    struct stat st;
    return stat(PlatResolvePath(enginePath).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t PlatGetFileSize(const char* enginePath)
{
    struct stat st;
    if (stat(PlatResolvePath(enginePath).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

bool PlatCreateDirectory(const char* enginePath)
{
    std::string real = PlatResolvePath(enginePath);
    struct stat st;
    const int injected = g_nFolderCreateFailure.load();
    if (injected != 0 && stat(real.c_str(), &st) != 0) return NoteFileError(injected);
    if (mkdir(real.c_str(), 0777) == 0) return true;
    int e = errno;
    if (stat(real.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        e = ENOTDIR;  // something else is in the way: not a folder
    }
    return NoteFileError(e);
}

bool PlatRemoveDirectory(const char* enginePath) { return rmdir(PlatResolvePath(enginePath).c_str()) == 0; }

bool PlatDeleteFile(const char* enginePath)
{
    std::string real = PlatResolvePath(enginePath);
    struct stat st;
    if (lstat(real.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    return unlink(real.c_str()) == 0;
}

namespace {

// Forces the folder entry of a name to the disk, so that a rename into the
// folder lasts. Some network and shared file systems refuse to sync a folder
// (EINVAL): the rename has happened all the same, so that is said once on
// standard error and the caller goes on.
void SyncFolderOf(const std::string& real)
{
    size_t slash = real.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : real.substr(0, slash));
    int e = 0;
    int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0) {
        e = errno;
    } else {
        const int injected = g_nFolderSyncFailure.load();
        if (injected != 0) e = injected;
        else if (fsync(d) != 0) e = errno;
        close(d);
    }
    if (e == 0 || g_bFolderSyncFailureTold.exchange(true)) return;
    PlatPrintDiagnostic("the folder " + dir + " cannot be synced (" + std::strerror(e) +
                        "): files renamed into it are in place, but a power loss may undo the rename");
}

// rename() and the folder sync. False (with the error noted) only when the
// rename failed.
bool ReplaceReal(const std::string& from, const std::string& to)
{
    if (rename(from.c_str(), to.c_str()) != 0) return NoteFileError(errno);
    SyncFolderOf(to);
    return true;
}

// rename() that never replaces; false with EEXIST when to exists.
bool RenameNoReplace(const std::string& from, const std::string& to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return NoteFileError(errno);
    // A file system without the flag: a hard link cannot replace either.
    if (link(from.c_str(), to.c_str()) != 0) return NoteFileError(errno);
    unlink(from.c_str());
    return true;
}

// Where a write of a real name ends: the file a link leads to (a write
// through the name goes there), else the name itself.
std::string WriteTarget(const std::string& real)
{
    char* canon = realpath(real.c_str(), nullptr);
    if (canon == nullptr) return real;
    std::string out = canon;
    free(canon);
    return out;
}

// The folder of a real name, and its last part.
std::string FolderOf(const std::string& real)
{
    const size_t slash = real.find_last_of('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : real.substr(0, slash));
}
std::string LastPartOf(const std::string& real)
{
    const size_t slash = real.find_last_of('/');
    return slash == std::string::npos ? real : real.substr(slash + 1);
}

constexpr size_t kOwnNameRandomChars = 12;
constexpr int kOwnNameTries = 100;

// The varying part of an own name: 12 letters and digits drawn from the
// system's random source (try counts the names of one file already found
// taken; it is the part itself under the test control).
std::string OwnNamePart(int tries)
{
    char out[kOwnNameRandomChars + 1];
    if (g_bPredictableOwnNames.load()) {
        std::snprintf(out, sizeof out, "%012d", tries);
        return out;
    }
    static const char kChars[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    uint8_t bytes[kOwnNameRandomChars];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        // No random source yet (early boot): the clock, the process and a
        // count, mixed. Exclusive creation keeps the name safe all the same.
        static std::atomic<uint64_t> s_count{0};
        struct timespec ts {};
        clock_gettime(CLOCK_REALTIME, &ts);
        uint64_t x = static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
        x ^= static_cast<uint64_t>(getpid()) << 40;
        x += s_count.fetch_add(1) * 0x9E3779B97F4A7C15ull;
        for (size_t i = 0; i < sizeof bytes; ++i) {
            x += 0x9E3779B97F4A7C15ull;
            uint64_t z = x;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            bytes[i] = static_cast<uint8_t>(z ^ (z >> 31));
        }
    }
    for (size_t i = 0; i < kOwnNameRandomChars; ++i) out[i] = kChars[bytes[i] % 36];
    out[kOwnNameRandomChars] = '\0';
    return out;
}

// Makes a new file of the program's own beside final, in its folder, named
// ".<name>.<12 random letters and digits>": created exclusively, so nothing
// that stands at any name (a link, a user's file, what a killed run left) is
// followed, truncated or removed; a taken name is passed over for another.
// mode: the permissions asked for (the umask applies). The descriptor, or -1
// with errno set.
int CreateOwnFileBeside(const std::string& final, mode_t mode, std::string* own)
{
    const int injected = g_nFileCreateFailure.load();
    if (injected != 0) {
        errno = injected;
        return -1;
    }
    const std::string folder = FolderOf(final);
    std::string base = LastPartOf(final);
    // The own name fits where the final one does: a long name is cut at a
    // character's start.
    const size_t room = NAME_MAX - 2 - kOwnNameRandomChars;
    if (base.size() > room) {
        size_t cut = room;
        while (cut > 0 && (static_cast<uint8_t>(base[cut]) & 0xC0) == 0x80) --cut;
        base.resize(cut);
    }
    for (int tries = 0; tries < kOwnNameTries; ++tries) {
        const std::string name = JoinReal(folder, "." + base + "." + OwnNamePart(tries));
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
        if (fd >= 0) {
            *own = name;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

// Writes size bytes over the real file final in place: all of them, the
// rest of an older, longer file cut off, then forced to the disk. Only for a
// folder that refuses new files; a crash in the middle leaves the file torn.
bool WriteInPlaceReal(const std::string& final, const void* data, size_t size)
{
    const int fd = open(final.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return NoteFileError(errno);
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        close(fd);
        return NoteFileError(e);
    }
    bool ok = true;
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (ok && done < size) {
        const ssize_t n = pwrite(fd, p + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = NoteFileError(n < 0 ? errno : EIO);
        else done += static_cast<size_t>(n);
    }
    if (ok && ftruncate(fd, static_cast<off_t>(size)) != 0) ok = NoteFileError(errno);
    if (ok && fsync(fd) != 0) ok = NoteFileError(errno);
    if (close(fd) != 0 && ok) ok = NoteFileError(errno);
    return ok;
}

// Said once a run for each folder, when its first file is written in place.
void TellWrittenInPlace(const std::string& folder, int e)
{
    {
        std::lock_guard<std::mutex> lk(g_mxInPlaceTold);
        if (!g_setInPlaceTold.insert(folder).second) return;
    }
    PlatPrintDiagnostic("the folder " + folder + " refuses new files (" + std::strerror(e) +
                        "): files in it are written in place, and a crash while one is written may leave it damaged");
}

// True when final may be written in place because its folder refused the
// new file beside it with e: the folder may not be written (EACCES, EPERM)
// while final exists (writable, as checked before).
bool WriteInPlaceInstead(int e, bool finalExists) { return finalExists && (e == EACCES || e == EPERM); }

// Opens a new file beside final (PlatFileCreateBeside); fails where writing
// final itself would fail (a folder, a file that may not be written). The
// new file takes the old one's permissions. In a folder that refuses new
// files, an existing final is written in place: the stream then gathers the
// bytes in memory until the commit.
FILE* OpenBesideReal(const std::string& final, BesideWrite* w)
{
    w->mFinal = final;
    struct stat old;
    const bool exists = stat(final.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {  // a folder, a named pipe, a device
        NoteFileError(S_ISDIR(old.st_mode) ? EISDIR : EINVAL);
        return nullptr;
    }
    if (exists && access(final.c_str(), W_OK) != 0) {
        NoteFileError(errno);
        return nullptr;
    }
    // Only the owner may see the new bytes of an old file until they take
    // its permissions.
    const int fd = CreateOwnFileBeside(final, exists ? 0600 : 0666, &w->mOwn);
    if (fd < 0) {
        const int e = errno;
        if (!WriteInPlaceInstead(e, exists)) {
            NoteFileError(e);
            return nullptr;
        }
        FILE* gather = open_memstream(&w->mGathered, &w->mGatheredSize);
        if (gather == nullptr) {
            NoteFileError(errno);
            return nullptr;
        }
        TellWrittenInPlace(FolderOf(final), e);
        return gather;
    }
    if (exists) fchmod(fd, old.st_mode & 07777);
    FILE* f = fdopen(fd, "wbe");
    if (f == nullptr) {
        NoteFileError(errno);
        close(fd);
        unlink(w->mOwn.c_str());
    }
    return f;
}

// Forces what was written beside the final file to the disk, closes it and
// renames it over the final file (or, with noReplace, only where that does
// not exist); written in place, the gathered bytes go over the final file.
// Always closes f; on failure the program's own file is removed and the
// final file keeps what it had (unless written in place).
bool CommitBesideReal(FILE* f, BesideWrite* w, bool noReplace = false)
{
    if (w->mOwn.empty()) {
        bool ok = std::fclose(f) == 0 || NoteFileError(errno);
        if (ok && noReplace) ok = NoteFileError(EEXIST);  // only an existing file is written in place
        if (ok) ok = WriteInPlaceReal(w->mFinal, w->mGathered, w->mGatheredSize);
        std::free(w->mGathered);
        w->mGathered = nullptr;
        return ok;
    }
    bool ok = std::fflush(f) == 0 || NoteFileError(errno);
    if (ok && fsync(fileno(f)) != 0) ok = NoteFileError(errno);
    if (std::fclose(f) != 0 && ok) ok = NoteFileError(errno);
    if (ok) ok = noReplace ? RenameNoReplace(w->mOwn, w->mFinal) : ReplaceReal(w->mOwn, w->mFinal);
    if (ok && noReplace) SyncFolderOf(w->mFinal);
    if (!ok) {
        const int e = g_nLastFileErrno;
        unlink(w->mOwn.c_str());
        g_nLastFileErrno = e;
    }
    return ok;
}

void DiscardBesideReal(FILE* f, BesideWrite* w)
{
    std::fclose(f);
    if (!w->mOwn.empty()) unlink(w->mOwn.c_str());
    std::free(w->mGathered);
    w->mGathered = nullptr;
}

// Streams open beside their final names, and what each is written for.
std::mutex g_mxBesideStreams;
std::unordered_map<FILE*, std::unique_ptr<BesideWrite>> g_mapBesideStreams;

// Copies from beside to: the copy appears under its name whole or not at all.
bool CopyReal(const std::string& from, const std::string& toName, bool failIfExists)
{
    // Without waiting for a named pipe's writer: only a regular file is copied.
    int in = open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return NoteFileError(errno);
    struct stat st;
    const bool statted = fstat(in, &st) == 0;
    if (!statted || !S_ISREG(st.st_mode)) {
        const int e = statted ? (S_ISDIR(st.st_mode) ? EISDIR : EINVAL) : errno;
        close(in);
        return NoteFileError(e);
    }
    fcntl(in, F_SETFL, fcntl(in, F_GETFL) & ~O_NONBLOCK);
    const std::string to = WriteTarget(toName);
    struct stat there;
    if (failIfExists && lstat(toName.c_str(), &there) == 0) {
        close(in);
        return NoteFileError(EEXIST);
    }
    BesideWrite w;
    FILE* out = OpenBesideReal(to, &w);
    if (out == nullptr) {
        close(in);
        return false;
    }
    PlatFile pf;
    pf.mFile = out;
    bool ok = true;
    char buf[65536];
    for (;;) {
        ssize_t n = read(in, buf, sizeof(buf));
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = NoteFileError(errno);
            break;
        }
        if (PlatFileWrite(&pf, buf, n) != n) {
            ok = false;
            break;
        }
    }
    close(in);
    if (!ok) {
        DiscardBesideReal(out, &w);
        return false;
    }
    return CommitBesideReal(out, &w, failIfExists);
}
}  // namespace

bool PlatWriteWholeFileReal(const std::string& final, const void* data, size_t size, uint32_t newMode)
{
    struct stat old;
    const bool exists = stat(final.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) return NoteFileError(S_ISDIR(old.st_mode) ? EISDIR : EINVAL);
    if (exists && access(final.c_str(), W_OK) != 0) return NoteFileError(errno);
    std::string own;
    const int fd = CreateOwnFileBeside(final, exists ? 0600 : static_cast<mode_t>(newMode), &own);
    if (fd < 0) {
        const int e = errno;
        if (!WriteInPlaceInstead(e, exists)) return NoteFileError(e);
        TellWrittenInPlace(FolderOf(final), e);
        return WriteInPlaceReal(final, data, size);
    }
    if (exists) fchmod(fd, old.st_mode & 07777);
    bool ok = true;
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (ok && done < size) {
        const ssize_t n = write(fd, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = NoteFileError(n < 0 ? errno : EIO);
        else done += static_cast<size_t>(n);
    }
    if (ok && fsync(fd) != 0) ok = NoteFileError(errno);
    if (close(fd) != 0 && ok) ok = NoteFileError(errno);
    if (ok) ok = ReplaceReal(own, final);
    if (!ok) {
        const int e = g_nLastFileErrno;
        unlink(own.c_str());
        g_nLastFileErrno = e;
    }
    return ok;
}

bool PlatCopyFile(const char* fromPath, const char* toPath, bool failIfExists)
{
    return CopyReal(PlatResolvePath(fromPath), PlatResolvePath(toPath), failIfExists);
}

bool PlatMoveFile(const char* fromPath, const char* toPath)
{
    std::string from = PlatResolvePath(fromPath);
    std::string to = PlatResolvePath(toPath);
    struct stat st;
    if (lstat(from.c_str(), &st) != 0) return false;
    if (lstat(to.c_str(), &st) == 0) return false;  // MoveFile never replaces
    if (rename(from.c_str(), to.c_str()) == 0) return true;
    if (errno != EXDEV) return false;
    if (!CopyReal(from, to, true)) return false;
    return unlink(from.c_str()) == 0;
}

bool PlatListDirectory(const char* enginePath, std::vector<PlatDirEntry>& out)
{
    out.clear();
    std::string real = PlatResolvePath(enginePath);
    DIR* d = opendir(real.c_str());
    if (d == nullptr) return false;
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        PlatDirEntry ent;
        ent.mName = PlatUtf8ToSjis(e->d_name);
        struct stat st;
        if (stat(JoinReal(real, e->d_name).c_str(), &st) == 0) {
            ent.mIsDir = S_ISDIR(st.st_mode);
            ent.mSize = ent.mIsDir ? 0 : static_cast<int64_t>(st.st_size);
        }
        out.push_back(std::move(ent));
    }
    closedir(d);
    std::sort(out.begin(), out.end(), [](const PlatDirEntry& a, const PlatDirEntry& b) {
        std::string ka = SortKey(a.mName), kb = SortKey(b.mName);
        if (ka != kb) return ka < kb;
        return a.mName < b.mName;
    });
    return true;
}

FILE* PlatOpenWriteStream(const char* enginePath)
{
    if (enginePath == nullptr) return nullptr;
    auto w = std::make_unique<BesideWrite>();
    FILE* f = OpenBesideReal(WriteTarget(PlatResolvePath(enginePath)), w.get());
    if (f == nullptr) return nullptr;
    std::lock_guard<std::mutex> lk(g_mxBesideStreams);
    g_mapBesideStreams[f] = std::move(w);
    return f;
}

namespace {
// Takes a stream out of the table; null when it is not there.
std::unique_ptr<BesideWrite> TakeBesideStream(FILE* f)
{
    std::lock_guard<std::mutex> lk(g_mxBesideStreams);
    auto it = g_mapBesideStreams.find(f);
    if (it == g_mapBesideStreams.end()) return nullptr;
    std::unique_ptr<BesideWrite> w = std::move(it->second);
    g_mapBesideStreams.erase(it);
    return w;
}
}  // namespace

bool PlatCommitWriteStream(FILE* f)
{
    std::unique_ptr<BesideWrite> w = f != nullptr ? TakeBesideStream(f) : nullptr;
    if (!w) return NoteFileError(EBADF);
    return CommitBesideReal(f, w.get());
}

void PlatDiscardWriteStream(FILE* f)
{
    std::unique_ptr<BesideWrite> w = f != nullptr ? TakeBesideStream(f) : nullptr;
    if (w) DiscardBesideReal(f, w.get());
}

bool PlatWriteStreamFailed(FILE* f) { return f != nullptr && std::ferror(f) != 0; }

PlatFile* PlatFileCreateBeside(const char* enginePath)
{
    if (enginePath == nullptr) {
        NoteFileError(EINVAL);
        return nullptr;
    }
    auto w = std::make_unique<BesideWrite>();
    FILE* f = OpenBesideReal(WriteTarget(PlatResolvePath(enginePath)), w.get());
    if (f == nullptr) return nullptr;
    PlatFile* pf = new PlatFile;
    pf->mFile = f;
    pf->mBeside = std::move(w);
    return pf;
}

bool PlatFileCommit(PlatFile* f)
{
    if (f == nullptr) return NoteFileError(EBADF);
    if (!f->mBeside) {
        const bool ok = PlatFileSync(f);
        PlatFileClose(f);
        return ok;
    }
    const bool ok = CommitBesideReal(f->mFile, f->mBeside.get());
    delete f;
    return ok;
}

bool PlatFileSync(PlatFile* f)
{
    if (f == nullptr) return NoteFileError(EBADF);
    if (std::fflush(f->mFile) != 0) return NoteFileError(errno);
    if (fsync(fileno(f->mFile)) != 0) return NoteFileError(errno);
    return true;
}

bool PlatFileSetBuffer(PlatFile* f, void* buffer, int64_t size)
{
    if (f == nullptr || size <= 0) return NoteFileError(EINVAL);
    if (std::setvbuf(f->mFile, static_cast<char*>(buffer), _IOFBF, static_cast<size_t>(size)) != 0)
        return NoteFileError(errno);
    return true;
}

bool PlatReplaceFile(const char* fromPath, const char* toPath)
{
    return ReplaceReal(PlatResolvePath(fromPath), PlatResolvePath(toPath));
}

int32_t PlatFileLastError()
{
    // Linux numbers 1 to 34 are those of the original runtime, except 15 and
    // 26, which it does not have.
    int e = g_nLastFileErrno;
    if (e == 0) return 0;
    if (e >= 1 && e <= 34 && e != 15 && e != 26) return e;
    switch (e) {
    case EDEADLK: return 36;
    case ENAMETOOLONG: return 38;
    case ENOLCK: return 39;
    case ENOSYS: return 40;
    case ENOTEMPTY: return 41;
    case EILSEQ: return 42;
    default: return 37;  // no text of its own
    }
}

void PlatSetWriteFailAfter(int64_t n) { g_llWriteBudget.store(n < 0 ? -1 : n); }

void PlatSetFolderSyncFailure(int32_t errorNumber)
{
    g_nFolderSyncFailure.store(errorNumber);
    if (errorNumber != 0) g_bFolderSyncFailureTold.store(false);
}

void PlatSetFolderCreateFailure(int32_t errorNumber) { g_nFolderCreateFailure.store(errorNumber); }

void PlatSetFileCreateFailure(int32_t errorNumber)
{
    g_nFileCreateFailure.store(errorNumber);
    if (errorNumber != 0) {
        std::lock_guard<std::mutex> lk(g_mxInPlaceTold);
        g_setInPlaceTold.clear();
    }
}

void PlatSetPredictableOwnNames(bool on) { g_bPredictableOwnNames.store(on); }
