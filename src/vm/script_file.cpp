// Compiled script files: loading on first use, unscrambling, the per-
// instruction tables, constant label resolution, and label lookup.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "include/safe_math.h"
#include "include/script_file.h"
#include "resources/checksums.h"
#include "resources/packs.h"
#include "shell/messages.h"
#include "vm/arg_plans.h"
#include "vm/expr.h"
#include "vm/project_files.h"

void ScrambleSection(uint8_t* data, size_t size, const uint8_t key[4])
{
    for (size_t i = 0; i < size; ++i) data[i] ^= key[i & 3];
}

int32_t FindLabel(const char* name, size_t length)
{
    if (!g_pLabels || g_nLabels <= 0) return -1;
    uint32_t hash = MurmurHash2(name, length, 0);
    int32_t start = g_labelBuckets[hash >> 24];
    if (start < 0 || start >= g_nLabels) return -1;
    // The scan runs to the end of the table, not only to the bucket's end.
    for (int32_t i = start; i < g_nLabels; ++i) {
        const LabelEntry& e = g_pLabels[i];
        if (e.mHash != hash) continue;
        if (std::strlen(e.mName) == length && std::memcmp(e.mName, name, length) == 0) return i;
    }
    return -1;
}

int32_t ScriptLineOf(const TaskRecord* task, int32_t ip)
{
    if (!task || !task->mLines || ip < 0 || ip >= task->mInstrCount) return 0;
    return static_cast<int32_t>(ReadLe32(task->mLines + 4 * static_cast<size_t>(ip)));
}

namespace {

// The parameter records whose length field is a number rather than the
// length of code: the jump targets of the else, if and loop commands and the
// marks of the text-block end.
bool ParamHoldsNoCode(uint8_t command, int32_t k)
{
    switch (command) {
    case 11: return k == 1;
    case 44: return k == 1 || k == 2;
    case 55: return k == 1;
    case 81: return k == 0;
    default: return false;
    }
}

// Evaluates a constant label name with the variables switched off; the label
// index, or -1 when the name uses a variable or names no label.
int32_t ResolveConstantLabel(const uint8_t* code, uint32_t length)
{
    static char s_name[kExprTextSize];
    g_bExprUsedVariable = 0;
    int32_t n = g_exprEval.mString[kExprIntText](s_name, code, length);
    if (g_bExprUsedVariable || g_exprLastResult != 0) return -1;
    return FindLabel(s_name, static_cast<size_t>(n));
}

}  // namespace

int32_t LoadScriptFileFromImage(int32_t index, uint8_t* image, size_t size)
{
    uint16_t slot = static_cast<uint16_t>(index);
    if (!g_ppScriptFiles || slot >= g_nScriptFiles) {
        std::free(image);
        return 0;
    }
    if (g_ppScriptFiles[slot]) {
        std::free(image);
        return 1;
    }
    char name[32];
    std::snprintf(name, sizeof name, "kvbin\\kvt%05d.kbn", static_cast<int32_t>(slot));
    // Header and sections must lie inside the file.
    if (size < kScriptHeaderSize) {
        std::free(image);
        ReportError(104010, 1, name);
        return 0;
    }
    int32_t count = static_cast<int32_t>(ReadLe32(image + 8));
    uint32_t codeSize = ReadLe32(image + 12);
    uint32_t paramSize = ReadLe32(image + 16);
    uint32_t exprSize = ReadLe32(image + 20);
    uint32_t lineSize = ReadLe32(image + 24);
    uint64_t total = static_cast<uint64_t>(codeSize) + paramSize + exprSize + lineSize;
    if (count < 0 || total > size - kScriptHeaderSize || static_cast<uint64_t>(count) * 4 > codeSize ||
        static_cast<uint64_t>(count) * 4 > lineSize) {
        std::free(image);
        ReportError(104010, 1, name);
        return 0;
    }
    uint8_t* code = image + kScriptHeaderSize;
    uint8_t* params = code + codeSize;
    uint8_t* expr = params + paramSize;
    uint8_t* lines = expr + exprSize;
    ScrambleSection(code, codeSize, g_abScriptKey);
    ScrambleSection(params, paramSize, g_abScriptKey);
    ScrambleSection(expr, exprSize, g_abScriptKey);
    ScrambleSection(lines, lineSize, g_abScriptKey);

    ScriptFile* f = static_cast<ScriptFile*>(std::calloc(1, sizeof(ScriptFile)));
    size_t n = static_cast<size_t>(count) + 1;
    if (f) {
        f->mHandlers = static_cast<HandlerPair*>(std::calloc(n, sizeof(HandlerPair)));
        f->mExtra = static_cast<uint16_t*>(std::calloc(n, sizeof(uint16_t)));
        f->mParamCounts = static_cast<uint8_t*>(std::calloc(n, 1));
        f->mFirstParams = static_cast<uint8_t**>(std::calloc(n, sizeof(uint8_t*)));
    }
    if (!f || !f->mHandlers || !f->mExtra || !f->mParamCounts || !f->mFirstParams) {
        FreeScriptFile(f);
        std::free(image);
        ReportErrorText(100010, 1);
        return 0;
    }
    f->mImage = image;
    f->mImageSize = size;
    f->mCount = count;
    f->mExpr = expr;
    f->mExprSize = exprSize;
    f->mLines = lines;

    // First parameters, and every parameter's code inside the expression section.
    uint64_t at = 0;
    for (int32_t i = 0; i < count; ++i) {
        Instruction ins = ReadInstruction(code + 4 * static_cast<size_t>(i));
        if (at + static_cast<uint64_t>(ins.mParamCount) * kParamRecordSize > paramSize) {
            FreeScriptFile(f);
            ReportError(104010, 1, name);
            return 0;
        }
        f->mFirstParams[i] = params + at;
        for (int32_t k = 0; k < ins.mParamCount; ++k) {
            ParamRecord p = ReadParamRecord(params + at + static_cast<uint64_t>(k) * kParamRecordSize);
            // Jump targets and text marks carry numbers in their length field, not code.
            if (ParamHoldsNoCode(ins.mCommand, k)) continue;
            if (!RangeInside(p.mOffset, p.mLen, exprSize)) {
                FreeScriptFile(f);
                ReportError(104010, 1, name);
                return 0;
            }
        }
        at += static_cast<uint64_t>(ins.mParamCount) * kParamRecordSize;
    }

    InstallExprOpcodes(0);
    for (int32_t i = 0; i < count; ++i) {
        Instruction ins = ReadInstruction(code + 4 * static_cast<size_t>(i));
        f->mHandlers[i].mEntry = PauseGate;
        // A command number without a slot runs the unknown-command handler.
        f->mHandlers[i].mHandler = ins.mCommand < kCommandCount && g_commandHandlers[ins.mCommand]
                                       ? g_commandHandlers[ins.mCommand]
                                       : CmdUnknown;
        f->mParamCounts[i] = ins.mParamCount;
        f->mExtra[i] = ins.mExtra;
        uint8_t* rec = f->mFirstParams[i];
        if (ins.mCommand == kCmdJump && ins.mParamCount >= 1) {
            ParamRecord p = ReadParamRecord(rec);
            int32_t label = ResolveConstantLabel(expr + p.mOffset, p.mLen);
            if (label >= 0) WriteLe32(rec + 4, kResolvedJumpBase + static_cast<uint32_t>(label));
        } else if (ins.mCommand == kCmdCall) {
            for (int32_t k = 0; k < ins.mParamCount; ++k) {
                uint8_t* pr = rec + static_cast<size_t>(k) * kParamRecordSize;
                if (pr[0] != 0) continue;
                WriteLe16(pr + 2, 0);
                ParamRecord p = ReadParamRecord(pr);
                int32_t label = ResolveConstantLabel(expr + p.mOffset, p.mLen);
                if (label >= 0 && label <= 0xFFFF) WriteLe16(pr + 2, static_cast<uint16_t>(label));
            }
        }
    }
    InstallExprOpcodes(1);
    BuildArgPlans(f);
    g_ppScriptFiles[slot] = f;
    InitVariables(slot);
    return 1;
}

int32_t LoadScriptFile(int32_t index)
{
    uint16_t slot = static_cast<uint16_t>(index);
    if (!g_ppScriptFiles || slot >= g_nScriptFiles) return 0;
    if (g_ppScriptFiles[slot]) return 1;
    char name[32];
    std::snprintf(name, sizeof name, "kvbin\\kvt%05d.kbn", static_cast<int32_t>(slot));
    uint8_t* data;
    size_t size;
    // A file that is not found gives 0 without a message; a failed load is
    // not remembered, so a later entry tries again.
    if (ReadProjectFile(name, &data, &size, true) != 0) return 0;
    return LoadScriptFileFromImage(slot, data, size);
}
