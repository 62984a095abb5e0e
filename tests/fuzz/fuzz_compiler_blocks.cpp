// What a script compiler leaves in the two shared blocks of the compiler link:
// the first 512 bytes are block 1 (zero-filled when shorter), the rest is
// block 2 with the file count block 1 gives. The data folder and every
// handed-over file are read back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "include/file_lookup.h"
#include "resources/compiler_link.h"
#include "resources/file_readers.h"
#include "resources/lookup_sources.h"
#include "shell/messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> block1(kCompilerBlock1Bytes, 0);
    const size_t head = size < kCompilerBlock1Bytes ? size : kCompilerBlock1Bytes;
    if (head > 0) std::memcpy(block1.data(), data, head);
    // Block 2 in a block of its own size, so a read past it is seen.
    std::vector<uint8_t> block2(data + head, data + size);
    char folder[kCompilerFolderBytes];
    ReadCompilerDataFolder(block1.data(), block1.size(), folder, sizeof(folder));
    const uint32_t count = static_cast<uint32_t>(block1[kCompilerCountOffset]) |
                           (static_cast<uint32_t>(block1[kCompilerCountOffset + 1]) << 8) |
                           (static_cast<uint32_t>(block1[kCompilerCountOffset + 2]) << 16) |
                           (static_cast<uint32_t>(block1[kCompilerCountOffset + 3]) << 24);
    ResetReportState();
    if (BuildCompilerFileList(block2.data(), static_cast<uint32_t>(block2.size()), count) == 0) {
        for (int32_t i = 0; i < g_nCompilerFileCount && i < 64; ++i) {
            FileLookup lookup;
            lookup.mCompilerIndex = i;
            const char* name = g_apCompilerFiles[i]->mpFileName;
            if (ReadCompilerFile(&lookup, name) == 0) std::free(lookup.mpData);
        }
    }
    FreeCompilerFileList();
    return 0;
}
