// System variables: ids below 1000, whose values the engine produces when
// they are read.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "include/engine_state.h"
#include "include/game_window.h"
#include "include/object_node.h"
#include "include/project_config.h"
#include "include/safe_math.h"
#include "include/script_variable.h"
#include "include/sjis.h"
#include "include/task_record.h"
#include "objects/object_tree.h"
#include "objects/roots.h"
#include "platform/clock.h"
#include "platform/system_info.h"
#include "shell/messages.h"
#include "shell/startup.h"
#include "vm/message_text.h"
#include "vm/project_files.h"
#include "vm/system_variables.h"
#include "shell/input.h"
#include "shell/startup.h"
#include "windows/file_list.h"
#include "windows/screen_modes.h"
#include "windows/window_proc.h"
#include "windows/play_clocks.h"

namespace {

// Local time fields: year, month, day, day of week, hour, minute, second, ms.
int64_t LocalTimeField(int64_t field)
{
    using namespace std::chrono;
    // Each call samples the clock again, so fields read one after another can belong to different
    // moments: hour 10 read just before eleven may be followed by minute 0.
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    std::tm tmv{};
    std::tm* p = std::localtime(&t);
    // If the conversion fails the fields stay zero, which reads as year 1900, month 1, day 0.
    if (p) tmv = *p;
    switch (field) {
    // The C library counts years from 1900 and months from 0; both are shifted to calendar
    // numbers.
    case 0: return tmv.tm_year + 1900;
    case 1: return tmv.tm_mon + 1;
    case 2: return tmv.tm_mday;
    case 3: return tmv.tm_wday;
    case 4: return tmv.tm_hour;
    case 5: return tmv.tm_min;
    case 6: return tmv.tm_sec;
    // std::tm has no milliseconds, so they come from the same time point as the other fields.
    case 7: return duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    default: return 0;
    }
}

// The same fields of the start-up moment.
int64_t StartTimeField(int64_t field)
{
    const SystemTime& t = g_stStartTime;
    // The order must match the cases of LocalTimeField, since system variable 0 offers both sets
    // under the same field numbers.
    const uint16_t fields[8] = {t.wYear, t.wMonth, t.wDay, t.wDayOfWeek, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
    return field >= 0 && field < 8 ? fields[field] : 0;
}

// The call frame of the current level, or null.
const CallFrame* CurrentFrame()
{
    const TaskRecord* t = g_pCurTask;
    // The depth is checked before it indexes the frames. The slot itself may still be null, so
    // callers test the result in either case.
    if (!t || t->mCallDepth < 0 || t->mCallDepth >= kMaxCallDepth) return nullptr;
    return t->mFrames[t->mCallDepth];
}

// Argument and result lists count from 1; element 0 is refused.
bool ListIndex(int64_t n) { return n >= 1 && n <= kTaskArgCount; }

// List numbers of a CallFrame: 0-2 arguments (int, real, text), 3-5 results.
bool Given(const CallFrame* f, int32_t list, int64_t n)
{
    // Checks the frame, the number and the list's length before the flag is read, so callers can
    // pass an element number straight from a script.
    if (!f || !ListIndex(n) || n > f->mListCount[list]) return false;
    return f->mGiven[list][n] != 0;
}

// Key states: hold counters and press counts by key index.
int64_t KeyHoldOf(int32_t key) { return g_anKeyHold[key]; }
int64_t KeyPressCountOf(int32_t key) { return g_anKeyPressCount[key]; }

// A reference in an element index: id x 2^32 + element.
int32_t RefId(int64_t ref) { return static_cast<int32_t>(static_cast<uint64_t>(ref) >> 32); }
// The low half is read as signed, so 0xFFFFFFFF becomes element -1. The reference 4294967296005
// splits into id 1000 and element 5.
int64_t RefElem(int64_t ref) { return static_cast<int32_t>(ref); }

}  // namespace

// Turns a key variable and its element into an index into the key states, or -1 when they name no
// key. Hold and press variables share this mapping: 147 and 281 both use g_keyMap[0], and 276 and
// 410 give the same index.
int32_t SysVarKeyIndex(int32_t id, int64_t index)
{
    // Element numbers that could only name a key beyond the key states are
    // refused before any arithmetic.
    bool usesIndex = id == 144 || (id >= 276 && id <= 280) || (id >= 410 && id <= 414);
    if (usesIndex && (index < 0 || index >= kKeyStateCount * 32)) return -1;
    int64_t key = -1;
    if (id == 144) {
        key = index;
    } else if (id >= 147 && id <= 275) {
        // For these ids the key follows from the id alone, and the element is ignored.
        key = g_keyMap[id - 147];
    } else if (id >= 276 && id <= 279) {
        // From 384 on the states form blocks of 36, chosen by the element: four single entries,
        // then 32 numbered ones. Id 277 with element 2 gives 384 + 1 + 72 = 457.
        key = WrapAdd64(384 + (id - 276), WrapMul64(36, index));
    } else if (id == 280 || id == 414) {
        if (index < 0) return -1;
        // One running element number covers the 32 numbered entries of every block. Element 37 is
        // entry 5 of block 1: 388 + 5 + 36 = 429.
        key = WrapAdd64(388 + index % 32, WrapMul64(36, index / 32));
    } else if (id >= 281 && id <= 409) {
        key = g_keyMap[id - 281 < kKeyMapSize ? id - 281 : 0];
    } else if (id >= 410 && id <= 413) {
        key = WrapAdd64(384 + (id - 410), WrapMul64(36, index));
    }
    // Final check for every path, including values taken from g_keyMap, so that callers can use
    // the result as an index.
    if (key < 0 || key >= kKeyStateCount) return -1;
    return static_cast<int32_t>(key);
}

int64_t ReadSysVarInt(int32_t id, int64_t index)
{
    switch (id) {
    case 0:
        // Elements 0 to 7 are the current time, and 8 to 15 the same fields at start-up: element 9
        // is the month of the start.
        if (index >= 0 && index <= 7) return LocalTimeField(index);
        if (index >= 8 && index <= 15) return StartTimeField(index - 8);
        return 0;
    case 1:
        if (index == 0) return PlatTimeGetTime();
        // Elements 1 to 4 select clocks 0 to 3, so element 1 reads the same clock as variable 111.
        if (index >= 1 && index <= 4) return PlayClockElapsed(static_cast<int32_t>(index - 1));
        return 0;
    case 2: return g_nOsVersion;
    case 3: return g_nDirectXVersion;
    case 4: return (g_nSoundMode == 1 || g_nSoundMode == 2) ? 1 : 0;
    case 5: case 6: case 7: {
        PlatMemoryFacts mem;
        if (!PlatGetMemoryFacts(&mem)) return 0;
        if (id == 6) return mem.mLoadPercent;
        const uint64_t bytes = id == 5 ? mem.mTotalBytes : mem.mAvailableBytes;
        // Sizes are unsigned 64-bit values; one above the signed range is capped instead of
        // turning negative.
        return bytes > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(bytes);
    }
    case 9: return g_bReadOnlyDataDir;
    case 11: return g_bDebugMode;
    case 13: return g_nArgCount;
    case 15: return g_nFileListCount;
    case 48: {
        const TaskRecord* t = g_pCurTask;
        // The depth counts the open loops, so the innermost one is at depth - 1. Outside a loop
        // the counter reads 0.
        if (!t || t->mLoopDepth <= 0 || t->mLoopDepth > kMaxLoopDepth || !t->mLoops[t->mLoopDepth - 1]) return 0;
        return t->mLoops[t->mLoopDepth - 1]->mCounter;
    }
    case 49: return 999;
    case 50: {
        int32_t rid = RefId(index);
        // Refuses references to system variables, so reading through a reference cannot lead back
        // into this function.
        if (rid < kFirstUserVariable) return 0;
        const ScriptVariable* v = VarRecord(rid);
        if (!v) return 0;
        if (v->mType == kVarInt) return GetVarInt(rid, RefElem(index));
        // A real is converted to an integer here; variable 51 does the opposite. A variable of
        // another type reads as 0.
        if (v->mType == kVarReal) return TruncToInt64(GetVarReal(rid, RefElem(index)));
        return 0;
    }
    case 53: case 56: case 57: case 58: case 59: case 60: case 63: case 64: case 65: case 66: {
        const CallFrame* f = CurrentFrame();
        if (!f || !ListIndex(index)) return 0;
        switch (id) {
        // Returns the stored value without asking whether the argument was given; variable 57
        // answers that.
        case 53: return index <= f->mListCount[0] ? f->mArgInt[index] : 0;
        // True if the argument was given in at least one of the integer, real and text lists.
        case 56: return Given(f, 0, index) || Given(f, 1, index) || Given(f, 2, index);
        case 57: return Given(f, 0, index);
        case 58: return Given(f, 1, index);
        case 59: return Given(f, 2, index);
        case 60: return index <= f->mListCount[3] ? f->mResInt[index] : 0;
        case 63: return Given(f, 3, index) || Given(f, 4, index) || Given(f, 5, index);
        case 64: return Given(f, 3, index);
        case 65: return Given(f, 4, index);
        default: return Given(f, 5, index);
        }
    }
    case 67:
        // These are the task's own arguments rather than the call frame's, so they can be read
        // without a frame.
        return (g_pCurTask && ListIndex(index)) ? g_pCurTask->mArgInt[index] : 0;
    case 70: {
        int32_t rid = RefId(index);
        if (rid < kFirstUserVariable) return 0;
        const ScriptVariable* v = VarRecord(rid);
        return v ? v->mType : 0;
    }
    case 108: return 555;
    case 109: return g_llFrameCount;
    case 110: return g_taskPassCount;
    case 111: return PlayClockElapsed(0);
    case 112: return g_nSaveFolderMode;
    case 113: return g_bGpuDrawing;
    case 114: return g_nDesktopBpp;
    case 115: return g_nDesktopWidth;
    case 116: return g_nDesktopHeight;
    case 117: return g_nMaximizeRequest;
    case 118: return g_nMinimizeRequest;
    case 119: return g_bCloseRequest;
    case 120: return g_nCaptionDoubleClick;
    case 132: return g_llMenuCommand;
    case 145: return g_nLastKeyDown;
    case 146: return g_nLastMouseButton;
    case 121: return g_bUserOption10;
    case 124: return g_nVariableFileValue;
    case 126: return g_pTaskRoot ? g_pTaskRoot->mChildCount : 0;
    // 133 and 134 both mean window 0; the ids after them count on, so 135 is window 1 and 137 is
    // window 3. The vertical positions repeat the pattern from 138. A window that does not exist
    // reads as 0.
    case 133: case 134: return g_apWindows[0] ? g_apWindows[0]->mMouseX : 0;
    case 135: case 136: case 137: return g_apWindows[id - 134] ? g_apWindows[id - 134]->mMouseX : 0;
    case 138: case 139: return g_apWindows[0] ? g_apWindows[0]->mMouseY : 0;
    case 140: case 141: case 142: return g_apWindows[id - 139] ? g_apWindows[id - 139]->mMouseY : 0;
    default: break;
    }
    if ((id >= 144 && id <= 414 && id != 145 && id != 146)) {
        if (id == 409) return 0;
        // Key 0 cannot be read by number; it gives 0 like a negative element.
        if (id == 144 && index <= 0) return 0;
        int32_t key = SysVarKeyIndex(id, index);
        if (key < 0) return 0;
        // Ids up to 280 report how long a key is held, and those from 281 on how often it was
        // pressed.
        bool press = (id >= 281);
        return press ? KeyPressCountOf(key) : KeyHoldOf(key);
    }
    // From here to 547 the key's index is returned, not its state. It can serve as the element of
    // variable 144: 415 gives the key that 147 and 281 read.
    if (id >= 415 && id <= 542) return g_keyMap[id - 415];
    if (id >= 543 && id <= 546) return WrapAdd64(384 + (id - 543), WrapMul64(36, index));
    // Same numbering as 280 and 414, so element 37 gives 429. The number is not checked here;
    // SysVarKeyIndex does that when it is used as an element.
    if (id == 547) return WrapAdd64(388 + SafeMod64(index, 32), WrapMul64(36, SafeDiv64(index, 32)));
    return 0;
}

double ReadSysVarReal(int32_t id, int64_t index)
{
    switch (id) {
    case 10: return 3.141592653589793;
    case 51: {
        int32_t rid = RefId(index);
        if (rid < kFirstUserVariable) return 0.0;
        const ScriptVariable* v = VarRecord(rid);
        if (!v) return 0.0;
        if (v->mType == kVarReal) return GetVarReal(rid, RefElem(index));
        // An integer is widened to double, exact up to 2^53 in size. Other types read as 0.
        if (v->mType == kVarInt) return static_cast<double>(GetVarInt(rid, RefElem(index)));
        return 0.0;
    }
    case 54: {
        const CallFrame* f = CurrentFrame();
        // The element must lie within the count of real arguments; beyond it, or without a frame,
        // the value is 0.
        return (f && ListIndex(index) && index <= f->mListCount[1]) ? f->mArgReal[index] : 0.0;
    }
    case 61: {
        const CallFrame* f = CurrentFrame();
        return (f && ListIndex(index) && index <= f->mListCount[4]) ? f->mResReal[index] : 0.0;
    }
    case 68: return (g_pCurTask && ListIndex(index)) ? g_pCurTask->mArgReal[index] : 0.0;
    default: return 0.0;
    }
}

void ReadSysVarString(int32_t id, char* buffer, int64_t index)
{
    // Terminated first, so every early return leaves an empty text. The buffer must have room for
    // kVarTextSize bytes, the limit put passes on.
    buffer[0] = '\0';
    auto put = [&](const char* s) { ClipSjisCopy(buffer, kVarTextSize, s ? s : ""); };
    switch (id) {
    case 12:
        // The count itself is a valid element, so with g_nArgCount at 2 the elements 0, 1 and 2
        // can be read, up to 8 at most.
        if (index >= 0 && index < 9 && index <= g_nArgCount) put(g_apszArgs[index].c_str());
        return;
    case 14:
        // Elements count from 0 here. This is the one text variable that reports a bad element;
        // the others just give an empty text.
        if (index < 0 || index >= g_nFileListCount || !g_apszFileList) {
            ReportScriptErrorText(107010, 1);
            return;
        }
        put(g_apszFileList[index]);
        return;
    case 52: {
        int32_t rid = RefId(index);
        if (rid < kFirstUserVariable) return;
        const ScriptVariable* v = VarRecord(rid);
        if (!v || v->mType != kVarString) return;
        put(GetVarString(rid, RefElem(index)));
        return;
    }
    case 55: case 62: {
        const CallFrame* f = CurrentFrame();
        // Lists 2 and 5 are the text arguments and text results of the frame.
        int32_t list = id == 55 ? 2 : 5;
        if (!f || !ListIndex(index) || index > f->mListCount[list]) return;
        put(id == 55 ? f->mArgStr[index] : f->mResStr[index]);
        return;
    }
    case 69:
        if (g_pCurTask && ListIndex(index)) put(g_pCurTask->mArgStr[index]);
        return;
    case 103: put(g_szGameDir); return;
    case 104: put(g_szDataDir); return;
    case 105: put(g_szSaveDir); return;
    case 106: put(g_szAppDataDir); return;
    case 107: put(g_szDocumentsDir); return;
    case 125:
        if (g_pCurTaskNode && g_pCurTaskNode->mName) put(g_pCurTaskNode->mName);
        return;
    case 127:
        // Makes a one-byte text from the low eight bits of the element: 65 gives "A", and 0 gives
        // an empty text.
        buffer[0] = static_cast<char>(index);
        buffer[1] = '\0';
        return;
    case 122: put(g_pMessageText->mText); return;
    case 123: put(g_pMessageText->mCodes); return;
    case 128: put(g_szLayerPath); return;
    case 129: put(g_szSoundPath); return;
    case 130: put(g_szTaskPath); return;
    case 131: put(g_szMenuPath); return;
    default: return;
    }
}
