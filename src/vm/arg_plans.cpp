// Argument plans: parameter records decoded once per script file.
#include "vm/arg_plans.h"

#include <cstdlib>
#include <limits>

#include "include/command_args.h"
#include "vm/command_args.h"
#include "include/safe_math.h"
#include "vm/project_files.h"

void BuildArgPlans(ScriptFile* f)
{
    if (!f || f->mCount <= 0) return;
    int32_t total = 0;
    for (int32_t i = 0; i < f->mCount; ++i) total += f->mParamCounts[i];
    auto* plans = static_cast<ScriptArgPlans*>(std::calloc(1, sizeof(ScriptArgPlans)));
    if (!plans) return;
    plans->mInstrs = static_cast<InstrArgPlan*>(std::calloc(static_cast<size_t>(f->mCount), sizeof(InstrArgPlan)));
    plans->mParams = static_cast<ArgPlan*>(std::calloc(static_cast<size_t>(total) + 1, sizeof(ArgPlan)));
    if (!plans->mInstrs || !plans->mParams) {
        FreeArgPlans(plans);
        return;
    }
    int32_t at = 0;
    for (int32_t i = 0; i < f->mCount; ++i) {
        InstrArgPlan& ip = plans->mInstrs[i];
        ip.mFirst = at;
        ip.mCount = f->mParamCounts[i];
        ip.mCommand = -1;
        for (int32_t k = 0; k < ip.mCount; ++k) {
            ArgPlan& p = plans->mParams[at++];
            p.mRec = ReadParamRecord(f->mFirstParams[i] + static_cast<size_t>(k) * kParamRecordSize);
            p.mHasCode = RangeInside(p.mRec.mOffset, p.mRec.mLen, f->mExprSize) ? 1 : 0;
            if (p.mHasCode) CompileQuickExpr(f->mExpr + p.mRec.mOffset, p.mRec.mLen, &p.mQuick);
        }
    }
    f->mArgPlans = plans;
}

void FreeArgPlans(ScriptArgPlans* plans)
{
    if (!plans) return;
    std::free(plans->mInstrs);
    std::free(plans->mParams);
    std::free(plans);
}

void FreeScriptFile(ScriptFile* f)
{
    if (!f) return;
    // The kept lookup must not outlive the file.
    if (g_argPlanCache.mPlans == f->mArgPlans || g_argPlanCache.mFirstParams == f->mFirstParams)
        g_argPlanCache = ArgPlanCache{nullptr, nullptr, 0};
    FreeArgPlans(f->mArgPlans);
    std::free(f->mHandlers);
    std::free(f->mExtra);
    std::free(f->mParamCounts);
    std::free(f->mFirstParams);
    std::free(f->mImage);
    std::free(f);
}

ArgPlanCache g_argPlanCache = {nullptr, nullptr, 0};

ScriptArgPlans* FindArgPlans(const TaskRecord* t)
{
    if (!t || !g_ppScriptFiles || t->mFile >= g_nScriptFiles) return nullptr;
    ScriptFile* f = g_ppScriptFiles[t->mFile];
    if (!f || !f->mArgPlans || f->mFirstParams != t->mFirstParams) return nullptr;
    g_argPlanCache = ArgPlanCache{f->mFirstParams, f->mArgPlans, f->mCount};
    return f->mArgPlans;
}

bool TakeArgDefinitions(InstrArgPlan* ip, ArgPlan* params, int32_t command)
{
    ip->mCommand = command;
    ip->mStamp = g_nCmdTableStamp;
    ip->mUsable = 0;
    ip->mCodeOnly = 0;
    if (command < 0 || command >= kCommandCount || ip->mCount >= kMaxArgSlots) return false;
    const uint8_t* kinds = g_ppCmdParamKinds[command];
    const uint8_t* checks = g_ppCmdParamChecks[command];
    // Every id a parameter record can hold has a place in the slot map.
    static_assert(kMaxParamIds > std::numeric_limits<decltype(ParamRecord::mId)>::max());
    bool codeOnly = true;
    for (int32_t k = 0; k < ip->mCount; ++k) {
        ArgPlan& p = params[k];
        if (p.mRec.mId >= g_anCmdParamCount[command] || !kinds) return false;
        p.mKind = kinds[p.mRec.mId];
        p.mCheck = checks ? checks[p.mRec.mId] : static_cast<uint8_t>(kCheckNone);
        codeOnly = codeOnly && p.mKind == kArgCode && p.mCheck == kCheckNone;
    }
    ip->mUsable = 1;
    ip->mCodeOnly = codeOnly ? 1 : 0;
    return true;
}
