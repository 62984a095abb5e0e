// Numbered messages: every user-visible failure of the engine is a message
// number whose text (a printf format, game data) is filled with the caller's
// arguments and shown in the error dialog.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One argument of a message text. Texts are formatted by a checked formatter
// that consumes only the arguments given: a conversion without an argument
// prints nothing, a conversion of the wrong kind converts what it is given.
struct MsgArg {
    enum Kind : int32_t { Int = 0, Real = 1, Text = 2 };
    Kind mKind;
    int64_t mInt = 0;
    double mReal = 0.0;
    const char* mText = nullptr;
    MsgArg(int32_t v) : mKind(Int), mInt(v) {}
    MsgArg(uint32_t v) : mKind(Int), mInt(v) {}
    MsgArg(int64_t v) : mKind(Int), mInt(v) {}
    MsgArg(uint64_t v) : mKind(Int), mInt(static_cast<int64_t>(v)) {}
    MsgArg(long long v) : mKind(Int), mInt(static_cast<int64_t>(v)) {}
    MsgArg(unsigned long long v) : mKind(Int), mInt(static_cast<int64_t>(v)) {}
    MsgArg(double v) : mKind(Real), mReal(v) {}
    MsgArg(const char* v) : mKind(Text), mText(v) {}
    MsgArg(char* v) : mKind(Text), mText(v) {}
};

// Formats fmt (printf conventions: flags, width, precision, the length
// modifiers h, l, ll, I64, and d i u x X o c s f e g p %) into dst, never
// past capacity bytes (cut at a CP932 character boundary, always terminated).
// Returns the length written.
size_t FormatMessageText(char* dst, size_t capacity, const char* fmt, const MsgArg* args, size_t count);

// Reports with arguments. stopByte 1 raises the quit request; 0 leaves it.
void ReportScriptErrorArgs(int32_t number, uint8_t stopByte, const MsgArg* args, size_t count);
void ReportErrorArgs(int32_t number, uint8_t stopByte, const MsgArg* args, size_t count);

// The script-located report: "[対象ファイル]..." prefix naming the script
// file and line of the running task.
template <typename... A>
void ReportScriptError(int32_t number, uint8_t stopByte, A... args)
{
    if constexpr (sizeof...(A) == 0) {
        ReportScriptErrorArgs(number, stopByte, nullptr, 0);
    } else {
        const MsgArg a[] = {MsgArg(args)...};
        ReportScriptErrorArgs(number, stopByte, a, sizeof...(A));
    }
}
// The report without the script location.
template <typename... A>
void ReportError(int32_t number, uint8_t stopByte, A... args)
{
    if constexpr (sizeof...(A) == 0) {
        ReportErrorArgs(number, stopByte, nullptr, 0);
    } else {
        const MsgArg a[] = {MsgArg(args)...};
        ReportErrorArgs(number, stopByte, a, sizeof...(A));
    }
}
// The twins that format the text with no arguments.
void ReportScriptErrorText(int32_t number, uint8_t stopByte);
void ReportErrorText(int32_t number, uint8_t stopByte);

// The text of a number (never null): built-in texts first, then the game's
// message table, else the internal-error text.
const char* LookupMessageText(int32_t number);

// A system-modal message box for problems outside the numbered scheme.
// caption null gives the system's default caption. Returns the button.
int32_t ShowMessageBoxArgs(const char* caption, const char* fmt, const MsgArg* args, size_t count);
template <typename... A>
int32_t ShowMessageBox(const char* caption, const char* fmt, A... args)
{
    if constexpr (sizeof...(A) == 0) {
        return ShowMessageBoxArgs(caption, fmt, nullptr, 0);
    } else {
        const MsgArg a[] = {MsgArg(args)...};
        return ShowMessageBoxArgs(caption, fmt, a, sizeof...(A));
    }
}

// Copies the part of a path after its last "\" or "/" (CP932 aware) into dst
// (capacity bytes). Returns 1, or 0 with an empty dst when the path is empty
// or ends in a separator.
int32_t PathFileName(char* dst, size_t capacity, const char* path);
