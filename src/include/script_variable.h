// Numbered script variables. Ids 1000 and above are the game's own variables;
// ids below 1000 are system variables whose values the engine produces when
// they are read.
#pragma once

#include <cstddef>
#include <cstdint>

enum VarType : uint8_t {
    kVarNone = 0,
    kVarInt = 1,
    kVarReal = 2,
    kVarString = 3,
};

constexpr int32_t kFirstUserVariable = 1000;
constexpr int32_t kMaxVarDims = 8;
constexpr int64_t kMaxVarElements = 4000000;
constexpr int32_t kVarTextSize = 4096;   // longest text handed out by a read, terminator included

struct ScriptVariable {
    uint8_t mGroup;
    uint8_t mType;          // VarType
    uint8_t mDimCount;      // 0 for a scalar
    uint32_t mDims[kMaxVarDims];
    int64_t mCount;         // number of elements, 1 for a scalar
    int64_t* mInts;
    double* mReals;
    char** mStrs;
    uint32_t* mStrCaps;     // allocated size of each element text
};

extern ScriptVariable** g_ppVariables;
extern int32_t g_nVariables;

// Element accessors (id, flat element index). Reads out of range give 0, 0.0, null.
int64_t GetVarInt(int32_t id, int64_t index);
double GetVarReal(int32_t id, int64_t index);
const char* GetVarString(int32_t id, int64_t index);
int32_t SetVarInt(int32_t id, int64_t index, int64_t value);
int32_t SetVarReal(int32_t id, int64_t index, double value);
int32_t SetVarString(int32_t id, int64_t index, const char* text);
int32_t SetVarStringBytes(int32_t id, int64_t index, const char* bytes, size_t length);
int32_t SetVarStringBytesChecked(int32_t id, int64_t index, const char* bytes, size_t length);

// The variable record of an id, or null when the id is outside the table.
ScriptVariable* VarRecord(int32_t id);
// Product of the dimensions (1 for a scalar); -1 above kMaxVarElements.
int64_t CountVarElements(const ScriptVariable* v);
int32_t AllocVarInts(int32_t id, int64_t value);
int32_t AllocVarReals(int32_t id, double value);
int32_t AllocVarStrings(int32_t id, const char* text, size_t length);
// Frees a variable's elements (type and dimensions stay).
void FreeVarElements(ScriptVariable* v);

// Element compound assignment: set, add, sub, mul, div, mod, and, or, xor.
using IntElemOp = void (*)(int32_t id, int64_t index, int64_t value);
using RealElemOp = void (*)(int32_t id, int64_t index, double value);
constexpr int32_t kElemOpCount = 9;
extern IntElemOp g_intElemOps[kElemOpCount];
extern RealElemOp g_realElemOps[kElemOpCount];
void InstallElementAssignOps();

// System variable readers.
int64_t ReadSysVarInt(int32_t id, int64_t index);
double ReadSysVarReal(int32_t id, int64_t index);
// Writes the value into buffer (kVarTextSize bytes), always terminated.
void ReadSysVarString(int32_t id, char* buffer, int64_t index);
