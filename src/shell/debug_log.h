// The scripts' debug log: "debuglog.txt" in the game folder, started afresh
// with a dated header by the first write of each run, with a warning once a
// run has written 10 MB.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shell/messages.h"

constexpr int32_t kDebugLogLimit = 10485760;  // 10 MB

extern uint8_t g_bLogFirstWrite;   // the next write is the first of this run
extern int32_t g_nDebugLogBytes;   // bytes appended in this run

// Appends the formatted text (and, on the first write of the run, the header;
// when remaining is 0 or less, the size warning, which is also shown) to the
// file of that name in the game folder. deleteFirst: the first write of the
// run removes the old file. Returns the bytes appended.
int32_t AppendLogFileArgs(const char* fileName, uint8_t deleteFirst, int32_t remaining, const char* format,
                          const MsgArg* args, size_t count);
// Appends the text and a line feed to the file (created when missing), under
// the engine lock. Returns the bytes written, 0 when the file cannot be opened.
int32_t AppendLogLine(const char* path, const char* text);

// AppendLogFile with the 10 MB budget of this run; the bytes are counted.
int32_t AppendDebugLogArgs(const char* fileName, uint8_t deleteFirst, const char* format, const MsgArg* args,
                           size_t count);
template <typename... A>
int32_t AppendDebugLog(const char* fileName, uint8_t deleteFirst, const char* format, A... args)
{
    if constexpr (sizeof...(A) == 0) {
        return AppendDebugLogArgs(fileName, deleteFirst, format, nullptr, 0);
    } else {
        const MsgArg a[] = {MsgArg(args)...};
        return AppendDebugLogArgs(fileName, deleteFirst, format, a, sizeof...(A));
    }
}
// Deletes the game folder's "debuglog.txt" (a missing file is no error).
void DeleteDebugLog();
// A new run in the same process (tests).
void ResetDebugLogState();
