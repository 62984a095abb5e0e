// Numbered messages: every user-visible failure of the engine is a message
// number whose text (a printf format, game data) is filled with the caller's
// arguments and shown in the error dialog.
#pragma once

#include <cstddef>
#include <cstdint>
#include <atomic>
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
// The same into a text that grows to the whole result.
std::string FormatMessageString(const char* fmt, const MsgArg* args, size_t count);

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

// ---------------------------------------------------------------------------
// The game's message table ("kvbin\kve.kbn"): up to 256 number/text pairs,
// empty until the project files are read. The texts are not copied: they
// point into the loaded file image, which stays loaded.
constexpr int32_t kMessageTableSize = 256;
struct MessageTableEntry {
    int32_t mNumber = 0;
    const char* mText = nullptr;
};
struct MessageTable {
    int32_t mCount = 0;
    MessageTableEntry mEntries[kMessageTableSize];
};
extern MessageTable g_messageTable;
// Empties the table.
void ResetMessageTable();
// Appends one pair; false when the table is full.
bool AddMessageTableEntry(int32_t number, const char* text);

// Report state. The buffers are shared by every thread that reports; one lock
// guards them and the first-dialog flag.
constexpr size_t kErrorTextSize = 1024;
extern char g_szErrorFormat[kErrorTextSize];
extern char g_szErrorText[kErrorTextSize];
extern const char* g_pszErrorScript;    // the located script file of the last report (null: none)
extern int32_t g_nErrorLine;            // its line (1 when none)
extern const char* g_pszErrorCaption;   // "KAVREN Debug Info." or "License Information"
extern std::atomic<uint8_t> g_bErrorDialogUsed;

// The formats for the reporters: set the located script and line, apply the
// stop byte, return g_szErrorFormat.
const char* BuildScriptErrorText(int32_t number, uint8_t stopByte);
const char* BuildErrorText(int32_t number, uint8_t stopByte);
// The location prefix filled with a script file and line, as a format: a "%"
// in the file name is doubled so the name is never read as a conversion.
size_t FormatScriptLocationPrefix(char* dst, size_t capacity, const char* file, int32_t line);
// Shows the error dialog with a text (only the first time in a run).
void ShowErrorDialog(const char* text);
// A copy of text with every line feed preceded by a carriage return
// (capacity bytes at most, terminator included).
std::string ExpandLineFeeds(const char* text, size_t capacity = 2048);
// The parameters that open path at line in an editor program (by its file
// name, ignoring case; any other program gets " path").
std::string BuildEditorParameters(const char* programFileName, const char* path, int32_t line);
// The edit button of the error dialog: opens the reported script file in its
// associated program at the reported line.
void OpenReportedScriptInEditor();
// Clears the report state (tests; a new run).
void ResetReportState();
