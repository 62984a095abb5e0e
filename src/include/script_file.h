// Compiled script files ("kvbin\kvt%05d.kbn") and labels ("kvbin\kvl.kbn").
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/task_record.h"

constexpr int32_t kScriptHeaderSize = 32;
constexpr int32_t kInstructionSize = 4;
constexpr int32_t kParamRecordSize = 12;
constexpr int32_t kCommandCount = 121;          // command numbers 0..120
constexpr uint32_t kResolvedJumpBase = 0x10000000;
constexpr int32_t kCmdJump = 42;
constexpr int32_t kCmdCall = 43;
constexpr int32_t kCmdReturn = 79;

// One instruction of the code section (4 bytes).
struct Instruction {
    uint8_t mCommand;
    uint8_t mParamCount;
    uint16_t mExtra;
};
inline Instruction ReadInstruction(const uint8_t* p)
{
    return Instruction{p[0], p[1], static_cast<uint16_t>(p[2] | (p[3] << 8))};
}

// Value counts of the extra word of the call and return commands.
inline int32_t ExtraIntCount(uint16_t w) { return (w >> 3) & 0x1F; }
inline int32_t ExtraStrCount(uint16_t w) { return (w >> 9) & 0x1F; }
inline int32_t ExtraRealCount(uint16_t w) { return (w & 7) * 4 + ((w >> 14) & 3); }
inline uint16_t MakeExtraWord(int32_t ints, int32_t reals, int32_t strs)
{
    return static_cast<uint16_t>(((ints & 0x1F) << 3) | ((strs & 0x1F) << 9) | ((reals >> 2) & 7) | ((reals & 3) << 14));
}

// One parameter (12 bytes in the parameter section).
struct ParamRecord {
    uint8_t mId;
    uint8_t mUnused;
    uint8_t mExprKind;    // 1-4 (with mOp: the resolved label of a call parameter with id 0)
    uint8_t mOp;          // ArgOp
    uint32_t mLen;
    uint32_t mOffset;
};
inline ParamRecord ReadParamRecord(const uint8_t* p)
{
    return ParamRecord{p[0], p[1], p[2], p[3],
                       static_cast<uint32_t>(p[4] | (p[5] << 8) | (p[6] << 16)) | (static_cast<uint32_t>(p[7]) << 24),
                       static_cast<uint32_t>(p[8] | (p[9] << 8) | (p[10] << 16)) | (static_cast<uint32_t>(p[11]) << 24)};
}
// The resolved label of a call parameter with id 0 (bytes 2-3; 0 = not resolved).
inline uint16_t ParamCallLabel(const uint8_t* p) { return static_cast<uint16_t>(p[2] | (p[3] << 8)); }

struct ScriptFile {
    int32_t mCount;               // instructions
    HandlerPair* mHandlers;       // per instruction
    uint16_t* mExtra;
    uint8_t* mParamCounts;
    uint8_t** mFirstParams;       // into the parameter section
    uint8_t* mExpr;               // expression section
    uint32_t mExprSize;
    const uint8_t* mLines;        // int32 little-endian per instruction
    uint8_t* mImage;              // the whole file, kept for the life of the process
    size_t mImageSize;
    struct ScriptArgPlans* mArgPlans;   // its parameters decoded once (null: decoded at each run)
};

extern ScriptFile** g_ppScriptFiles;
extern int32_t g_nScriptFiles;
extern char** g_ppScriptFileNames;
extern int32_t* g_anScriptFileValue;

struct LabelEntry {
    char* mName;
    uint32_t mHash;
    int32_t mIp;
    uint16_t mFile;
    uint8_t mBlockDepth;
    uint8_t mLoopDepth;
};

extern LabelEntry* g_pLabels;
extern int32_t g_nLabels;
extern int32_t g_labelBuckets[256];

// The 4-byte script key scramble of one section: byte i ^= key[i mod 4].
void ScrambleSection(uint8_t* data, size_t size, const uint8_t key[4]);

// 1 when the file is loaded (now or before), 0 when it is not found or not readable.
int32_t LoadScriptFile(int32_t index);
// The same over a file image (taken over by the loader on success: it must come
// from malloc). Used by LoadScriptFile and by tests.
int32_t LoadScriptFileFromImage(int32_t index, uint8_t* image, size_t size);
// Label index or -1.
int32_t FindLabel(const char* name, size_t length);
// Source line of an instruction of a task's current file (0 when unknown).
int32_t ScriptLineOf(const TaskRecord* task, int32_t ip);
