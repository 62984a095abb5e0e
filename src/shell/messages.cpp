#include "shell/messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "include/engine_state.h"
#include "include/game_window.h"
#include "include/safe_math.h"
#include "include/sjis.h"
#include "platform/platform.h"
#include "shell/library_notices.h"
#include "shell/shell_texts.h"
#include "vm/machine.h"
#include "windows/window_calls.h"

// ---------------------------------------------------------------------------
// The checked formatter. Message texts are game data: a conversion takes the
// next argument the caller gave, or prints nothing when none is left; "%n"
// writes nothing; widths and precisions are bounded; the result never passes
// the buffer and is cut at a character boundary.

namespace {

constexpr int32_t kMaxFieldWidth = 1024;

struct ConvSpec {
    std::string mFlags;
    int32_t mWidth = -1;
    int32_t mPrecision = -1;
    int32_t mBits = 32;  // integer size: 8, 16, 32 or 64 (Windows: long is 32 bits)
};

void AppendPrintf(std::string& out, const char* fmt, ...)
{
    char buf[kMaxFieldWidth * 2 + 400];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    if (n > 0) out.append(buf, static_cast<size_t>(n) < sizeof(buf) ? static_cast<size_t>(n) : sizeof(buf) - 1);
}

std::string SpecPrefix(const ConvSpec& spec)
{
    std::string f = "%" + spec.mFlags;
    if (spec.mWidth >= 0) f += std::to_string(spec.mWidth);
    if (spec.mPrecision >= 0) f += "." + std::to_string(spec.mPrecision);
    return f;
}

int64_t ArgAsInt(const MsgArg& a)
{
    if (a.mKind == MsgArg::Real) return TruncToInt64(a.mReal);
    if (a.mKind == MsgArg::Text) return 0;
    return a.mInt;
}

double ArgAsReal(const MsgArg& a)
{
    if (a.mKind == MsgArg::Int) return static_cast<double>(a.mInt);
    if (a.mKind == MsgArg::Text) return 0.0;
    return a.mReal;
}

// The integer as the conversion's size sees it (sign-extended for d and i).
int64_t SizedSigned(int64_t v, int32_t bits)
{
    switch (bits) {
    case 8: return static_cast<int8_t>(v);
    case 16: return static_cast<int16_t>(v);
    case 32: return static_cast<int32_t>(v);
    default: return v;
    }
}
uint64_t SizedUnsigned(int64_t v, int32_t bits)
{
    switch (bits) {
    case 8: return static_cast<uint8_t>(v);
    case 16: return static_cast<uint16_t>(v);
    case 32: return static_cast<uint32_t>(v);
    default: return static_cast<uint64_t>(v);
    }
}

// A text argument of a conversion: the precision limits the bytes, never
// splitting a two-byte character.
void AppendText(std::string& out, const ConvSpec& spec, const char* text)
{
    if (text == nullptr) text = "";
    size_t len = std::strlen(text);
    if (spec.mPrecision >= 0 && static_cast<size_t>(spec.mPrecision) < len) {
        size_t i = 0;
        while (i < static_cast<size_t>(spec.mPrecision)) {
            size_t step = (IsSjisLead(static_cast<uint8_t>(text[i])) && text[i + 1] != '\0') ? 2 : 1;
            if (i + step > static_cast<size_t>(spec.mPrecision)) break;
            i += step;
        }
        len = i;
    }
    const bool left = spec.mFlags.find('-') != std::string::npos;
    const size_t pad = spec.mWidth > 0 && static_cast<size_t>(spec.mWidth) > len ? spec.mWidth - len : 0;
    if (!left) out.append(pad, ' ');
    out.append(text, len);
    if (left) out.append(pad, ' ');
}

}  // namespace

namespace {

// Formats until the text reaches limit bytes (a conversion may pass it; the
// caller cuts).
std::string FormatUpTo(const char* fmt, const MsgArg* args, size_t count, size_t capacity)
{
    if (fmt == nullptr) fmt = "";
    std::string out;
    size_t next = 0;
    auto take = [&]() -> const MsgArg* { return next < count ? &args[next++] : nullptr; };
    const char* p = fmt;
    while (*p != '\0' && out.size() < capacity) {
        const uint8_t c = static_cast<uint8_t>(*p);
        if (IsSjisLead(c) && p[1] != '\0') {
            out.append(p, 2);
            p += 2;
            continue;
        }
        if (c != '%') {
            out += *p++;
            continue;
        }
        const char* start = p++;
        if (*p == '%') {
            out += '%';
            ++p;
            continue;
        }
        ConvSpec spec;
        while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr) {
            if (spec.mFlags.size() < 5) spec.mFlags += *p;
            ++p;
        }
        bool missing = false;
        if (*p == '*') {
            ++p;
            const MsgArg* a = take();
            if (a == nullptr) {
                missing = true;
            } else {
                int64_t w = ArgAsInt(*a);
                if (w < 0) {
                    spec.mFlags += '-';
                    w = w == INT64_MIN ? kMaxFieldWidth : -w;
                }
                spec.mWidth = static_cast<int32_t>(w > kMaxFieldWidth ? kMaxFieldWidth : w);
            }
        } else {
            int64_t w = -1;
            while (*p >= '0' && *p <= '9') {
                w = (w < 0 ? 0 : w) * 10 + (*p - '0');
                if (w > kMaxFieldWidth) w = kMaxFieldWidth;
                ++p;
            }
            spec.mWidth = static_cast<int32_t>(w);
        }
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                ++p;
                const MsgArg* a = take();
                if (a == nullptr) {
                    missing = true;
                } else {
                    const int64_t v = ArgAsInt(*a);
                    spec.mPrecision = v < 0 ? -1 : static_cast<int32_t>(v > kMaxFieldWidth ? kMaxFieldWidth : v);
                }
            } else {
                int64_t v = 0;
                while (*p >= '0' && *p <= '9') {
                    v = v * 10 + (*p - '0');
                    if (v > kMaxFieldWidth) v = kMaxFieldWidth;
                    ++p;
                }
                spec.mPrecision = static_cast<int32_t>(v);
            }
        }
        // Length modifiers.
        if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
            spec.mBits = 64;
            p += 3;
        } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
            spec.mBits = 32;
            p += 3;
        } else if (p[0] == 'l' && p[1] == 'l') {
            spec.mBits = 64;
            p += 2;
        } else if (p[0] == 'h' && p[1] == 'h') {
            spec.mBits = 8;
            p += 2;
        } else if (*p == 'h') {
            spec.mBits = 16;
            ++p;
        } else if (*p == 'l' || *p == 'L' || *p == 'w') {
            ++p;
        } else if (*p == 'q' || *p == 'j') {
            spec.mBits = 64;
            ++p;
        } else if (*p == 'z' || *p == 't' || *p == 'I') {
            spec.mBits = 64;
            ++p;
        }
        const char conv = *p;
        if (conv == '\0') {
            out.append(start, static_cast<size_t>(p - start));
            break;
        }
        ++p;
        if (conv == 'n') continue;  // never writes through an argument
        if (std::strchr("diuoxXcsSCfFeEgGaAp", conv) == nullptr) {
            out.append(start, static_cast<size_t>(p - start));  // not a conversion: shown as written
            continue;
        }
        const MsgArg* a = take();
        if (a == nullptr || missing) continue;  // nothing to convert: prints nothing
        switch (conv) {
        case 'd':
        case 'i':
            if (a->mKind == MsgArg::Text) {
                AppendText(out, spec, a->mText);
            } else {
                AppendPrintf(out, (SpecPrefix(spec) + "lld").c_str(),
                             static_cast<long long>(SizedSigned(ArgAsInt(*a), spec.mBits)));
            }
            break;
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            if (a->mKind == MsgArg::Text) {
                AppendText(out, spec, a->mText);
            } else {
                AppendPrintf(out, (SpecPrefix(spec) + "ll" + conv).c_str(),
                             static_cast<unsigned long long>(SizedUnsigned(ArgAsInt(*a), spec.mBits)));
            }
            break;
        case 'p':
            AppendPrintf(out, (SpecPrefix(spec) + "llX").c_str(),
                         static_cast<unsigned long long>(SizedUnsigned(ArgAsInt(*a), 64)));
            break;
        case 'c':
        case 'C':
            if (a->mKind == MsgArg::Text) {
                AppendText(out, spec, a->mText);
            } else {
                const char ch[2] = {static_cast<char>(ArgAsInt(*a) & 0xFF), 0};
                ConvSpec s = spec;
                s.mPrecision = -1;
                if (ch[0] == '\0') {
                    out += '\0';  // cut below at the terminator, as printf's result would be read
                } else {
                    AppendText(out, s, ch);
                }
            }
            break;
        case 's':
        case 'S':
            if (a->mKind == MsgArg::Text) {
                AppendText(out, spec, a->mText);
            } else if (a->mKind == MsgArg::Int) {
                AppendText(out, spec, std::to_string(a->mInt).c_str());
            } else {
                char buf[64];
                std::snprintf(buf, sizeof(buf), "%g", a->mReal);
                AppendText(out, spec, buf);
            }
            break;
        default:  // floating point
            if (a->mKind == MsgArg::Text) {
                AppendText(out, spec, a->mText);
            } else {
                const char f[2] = {conv, 0};
                AppendPrintf(out, (SpecPrefix(spec) + f).c_str(), ArgAsReal(*a));
            }
            break;
        }
    }
    const size_t zero = out.find('\0');
    if (zero != std::string::npos) out.resize(zero);
    return out;
}

}  // namespace

size_t FormatMessageText(char* dst, size_t capacity, const char* fmt, const MsgArg* args, size_t count)
{
    if (dst == nullptr || capacity == 0) return 0;
    return ClipSjisCopy(dst, capacity, FormatUpTo(fmt, args, count, capacity).c_str());
}

std::string FormatMessageString(const char* fmt, const MsgArg* args, size_t count)
{
    return FormatUpTo(fmt, args, count, SIZE_MAX);
}

// ---------------------------------------------------------------------------
// The message catalogue.

MessageTable g_messageTable;

void ResetMessageTable() { g_messageTable = MessageTable(); }

bool AddMessageTableEntry(int32_t number, const char* text)
{
    if (g_messageTable.mCount < 0 || g_messageTable.mCount >= kMessageTableSize) return false;
    MessageTableEntry& e = g_messageTable.mEntries[g_messageTable.mCount++];
    e.mNumber = number;
    e.mText = text;
    return true;
}

namespace {

struct BuiltInText {
    int32_t mNumber;
    const char* mText;
};
const BuiltInText kBuiltInTexts[] = {
    {100010, kMsg100010}, {104010, kMsg104010}, {104030, kMsg104030}, {104060, kMsg104060},
    {104100, kMsg104100}, {104110, kMsg104110}, {104111, kMsg104111}, {104120, kMsg104120},
    {104130, kMsg104130}, {104140, kMsg104140}, {104150, kMsg104150}, {106010, kMsg106010},
    {900040, kMsg900040}, {901040, kMsg901040},
};

}  // namespace

const char* LookupMessageText(int32_t number)
{
    const char* found = nullptr;
    const int32_t count = g_messageTable.mCount < kMessageTableSize ? g_messageTable.mCount : kMessageTableSize;
    for (int32_t i = 0; i < count; ++i) {
        if (g_messageTable.mEntries[i].mNumber == number) {
            found = g_messageTable.mEntries[i].mText != nullptr ? g_messageTable.mEntries[i].mText : "";
            break;
        }
    }
    if (number == 100000) return LibraryNoticeText();
    for (const BuiltInText& b : kBuiltInTexts) {
        if (b.mNumber == number) return b.mText;
    }
    return found != nullptr ? found : kInternalErrorText;
}

// ---------------------------------------------------------------------------
// Report state and the reporters.

char g_szErrorFormat[kErrorTextSize] = {};
char g_szErrorText[kErrorTextSize] = {};
const char* g_pszErrorScript = nullptr;
int32_t g_nErrorLine = 1;
const char* g_pszErrorCaption = "KAVREN Debug Info.";
std::atomic<uint8_t> g_bErrorDialogUsed{0};

namespace {

std::recursive_mutex g_reportLock;
// The located script of the last report, kept in its own buffer (the task's
// file table may change while a dialog is open).
char g_szErrorScriptBuf[261] = {};
// What the one dialog of a run shows and edits: written once, when the
// dialog is claimed, and read only by that dialog.
std::string g_dialogText;
std::string g_dialogScript;
int32_t g_nDialogLine = 1;

}  // namespace

size_t FormatScriptLocationPrefix(char* dst, size_t capacity, const char* file, int32_t line)
{
    std::string escaped;
    for (const char* s = file != nullptr ? file : ""; *s != '\0'; ++s) {
        if (IsSjisLead(static_cast<uint8_t>(*s)) && s[1] != '\0') {
            escaped.append(s, 2);
            ++s;
            continue;
        }
        if (*s == '%') escaped += '%';
        escaped += *s;
    }
    const MsgArg a[] = {MsgArg(escaped.c_str()), MsgArg(line)};
    return FormatMessageText(dst, capacity, kScriptLocationPrefix, a, 2);
}

static const char* BuildReportFormat(int32_t number, uint8_t stopByte, bool located)
{
    std::lock_guard<std::recursive_mutex> guard(g_reportLock);
    g_pszErrorScript = nullptr;
    g_nErrorLine = 1;
    const char* text = LookupMessageText(number);
    const char* file = nullptr;
    int32_t line = 0;
    if (located && GetCurrentScriptLocation(&file, &line) && file != nullptr) {
        size_t n = FormatScriptLocationPrefix(g_szErrorFormat, sizeof(g_szErrorFormat), file, line);
        ClipSjisCopy(g_szErrorFormat + n, sizeof(g_szErrorFormat) - n, text);
        ClipSjisCopy(g_szErrorScriptBuf, sizeof(g_szErrorScriptBuf), file);
        g_pszErrorScript = g_szErrorScriptBuf;
        g_nErrorLine = line;
    } else {
        ClipSjisCopy(g_szErrorFormat, sizeof(g_szErrorFormat), text);
    }
    if (stopByte != 0) {
        // The library notices end the run as asked, not as a failure.
        if (number != 100000) StopForError();
        else g_bQuitRequested = 1;
    }
    return g_szErrorFormat;
}

const char* BuildScriptErrorText(int32_t number, uint8_t stopByte) { return BuildReportFormat(number, stopByte, true); }
const char* BuildErrorText(int32_t number, uint8_t stopByte) { return BuildReportFormat(number, stopByte, false); }

// Claims the one dialog of a run for a text (report lock held): true when
// this is the first, and the dialog's text and script are then kept.
static bool ClaimErrorDialog(const char* text)
{
    if (g_bErrorDialogUsed.load() != 0) return false;
    g_bErrorDialogUsed = 1;
    g_dialogText = text != nullptr ? text : "";
    g_dialogScript = g_pszErrorScript != nullptr ? g_pszErrorScript : "";
    g_nDialogLine = g_nErrorLine;
    return true;
}

static void DisplayErrorDialog();

static void Report(int32_t number, uint8_t stopByte, bool located, const MsgArg* args, size_t count)
{
    bool show = false;
    {
        std::lock_guard<std::recursive_mutex> guard(g_reportLock);
        const char* format = BuildReportFormat(number, stopByte, located);
        FormatMessageText(g_szErrorText, sizeof(g_szErrorText), format, args, count);
        // The library notices are longer than the report buffers: the
        // dialog gets them whole.
        show = ClaimErrorDialog(number == 100000 ? LibraryNoticeText() : g_szErrorText);
    }
    // The dialog is shown outside the lock: a report from another thread
    // meanwhile formats, applies its stop byte and returns.
    if (show) DisplayErrorDialog();
}

void ReportScriptErrorArgs(int32_t number, uint8_t stopByte, const MsgArg* args, size_t count)
{
    Report(number, stopByte, true, args, count);
}
void ReportErrorArgs(int32_t number, uint8_t stopByte, const MsgArg* args, size_t count)
{
    Report(number, stopByte, false, args, count);
}
void ReportScriptErrorText(int32_t number, uint8_t stopByte) { Report(number, stopByte, true, nullptr, 0); }
void ReportErrorText(int32_t number, uint8_t stopByte) { Report(number, stopByte, false, nullptr, 0); }

void ResetReportState()
{
    std::lock_guard<std::recursive_mutex> guard(g_reportLock);
    g_szErrorFormat[0] = '\0';
    g_szErrorText[0] = '\0';
    g_pszErrorScript = nullptr;
    g_nErrorLine = 1;
    g_pszErrorCaption = "KAVREN Debug Info.";
    g_bErrorDialogUsed = 0;
    g_dialogText.clear();
    g_dialogScript.clear();
    g_nDialogLine = 1;
}

std::string ExpandLineFeeds(const char* text, size_t capacity)
{
    std::string out;
    const size_t room = capacity > 0 ? capacity - 1 : 0;
    for (const char* s = text != nullptr ? text : ""; *s != '\0' && out.size() < room; ++s) {
        if (*s == '\n') {
            if (out.size() + 2 > room) break;
            out += '\r';
        }
        out += *s;
    }
    return out;
}

static void OnEditButton(void*) { OpenReportedScriptInEditor(); }

// Only the first report of a run shows the dialog; later ones show nothing.
void ShowErrorDialog(const char* text)
{
    bool show = false;
    {
        std::lock_guard<std::recursive_mutex> guard(g_reportLock);
        show = ClaimErrorDialog(text);
    }
    if (show) DisplayErrorDialog();
}

// The claimed dialog: modal, owned by the main window once it exists; the
// edit button works on the script that the claiming report named.
static void DisplayErrorDialog()
{
    RequestCursorVisible();
    ShowCursor(true);
    PlatEditButton mode = PlatEditButton::Absent;
    if (g_bDebugMode != 0) mode = g_dialogScript.empty() ? PlatEditButton::Disabled : PlatEditButton::Enabled;
    const uint64_t owner = g_apWindows[0] != nullptr ? g_apWindows[0]->mHwnd : 0;
    // A report text fits the dialog's 2048-byte copy; the notices need more.
    const size_t room = g_dialogText.size() * 2 + 1 > 2048 ? g_dialogText.size() * 2 + 1 : 2048;
    PlatErrorDialog(owner, g_pszErrorCaption, ExpandLineFeeds(g_dialogText.c_str(), room).c_str(), mode, OnEditButton,
                    nullptr);
}

// ---------------------------------------------------------------------------
// The editor table of the edit button.

namespace {

enum class EditorArgs { LinePath, QuotePathQuoteLine, QuotePathLineQuote, PathLine, LineQuotePathQuote, Path };
struct EditorEntry {
    const char* mName;
    const char* mFormat;
    EditorArgs mArgs;
};
// In the order they are tested.
const EditorEntry kEditors[] = {
    {"apsaly.exe", " /j%d %s", EditorArgs::LinePath},
    {"EmEditor.exe", " %c%s%c /l %d", EditorArgs::QuotePathQuoteLine},
    {"Ginnie.exe", " %c%s%c /r%d", EditorArgs::QuotePathQuoteLine},
    {"GinnieFE.exe", " %c%s%c /r%d", EditorArgs::QuotePathQuoteLine},
    {"Jcref.exe", " %c%s%c /r%d", EditorArgs::QuotePathQuoteLine},
    {"JmEdit2.exe", " %c%s%c/%d", EditorArgs::QuotePathQuoteLine},
    {"K2Editor.exe", " %s /j%d", EditorArgs::PathLine},
    {"MIW.exe", " %c%s+%d%c", EditorArgs::QuotePathLineQuote},
    {"oseditor2.exe", " /j%d %s", EditorArgs::LinePath},
    {"otbedit.exe", " %s /r%d", EditorArgs::PathLine},
    {"QXW32.exe", " -J%d %c%s%c", EditorArgs::LineQuotePathQuote},
    {"tepa.exe", " /j%d %c%s%c", EditorArgs::LineQuotePathQuote},
    {"TeraPad.exe", " /jl=%d %s", EditorArgs::LinePath},
    {"whinny.exe", " %c%s/%d%c", EditorArgs::QuotePathLineQuote},
    {"WZEDITOR.exe", " %s /j%d", EditorArgs::PathLine},
    {"sakura.exe", " %c%s%c -Y=%d", EditorArgs::QuotePathQuoteLine},
    {"hidemaru.exe", " /j%d %c%s%c", EditorArgs::LineQuotePathQuote},
};

bool EqualsIgnoringAsciiCase(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return *a == *b;
}

}  // namespace

std::string BuildEditorParameters(const char* programFileName, const char* path, int32_t line)
{
    char buf[1024];
    const int32_t quote = '"';
    for (const EditorEntry& e : kEditors) {
        if (!EqualsIgnoringAsciiCase(e.mName, programFileName != nullptr ? programFileName : "")) continue;
        switch (e.mArgs) {
        case EditorArgs::LinePath: {
            const MsgArg a[] = {MsgArg(line), MsgArg(path)};
            FormatMessageText(buf, sizeof(buf), e.mFormat, a, 2);
            break;
        }
        case EditorArgs::QuotePathQuoteLine: {
            const MsgArg a[] = {MsgArg(quote), MsgArg(path), MsgArg(quote), MsgArg(line)};
            FormatMessageText(buf, sizeof(buf), e.mFormat, a, 4);
            break;
        }
        case EditorArgs::QuotePathLineQuote: {
            const MsgArg a[] = {MsgArg(quote), MsgArg(path), MsgArg(line), MsgArg(quote)};
            FormatMessageText(buf, sizeof(buf), e.mFormat, a, 4);
            break;
        }
        case EditorArgs::PathLine: {
            const MsgArg a[] = {MsgArg(path), MsgArg(line)};
            FormatMessageText(buf, sizeof(buf), e.mFormat, a, 2);
            break;
        }
        case EditorArgs::LineQuotePathQuote: {
            const MsgArg a[] = {MsgArg(line), MsgArg(quote), MsgArg(path), MsgArg(quote)};
            FormatMessageText(buf, sizeof(buf), e.mFormat, a, 4);
            break;
        }
        case EditorArgs::Path:
            break;
        }
        return buf;
    }
    const MsgArg a[] = {MsgArg(path)};
    FormatMessageText(buf, sizeof(buf), " %s", a, 1);
    return buf;
}

static bool IsTableEditor(const char* programFileName)
{
    for (const EditorEntry& e : kEditors)
        if (EqualsIgnoringAsciiCase(e.mName, programFileName != nullptr ? programFileName : "")) return true;
    return false;
}

// The editor is the program that VISUAL names, else the one associated with
// the script's type. The table's editors get the table's parameters; any
// other gets the platform's line form for its name. An editor that runs in a
// terminal, when no terminal is found, is not started: a box says so.
void OpenReportedScriptInEditor()
{
    char path[600] = {};
    ClipSjisCopy(path, sizeof(path), g_szGameDir);
    ClipSjisAppend(path, sizeof(path), g_dialogScript.c_str());
    const std::string program = PlatFindEditorProgram(path);
    if (program.empty()) return;
    char name[264] = {};
    PathFileName(name, sizeof(name), program.c_str());
    PlatEditorStart started = PlatEditorStart::NotStarted;
    if (IsTableEditor(name)) {
        const std::string parameters = BuildEditorParameters(name, path, g_nDialogLine);
        started = PlatStartEditor(program.c_str(), parameters.c_str(), path, g_nDialogLine);
    } else {
        started = PlatStartEditor(program.c_str(), nullptr, path, g_nDialogLine);
    }
    if (started == PlatEditorStart::NoTerminal) ShowMessageBox("kavren", kEditorNoTerminalText, name);
}

// ---------------------------------------------------------------------------
// Message boxes and paths.

int32_t ShowMessageBoxArgs(const char* caption, const char* fmt, const MsgArg* args, size_t count)
{
    char text[1024];
    FormatMessageText(text, sizeof(text), fmt, args, count);
    return PlatMessageBox(0, caption, text, MB_SYSTEMMODAL);
}

int32_t PathFileName(char* dst, size_t capacity, const char* path)
{
    if (dst == nullptr || capacity == 0) return 0;
    dst[0] = '\0';
    if (path == nullptr || path[0] == '\0') return 0;
    const char* name = path;
    const char* s = path;
    while (*s != '\0') {
        if (IsSjisLead(static_cast<uint8_t>(*s)) && s[1] != '\0') {
            s += 2;
            continue;
        }
        if (*s == '\\' || *s == '/') name = s + 1;
        ++s;
    }
    if (*name == '\0') return 0;
    ClipSjisCopy(dst, capacity, name);
    return 1;
}
