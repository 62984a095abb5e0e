#include "shell/debug_log.h"

#include <cstring>
#include <string>

#include "include/engine_state.h"
#include "include/sjis.h"
#include "platform/file.h"
#include "platform/system_info.h"

uint8_t g_bLogFirstWrite = 1;
int32_t g_nDebugLogBytes = 0;

namespace {

constexpr const char kDebugLogName[] = "debuglog.txt";
// "log が 10MB を超えました。..." filled with the file name.
constexpr const char kLogTooLarge[] =
    "log \x82\xAA 10MB \x82\xF0\x92\xB4\x82\xA6\x82\xDC\x82\xB5\x82\xBD\x81" "B\n\n"
    "\x82\xB1\x82\xCC\x82\xDC\x82\xDC\x91\xB1\x82\xAF\x82\xC4\x82\xA2\x82\xAD\x82\xC6\x93\xAE\x8D\xEC\x82\xAA\x92x"
    "\x82\xAD\x82\xC8\x82\xC1\x82\xC4\x82\xA2\x82\xAD\x89\xC2\x94\\\x90\xAB\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB7\x81" "B\n\n"
    "\t\t\t\t\t\t\t\t\t%s \x82\xF0\x8D\xED\x8F\x9C\x82\xB5\x82\xC4\x82\xA2\x82\xBD\x82\xBE\x82\xAD\x82\xA9\x81" "A\n"
    "\x95\xCA\x82\xCC\x8F\xEA\x8F\x8A\x82\xC9\x91\xD2\x94\xF0\x82\xB3\x82\xB9\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81" "B";

// The game folder's file of that name.
std::string GameFolderFile(const char* name)
{
    std::string path = g_szGameDir;
    if (path.empty() || path.back() != '\\') path += '\\';
    return path + (name != nullptr ? name : "");
}

int32_t AddCount(int32_t total, int32_t more)
{
    const int64_t sum = static_cast<int64_t>(total) + more;
    return sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
}

}  // namespace

int32_t AppendLogLine(const char* path, const char* text)
{
    EngineLockGuard guard;
    PlatFile* f = PlatFileOpen(path, PlatOpenMode::Append);
    if (f == nullptr) return 0;
    const size_t n = text != nullptr ? std::strlen(text) : 0;
    int64_t written = n > 0 ? PlatFileWrite(f, text, static_cast<int64_t>(n)) : 0;
    if (written >= 0 && PlatFileWrite(f, "\n", 1) == 1) ++written;
    PlatFileClose(f);
    if (written < 0) return 0;
    return written > INT32_MAX ? INT32_MAX : static_cast<int32_t>(written);
}

int32_t AppendLogFileArgs(const char* fileName, uint8_t deleteFirst, int32_t remaining, const char* format,
                          const MsgArg* args, size_t count)
{
    const std::string path = GameFolderFile(fileName);
    // The text grows to whatever the format makes of its arguments.
    const std::string text = FormatMessageString(format, args, count);
    int32_t appended = 0;
    std::string warning;
    {
        // The first-write flag is taken under the lock, so only one writer
        // of a run starts the file afresh.
        EngineLockGuard guard;
        if (g_bLogFirstWrite != 0) {
            g_bLogFirstWrite = 0;
            if (deleteFirst != 0) PlatDeleteFile(path.c_str());
            PlatLocalTime t;
            PlatGetLocalTime(&t);
            char stamp[96];
            const MsgArg a[] = {MsgArg(static_cast<int32_t>(t.mYear % 100)), MsgArg(static_cast<int32_t>(t.mMonth)),
                                MsgArg(static_cast<int32_t>(t.mDay)),        MsgArg(static_cast<int32_t>(t.mHour)),
                                MsgArg(static_cast<int32_t>(t.mMinute)),     MsgArg(static_cast<int32_t>(t.mSecond))};
            // "//■yy/mm/dd time=hh:mm:ss"
            FormatMessageText(stamp, sizeof(stamp), "//\x81\xA1%02d/%02d/%02d time=%02d:%02d:%02d", a, 6);
            const std::string rule = "//" + std::string(76, '-');
            appended = AddCount(appended, AppendLogLine(path.c_str(), rule.c_str()));
            appended = AddCount(appended, AppendLogLine(path.c_str(), stamp));
            appended = AddCount(appended, AppendLogLine(path.c_str(), rule.c_str()));
        }
        appended = AddCount(appended, AppendLogLine(path.c_str(), text.c_str()));
        if (remaining <= 0) {
            const MsgArg a[] = {MsgArg(fileName != nullptr ? fileName : "")};
            warning = FormatMessageString(kLogTooLarge, a, 1);
            appended = AddCount(appended, AppendLogLine(path.c_str(), warning.c_str()));
        }
    }
    // The box waits for the user: never while holding the lock.
    if (remaining <= 0) ShowMessageBox("", "%s", warning.c_str());
    return appended;
}

int32_t AppendDebugLogArgs(const char* fileName, uint8_t deleteFirst, const char* format, const MsgArg* args,
                           size_t count)
{
    int32_t remaining;
    {
        EngineLockGuard guard;
        remaining = kDebugLogLimit - g_nDebugLogBytes;
    }
    const int32_t n = AppendLogFileArgs(fileName, deleteFirst, remaining, format, args, count);
    EngineLockGuard guard;
    g_nDebugLogBytes = AddCount(g_nDebugLogBytes, n);
    return n;
}

void DeleteDebugLog()
{
    EngineLockGuard guard;
    PlatDeleteFile(GameFolderFile(kDebugLogName).c_str());
}

void ResetDebugLogState()
{
    g_bLogFirstWrite = 1;
    g_nDebugLogBytes = 0;
}
