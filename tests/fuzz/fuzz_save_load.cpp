// Fuzz target: a save image read by the record loader, as a ".sd" file and
// as a memory slot. Each DNO its directory names (a few) is loaded into a
// third of the kinds of target (whole variables of each type, elements, a
// layer), chosen by the DNO modulo 3, so the input picks the targets of each
// record by where it files it; and the DNO 1024 of the file into the memory
// slots. (Every load decompresses its record whole, so loading each record
// into every target made each input some sixty loads long.)
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "include/safe_math.h"
#include "pack/pack_writer.h"
#include "save/save_data.h"
#include "support/fuzz_save_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& dir = SetUpSaveFuzz();
    if (!WriteBytesToFile(dir + "/save/fz.sd", std::vector<uint8_t>(data, data + size))) return 0;
    ReleaseMemorySlots();
    if (size > 0) {
        g_apMemSlot[0] = static_cast<uint8_t*>(std::malloc(size));
        std::memcpy(g_apMemSlot[0], data, size);
        g_anMemSlotCapacity[0] = g_anMemSlotSize[0] = static_cast<int32_t>(size);
    }
    std::vector<int64_t> dnos = {1};
    for (uint32_t dno = 1; dno <= 1024 && dnos.size() < 5 && size >= kSaveHeaderBytes; ++dno)
        if (ReadLe32(data + 12 + 4 * dno) != 0) dnos.push_back(dno);
    struct Target {
        int32_t mId;
        int64_t mIndex;
        uint8_t mWhole;
        bool mLayer;
        bool mFromFile;   // also through the file (the slot road reads the same bytes)
    };
    static const Target kTargets[] = {
        {kFuzzInt, 0, 1, false, false},       {kFuzzIntArray, 0, 1, false, true},
        {kFuzzRealArray, 0, 1, false, false}, {kFuzzStrArray, 0, 1, false, true},
        {kFuzzInt2d, 0, 1, false, false},     {kFuzzIntArray, 2, 0, false, false},
        {kFuzzStrArray, 1, 0, false, false},  {kFuzzRealArray, 7, 0, false, false},
        {0, 0, 0, true, true},
    };
    constexpr int64_t kTargetCount = sizeof(kTargets) / sizeof(kTargets[0]);
    for (int64_t dno : dnos) {
        for (int64_t k = dno % 3; k < kTargetCount; k += 3) {
            const Target& t = kTargets[k];
            for (int32_t slot : {-1, 0}) {
                if (slot < 0 && !t.mFromFile) continue;
                LoadTarget target;
                target.mVarId = t.mId;
                target.mIndex = t.mIndex;
                target.mWhole = t.mWhole;
                target.mWithLayer = t.mLayer;
                target.mLayer = t.mLayer ? FuzzLayer() : nullptr;
                target.mLayerPath = kFuzzLayerPath;
                LoadSaveRecord(slot, "save\\fz.sd", dno, target);
                ResetSaveFuzzReports();
            }
        }
    }
    LoadSaveRecord(-1, "save\\fz.sd", 1024, LoadTarget());
    ResetSaveFuzzReports();
    ReleaseMemorySlots();
    return 0;
}
