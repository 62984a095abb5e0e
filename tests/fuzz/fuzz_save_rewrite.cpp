// Fuzz target: a pending record written into an existing ".sd" file (the
// input), which appends it or rewrites the file around it. Either the save
// is refused and the file is byte for byte the input, or the record loads
// back from the new file.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "include/script_variable.h"
#include "pack/pack_writer.h"
#include "save/save_data.h"
#include "support/fuzz_save_state.h"

namespace {

std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<uint8_t> bytes(in ? static_cast<size_t>(in.tellg()) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& dir = SetUpSaveFuzz();
    const std::string real = dir + "/save/rw.sd";
    const std::vector<uint8_t> input(data, data + size);
    if (!WriteBytesToFile(real, input)) return 0;
    // The pending record: the int[4] as a whole, under a DNO the input picks.
    const int64_t dno = 1 + (size > 0 ? data[size / 2] % 4 : 0);
    const int32_t block = static_cast<int32_t>(dno - 1);
    for (int64_t i = 0; i < 4; ++i) SetVarInt(kFuzzIntArray, i, static_cast<int64_t>(size) * 31 + i);
    FreeDataBlocks(-1);
    const int64_t measured = MeasureRecordItem(0, kFuzzIntArray, 0, 1, nullptr);
    const int64_t room = CompressionRoom(RecordMethod(kRecordVariable), measured - kRecordHeadBytes);
    if (room < 0 || !ReserveDataBlock(block, room + kRecordHeadBytes)) std::abort();
    if (BuildRecordItem(block, 0, kFuzzIntArray, 0, 1, nullptr, measured) < 0) std::abort();

    if (WriteBlocksToFile("save\\rw.sd") != 0) {
        // Refused: nothing written, the record still pending.
        if (ReadAll(real) != input || std::filesystem::exists(real + ".tmp") || g_anDataBlockSize[block] <= 0)
            std::abort();
    } else {
        for (int64_t i = 0; i < 4; ++i) SetVarInt(kFuzzIntArray, i, -1);
        LoadTarget target;
        target.mVarId = kFuzzIntArray;
        target.mWhole = 1;
        if (LoadSaveRecord(-1, "save\\rw.sd", dno, target) != 0) std::abort();
        for (int64_t i = 0; i < 4; ++i)
            if (GetVarInt(kFuzzIntArray, i) != static_cast<int64_t>(size) * 31 + i) std::abort();
    }
    FreeDataBlocks(-1);
    ResetSaveFuzzReports();
    return 0;
}
