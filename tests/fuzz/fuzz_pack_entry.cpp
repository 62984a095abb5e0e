// One pack entry's bytes and repair trailer, read through a pack.
//
// Input: [0] flags (bit 0 compressed, bit 1 declared size = stored size),
// [1..4] declared size, [5..6] stored size, [7..10] check value, then the
// entry's region: its stored bytes, the repair trailer and anything after.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "include/engine_state.h"
#include "include/safe_math.h"
#include "pack/pack_writer.h"
#include "platform/file.h"
#include "resources/checksums.h"
#include "resources/file_locate.h"
#include "resources/file_readers.h"
#include "resources/packs.h"
#include "shell/messages.h"
#include "support/fuzz_game_dir.h"
#include "support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& dir = SetUpFuzzGameDir("kvfuzzentry_");
    if (size < 11) return 0;
    uint8_t flags = data[0];
    uint32_t storedSize = ReadLe16(data + 5);
    uint32_t declared = (flags & 2) ? storedSize : ReadLe32(data + 1);
    uint32_t check = ReadLe32(data + 7);
    const uint8_t* region = data + 11;
    size_t regionSize = size - 11;

    static const char kName[] = "e.bin";
    const uint32_t nameLength = sizeof(kName) - 1;
    uint8_t code = 0;
    for (int c = 0; c < 256; ++c) {
        if (g_abPackNameLength[255 - c] == nameLength) code = static_cast<uint8_t>(c);
    }
    const uint32_t indexSize = kPackIndexFixedBytes + nameLength;
    std::vector<uint8_t> pack(kPackHeaderBytes + indexSize, 0);
    memcpy(pack.data(), "KPF", 4);
    WriteLe32(&pack[4], 234);
    WriteLe32(&pack[8], 1);
    WriteLe32(&pack[12], indexSize);
    uint8_t* rec = &pack[kPackHeaderBytes];
    WriteLe32(rec, MurmurHash2(kName, nameLength, 0));
    rec[4] = code;
    memcpy(rec + 5, kName, nameLength);
    PackNameScramble(rec + 5, nameLength);
    uint8_t* fields = rec + 5 + nameLength;
    fields[0] = FileTypeOther;
    fields[1] = flags & 1;
    WriteLe32(fields + 2, declared);
    WriteLe32(fields + 6, storedSize);
    WriteLe64(fields + 10, pack.size());
    WriteLe32(fields + 18, check);
    pack.insert(pack.end(), region, region + regionSize);
    if (!WriteBytesToFile(dir + "/a.kpf", pack)) return 0;

    ClearPackRegistry();
    ResetReportState();
    if (RegisterPacks() == 0) {
        FileLookup lookup;
        if (LocateFile(&lookup, kName, 1) > 0 && ReadFoundFile(&lookup, kName) == 0) free(lookup.mpData);
    }
    ClearPackRegistry();
    EndFuzzInput();
    return 0;
}
