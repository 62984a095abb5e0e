// Tasks and the run loop: every runnable task gets a turn per pass, running
// instruction after instruction until a handler ends the turn.
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "include/engine_state.h"
#include "include/game_window.h"
#include "include/object_node.h"
#include "include/script_file.h"
#include "include/task_record.h"
#include "objects/object_tree.h"
#include "platform/clock.h"
#include "platform/dialog.h"
#include "platform/input.h"
#include "platform/process.h"
#include "platform/window.h"
#include "shell/entry.h"
#include "shell/frame.h"
#include "shell/messages.h"
#include "vm/machine.h"
#include "vm/message_text.h"
#include "vm/project_files.h"
#include "vm/task_runner.h"
#include "windows/play_clocks.h"
#include "windows/screen_modes.h"

TaskRecord* g_pCurTask = nullptr;
ObjectNode* g_pCurTaskNode = nullptr;
int32_t g_curIp = 0;
uint8_t g_lastHandlerResult = 0;
int64_t g_rerunFromKey = 0;
int64_t g_cmdCounter = 0;
int32_t g_nCornerHits = 0;
std::atomic<uint8_t> g_bEnginePaused{0};
int64_t g_llPauseStart = 0;
std::atomic<uint8_t> g_bRunInBackground{1};   // the engine settings command changes it

TaskRecord* CreateTaskRecord(ObjectNode* node)
{
    TaskRecord* t = static_cast<TaskRecord*>(std::calloc(1, sizeof(TaskRecord)));
    if (t) {
        t->mBlocks[0] = static_cast<BlockEntry*>(std::calloc(1, sizeof(BlockEntry)));
        t->mFrames[0] = static_cast<CallFrame*>(std::calloc(1, sizeof(CallFrame)));
        t->mLoops[0] = static_cast<LoopEntry*>(std::calloc(1, sizeof(LoopEntry)));
    }
    if (!t || !t->mBlocks[0] || !t->mFrames[0] || !t->mLoops[0]) {
        FreeTaskRecord(t);
        ReportErrorText(100010, 1);
        return nullptr;
    }
    t->mEnabled[0] = 1;
    t->mEnabled[1] = 1;
    if (node) node->mPayload = t;
    return t;
}

void FreeTaskRecord(TaskRecord* t)
{
    if (!t) return;
    for (auto* b : t->mBlocks) std::free(b);
    for (auto* f : t->mFrames) {
        if (!f) continue;
        for (int32_t i = 0; i <= kTaskArgCount; ++i) {
            std::free(f->mArgStr[i]);
            std::free(f->mResStr[i]);
        }
        std::free(f);
    }
    for (auto* l : t->mLoops) std::free(l);
    for (int32_t i = 0; i <= kTaskArgCount; ++i) std::free(t->mArgStr[i]);
    std::free(t);
}

void EnterScriptFile(TaskRecord* t, uint16_t fileIndex)
{
    const ScriptFile* f = (g_ppScriptFiles && fileIndex < g_nScriptFiles) ? g_ppScriptFiles[fileIndex] : nullptr;
    t->mFile = fileIndex;
    if (!f) {
        t->mHandlers = nullptr;
        t->mExtra = nullptr;
        t->mParamCounts = nullptr;
        t->mFirstParams = nullptr;
        t->mExpr = nullptr;
        t->mLines = nullptr;
        t->mInstrCount = 0;
        t->mExprSize = 0;
        return;
    }
    t->mHandlers = f->mHandlers;
    t->mExtra = f->mExtra;
    t->mParamCounts = f->mParamCounts;
    t->mFirstParams = f->mFirstParams;
    t->mExpr = f->mExpr;
    t->mLines = f->mLines;
    t->mInstrCount = f->mCount;
    t->mExprSize = f->mExprSize;
}

void CheckTextWait(TaskRecord* t)
{
    if (t->mTextWait) {
        t->mTextWait = 0;
        ClearMessageText();
    }
}

int32_t CmdUnknown()
{
    ReportErrorText(900050, 1);
    return -1;
}

// ---------------------------------------------------------------------------
// Debug mode: four-corner escape.

bool ReadScreenCursor(int32_t* x, int32_t* y, int32_t* width, int32_t* height)
{
    // Without a desktop size every point would lie in every corner.
    if (g_nDesktopWidth <= 0 || g_nDesktopHeight <= 0) return false;
    if (!PlatGetCursorPos(x, y)) return false;
    *width = g_nDesktopWidth;
    *height = g_nDesktopHeight;
    return true;
}

void CheckCornerEscape(int32_t x, int32_t y, int32_t width, int32_t height)
{
    bool left = x <= 8, right = x >= width - 9, top = y <= 8, bottom = y >= height - 9;
    if (left && top) g_nCornerHits |= 1;
    if (left && bottom) g_nCornerHits |= 2;
    if (right && top) g_nCornerHits |= 4;
    if (right && bottom) g_nCornerHits |= 8;
    if (g_nCornerHits != 15) return;
    g_nCornerHits = 0;
    // "[デバッグ機能]" / "マウスによる画面四隅への移動を検出しました。\n\n強制的に終了します。よろしいですか？"
    static const char kCaption[] = "[\x83\x66\x83\x6f\x83\x62\x83\x4f\x8b\x40\x94\x5c]";
    static const char kText[] =
        "\x83\x7d\x83\x45\x83\x58\x82\xc9\x82\xe6\x82\xe9\x89\xe6\x96\xca\x8e\x6c\x8b\xf7\x82\xd6\x82\xcc"
        "\x88\xda\x93\xae\x82\xf0\x8c\x9f\x8f\x6f\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42\n\n"
        "\x8b\xad\x90\xa7\x93\x49\x82\xc9\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb7\x81\x42"
        "\x82\xe6\x82\xeb\x82\xb5\x82\xa2\x82\xc5\x82\xb7\x82\xa9\x81\x48";
    uint64_t owner = g_apWindows[0] ? static_cast<uint64_t>(g_apWindows[0]->mHwnd) : 0;
    if (PlatMessageBox(owner, kCaption, kText, MB_YESNO | MB_ICONINFORMATION) == IDYES) g_bQuitRequested = 1;
}

namespace {

// A pass whose scripts run long (a script that never waits) takes a close
// from outside and serves the windows now and then. A turn can only go on
// for ever by jumping back (a loop's end, a jump, a call or a return that
// lands at or before the instruction that made it): every other instruction
// moves forward, and a file has an end. So both are done at the jumps back,
// and the instructions in between pay nothing for them. The close request is
// looked at on every jump back (one pass of a loop may take long: a save);
// the clock every so many instructions, counted roughly at the jumps back
// (the span jumped over stands for the instructions run since).
constexpr int32_t kStepsPerClockLook = 256;
constexpr uint32_t kServeEveryMs = 200;
int32_t s_nStepsSinceLook = 0;
uint32_t s_dwLastServed = 0;

// The clock look at a jump back, when enough instructions have run since the
// last one; true when the turn ends (the windows served took a quit).
[[gnu::noinline]] bool ServeWindowsWhenDue()
{
    if (PlatTimeGetTime() - s_dwLastServed < kServeEveryMs) return false;
    ServeWindowsDuringFrame();
    s_dwLastServed = PlatTimeGetTime();
    return g_bQuitRequested != 0;
}

// True when the turn ends at this jump back.
inline bool TurnEndsAtJumpBack(int32_t from, int32_t to)
{
    // A close from outside (a termination signal) ends the turn as the quit
    // does, whether or not the script ever waits.
    if (PlatClosingFromOutside()) {
        g_bQuitRequested = 1;
        return true;
    }
    const int64_t span = static_cast<int64_t>(from) - to + 1;
    s_nStepsSinceLook += span < kStepsPerClockLook ? static_cast<int32_t>(span) : kStepsPerClockLook;
    if (s_nStepsSinceLook < kStepsPerClockLook) return false;
    s_nStepsSinceLook = 0;
    return ServeWindowsWhenDue();
}

[[gnu::noinline, gnu::cold]] void DebugEscapeStep()
{
    ++g_cmdCounter;
    if (g_cmdCounter % 1024 != 0) return;
    int32_t x, y, w, h;
    if (ReadScreenCursor(&x, &y, &w, &h)) CheckCornerEscape(x, y, w, h);
}

// One turn of a task. Out of line, as are the debug step and the clock look:
// the loop then keeps what it needs between instructions in registers.
[[gnu::noinline]] void RunTurn(TaskRecord* t)
{
    for (;;) {
        // The instruction pointer must name an instruction of the current file.
        const int32_t ip = t->mIp;
        if (!t->mHandlers || ip < 0 || ip >= t->mInstrCount) {
            g_curIp = ip;
            ReportErrorText(900050, 1);
            g_lastHandlerResult = 0xFF;
            return;
        }
        g_curIp = ip;
        t->mIp = ip + 1;
        const HandlerPair& hp = t->mHandlers[ip];
        CommandHandler h = (g_bRunInBackground || g_bEnginePaused == 0) ? hp.mHandler : hp.mEntry;
        const uint8_t result = static_cast<uint8_t>(h ? h() : CmdUnknown());
        g_lastHandlerResult = result;
        if (g_bDebugMode) DebugEscapeStep();
        // The handler may have ended this task: t is not touched after a non-zero result.
        if (result != 0 || g_bQuitRequested) return;
        const int32_t next = t->mIp;
        if (next <= ip && TurnEndsAtJumpBack(ip, next)) return;
    }
}

bool Runnable(const TaskRecord* t) { return t && t->mEnabled[0] && t->mEnabled[1]; }

int32_t s_treeDepth = 0;
// The re-run key that this pass resumes at: taken from g_rerunFromKey when
// the pass starts, so a key that no task reaches ends with its pass.
int64_t s_passFromKey = 0;
// Tasks ended (detached) and not yet freed.
std::vector<ObjectNode*> s_endedTasks;

void FreeTaskNode(ObjectNode* node)
{
    while (node->mFirstChild) {
        ObjectNode* c = node->mFirstChild;
        DetachObjectNode(c);
        FreeTaskNode(c);
    }
    TaskRecord* t = static_cast<TaskRecord*>(node->mPayload);
    if (g_pCurTask == t) g_pCurTask = nullptr;
    if (g_pCurTaskNode == node) g_pCurTaskNode = nullptr;
    node->mPayload = nullptr;
    FreeTaskRecord(t);
    FreeObjectNode(node);
}

}  // namespace

void EndTaskNode(ObjectNode* node)
{
    if (!node) return;
    for (ObjectNode* n : s_endedTasks)
        if (n == node) return;
    DetachObjectNode(node);
    s_endedTasks.push_back(node);
}

void FreeEndedTasks()
{
    std::vector<ObjectNode*> ended;
    ended.swap(s_endedTasks);
    for (ObjectNode* n : ended) FreeTaskNode(n);
}

namespace {
void RunChildren(ObjectNode* node);
}

int32_t RunTaskTree(ObjectNode* node)
{
    if (!node) return 0;
    if (s_treeDepth == 0) {
        s_passFromKey = g_rerunFromKey;
        g_rerunFromKey = 0;
        s_dwLastServed = PlatTimeGetTime();
    }
    ++s_treeDepth;
    RunChildren(node);
    --s_treeDepth;
    if (s_treeDepth == 0) {
        s_passFromKey = 0;
        FreeEndedTasks();
    }
    return 0;
}

namespace {

void RunChildren(ObjectNode* node)
{
    int64_t n = node->mChildCount;
    while (n >= 1) {
        ObjectNode* child = GetNthChild(node, n);
        --n;
        if (!child) continue;
        if (g_nRunAgain == 0 && s_passFromKey != 0) {
            if (child->mOrderKey > s_passFromKey) continue;
            s_passFromKey = 0;
        }
        TaskRecord* t = static_cast<TaskRecord*>(child->mPayload);
        if (!Runnable(t)) continue;
        if (child->mIsGroup) {
            RunChildren(child);
            continue;
        }
        // A task that already had its turn in this pass (its place moved
        // because tasks were started or ended) does not run again. A repeated
        // pass is a pass of its own: which tasks it reaches is the re-run key's
        // business.
        if (t->mPassStamp == g_taskPassCount) continue;
        g_pCurTask = t;
        g_pCurTaskNode = child;
        t->mPassStamp = g_taskPassCount;
        CheckTextWait(t);
        if (t->mWaitFrames > 0) --t->mWaitFrames;
        else if (t->mWaitFrames < 0) t->mWaitFrames = 0;   // never a wait through the whole 32-bit range
        // Millisecond waits compare by wrapping difference on the 32-bit clock.
        if (t->mWaitUntil != 0 && static_cast<int32_t>(PlatTimeGetTime() - t->mWaitUntil) >= 0) t->mWaitUntil = 0;
        if (t->mWaitFrames != 0 || t->mWaitUntil != 0) continue;
        g_lastHandlerResult = 0;
        // A close from outside ends the pass before the next turn.
        if (PlatClosingFromOutside()) g_bQuitRequested = 1;
        if (g_bQuitRequested) continue;
        int64_t before = node->mChildCount;
        RunTurn(t);
        // A task ended during the turn is freed now that the turn is over.
        FreeEndedTasks();
        // Tasks started during the turn move the unvisited ones up: look at
        // their places again (tasks that already ran are skipped above).
        int64_t after = node->mChildCount;
        if (after > before) n += after - before;
        if (n > after) n = after;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Pause gate and the inactive-window pause.

void EnterPause()
{
    EngineLockGuard lock;
    if (!g_bEnginePaused) {
        g_bEnginePaused = 1;
        g_llPauseStart = PlatTimeGetTime();
    }
}

void LeavePause()
{
    EngineLockGuard lock;
    if (!g_bEnginePaused) return;
    g_bEnginePaused = 0;
    uint32_t paused = PlatTimeGetTime() - static_cast<uint32_t>(g_llPauseStart);
    for (int32_t c = 0; c < kPlayClockCount; ++c) {
        if (g_abPlayClockOn[c]) g_adwPlayClockBase[c] += paused;
    }
    g_llPauseStart = 0;
}

void UpdateInactivePause()
{
    if (g_bRunInBackground) {
        g_bEnginePaused = 0;
        return;
    }
    const GameWindow* w = g_apWindows[0];
    bool active = w && w->mActive;
    if (!active && !g_bEnginePaused) EnterPause();
    else if (active && g_bEnginePaused) LeavePause();
}

int32_t PauseGate()
{
    while (g_bEnginePaused == 1) {
        UpdateInactivePause();
        bool pump = !g_bGameThreadMode || (g_bGameThreadWaiting.load() && g_bWorkerIdle.load());
        if (pump) {
            PlatMsg msg;
            while (PlatPeekMessage(&msg, true)) {
                if (msg.mMessage == WM_QUIT) {
                    g_bRunning = 0;
                    return 1;
                }
                PlatTranslateMessage(&msg);
                PlatDispatchMessage(&msg);
            }
        }
        // A close from outside (a termination signal) ends the pause as a
        // quit: the main loop, which takes it, is not reached meanwhile.
        if (PlatClosingFromOutside()) g_bQuitRequested = 1;
        if (g_bQuitRequested) return 1;
        if (g_bEnginePaused != 1) break;
        if (g_bGameThreadMode != 0) {
            // The activation that ends the pause is handled by the main
            // thread, which handles messages only while this thread waits.
            g_bGameThreadWaiting = 1;
            PlatSleep(10);
            EndFrameWait();
        } else {
            PlatSleep(10);
        }
    }
    const TaskRecord* t = g_pCurTask;
    if (!t || !t->mHandlers || g_curIp < 0 || g_curIp >= t->mInstrCount) return CmdUnknown();
    CommandHandler h = t->mHandlers[g_curIp].mHandler;
    return h ? h() : CmdUnknown();
}

// ---------------------------------------------------------------------------

bool GetCurrentScriptLocation(const char** file, int32_t* line)
{
    const TaskRecord* t = g_pCurTask;
    if (!t || !g_ppScriptFileNames || t->mFile >= g_nScriptFiles) return false;
    *file = g_ppScriptFileNames[t->mFile];
    *line = ScriptLineOf(t, g_curIp);
    return *file != nullptr;
}
