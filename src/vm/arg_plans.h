// Argument plans: the parameter records of a script file decoded once, when
// the file loads, with each instruction's parameter kinds and range checks
// taken from the command definitions at its first run. Values and checks are
// still evaluated at every run; only the decoding is done once.
#pragma once

#include <cstdint>

#include "include/script_file.h"
#include "include/command_args.h"
#include "vm/command_args.h"
#include "vm/expr.h"
#include "vm/project_files.h"

struct ArgPlan {
    ParamRecord mRec;
    QuickExpr mQuick;   // the code's quick form, when it has one
    uint8_t mHasCode;   // the code lies inside the expression section
    uint8_t mKind;      // ArgKind in the command's definition
    uint8_t mCheck;     // ArgCheck in the command's definition
};

struct InstrArgPlan {
    int32_t mFirst;     // index of the instruction's first parameter
    int32_t mCount;
    int32_t mCommand;   // definition the kinds and checks come from; -1 none yet
    uint32_t mStamp;    // g_nCmdTableStamp when they were taken
    uint8_t mUsable;    // every parameter fits that definition
    uint8_t mCodeOnly;  // and every one is code the handler evaluates, unchecked
};

struct ScriptArgPlans {
    InstrArgPlan* mInstrs;
    ArgPlan* mParams;
};

// Decodes every parameter record of a loaded file (after its labels were
// resolved in place). Without memory the file simply has no plans.
void BuildArgPlans(ScriptFile* file);
void FreeArgPlans(ScriptArgPlans* plans);
// Frees a script file and everything it owns.
void FreeScriptFile(ScriptFile* file);

// The plans of the file whose tables a task runs (null: none), found once
// per file change; the last one found is kept.
struct ArgPlanCache {
    uint8_t* const* mFirstParams;   // the file's table the task holds
    ScriptArgPlans* mPlans;
    int32_t mCount;                 // the file's instructions
};
extern ArgPlanCache g_argPlanCache;
ScriptArgPlans* FindArgPlans(const TaskRecord* task);
// Takes the kinds and checks of a command's definition into an instruction's
// plan; false when a parameter does not fit it.
bool TakeArgDefinitions(InstrArgPlan* instr, ArgPlan* params, int32_t command);

[[gnu::always_inline]] inline InstrArgPlan* CurrentInstrPlan(const TaskRecord* t, ScriptArgPlans** plans)
{
    if (!t) return nullptr;
    ScriptArgPlans* p = t->mFirstParams == g_argPlanCache.mFirstParams && t->mFirstParams ? g_argPlanCache.mPlans
                                                                                        : FindArgPlans(t);
    if (!p || g_curIp < 0 || g_curIp >= g_argPlanCache.mCount) return nullptr;
    *plans = p;
    return &p->mInstrs[g_curIp];
}
// The decoded parameters of the running instruction of a task, or null when
// the task's tables are not those of a loaded file with plans.
inline const ArgPlan* CurrentParamPlans(const TaskRecord* t, int32_t* count)
{
    ScriptArgPlans* plans = nullptr;
    const InstrArgPlan* ip = CurrentInstrPlan(t, &plans);
    if (!ip) return nullptr;
    *count = ip->mCount;
    return plans->mParams + ip->mFirst;
}
// The same with the kinds and checks of a command's definition; null when a
// parameter does not fit it (the caller's own decoding then reports).
// codeOnly (when given) tells whether every parameter is only located.
inline const ArgPlan* CurrentArgPlans(const TaskRecord* t, int32_t command, int32_t* count, bool* codeOnly = nullptr)
{
    ScriptArgPlans* plans = nullptr;
    InstrArgPlan* ip = CurrentInstrPlan(t, &plans);
    if (!ip) return nullptr;
    ArgPlan* params = plans->mParams + ip->mFirst;
    if ((ip->mCommand != command || ip->mStamp != g_nCmdTableStamp) && !TakeArgDefinitions(ip, params, command))
        return nullptr;
    if (!ip->mUsable) return nullptr;
    *count = ip->mCount;
    if (codeOnly) *codeOnly = ip->mCodeOnly != 0;
    return params;
}

// The integer value of slot k's code (1-based, as the fetch of the running
// instruction located it) by the quick form, when the code has one and its
// expression kind uses integer arithmetic. False when the caller must
// evaluate the code itself.
// The same for a parameter plan of the running instruction.
[[gnu::always_inline]] inline bool QuickPlanInt(const ArgPlan& plan, int64_t* value)
{
    const int32_t kind = plan.mRec.mExprKind;
    return (kind == kExprInt || kind == kExprIntText) && plan.mQuick.mUsable && EvalQuickExpr(plan.mQuick, value);
}
[[gnu::always_inline]] inline bool QuickArgInt(int32_t slot, int64_t* value)
{
    if (!g_pCurArgPlans || slot < 1 || slot > g_curArgCount || !g_argCode[slot]) return false;
    return QuickPlanInt(g_pCurArgPlans[slot - 1], value);
}
