// The call log, scripted answers and settable facts of the headless back end.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "platform/common/internal.h"
#include "platform/headless.h"
#include "platform/thread.h"

namespace {
std::mutex g_mxControls;
// The in-memory log keeps this many of the latest lines.
constexpr size_t kCallLogTail = 20000;
std::deque<std::string> g_aCallLog;
// KAVREN_CALL_LOG: a file that receives every line as it is logged.
bool g_bCallLogFileChecked = false;
FILE* g_pCallLogFile = nullptr;
std::deque<int32_t> g_aDialogAnswers;
std::deque<int32_t> g_aErrorDialogEdits;
bool g_bRealProcesses = false;
std::string g_strAssociatedProgram;
int32_t g_nProcessorCount = 0;  // 0: the machine's own count
}  // namespace

void PlatLogCall(const std::string& line)
{
    std::lock_guard<std::mutex> lk(g_mxControls);
    g_aCallLog.push_back(line);
    if (g_aCallLog.size() > kCallLogTail) g_aCallLog.pop_front();
    if (!g_bCallLogFileChecked) {
        g_bCallLogFileChecked = true;
        const std::string path = PlatPathFromStartFolder(std::getenv("KAVREN_CALL_LOG"));
        if (!path.empty()) g_pCallLogFile = std::fopen(path.c_str(), "ae");
    }
    if (g_pCallLogFile != nullptr) {
        std::fputs(line.c_str(), g_pCallLogFile);
        std::fputc('\n', g_pCallLogFile);
        std::fflush(g_pCallLogFile);
    }
}

std::vector<std::string> PlatGetCallLog()
{
    std::lock_guard<std::mutex> lk(g_mxControls);
    return std::vector<std::string>(g_aCallLog.begin(), g_aCallLog.end());
}

void PlatClearCallLog()
{
    std::lock_guard<std::mutex> lk(g_mxControls);
    g_aCallLog.clear();
}

void PlatResetCallLog()
{
    std::lock_guard<std::mutex> lk(g_mxControls);
    g_aCallLog.clear();
    // The next run looks at KAVREN_CALL_LOG again.
    if (g_pCallLogFile != nullptr) std::fclose(g_pCallLogFile);
    g_pCallLogFile = nullptr;
    g_bCallLogFileChecked = false;
}

bool PlatCallLogHas(const std::string& prefix)
{
    std::lock_guard<std::mutex> lk(g_mxControls);
    for (const std::string& l : g_aCallLog)
        if (l.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

void PlatPushDialogAnswer(int32_t answer)
{
    std::lock_guard<std::mutex> lk(g_mxControls);
    g_aDialogAnswers.push_back(answer);
}

void PlatClearDialogAnswers()
{
    std::lock_guard<std::mutex> lk(g_mxControls);
    g_aDialogAnswers.clear();
    g_aErrorDialogEdits.clear();
}

int32_t PlatPopDialogAnswer(bool* had)
{
    std::lock_guard<std::mutex> lk(g_mxControls);
    if (g_aDialogAnswers.empty()) {
        *had = false;
        return 0;
    }
    *had = true;
    int32_t a = g_aDialogAnswers.front();
    g_aDialogAnswers.pop_front();
    return a;
}

void PlatPushErrorDialogEdits(int32_t presses)
{
    std::lock_guard<std::mutex> lk(g_mxControls);
    g_aErrorDialogEdits.push_back(presses);
}

int32_t PlatPopErrorDialogEdits()
{
    std::lock_guard<std::mutex> lk(g_mxControls);
    if (g_aErrorDialogEdits.empty()) return 0;
    int32_t n = g_aErrorDialogEdits.front();
    g_aErrorDialogEdits.pop_front();
    return n;
}

void PlatAllowRealProcesses(bool on)
{
    std::lock_guard<std::mutex> lk(g_mxControls);
    g_bRealProcesses = on;
}

bool PlatRealProcessesAllowed()
{
    if (!PlatIsHeadless()) return true;
    // A batch run may ask for real programs (a development-mode game starts
    // its script compiler).
    const char* env = std::getenv("KAVREN_REAL_PROCESSES");
    if (env != nullptr && env[0] == '1') return true;
    std::lock_guard<std::mutex> lk(g_mxControls);
    return g_bRealProcesses;
}

void PlatSetAssociatedProgram(const char* engineProgramPath)
{
    std::lock_guard<std::mutex> lk(g_mxControls);
    g_strAssociatedProgram = engineProgramPath != nullptr ? engineProgramPath : "";
}

std::string PlatHeadlessAssociatedProgram()
{
    std::lock_guard<std::mutex> lk(g_mxControls);
    return g_strAssociatedProgram;
}

void PlatSetProcessorCount(int32_t n)
{
    std::lock_guard<std::mutex> lk(g_mxControls);
    g_nProcessorCount = n > 0 ? n : 0;
}

int32_t PlatProcessorCount()
{
    {
        std::lock_guard<std::mutex> lk(g_mxControls);
        if (g_nProcessorCount > 0) return g_nProcessorCount;
    }
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int32_t>(n) : 1;
}

void PlatResetHeadlessControls()
{
    std::lock_guard<std::mutex> lk(g_mxControls);
    g_aDialogAnswers.clear();
    g_aErrorDialogEdits.clear();
    g_bRealProcesses = false;
    g_strAssociatedProgram.clear();
    g_nProcessorCount = 0;
}

bool PlatTestFindToplevel(const char* utf8Title)
{
    if (utf8Title == nullptr || PlatIsHeadless()) return false;
    std::string t = utf8Title;
    return PlatRunOnMain([&]() -> int64_t { return PlatGtkFindToplevel(t) ? 1 : 0; }) != 0;
}

bool PlatTestPressDialogButton(int32_t id)
{
    if (PlatIsHeadless()) return false;
    return PlatRunOnMain([&]() -> int64_t { return PlatGtkPressDialogButton(id) ? 1 : 0; }) != 0;
}

std::string PlatTestDialogIcon()
{
    if (PlatIsHeadless()) return std::string();
    std::string icon;
    PlatRunOnMain([&]() -> int64_t {
        icon = PlatGtkDialogIcon();
        return 0;
    });
    return icon;
}

bool PlatTestDialogKey(const char* keyName)
{
    if (keyName == nullptr || PlatIsHeadless()) return false;
    std::string k = keyName;
    return PlatRunOnMain([&]() -> int64_t { return PlatGtkDialogKey(k) ? 1 : 0; }) != 0;
}

bool PlatTestCaptureWindow(uint64_t hwnd, std::vector<uint8_t>& pixels, int32_t* width, int32_t* height)
{
    if (PlatIsHeadless()) return PlatGetWindowFrame(hwnd, pixels, width, height);
    return PlatRunOnMain([&]() -> int64_t { return PlatGtkCaptureWindow(hwnd, pixels, width, height) ? 1 : 0; }) != 0;
}

bool PlatTestCloseToplevel(const char* utf8Title)
{
    if (utf8Title == nullptr || PlatIsHeadless()) return false;
    std::string t = utf8Title;
    return PlatRunOnMain([&]() -> int64_t { return PlatGtkCloseToplevel(t) ? 1 : 0; }) != 0;
}

bool PlatTestClick(uint64_t hwnd, int32_t x, int32_t y, int32_t button)
{
    if (PlatIsHeadless()) return false;
    return PlatRunOnMain([&]() -> int64_t { return PlatGtkClick(hwnd, x, y, button) ? 1 : 0; }) != 0;
}

bool PlatTestKey(uint64_t hwnd, const char* keyName)
{
    if (keyName == nullptr || PlatIsHeadless()) return false;
    std::string k = keyName;
    return PlatRunOnMain([&]() -> int64_t { return PlatGtkKey(hwnd, k) ? 1 : 0; }) != 0;
}
