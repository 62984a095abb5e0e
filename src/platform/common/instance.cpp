// The instance channel: a Unix-domain socket in the user's runtime folder,
// named from a hash of the instance key. The running copy listens; a second
// start connects, writes "activate" and waits briefly for "ok".
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/common/internal.h"
#include "platform/process.h"
#include "platform/window.h"

namespace {

std::mutex g_mxChannel;
int g_fdListen = -1;
int g_fdStop[2] = {-1, -1};
std::thread g_thListen;
std::shared_ptr<PlatThreadQueue> g_pListenQueue;
std::atomic<PlatWnd> g_hwndInstance{kNullWnd};

bool SocketPath(const char* key, sockaddr_un* addr)
{
    std::string dir = PlatUserRuntimeDir();
    if (dir.empty() || key == nullptr) return false;
    char name[40];
    std::snprintf(name, sizeof(name), "/inst-%016llx.sock", static_cast<unsigned long long>(PlatHash64(key)));
    std::string path = dir + name;
    std::memset(addr, 0, sizeof(*addr));
    addr->sun_family = AF_UNIX;
    if (path.size() >= sizeof(addr->sun_path)) return false;
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Brings the registered window forward; runs on the listening thread.
int64_t ActivateRegisteredWindow()
{
    PlatWnd hwnd = g_hwndInstance.load();
    if (!PlatIsWindow(hwnd)) return 0;
    if (PlatIsIconic(hwnd)) PlatShowWindow(hwnd, SW_RESTORE);
    PlatSetForegroundWindow(hwnd);
    return 1;
}

void ServeClient(int fd, const std::shared_ptr<PlatThreadQueue>& q, int stopFd)
{
    char buf[32];
    size_t got = 0;
    // The request is one short line; a client that sends nothing is dropped.
    while (got < sizeof(buf) - 1) {
        struct pollfd p[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        int r = poll(p, 2, 1000);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0 || (p[1].revents & POLLIN) != 0) return;
        ssize_t n = read(fd, buf + got, sizeof(buf) - 1 - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
        if (std::memchr(buf, '\n', got) != nullptr) break;
    }
    buf[got] = '\0';
    if (std::strncmp(buf, "activate", 8) != 0) return;
    bool served = false;
    int64_t r = PlatRunOnThread(q, PlatPendingCall::Send, ActivateRegisteredWindow, 2000, &served);
    const char* answer = (served && r != 0) ? "ok\n" : "no\n";
    ssize_t w = send(fd, answer, std::strlen(answer), MSG_NOSIGNAL);
    (void)w;
}

void ListenLoop(int listenFd, int stopFd, std::shared_ptr<PlatThreadQueue> q)
{
    for (;;) {
        struct pollfd p[2] = {{listenFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        int r = poll(p, 2, -1);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 || (p[1].revents & POLLIN) != 0) return;
        if ((p[0].revents & POLLIN) == 0) continue;
        int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ServeClient(fd, q, stopFd);
        close(fd);
    }
}

}  // namespace

bool PlatListenInstanceChannel(const char* key, uint64_t hwnd)
{
    PlatCloseInstanceChannel();
    sockaddr_un addr;
    if (!SocketPath(key, &addr)) return false;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // The caller holds the instance lock, so a socket left at this name is
    // from a copy that has ended.
    unlink(addr.sun_path);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return false;
    }
    int stop[2];
    if (pipe2(stop, O_CLOEXEC) != 0) {
        close(fd);
        unlink(addr.sun_path);
        return false;
    }
    std::lock_guard<std::mutex> lk(g_mxChannel);
    g_fdListen = fd;
    g_fdStop[0] = stop[0];
    g_fdStop[1] = stop[1];
    g_hwndInstance.store(hwnd);
    g_pListenQueue = PlatCurrentQueue();
    g_thListen = std::thread(ListenLoop, fd, stop[0], g_pListenQueue);
    return true;
}

void PlatCloseInstanceChannel()
{
    std::thread th;
    int fd = -1, s0 = -1, s1 = -1;
    {
        std::lock_guard<std::mutex> lk(g_mxChannel);
        if (g_fdListen < 0) return;
        fd = g_fdListen;
        s0 = g_fdStop[0];
        s1 = g_fdStop[1];
        th = std::move(g_thListen);
        g_fdListen = -1;
        g_fdStop[0] = g_fdStop[1] = -1;
        g_pListenQueue.reset();
        g_hwndInstance.store(kNullWnd);
    }
    char c = 1;
    ssize_t w = write(s1, &c, 1);
    (void)w;
    if (th.joinable()) th.join();
    sockaddr_un addr;
    socklen_t len = sizeof(addr);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 && addr.sun_path[0] != '\0')
        unlink(addr.sun_path);
    close(fd);
    close(s0);
    close(s1);
}

bool PlatActivateInstance(const char* key)
{
    sockaddr_un addr;
    if (!SocketPath(key, &addr)) return false;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        close(fd);
        return false;
    }
    const char* req = "activate\n";
    if (send(fd, req, std::strlen(req), MSG_NOSIGNAL) != static_cast<ssize_t>(std::strlen(req))) {
        close(fd);
        return false;
    }
    char buf[8] = {};
    size_t got = 0;
    while (got < 3) {
        struct pollfd p = {fd, POLLIN, 0};
        int r = poll(&p, 1, 3000);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        ssize_t n = read(fd, buf + got, sizeof(buf) - 1 - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    return got >= 2 && buf[0] == 'o' && buf[1] == 'k';
}
