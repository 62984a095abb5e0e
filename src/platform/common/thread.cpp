// The engine lock, auto-reset events, threads and named locks.
#include "platform/thread.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/common/internal.h"

struct PlatLock {
    std::recursive_mutex mMutex;
};

PlatLock* PlatCreateLock() { return new PlatLock; }
void PlatDeleteLock(PlatLock* lock) { delete lock; }
void PlatEnterLock(PlatLock* lock)
{
    if (lock == nullptr || lock->mMutex.try_lock()) return;
    if (!PlatIsMainThread()) {
        lock->mMutex.lock();
        return;
    }
    // The holder may itself be waiting for the main thread (a box shown for
    // it, a send to a window): the main thread serves while it waits, each
    // millisecond. (Polled: a timed wait on the mutex is a lock that thread
    // checkers do not see taken.)
    for (;;) {
        PlatServePending(true);
        for (int i = 0; i < 20; ++i) {
            if (lock->mMutex.try_lock()) return;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
}
void PlatLeaveLock(PlatLock* lock)
{
    if (lock != nullptr) lock->mMutex.unlock();
}

struct PlatEvent {
    std::mutex mMutex;
    std::condition_variable mCv;
    bool mSet = false;
};

PlatEvent* PlatCreateEvent(bool initiallySet)
{
    PlatEvent* ev = new PlatEvent;
    ev->mSet = initiallySet;
    return ev;
}
void PlatDeleteEvent(PlatEvent* ev) { delete ev; }
void PlatSetEvent(PlatEvent* ev)
{
    if (ev == nullptr) return;
    {
        std::lock_guard<std::mutex> lk(ev->mMutex);
        ev->mSet = true;
    }
    ev->mCv.notify_one();
}
void PlatResetEvent(PlatEvent* ev)
{
    if (ev == nullptr) return;
    std::lock_guard<std::mutex> lk(ev->mMutex);
    ev->mSet = false;
}
uint32_t PlatWaitEvent(PlatEvent* ev, uint32_t timeoutMs)
{
    if (ev == nullptr) return kPlatWaitTimeout;
    std::unique_lock<std::mutex> lk(ev->mMutex);
    if (timeoutMs == 0) {
        // A poll: the state as it is, without a timed wait.
        if (!ev->mSet) return kPlatWaitTimeout;
    } else if (timeoutMs == kPlatInfinite) {
        ev->mCv.wait(lk, [ev] { return ev->mSet; });
    } else if (!ev->mCv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [ev] { return ev->mSet; })) {
        return kPlatWaitTimeout;
    }
    ev->mSet = false;  // auto-reset: this waiter takes the signal
    return kPlatWaitObject0;
}

struct PlatThread {
    pthread_t mThread{};
    PlatThreadProc mProc = nullptr;
    void* mArg = nullptr;
    uint32_t mResult = 0;
    std::atomic<int32_t> mRefs{2};  // the running thread and the caller's handle
};

namespace {
void DropThreadRef(PlatThread* th)
{
    if (th->mRefs.fetch_sub(1) == 1) delete th;
}
void* ThreadTrampoline(void* p)
{
    PlatThread* th = static_cast<PlatThread*>(p);
    th->mResult = th->mProc(th->mArg);
    DropThreadRef(th);
    return nullptr;
}
}  // namespace

PlatThread* PlatCreateThread(PlatThreadProc proc, void* arg)
{
    if (proc == nullptr) return nullptr;
    PlatThread* th = new PlatThread;
    th->mProc = proc;
    th->mArg = arg;
    if (pthread_create(&th->mThread, nullptr, ThreadTrampoline, th) != 0) {
        delete th;
        return nullptr;
    }
    return th;
}

uint32_t PlatJoinThread(PlatThread* th)
{
    if (th == nullptr) return 0;
    pthread_join(th->mThread, nullptr);
    uint32_t r = th->mResult;
    DropThreadRef(th);
    return r;
}

void PlatDetachThread(PlatThread* th)
{
    if (th == nullptr) return;
    pthread_detach(th->mThread);
    DropThreadRef(th);
}

void PlatSetThreadIdealProcessor(PlatThread*, int32_t) {}

uint64_t PlatHash64(const std::string& s)
{
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

namespace {
// A folder of ours alone: a real folder (no link), owned by this user, 0700.
bool PrivateFolder(const std::string& path)
{
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (st.st_uid != geteuid() || (st.st_mode & 077) != 0) return false;
    return true;
}
}  // namespace

std::string PlatUserRuntimeDir()
{
    // Looked up on every call: the environment may name another folder later.
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg != nullptr && xdg[0] == '/') {
        struct stat st;
        if (stat(xdg, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid()) {
            std::string p = std::string(xdg) + "/kavren";
            if (PrivateFolder(p)) return p;
        }
    }
    std::string p = "/tmp/kavren-" + std::to_string(static_cast<unsigned long>(geteuid()));
    if (PrivateFolder(p)) return p;
    return std::string();
}

struct PlatNamedLock {
    int mFd = -1;
};

namespace {
// Lock names hold ":" and any CP932 bytes: keep the safe characters, escape
// the rest, and cut long names down to a prefix and a hash.
std::string LockFileName(const char* name)
{
    std::string n = name;
    std::string out = "lock-";
    for (unsigned char c : n) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
            c == '-') {
            out += static_cast<char>(c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof(buf), "%%%02X", c);
            out += buf;
        }
    }
    if (out.size() > 180 || out == "lock-." || out == "lock-..") {
        char buf[24];
        std::snprintf(buf, sizeof(buf), "-%016llx", static_cast<unsigned long long>(PlatHash64(n)));
        out = out.substr(0, 100) + buf;
    }
    return out;
}
}  // namespace

PlatNamedLockResult PlatTakeNamedLock(const char* name, PlatNamedLock** out)
{
    if (out != nullptr) *out = nullptr;
    if (name == nullptr || out == nullptr) return PlatNamedLockResult::Failed;
    std::string dir = PlatUserRuntimeDir();
    if (dir.empty()) return PlatNamedLockResult::Failed;
    std::string path = dir + "/" + LockFileName(name);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return PlatNamedLockResult::Failed;
    // flock belongs to the open file: a second open in this process conflicts
    // like another process, and the lock goes with a process that dies.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int e = errno;
        close(fd);
        return e == EWOULDBLOCK ? PlatNamedLockResult::Exists : PlatNamedLockResult::Failed;
    }
    PlatNamedLock* lock = new PlatNamedLock;
    lock->mFd = fd;
    *out = lock;
    return PlatNamedLockResult::Taken;
}

void PlatReleaseNamedLock(PlatNamedLock* lock)
{
    if (lock == nullptr) return;
    flock(lock->mFd, LOCK_UN);
    close(lock->mFd);
    delete lock;
}
