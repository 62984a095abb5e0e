// The engine's system variables (ids below 1000) under our source names,
// with the type and dimensions their definitions in "kvv.kbn" get.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SystemVarDef {
    std::string mName;
    int32_t mId;
    uint8_t mType;               // 1 integer, 2 real, 3 string
    std::vector<int32_t> mDims;  // empty: a scalar
    // The row of the table it comes from: a run of ids shares one row, named
    // mRowName + "_" + number.
    bool mFirstOfRow = true;
    int32_t mRowLast = 0;
    std::string mRowName;
    const char* mMeaning = "";
};

// Every system variable, in id order.
const std::vector<SystemVarDef>& StandardSystemVars();
