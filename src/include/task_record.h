// Tasks: leaves of the task tree whose payload is a TaskRecord, and the
// process-wide run state of the task runner.
#pragma once

#include <cstdint>

#include "include/engine_state.h"   // g_nRunAgain, g_taskPassCount

struct ObjectNode;

// A command handler reads its parameters through FetchCommandArgs and returns
// 0 to go on with the task's next instruction, non-zero to end its turn.
using CommandHandler = int32_t (*)();

// The two entries of an instruction: the first-level entry (the pause gate)
// and the command handler itself.
struct HandlerPair {
    CommandHandler mEntry;
    CommandHandler mHandler;
};

constexpr int32_t kMaxBlockDepth = 128;
constexpr int32_t kMaxCallDepth = 64;
constexpr int32_t kMaxLoopDepth = 64;
constexpr int32_t kTaskArgCount = 16;   // arguments and results numbered 1..16

// One open if-block.
struct BlockEntry {
    uint8_t mLoopDepth;     // loop depth at the opening
    int32_t mOpenIp;        // index of the opening instruction
    int32_t mCloseIp;       // index of the block's closing instruction
};

// One open loop.
struct LoopEntry {
    uint8_t mBlockDepth;    // block depth at the loop start
    int32_t mBodyIp;        // first instruction of the body
    int32_t mEndIp;         // the loop's closing instruction
    int64_t mCounter;       // 1 on the first pass through the body
    int64_t mCount;         // 0 skips the body, -1 repeats without end
};

// One call level (level 0 is the task itself). The call command stores the
// return data in the caller's frame and the arguments in the callee's frame;
// the return command stores the results in the caller's frame.
// Index 0 of each list is unused (values are numbered 1..16).
struct CallFrame {
    uint8_t mBlockDepth;
    uint8_t mLoopDepth;
    int32_t mReturnIp;
    uint16_t mReturnFile;
    int32_t mCallLine;
    int64_t mArgInt[kTaskArgCount + 1];
    double mArgReal[kTaskArgCount + 1];
    char* mArgStr[kTaskArgCount + 1];
    int64_t mResInt[kTaskArgCount + 1];
    double mResReal[kTaskArgCount + 1];
    char* mResStr[kTaskArgCount + 1];
    // counts and given flags, in the order argInt, argReal, argStr, resInt, resReal, resStr
    uint8_t mListCount[6];
    uint8_t mGiven[6][kTaskArgCount + 1];
};

// The payload of a task-tree node (also the zeroed payload of the task root).
struct TaskRecord {
    int64_t mPassStamp;
    uint8_t mIsSystem;
    uint8_t mTextWait;
    int32_t mTextMark[2];
    uint8_t mEnabled[2];
    int32_t mWaitFrames;
    uint32_t mWaitUntil;
    int32_t mIp;
    // tables copied from the current ScriptFile
    const HandlerPair* mHandlers;
    const uint16_t* mExtra;
    const uint8_t* mParamCounts;
    uint8_t* const* mFirstParams;
    const uint8_t* mExpr;
    const uint8_t* mLines;          // int32 little-endian per instruction
    int32_t mInstrCount;            // instructions of the current file
    uint32_t mExprSize;             // bytes of its expression section
    uint16_t mFile;
    int32_t mBlockDepth;            // wide enough for 128
    BlockEntry* mBlocks[kMaxBlockDepth];
    int32_t mCallDepth;
    CallFrame* mFrames[kMaxCallDepth];
    int32_t mLoopDepth;
    LoopEntry* mLoops[kMaxLoopDepth];
    int64_t mArgInt[kTaskArgCount + 1];
    double mArgReal[kTaskArgCount + 1];
    char* mArgStr[kTaskArgCount + 1];
};

// Run state.
extern TaskRecord* g_pCurTask;
extern ObjectNode* g_pCurTaskNode;
extern int32_t g_curIp;
extern uint8_t g_lastHandlerResult;
extern int64_t g_rerunFromKey;
extern int64_t g_cmdCounter;
extern int32_t g_nCornerHits;
extern std::atomic<uint8_t> g_bEnginePaused;     // read by the sound thread
extern int64_t g_llPauseStart;
extern std::atomic<uint8_t> g_bRunInBackground;  // read by the sound thread

// A zeroed record with the depth-0 entries of its three stacks and both enable
// flags set, stored as the node's payload; null after 100010.
TaskRecord* CreateTaskRecord(ObjectNode* node);
// Frees a task record and everything it owns.
void FreeTaskRecord(TaskRecord* task);
// Makes a task enter a loaded script file: copies the file's tables.
void EnterScriptFile(TaskRecord* task, uint16_t fileIndex);
// One pass over the tasks below a task-tree node. Returns 0.
int32_t RunTaskTree(ObjectNode* node);
// Start of a task's turn: a pending text wait clears the message text.
void CheckTextWait(TaskRecord* task);
// First-level entry of every instruction.
int32_t PauseGate();
void UpdateInactivePause();
void EnterPause();
void LeavePause();
// Handler of every command number without a handler of its own.
int32_t CmdUnknown();
