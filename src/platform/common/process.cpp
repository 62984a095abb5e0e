// The executable's paths, the user's folders and starting other programs.
#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "platform/common/internal.h"
#include "platform/file.h"
#include "platform/headless.h"
#include "platform/text.h"
#include "platform/thread.h"

extern char** environ;

namespace {

std::mutex g_mxProcess;
std::string g_strStartPath;  // real, absolute, links not resolved
std::string g_strStartFolder;  // the current folder when the program started

std::string CurrentDirReal()
{
    char buf[4096];
    if (getcwd(buf, sizeof(buf)) == nullptr) return "/";
    return buf;
}

// Collapses "//", "/./" and "/../" without looking at the file system, so a
// link in the path stays what it is.
std::string NormalizeLexically(const std::string& abs)
{
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= abs.size()) {
        size_t j = abs.find('/', i);
        if (j == std::string::npos) j = abs.size();
        std::string p = abs.substr(i, j - i);
        if (p == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!p.empty() && p != ".") {
            parts.push_back(p);
        }
        i = j + 1;
    }
    std::string out;
    for (const std::string& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

bool IsExecutableFile(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string FindOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string p = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t i = 0;
    while (i <= p.size()) {
        size_t j = p.find(':', i);
        if (j == std::string::npos) j = p.size();
        std::string dir = p.substr(i, j - i);
        if (dir.empty()) dir = ".";
        std::string cand = dir + "/" + name;
        if (IsExecutableFile(cand)) return cand[0] == '/' ? cand : CurrentDirReal() + "/" + cand;
        i = j + 1;
    }
    return std::string();
}

std::string SelfExe()
{
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return std::string();
    buf[n] = '\0';
    return buf;
}

std::string HomeDir()
{
    const char* h = std::getenv("HOME");
    return (h != nullptr && h[0] == '/') ? std::string(h) : std::string();
}

std::string StripTrailingSlash(std::string s)
{
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// The documents folder as xdg-user-dir DOCUMENTS gives it: the line
// XDG_DOCUMENTS_DIR="$HOME/..." of user-dirs.dirs, else ~/Documents.
std::string DocumentsDir()
{
    std::string home = HomeDir();
    const char* cfg = std::getenv("XDG_CONFIG_HOME");
    std::string cfgDir = (cfg != nullptr && cfg[0] == '/') ? std::string(cfg) : home + "/.config";
    std::ifstream in(cfgDir + "/user-dirs.dirs");
    std::string line;
    while (in && std::getline(in, line)) {
        size_t k = line.find_first_not_of(" \t");
        if (k == std::string::npos || line.compare(k, 18, "XDG_DOCUMENTS_DIR=") != 0) continue;
        std::string v = line.substr(k + 18);
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        std::string out;
        if (v.compare(0, 5, "$HOME") == 0) out = home + v.substr(5);
        else if (!v.empty() && v[0] == '/') out = v;
        else continue;
        // Quoted values may escape characters with "\".
        std::string unesc;
        for (size_t i = 0; i < out.size(); ++i) {
            if (out[i] == '\\' && i + 1 < out.size()) ++i;
            unesc += out[i];
        }
        if (!unesc.empty()) return StripTrailingSlash(unesc);
    }
    return home.empty() ? std::string() : home + "/Documents";
}

std::string EngineNoTrailing(const std::string& real)
{
    if (real.empty()) return std::string();
    std::string e = PlatToEnginePath(real.c_str());
    while (e.size() > 1 && e.back() == '\\') e.pop_back();
    return e;
}

// The program and its words; a word that is empty or holds a blank is quoted,
// so the log shows how the line was split.
std::string JoinArgsForLog(const std::string& program, const std::vector<std::string>& args)
{
    std::string s = program;
    for (const std::string& a : args) {
        const bool quote = a.empty() || a.find_first_of(" \t") != std::string::npos;
        s += quote ? " \"" + a + "\"" : " " + a;
    }
    return s;
}

}  // namespace

namespace {

// A started child: a reaper thread waits for it, so it never lingers as a
// zombie, and records how it ended for whoever still holds a handle.
struct ProcState {
    std::mutex mMx;
    std::condition_variable mCv;
    bool mEnded = false;
    int32_t mExitCode = 0;
};

std::shared_ptr<ProcState> EndedProcess(int32_t exitCode)
{
    auto p = std::make_shared<ProcState>();
    p->mEnded = true;
    p->mExitCode = exitCode;
    return p;
}

void ReapLater(pid_t pid, const std::shared_ptr<ProcState>& proc)
{
    std::thread([pid, proc]() {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        std::lock_guard<std::mutex> lk(proc->mMx);
        proc->mEnded = true;
        // A program ended by a signal reports what the shell reports for it.
        proc->mExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        proc->mCv.notify_all();
    }).detach();
}

// Starts a real program (UTF-8 path and arguments). usePath: look the name
// up on PATH. Null when it could not be started.
std::shared_ptr<ProcState> SpawnReal(const std::string& program, const std::vector<std::string>& args, bool usePath)
{
    std::vector<std::string> argvS;
    argvS.push_back(program);
    argvS.insert(argvS.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argvS) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t def;
    sigemptyset(&def);
    sigaddset(&def, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &def);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    int r = usePath ? posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv.data(), environ)
                    : posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (r != 0) return nullptr;
    auto proc = std::make_shared<ProcState>();
    ReapLater(pid, proc);
    return proc;
}

bool HasSeparator(const char* s)
{
    for (size_t i = 0; s[i] != '\0'; ++i) {
        uint8_t b = static_cast<uint8_t>(s[i]);
        if (IsSjisLead(b) && s[i + 1] != '\0') {
            ++i;
            continue;
        }
        if (b == '\\' || b == '/' || b == ':') return true;
    }
    return false;
}

// Splits a command line by the CommandLineToArgv rules. firstIsProgram: the
// first word ends at the closing quote or the first blank, backslashes kept.
std::vector<std::string> SplitWords(const char* cl, bool firstIsProgram)
{
    std::vector<std::string> out;
    if (cl == nullptr) return out;
    size_t n = std::strlen(cl);
    size_t i = 0;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    if (firstIsProgram) {
        while (i < n && blank(cl[i])) ++i;
        if (i >= n) return out;
        std::string w;
        if (cl[i] == '"') {
            ++i;
            while (i < n && cl[i] != '"') {
                if (IsSjisLead(static_cast<uint8_t>(cl[i])) && i + 1 < n) w += cl[i++];
                w += cl[i++];
            }
            if (i < n) ++i;
        } else {
            while (i < n && !blank(cl[i])) {
                if (IsSjisLead(static_cast<uint8_t>(cl[i])) && i + 1 < n) w += cl[i++];
                w += cl[i++];
            }
        }
        out.push_back(w);
    }
    for (;;) {
        while (i < n && blank(cl[i])) ++i;
        if (i >= n) break;
        std::string w;
        bool quoted = false;
        while (i < n && (quoted || !blank(cl[i]))) {
            char c = cl[i];
            if (IsSjisLead(static_cast<uint8_t>(c)) && i + 1 < n) {
                w += c;
                w += cl[i + 1];
                i += 2;
                continue;
            }
            if (c == '\\') {
                size_t bs = 0;
                while (i < n && cl[i] == '\\') {
                    ++bs;
                    ++i;
                }
                if (i < n && cl[i] == '"') {
                    w.append(bs / 2, '\\');
                    if (bs % 2 == 1) {
                        w += '"';
                        ++i;
                    }
                } else {
                    w.append(bs, '\\');
                }
                continue;
            }
            if (c == '"') {
                if (quoted && i + 1 < n && cl[i + 1] == '"') {
                    w += '"';  // "" inside quotes: a literal quote
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            w += c;
            ++i;
        }
        out.push_back(w);
    }
    return out;
}

// The real program for a program word: an engine path when it has a
// separator, else (when allowed) a file of that name in the current folder,
// else PATH.
std::string ResolveProgram(const char* program, bool* usePath, bool allowCurrentFolder = true)
{
    *usePath = false;
    if (HasSeparator(program)) return PlatResolvePath(program);
    if (allowCurrentFolder && PlatFileExists(program)) return PlatResolvePath(program);
    *usePath = true;
    return PlatSjisToUtf8(program);
}

std::vector<std::string> ArgsToUtf8(const std::vector<std::string>& args)
{
    std::vector<std::string> out;
    for (const std::string& a : args) out.push_back(PlatSjisToUtf8(a.c_str(), a.size()));
    return out;
}

// Words of an engine-made command line: a word that is an engine path of an
// existing file or folder ("c:\game\a.txt", "\home\...") reaches the
// program as the real path it names.
std::vector<std::string> CommandWordsToUtf8(const std::vector<std::string>& args)
{
    std::vector<std::string> out;
    for (const std::string& a : args) {
        bool drive = a.size() >= 3 && ((a[0] >= 'a' && a[0] <= 'z') || (a[0] >= 'A' && a[0] <= 'Z')) && a[1] == ':' &&
                     a[2] == '\\';
        if (drive || (!a.empty() && a[0] == '\\')) {
            std::string real = PlatResolvePath(a.c_str());
            struct stat st;
            if (stat(real.c_str(), &st) == 0) {
                out.push_back(real);
                continue;
            }
        }
        out.push_back(PlatSjisToUtf8(a.c_str(), a.size()));
    }
    return out;
}

std::shared_ptr<ProcState> StartProgram(const std::string& real, bool usePath, const std::vector<std::string>& argsUtf8)
{
    PlatLogCall("Spawn(" + JoinArgsForLog(real, argsUtf8) + ")");
    // Recorded only: a program that ran and ended at once.
    if (!PlatRealProcessesAllowed()) return EndedProcess(0);
    return SpawnReal(real, argsUtf8, usePath);
}

}  // namespace

void PlatSetStartPath(const char* argv0)
{
    std::string p;
    if (argv0 != nullptr && argv0[0] != '\0') {
        if (std::strchr(argv0, '/') != nullptr) {
            p = argv0[0] == '/' ? std::string(argv0) : CurrentDirReal() + "/" + argv0;
            p = NormalizeLexically(p);
        } else {
            p = FindOnPath(argv0);
            // Not a program of PATH: the name was given by whoever started
            // us, taken in the current folder.
            if (p.empty()) p = NormalizeLexically(CurrentDirReal() + "/" + argv0);
        }
    }
    if (p.empty()) p = SelfExe();
    std::lock_guard<std::mutex> lk(g_mxProcess);
    g_strStartPath = p;
    g_strStartFolder = CurrentDirReal();
}

std::string PlatPathFromStartFolder(const char* path)
{
    if (path == nullptr || path[0] == '\0') return std::string();
    if (path[0] == '/') return path;
    std::string folder;
    {
        std::lock_guard<std::mutex> lk(g_mxProcess);
        folder = g_strStartFolder;
    }
    if (folder.empty()) folder = CurrentDirReal();
    return (folder == "/" ? std::string() : folder) + "/" + path;
}

namespace {
// The executable's path as PlatGetModuleFileName gives it, real (the bytes
// the file system has).
std::string ModulePathReal()
{
    std::string p;
    {
        std::lock_guard<std::mutex> lk(g_mxProcess);
        p = g_strStartPath;
    }
    if (p.empty()) p = SelfExe();
    const char* gameDir = std::getenv("KAVREN_GAME_DIR");
    if (gameDir != nullptr && gameDir[0] != '\0') {
        std::string dir = gameDir[0] == '/' ? std::string(gameDir) : CurrentDirReal() + "/" + gameDir;
        dir = NormalizeLexically(dir);
        size_t slash = p.find_last_of('/');
        std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
        p = (dir == "/" ? std::string() : dir) + "/" + name;
    }
    return p;
}

// The length of the UTF-8 character at s, 0 when the bytes there are not one
// (a stray or cut sequence, an overlong form, a surrogate, past U+10FFFF).
size_t Utf8CharLength(const uint8_t* s, size_t left)
{
    const uint8_t b = s[0];
    if (b < 0x80) return 1;
    size_t n;
    uint32_t c;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        c = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        c = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        c = b & 0x07u;
    } else {
        return 0;
    }
    if (left < n) return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (s[i] & 0x3Fu);
    }
    if ((n == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (n == 4 && (c < 0x10000 || c > 0x10FFFF))) return 0;
    return n;
}
}  // namespace

std::string PlatGetModuleFileName() { return PlatToEnginePath(ModulePathReal().c_str()); }

bool PlatModuleFolderNotText(std::string* shown)
{
    const std::string path = ModulePathReal();
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
    std::string out;
    bool text = true;
    const uint8_t* s = reinterpret_cast<const uint8_t*>(folder.data());
    for (size_t i = 0; i < folder.size();) {
        const size_t n = Utf8CharLength(s + i, folder.size() - i);
        if (n > 0) {
            out.append(folder, i, n);
            i += n;
            continue;
        }
        static const char kHex[] = "0123456789ABCDEF";
        out += "\\x";
        out += kHex[s[i] >> 4];
        out += kHex[s[i] & 0xF];
        text = false;
        ++i;
    }
    if (shown != nullptr) *shown = text ? std::string() : out;
    return !text;
}

std::string PlatGetRuntimeDir()
{
    std::string exe = SelfExe();
    size_t slash = exe.find_last_of('/');
    if (slash == std::string::npos) return std::string();
    return slash == 0 ? std::string("/") : exe.substr(0, slash);
}

std::string PlatGetSpecialFolder(PlatFolder which)
{
    switch (which) {
    case PlatFolder::AppData: {
        const char* d = std::getenv("XDG_DATA_HOME");
        if (d != nullptr && d[0] == '/') return EngineNoTrailing(StripTrailingSlash(d));
        std::string home = HomeDir();
        return home.empty() ? std::string() : EngineNoTrailing(home + "/.local/share");
    }
    case PlatFolder::Documents: return EngineNoTrailing(DocumentsDir());
    case PlatFolder::Temp: {
        const char* t = std::getenv("TMPDIR");
        return EngineNoTrailing(StripTrailingSlash((t != nullptr && t[0] == '/') ? t : "/tmp"));
    }
    }
    return std::string();
}

bool PlatGetEnv(const char* name, std::string& out)
{
    out.clear();
    if (name == nullptr) return false;
    const char* v = std::getenv(name);
    if (v == nullptr) return false;
    out = v;
    return true;
}

void PlatPrintDiagnostic(const std::string& text)
{
    const std::string line = "kavren: " + text + "\n";
    PlatWriteStandardError(line.data(), line.size());
}

bool PlatSpawnProcess(const char* program, const std::vector<std::string>& args)
{
    if (program == nullptr || program[0] == '\0') return false;
    bool usePath = false;
    std::string real = ResolveProgram(program, &usePath, false);
    return StartProgram(real, usePath, ArgsToUtf8(args)) != nullptr;
}

namespace {
// A command line's program: like a file opened from the current folder.
std::shared_ptr<ProcState> LaunchWords(const char* program, const std::vector<std::string>& args)
{
    bool usePath = false;
    std::string real = ResolveProgram(program, &usePath, true);
    return StartProgram(real, usePath, CommandWordsToUtf8(args));
}
}  // namespace

std::vector<std::string> PlatSplitCommandLine(const char* commandLine) { return SplitWords(commandLine, true); }

namespace {
std::shared_ptr<ProcState> LaunchCommandLine(const char* commandLine)
{
    std::vector<std::string> words = SplitWords(commandLine, true);
    if (words.empty() || words[0].empty()) return nullptr;
    std::string program = words[0];
    words.erase(words.begin());
    // An unquoted program path with blanks: as CreateProcess does, the
    // shortest run of words that names an existing file is the program.
    const char* p = commandLine;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p != '"' && !PlatFileExists(program.c_str())) {
        std::string line = p;
        for (size_t i = 0; i < line.size(); ++i) {
            uint8_t b = static_cast<uint8_t>(line[i]);
            if (IsSjisLead(b) && i + 1 < line.size()) {
                ++i;
                continue;
            }
            if (b != ' ' && b != '\t') continue;
            std::string prefix = line.substr(0, i);
            if (prefix.size() > program.size() && PlatFileExists(prefix.c_str())) {
                return LaunchWords(prefix.c_str(), SplitWords(line.c_str() + i, false));
            }
        }
        if (PlatFileExists(line.c_str())) return LaunchWords(line.c_str(), {});
    }
    return LaunchWords(program.c_str(), words);
}
}  // namespace

bool PlatLaunchCommandLine(const char* commandLine) { return LaunchCommandLine(commandLine) != nullptr; }

namespace {
// How often a helper's wait looks at the close request.
constexpr int64_t kCaptureLookMs = 20;
}  // namespace

bool PlatRunCapture(const std::vector<std::string>& argvIn, std::string& out, uint32_t timeoutMs)
{
    out.clear();
    if (argvIn.empty()) return false;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> argvS = argvIn;
    std::vector<char*> argv;
    for (std::string& a : argvS) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int r = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (r != 0) {
        close(fds[0]);
        return false;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool timedOut = false;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        // A close request ends the wait as its limit does: the helper is
        // ended and its answer not taken.
        if (PlatClosingFromOutside()) {
            timedOut = true;
            break;
        }
        struct pollfd pfd = {fds[0], POLLIN, 0};
        const int sliceMs = static_cast<int>(std::min<int64_t>(left.count(), kCaptureLookMs));
        int pr = poll(&pfd, 1, sliceMs);
        if (pr < 0 && errno == EINTR) continue;
        if (pr == 0) continue;
        if (pr < 0) break;
        char buf[4096];
        ssize_t n = read(fds[0], buf, sizeof(buf));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (out.size() < (1u << 20)) out.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (timedOut) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return !timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

namespace {
std::string TrimLine(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return std::string();
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// The program of a desktop entry: the first word of its Exec line; and
// whether the entry asks for a terminal (Terminal=true).
std::string DesktopExecProgram(const std::string& desktopId, bool* terminal)
{
    *terminal = false;
    if (desktopId.find('/') != std::string::npos || desktopId.empty()) return std::string();
    std::vector<std::string> dirs;
    const char* dh = std::getenv("XDG_DATA_HOME");
    if (dh != nullptr && dh[0] == '/') dirs.push_back(dh);
    else if (!HomeDir().empty()) dirs.push_back(HomeDir() + "/.local/share");
    const char* dd = std::getenv("XDG_DATA_DIRS");
    std::string d = (dd != nullptr && dd[0] != '\0') ? dd : "/usr/local/share:/usr/share";
    size_t i = 0;
    while (i <= d.size()) {
        size_t j = d.find(':', i);
        if (j == std::string::npos) j = d.size();
        if (j > i) dirs.push_back(d.substr(i, j - i));
        i = j + 1;
    }
    for (const std::string& dir : dirs) {
        // "a-b.desktop" may also live as applications/a/b.desktop.
        std::vector<std::string> cands = {dir + "/applications/" + desktopId};
        std::string sub = desktopId;
        for (char& c : sub)
            if (c == '-') c = '/';
        if (sub != desktopId) cands.push_back(dir + "/applications/" + sub);
        for (const std::string& path : cands) {
            std::ifstream in(path);
            if (!in) continue;
            std::string line, exec;
            bool inEntry = false, hasExec = false;
            while (std::getline(in, line)) {
                line = TrimLine(line);
                if (!line.empty() && line[0] == '[') {
                    inEntry = line == "[Desktop Entry]";
                    continue;
                }
                if (!inEntry) continue;
                if (line.compare(0, 9, "Terminal=") == 0) *terminal = TrimLine(line.substr(9)) == "true";
                if (line.compare(0, 5, "Exec=") != 0 || hasExec) continue;
                hasExec = true;
                exec = line.substr(5);
            }
            if (hasExec) {
                std::string word;
                size_t k = 0;
                if (!exec.empty() && exec[0] == '"') {
                    for (k = 1; k < exec.size() && exec[k] != '"'; ++k) {
                        if (exec[k] == '\\' && k + 1 < exec.size()) ++k;
                        word += exec[k];
                    }
                } else {
                    while (k < exec.size() && exec[k] != ' ' && exec[k] != '\t') word += exec[k++];
                }
                if (word.empty() || word == "env") return std::string();
                if (word[0] == '/') return word;
                return FindOnPath(word);
            }
            *terminal = false;
        }
    }
    return std::string();
}

// The programs (real paths) that the desktop's associations named and whose
// entries ask for a terminal: opened, they are started in one.
std::set<std::string> g_setTerminalPrograms;

void NoteTerminalProgram(const std::string& real, bool terminal)
{
    std::lock_guard<std::mutex> lk(g_mxProcess);
    if (terminal) g_setTerminalPrograms.insert(real);
    else g_setTerminalPrograms.erase(real);
}

bool NeedsTerminal(const std::string& real)
{
    std::lock_guard<std::mutex> lk(g_mxProcess);
    return g_setTerminalPrograms.count(real) != 0;
}

// The desktop's terminal and the words that make it run a program given
// after them, as a desktop launcher starts a program that needs one: the
// desktop's own choice first, then the usual terminals. Empty when there is
// none.
std::vector<std::string> TerminalWords()
{
    static const struct {
        const char* mName;
        const char* mExecArg;  // null: the program follows at once
    } kTerminals[] = {
        {"xdg-terminal-exec", nullptr}, {"x-terminal-emulator", "-e"}, {"gnome-terminal", "--"},
        {"konsole", "-e"},              {"xfce4-terminal", "-x"},     {"mate-terminal", "-x"},
        {"xterm", "-e"},
    };
    for (const auto& t : kTerminals) {
        if (FindOnPath(t.mName).empty()) continue;
        std::vector<std::string> words = {t.mName};
        if (t.mExecArg != nullptr) words.push_back(t.mExecArg);
        return words;
    }
    return {};
}
}  // namespace

namespace {
// The words of VISUAL (blank-separated; no quoting), empty when it is not set.
std::vector<std::string> VisualWords()
{
    std::vector<std::string> words;
    const char* v = std::getenv("VISUAL");
    if (v == nullptr) return words;
    std::string w;
    for (const char* c = v;; ++c) {
        if (*c == '\0' || *c == ' ' || *c == '\t') {
            if (!w.empty()) words.push_back(w);
            w.clear();
            if (*c == '\0') break;
        } else {
            w += *c;
        }
    }
    return words;
}

// The real program that VISUAL names (a path, or a name on PATH), empty when
// it names none.
std::string VisualProgram(const std::vector<std::string>& words)
{
    if (words.empty()) return std::string();
    if (words[0].find('/') != std::string::npos) {
        const std::string p = words[0][0] == '/' ? words[0] : CurrentDirReal() + "/" + words[0];
        return IsExecutableFile(p) ? p : std::string();
    }
    return FindOnPath(words[0]);
}

// How the editors that the platform knows are handed a file and the line to
// show, and which of them run in a terminal. Names are compared ignoring
// ASCII case.
enum class LineForm : uint8_t {
    PlusLine,   // +N FILE
    DashL,      // -l N FILE
    GotoColon,  // --goto FILE:N
    Colon,      // FILE:N
};
struct EditorLineForm {
    const char* mName;
    LineForm mForm;
    bool mConsole;  // runs in a terminal
};
const EditorLineForm kEditorLineForms[] = {
    {"vi", LineForm::PlusLine, true},          {"vim", LineForm::PlusLine, true},
    {"vim.basic", LineForm::PlusLine, true},   {"vim.tiny", LineForm::PlusLine, true},
    {"vim.nox", LineForm::PlusLine, true},     {"nvim", LineForm::PlusLine, true},
    {"nano", LineForm::PlusLine, true},        {"micro", LineForm::PlusLine, true},
    {"joe", LineForm::PlusLine, true},         {"mcedit", LineForm::PlusLine, true},
    {"kak", LineForm::PlusLine, true},         {"hx", LineForm::Colon, true},
    {"helix", LineForm::Colon, true},          {"gvim", LineForm::PlusLine, false},
    {"emacs", LineForm::PlusLine, false},      {"emacsclient", LineForm::PlusLine, false},
    {"gedit", LineForm::PlusLine, false},      {"pluma", LineForm::PlusLine, false},
    {"xed", LineForm::PlusLine, false},        {"geany", LineForm::PlusLine, false},
    {"featherpad", LineForm::PlusLine, false}, {"kate", LineForm::DashL, false},
    {"kwrite", LineForm::DashL, false},        {"mousepad", LineForm::DashL, false},
    {"code", LineForm::GotoColon, false},      {"codium", LineForm::GotoColon, false},
    {"code-oss", LineForm::GotoColon, false},  {"subl", LineForm::Colon, false},
};

const EditorLineForm* FindEditorLineForm(const std::string& real)
{
    const size_t slash = real.find_last_of('/');
    const std::string name = slash == std::string::npos ? real : real.substr(slash + 1);
    for (const EditorLineForm& e : kEditorLineForms)
        if (strcasecmp(e.mName, name.c_str()) == 0) return &e;
    return nullptr;
}

// The words that open a real file at a line in the editor's line form.
std::vector<std::string> LineFormWords(LineForm form, const std::string& file, int32_t line)
{
    const std::string n = std::to_string(line < 1 ? 1 : line);
    switch (form) {
    case LineForm::PlusLine: return {"+" + n, file};
    case LineForm::DashL: return {"-l", n, file};
    case LineForm::GotoColon: return {"--goto", file + ":" + n};
    case LineForm::Colon: return {file + ":" + n};
    }
    return {file};
}

// Starts a program, in the desktop's terminal when it runs in one. A program
// that runs in a terminal is never started without one (it would end at once
// with nothing to draw in): null, with *noTerminal set.
std::shared_ptr<ProcState> StartInTerminalIfNeeded(const std::string& real, bool usePath, bool console,
                                                   const std::vector<std::string>& argsUtf8, bool* noTerminal)
{
    *noTerminal = false;
    if (!console) return StartProgram(real, usePath, argsUtf8);
    std::vector<std::string> words = TerminalWords();
    if (words.empty()) {
        *noTerminal = true;
        PlatLogCall("NoTerminal(" + real + ")");
        return nullptr;
    }
    words.push_back(real);
    words.insert(words.end(), argsUtf8.begin(), argsUtf8.end());
    const std::string terminal = words.front();
    return StartProgram(terminal, true, std::vector<std::string>(words.begin() + 1, words.end()));
}
}  // namespace

std::string PlatFindAssociatedProgram(const char* enginePath)
{
    std::string real = PlatResolvePath(enginePath != nullptr ? enginePath : "");
    if (PlatIsHeadless()) {
        std::string p = PlatHeadlessAssociatedProgram();
        PlatLogCall("FindExecutable(" + real + ") -> " + PlatSjisToUtf8(p.c_str()));
        return p;
    }
    struct stat st;
    if (stat(real.c_str(), &st) != 0) return std::string();
    std::string program;
    bool terminal = false;
    std::string mime, desktop;
    if (PlatRunCapture({"xdg-mime", "query", "filetype", real}, mime, 5000)) {
        mime = TrimLine(mime);
        size_t semi = mime.find(';');
        if (semi != std::string::npos) mime = TrimLine(mime.substr(0, semi));
        if (!mime.empty() && PlatRunCapture({"xdg-mime", "query", "default", mime}, desktop, 5000)) {
            desktop = TrimLine(desktop);
            size_t nl = desktop.find_first_of(";\n");
            if (nl != std::string::npos) desktop = TrimLine(desktop.substr(0, nl));
            program = DesktopExecProgram(desktop, &terminal);
        }
    }
    // Without xdg-utils the toolkit's own table answers.
    if (program.empty()) program = PlatGioAssociatedProgram(real, &terminal);
    if (program.empty()) return std::string();
    NoteTerminalProgram(program, terminal);
    return PlatToEnginePath(program.c_str());
}

namespace {
std::shared_ptr<ProcState> ShellOpen(const char* file, const char* parameters)
{
    if (file == nullptr || file[0] == '\0') return nullptr;
    std::vector<std::string> args = SplitWords(parameters, false);
    bool usePath = false;
    std::string real = ResolveProgram(file, &usePath);
    bool program = usePath ? !FindOnPath(real).empty() : IsExecutableFile(real);
    if (program) {
        // A program that the desktop starts in a terminal (an editor of the
        // console) starts in the desktop's terminal.
        bool noTerminal = false;
        return StartInTerminalIfNeeded(real, usePath, NeedsTerminal(real), CommandWordsToUtf8(args), &noTerminal);
    }
    // A document: its associated program opens it. Only a real path goes to
    // the opener, which would take any other word for an address.
    if (usePath || real.empty() || real[0] != '/') return nullptr;
    return StartProgram("xdg-open", true, {real});
}
}  // namespace

bool PlatShellOpen(const char* file, const char* parameters) { return ShellOpen(file, parameters) != nullptr; }

std::string PlatFindEditorProgram(const char* enginePath)
{
    const std::string visual = VisualProgram(VisualWords());
    if (!visual.empty()) return PlatToEnginePath(visual.c_str());
    return PlatFindAssociatedProgram(enginePath);
}

PlatEditorStart PlatStartEditor(const char* program, const char* parameters, const char* file, int32_t line)
{
    if (program == nullptr || program[0] == '\0') return PlatEditorStart::NotStarted;
    bool usePath = false;
    const std::string real = ResolveProgram(program, &usePath);
    const bool found = usePath ? !FindOnPath(real).empty() : IsExecutableFile(real);
    if (!found) return PlatEditorStart::NotStarted;
    const EditorLineForm* form = FindEditorLineForm(real);
    std::vector<std::string> args;
    // The words that VISUAL gives after its program come first.
    const std::vector<std::string> visual = VisualWords();
    const std::string visualProgram = VisualProgram(visual);
    if (!visualProgram.empty() && (visualProgram == real || (usePath && FindOnPath(real) == visualProgram)))
        args.insert(args.end(), visual.begin() + 1, visual.end());
    if (parameters != nullptr) {
        for (const std::string& a : CommandWordsToUtf8(SplitWords(parameters, false))) args.push_back(a);
    } else {
        const std::string realFile = PlatResolvePath(file != nullptr ? file : "");
        if (form != nullptr) {
            for (const std::string& a : LineFormWords(form->mForm, realFile, line)) args.push_back(a);
        } else {
            args.push_back(realFile);
        }
    }
    const bool console = NeedsTerminal(real) || (form != nullptr && form->mConsole);
    bool noTerminal = false;
    const bool started = StartInTerminalIfNeeded(real, usePath, console, args, &noTerminal) != nullptr;
    if (noTerminal) return PlatEditorStart::NoTerminal;
    return started ? PlatEditorStart::Started : PlatEditorStart::NotStarted;
}

struct PlatProcess {
    std::shared_ptr<ProcState> mState;
};

namespace {
PlatProcess* HandleFor(std::shared_ptr<ProcState> state)
{
    if (!state) return nullptr;
    return new PlatProcess{std::move(state)};
}
}  // namespace

PlatProcess* PlatShellExecute(const char* file, const char* parameters) { return HandleFor(ShellOpen(file, parameters)); }

bool PlatIsWebAddress(const char* name)
{
    if (name == nullptr) return false;
    for (const char* scheme : {"http:", "https:", "mailto:"}) {
        const size_t n = std::strlen(scheme);
        if (strncasecmp(name, scheme, n) == 0 && name[n] != '\0') return true;
    }
    return false;
}

PlatProcess* PlatOpenAddress(const char* address)
{
    if (!PlatIsWebAddress(address)) return nullptr;
    return HandleFor(StartProgram("xdg-open", true, {PlatSjisToUtf8(address)}));
}

PlatProcess* PlatCreateProcess(const char* commandLine) { return HandleFor(LaunchCommandLine(commandLine)); }

bool PlatProcessRunning(PlatProcess* p)
{
    if (p == nullptr) return false;
    std::lock_guard<std::mutex> lk(p->mState->mMx);
    return !p->mState->mEnded;
}

bool PlatWaitProcess(PlatProcess* p, uint32_t timeoutMs)
{
    if (p == nullptr) return true;
    ProcState& st = *p->mState;
    std::unique_lock<std::mutex> lk(st.mMx);
    if (timeoutMs == kPlatInfinite) {
        st.mCv.wait(lk, [&] { return st.mEnded; });
        return true;
    }
    return st.mCv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return st.mEnded; });
}

int32_t PlatProcessExitCode(PlatProcess* p)
{
    if (p == nullptr) return -1;
    std::lock_guard<std::mutex> lk(p->mState->mMx);
    return p->mState->mEnded ? p->mState->mExitCode : -1;
}

void PlatCloseProcess(PlatProcess* p) { delete p; }

