// Engine paths (CP932, "\" or "/", drive letters, case-insensitive) over the
// real file system (UTF-8 names), and the file calls on top of them.
#include "platform/file.h"
#include "platform/file_stream.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/common/internal.h"
#include "platform/headless.h"
#include "platform/text.h"

struct PlatFile {
    FILE* mFile = nullptr;
    // stdio needs a seek between a read and a write on the same stream.
    enum : int32_t { None = 0, Reading = 1, Writing = 2 } mLastOp = None;
};

namespace {

// The errno of this thread's last failed file call (0 none).
thread_local int g_nLastFileErrno = 0;
// Bytes that writes may still put out before they fail with ENOSPC; -1 no limit.
std::atomic<int64_t> g_llWriteBudget{-1};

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

FILE* OpenReal(const std::string& real, PlatOpenMode mode)
{
    const char* m = "rbe";
    switch (mode) {
    case PlatOpenMode::Read: m = "rbe"; break;
    case PlatOpenMode::Write: m = "wbe"; break;
    case PlatOpenMode::ReadWrite: m = "r+be"; break;
    case PlatOpenMode::Append: m = "abe"; break;
    }
    FILE* f = std::fopen(real.c_str(), m);
    if (f == nullptr) {
        NoteFileError(errno);
        return nullptr;
    }
    struct stat st;
    bool statted = fstat(fileno(f), &st) == 0;
    if (!statted || S_ISDIR(st.st_mode)) {
        NoteFileError(statted ? EISDIR : errno);
        std::fclose(f);
        return nullptr;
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

PlatFile* PlatFileOpenRegular(const char* enginePath)
{
    // Opening a FIFO or a device for reading may wait for a writer: the open
    // itself does not wait, and anything but a regular file is closed again.
    const std::string real = PlatResolvePath(enginePath);
    const int fd = open(real.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        NoteFileError(errno);
        return nullptr;
    }
    struct stat st {};
    int flags = 0;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        NoteFileError(S_ISDIR(st.st_mode) ? EISDIR : EACCES);
        close(fd);
        return nullptr;
    }
    if ((flags = fcntl(fd, F_GETFL)) < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        NoteFileError(errno);
        close(fd);
        return nullptr;
    }
    FILE* f = fdopen(fd, "rb");
    if (f == nullptr) {
        NoteFileError(errno);
        close(fd);
        return nullptr;
    }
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
    std::fclose(f->mFile);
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
    if (mkdir(real.c_str(), 0777) == 0) return true;
    int e = errno;
    struct stat st;
    if (stat(real.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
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
bool CopyReal(const std::string& from, const std::string& to, bool failIfExists)
{
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        return false;
    }
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC);
    int out = open(to.c_str(), flags, 0666);
    if (out < 0) {
        close(in);
        return false;
    }
    bool ok = true;
    char buf[65536];
    for (;;) {
        ssize_t n = read(in, buf, sizeof(buf));
        if (n == 0) break;
        if (n < 0) {
            ok = false;
            break;
        }
        ssize_t off = 0;
        while (off < n) {
            ssize_t w = write(out, buf + off, static_cast<size_t>(n - off));
            if (w <= 0) {
                ok = false;
                break;
            }
            off += w;
        }
        if (!ok) break;
    }
    close(in);
    if (close(out) != 0) ok = false;
    return ok;
}
}  // namespace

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
    return OpenReal(PlatResolvePath(enginePath), PlatOpenMode::Write);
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
    std::string from = PlatResolvePath(fromPath);
    std::string to = PlatResolvePath(toPath);
    if (rename(from.c_str(), to.c_str()) != 0) return NoteFileError(errno);
    // The rename lasts only once the folder holding the name is on the disk.
    size_t slash = to.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : to.substr(0, slash));
    int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0) return NoteFileError(errno);
    bool ok = fsync(d) == 0 || NoteFileError(errno);
    close(d);
    return ok;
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
