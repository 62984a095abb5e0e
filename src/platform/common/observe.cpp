// Watching a run from outside the process: the frames each window shows,
// written as numbered PNG files (KAVREN_FRAMES, KAVREN_FRAMES_EVERY).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/common/desktop_internal.h"
#include "platform/common/internal.h"
#include "platform/headless.h"
#include "platform/process.h"

namespace {
std::mutex g_mxObserve;
bool g_bRead = false;
std::string g_strFolder;
uint64_t g_nEvery = 1;

void ReadSettingsLocked()
{
    if (g_bRead) return;
    g_bRead = true;
    g_strFolder = PlatPathFromStartFolder(std::getenv("KAVREN_FRAMES"));
    // The folder is made (with its missing parents) rather than losing every frame.
    if (!g_strFolder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(g_strFolder, ec);
        if (ec) PlatPrintDiagnostic("KAVREN_FRAMES: cannot create " + g_strFolder + ": " + ec.message());
    }
    const char* every = std::getenv("KAVREN_FRAMES_EVERY");
    g_nEvery = 1;
    if (every != nullptr) {
        char* end = nullptr;
        const unsigned long long n = std::strtoull(every, &end, 10);
        if (end != every && n > 0) g_nEvery = n;
    }
}
}  // namespace

void PlatObservePaint(PlatWnd hwnd, const std::string& label, uint64_t paintCount)
{
    std::string path;
    {
        std::lock_guard<std::mutex> lk(g_mxObserve);
        ReadSettingsLocked();
        if (g_strFolder.empty() || paintCount % g_nEvery != 0) return;
        char name[64];
        std::snprintf(name, sizeof(name), "/%s-%06llu.png", label.c_str(), static_cast<unsigned long long>(paintCount));
        path = g_strFolder + name;
    }
    PlatSaveWindowPng(hwnd, path.c_str());
}

void PlatResetObservation()
{
    std::lock_guard<std::mutex> lk(g_mxObserve);
    g_bRead = false;
}
