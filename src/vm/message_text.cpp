// The message-text buffer and its three commands: append a literal piece,
// append a formatted value, end a text block.
#include "vm/message_text.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "include/command_args.h"
#include "include/command_handlers.h"
#include "include/safe_math.h"
#include "include/script_file.h"
#include "include/sjis.h"
#include "include/task_record.h"
#include "shell/messages.h"
#include "vm/expr.h"

namespace {

// Holds one process-wide text record that script commands fill, with a parallel string of class
// codes kept in step, one code per character. Each append command fetches its argument, measures
// the piece in bytes and in characters, reports an error if either buffer would overflow, and
// writes only after that. Emptying is deferred: the block-end command just raises a flag, and
// ClearMessageText acts on it when it is next called.
MessageText s_messageText;

// The record's initial values.
void InitStyle(MessageText* m)
{
    m->mSize = 20;
    m->mCellHeight = 20;
    m->mColour1 = 0xFFFFFF;
    m->mColour2 = -1;
    m->mGradient = 1;
    m->mOrientation = 0;
    m->mBold = 0;
    m->mInkOnly = 0;
    m->mAntiAlias = 1;
}

// The constructor runs during static initialisation, so the style defaults are set without any
// explicit call.
struct MessageTextInit {
    MessageTextInit() { CreateMessageText(); }
} s_messageTextInit;

// Room for one more code and the zero behind it.
bool CodeRoom(const MessageText* m, int32_t codes)
{
    // The extra 1 is the terminating zero: with 8189 codes held, two more make 8192 and fit, three
    // more do not.
    return m->mCodeCount >= 0 && m->mCodeCount + codes + 1 <= kMessageTextSize;
}

}  // namespace

MessageText* g_pMessageText = &s_messageText;

int32_t CreateMessageText()
{
    MessageText* m = &s_messageText;
    std::memset(m, 0, sizeof *m);
    InitStyle(m);
    // The memset has just zeroed this flag, and ClearMessageText returns at once while it is zero,
    // so it must be raised before the call.
    m->mClearPending = 1;
    g_pMessageText = m;
    ClearMessageText();
    return 0;
}

int32_t ClearMessageText()
{
    MessageText* m = g_pMessageText;
    if (!m || !m->mClearPending) return 0;
    m->mClearPending = 0;
    m->mTextLength = 0;
    m->mCodeCount = 0;
    std::memset(m->mText, 0, sizeof m->mText);
    std::memset(m->mCodes, 0, sizeof m->mCodes);
    return 0;
}

void SetMessageTextBytes(const char* text)
{
    // A null text counts as empty. Since mTextLength stays as it was, a later append still writes
    // at the old offset.
    ClipSjisCopy(g_pMessageText->mText, kMessageTextSize, text ? text : "");
}

void SetMessageTextCodes(const char* codes)
{
    ClipSjisCopy(g_pMessageText->mCodes, kMessageTextSize, codes ? codes : "");
}

// Command 108: the first parameter's code bytes are the text itself.
int32_t CmdTextAppend()
{
    if (FetchCommandArgs(108) != 0) return -1;
    MessageText* m = g_pMessageText;
    const uint8_t* bytes = g_curArgCount >= 1 ? g_argCode[1] : nullptr;
    int64_t n = (g_curArgCount >= 1 && bytes) ? static_cast<uint32_t>(g_argLen[1]) : 0;
    // The total may reach 8190 bytes: 8000 held plus 190 passes, plus 191 does not. The zero then
    // lands at index 8190, still inside the buffer. The 64-bit sum cannot overflow for a large
    // argument length.
    if (static_cast<int64_t>(m->mTextLength) + n - 1 >= kMessageTextLimit) {
        ReportScriptErrorText(102000, 1);
        return -1;
    }
    // The codes never outgrow their buffer, whatever was written into it.
    int32_t chars = 0;
    // A lead byte and its follower count as one character; a lead byte at the very end counts as a
    // single one. The writing loop below splits the bytes the same way, so the count matches the
    // codes it stores.
    for (int64_t i = 0; i < n; ++i, ++chars) {
        if (IsSjisLead(bytes[i]) && i + 1 < n) ++i;
    }
    if (!CodeRoom(m, chars)) {
        ReportScriptErrorText(102000, 1);
        return -1;
    }
    // With no argument, bytes is null and n is 0, so the copy is skipped.
    if (n > 0) std::memcpy(m->mText + m->mTextLength, bytes, static_cast<size_t>(n));
    m->mTextLength += static_cast<int32_t>(n);
    m->mText[m->mTextLength] = '\0';
    for (int64_t i = 0; i < n; ++i) {
        if (IsSjisLead(bytes[i]) && i + 1 < n) {
            m->mCodes[m->mCodeCount++] = '2';
            ++i;
        } else {
            m->mCodes[m->mCodeCount++] = '1';
        }
    }
    m->mCodes[m->mCodeCount] = '\0';
    return 0;
}

// Command 112: an integer, a real ("%f") or a text, by the expression kind.
int32_t CmdTextAppendValue()
{
    if (FetchCommandArgs(112) != 0) return -1;
    MessageText* m = g_pMessageText;
    static char s_value[kExprTextSize];
    // The static buffer keeps its content between calls. Emptying it makes a missing argument or
    // an unhandled kind append nothing.
    s_value[0] = '\0';
    const uint8_t* code = g_curArgCount >= 1 ? g_argCode[1] : nullptr;
    if (code) {
        uint32_t len = static_cast<uint32_t>(g_argLen[1]);
        switch (g_argExprKind[1]) {
        case kExprInt:
            std::snprintf(s_value, sizeof s_value, "%" PRId64, EvalExprInt(code, len));
            break;
        case kExprReal:
            std::snprintf(s_value, sizeof s_value, "%f", EvalExprReal(code, len));
            break;
        case kExprIntText:
            EvalExprString(s_value, code, len);
            break;
        default:
            break;
        }
        s_value[sizeof s_value - 1] = '\0';
    }
    int64_t n = static_cast<int64_t>(std::strlen(s_value));
    // One byte stricter than for a literal piece: 8000 held plus 189 passes, plus 190 is refused.
    if (static_cast<int64_t>(m->mTextLength) + n >= kMessageTextLimit) {
        ReportScriptErrorText(102000, 1);
        return -1;
    }
    if (n > kMessageValueLimit) {
        ReportScriptErrorText(102030, 1);
        return -1;
    }
    int32_t chars = 0;
    for (int64_t i = 0; i < n; ++i, ++chars) {
        if (IsSjisLead(static_cast<uint8_t>(s_value[i])) && i + 1 < n) ++i;
    }
    if (!CodeRoom(m, chars)) {
        ReportScriptErrorText(102000, 1);
        return -1;
    }
    for (int64_t i = 0; i < n; ++i) {
        uint8_t b = static_cast<uint8_t>(s_value[i]);
        if (IsSjisLead(b) && i + 1 < n) {
            m->mText[m->mTextLength++] = s_value[i];
            m->mText[m->mTextLength++] = s_value[++i];
            m->mCodes[m->mCodeCount++] = '2';
        } else {
            // Single bytes outside 0x20 to 0x7E are stored as a space, so a line feed or a lead
            // byte left alone at the end becomes a blank with code '1'.
            m->mText[m->mTextLength++] = (b >= 0x20 && b <= 0x7E) ? static_cast<char>(b) : ' ';
            m->mCodes[m->mCodeCount++] = '1';
        }
    }
    m->mText[m->mTextLength] = '\0';
    m->mCodes[m->mCodeCount] = '\0';
    return 0;
}

// Command 81: marks the task, appends 'E' and ends the task's turn; the
// buffer is emptied at that task's next turn.
int32_t CmdTextBlockEnd()
{
    TaskRecord* t = g_pCurTask;
    MessageText* m = g_pMessageText;
    if (t && t->mFirstParams && t->mParamCounts && g_curIp >= 0 && g_curIp < t->mInstrCount &&
        t->mParamCounts[g_curIp] >= 1) {
        // The mark is the first two 32-bit words of the parameter record, taken raw; this command
        // evaluates no arguments.
        const uint8_t* rec = t->mFirstParams[g_curIp];
        t->mTextMark[0] = static_cast<int32_t>(ReadLe32(rec));
        t->mTextMark[1] = static_cast<int32_t>(ReadLe32(rec + 4));
    }
    // The text stays in place until ClearMessageText runs; an append before then still adds behind
    // it.
    m->mClearPending = 1;
    // The code goes in only while there is room for it (no zero follows it).
    if (m->mCodeCount >= 0 && m->mCodeCount < kMessageTextSize - 1) m->mCodes[m->mCodeCount++] = 'E';
    if (t) t->mTextWait = 1;
    return -1;
}
