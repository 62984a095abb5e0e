// The output variable of the fuzz targets that store text into a string
// array: variable 1000, made per input and freed with it.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "include/script_variable.h"

constexpr int32_t kFuzzArrayId = kFirstUserVariable;

// Variable 1000 as a string array of that many empty elements (the variable
// table made on the first call and kept). Returns its id.
inline int32_t MakeFuzzStringArray(uint32_t elements)
{
    if (g_ppVariables == nullptr) {
        g_nVariables = kFuzzArrayId + 1;
        g_ppVariables = static_cast<ScriptVariable**>(std::calloc(static_cast<size_t>(g_nVariables), sizeof(ScriptVariable*)));
        if (g_ppVariables == nullptr) std::abort();
    }
    ScriptVariable* v = static_cast<ScriptVariable*>(std::calloc(1, sizeof(ScriptVariable)));
    if (v == nullptr) std::abort();
    v->mGroup = 3;
    v->mDimCount = 1;
    v->mDims[0] = elements;
    g_ppVariables[kFuzzArrayId] = v;
    if (AllocVarStrings(kFuzzArrayId, "", 0) != 0) std::abort();
    return kFuzzArrayId;
}

inline void FreeFuzzStringArray()
{
    ScriptVariable* v = g_ppVariables[kFuzzArrayId];
    FreeVarElements(v);
    std::free(v);
    g_ppVariables[kFuzzArrayId] = nullptr;
}
