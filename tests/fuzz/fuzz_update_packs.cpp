// Update packs on any bytes: a game folder of three packs registered and
// every entry they name read through the lookup, so update packs replace the
// entries of earlier packs and of each other.
// Input: [0] where packs 2 and 3 go (low and high four bits: 0 "b.kpf",
// 1-9 "updateN.kpf", 10-15 "pac\cN.kpf"), [1..2] and [3..4] the sizes of
// packs 1 and 2, then the three packs' bytes; pack 1 is "a.kpf". Two packs
// of the same name leave the later one on disk.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "include/engine_state.h"
#include "include/file_lookup.h"
#include "include/safe_math.h"
#include "resources/file_locate.h"
#include "resources/file_readers.h"
#include "resources/packs.h"
#include "shell/messages.h"
#include "support/fuzz_input.h"
#include "support/fuzz_ram_dir.h"

namespace {

struct PackFile {
    std::string mName;     // below the game folder, "/" separated
    const uint8_t* mData;
    size_t mSize;
};

std::string PackName(uint8_t where)
{
    if (where == 0) return "b.kpf";
    if (where <= 9) return "update" + std::to_string(where) + ".kpf";
    return "pac/c" + std::to_string(where) + ".kpf";
}

// The bytes on disk of registered pack n (the last one written under its name).
const PackFile* FileOfPack(const PackFile* files, int32_t count, int32_t n)
{
    if (n < 0 || n >= g_nPackCount || g_apszPackPath[n] == nullptr) return nullptr;
    const char* path = g_apszPackPath[n];
    const PackFile* found = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        std::string name = files[i].mName;
        for (char& c : name)
            if (c == '/') c = '\\';
        const size_t length = std::strlen(path);
        if (length >= name.size() && std::strcmp(path + length - name.size(), name.c_str()) == 0) found = &files[i];
    }
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& dir = SetUpFuzzGameDir("kvfuzzupdate_");
    static bool s_folders = false;
    if (!s_folders) {
        s_folders = true;
        std::filesystem::create_directories(dir + "/pac");
    }
    if (size < 5) return 0;
    const size_t size1 = std::min<size_t>(ReadLe16(data + 1), size - 5);
    const size_t size2 = std::min<size_t>(ReadLe16(data + 3), size - 5 - size1);
    const PackFile files[3] = {
        {"a.kpf", data + 5, size1},
        {PackName(data[0] & 15), data + 5 + size1, size2},
        {PackName(data[0] >> 4), data + 5 + size1 + size2, size - 5 - size1 - size2},
    };
    for (const PackFile& f : files)
        if (!WriteFuzzFile(dir + "/" + f.mName, f.mData, f.mSize)) return 0;

    ClearPackRegistry();
    ResetReportState();
    if (RegisterPacks() == 0) {
        if (g_nPackCount > kMaxPacks || g_nPackEntryCount >= kMaxPackEntries) std::abort();
        const int32_t count = g_nPackEntryCount < 64 ? g_nPackEntryCount : 64;
        for (int32_t i = 0; i < count; ++i) {
            if (static_cast<int32_t>(g_anPackEntryPack[i]) >= g_nPackCount) std::abort();
            // The entry's name, read from its pack's bytes as the index holds it.
            const PackFile* file = FileOfPack(files, 3, static_cast<int32_t>(g_anPackEntryPack[i]));
            const uint64_t pos = g_adwPackEntryPos[i];
            if (file == nullptr || pos >= file->mSize) continue;
            const uint32_t length = g_abPackNameLength[255 - file->mData[pos]];
            if (length > file->mSize - pos - 1) continue;
            char name[256];
            std::memcpy(name, file->mData + pos + 1, length);
            PackNameScramble(reinterpret_cast<uint8_t*>(name), length);
            name[length] = '\0';
            FileLookup lookup;
            if (LocateFile(&lookup, name, 1) > 0 && ReadFoundFile(&lookup, name) == 0) std::free(lookup.mpData);
        }
    }
    ClearPackRegistry();
    EndFuzzInput();
    for (const PackFile& f : files) std::filesystem::remove(dir + "/" + f.mName);
    return 0;
}
