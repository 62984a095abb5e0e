// Files and folders under Windows-style engine paths.
//
// Engine paths are CP932 text with "\" or "/" separators (doubled separators
// collapse), an optional drive letter ("c:\..." maps to the file-system root),
// and are compared ignoring case: each part is resolved against the real
// folder with an exact match first, then a case-insensitive one (cached).
// A relative path is taken from the engine's current directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The real (UTF-8) path for an engine path. Parts that do not exist yet are
// kept as written (lower-case ASCII letters stay as given), so the result can
// be used to create them.
std::string PlatResolvePath(const char* enginePath);
// The engine path of the real file an engine path names: made absolute, "."
// and ".." taken out, case resolved, and every link in the part that exists
// followed (the rest kept as written). The form that tells where a path
// really leads.
std::string PlatCanonicalPath(const char* enginePath);
// Turns a real (UTF-8) path into an engine path: CP932, "\" separators.
std::string PlatToEnginePath(const char* realPath);

// The engine's current directory (SetCurrentDirectoryA / GetCurrentDirectoryA).
// Engine form, always ending in "\".
bool PlatSetCurrentDirectory(const char* enginePath);
std::string PlatGetCurrentDirectory();

enum class PlatOpenMode : int32_t {
    Read = 0,        // "rb": must exist
    Write = 1,       // "wb": create or truncate
    ReadWrite = 2,   // "r+b": must exist
    Append = 3,      // "ab": create if missing, writes go to the end
    CreateNew = 4,   // "wbx": a new file; fails (error 17) where any name stands, a link included
};
enum class PlatSeek : int32_t { Begin = 0, Current = 1, End = 2 };

struct PlatFile;  // an open file; owned by the caller until PlatFileClose

// Nothing waits for a named pipe's other end or a device: only a regular file
// opens to be read, and a named pipe or a socket never opens.
PlatFile* PlatFileOpen(const char* enginePath, PlatOpenMode mode);
// Reads up to size bytes; returns the count read (0 at the end), -1 on error.
int64_t PlatFileRead(PlatFile* f, void* buf, int64_t size);
int64_t PlatFileWrite(PlatFile* f, const void* buf, int64_t size);
// Returns the new position, -1 on error.
int64_t PlatFileSeek(PlatFile* f, int64_t offset, PlatSeek origin);
int64_t PlatFileTell(PlatFile* f);
int64_t PlatFileSize(PlatFile* f);
bool PlatFileFlush(PlatFile* f);
void PlatFileClose(PlatFile* f);
// Flushes the file and forces its bytes to the disk (fsync). False on failure.
bool PlatFileSync(PlatFile* f);
// Gives an open file a read/write buffer of size bytes (setvbuf): buffer is
// the caller's (it must outlive the file) or null to let the runtime allocate
// one. Only before the first read or write. False on failure.
bool PlatFileSetBuffer(PlatFile* f, void* buffer, int64_t size);
// The error number of this thread's last failed file call, in the numbering
// of the original C runtime (the 37 error texts of the command file cover 0
// to 36; numbers above 36 have no text). 0 when none failed.
int32_t PlatFileLastError();

bool PlatFileExists(const char* enginePath);       // a regular file
bool PlatDirectoryExists(const char* enginePath);
int64_t PlatGetFileSize(const char* enginePath);   // -1 when missing
bool PlatCreateDirectory(const char* enginePath);  // one level; true if it exists afterwards
bool PlatRemoveDirectory(const char* enginePath);  // empty folders only
bool PlatDeleteFile(const char* enginePath);
// CopyFileA. The copy is written beside the destination and renamed into
// place (see PlatFileCreateBeside): the destination holds its old bytes or
// the whole copy. failIfExists: an existing destination is never replaced.
bool PlatCopyFile(const char* fromPath, const char* toPath, bool failIfExists);
bool PlatMoveFile(const char* fromPath, const char* toPath);
// Renames a file over another in one step (the old one, if any, is
// replaced), then forces the folder entry to the disk. False when the rename
// failed (PlatFileLastError tells why); a folder that refuses to be synced
// (some network and shared file systems) is said once on standard error and
// the rename stands.
bool PlatReplaceFile(const char* fromPath, const char* toPath);

// Writing a file beside its final name. The bytes go into a new file of the
// program's own in the same folder, named ".<name>.<12 random letters and
// digits>" and created exclusively, so nothing that already stands at any
// name (a link, a user's file, what a killed run left) is followed,
// truncated or removed; PlatFileCommit forces the bytes to the disk and
// renames them over the name in one step, so the name holds the old file or
// the whole new one whenever the process ends. A link at the name itself is
// written through: the file it leads to is replaced. Opening fails where
// opening the name itself for writing would (a folder, a file that may not
// be written); the new file takes the old one's permissions (a new name the
// usual ones from the umask). PlatFileClose without a commit drops the new
// bytes and removes only the program's own file.
// A folder that refuses new files (EACCES, EPERM) while the name exists and
// may be written: the bytes are gathered in memory and PlatFileCommit writes
// them over the old file in place, all at once, then forces them to the
// disk; standard error says once a run for each such folder that its
// writes cannot survive a crash. Such a file is only written (not read, sized or synced) until then.
PlatFile* PlatFileCreateBeside(const char* enginePath);
// Syncs, closes (always) and puts the file in place. False on failure
// (PlatFileLastError tells why): the old file is then left as it was (one
// written in place may be left part written).
bool PlatFileCommit(PlatFile* f);

struct PlatDirEntry {
    std::string mName;   // CP932, the part only
    bool mIsDir = false;
    int64_t mSize = 0;
};
// Lists a folder (FindFirstFileA on "folder\*"): entries sorted ignoring case,
// without "." and "..". False when the folder cannot be read.
bool PlatListDirectory(const char* enginePath, std::vector<PlatDirEntry>& out);
