// The data appended to an executable: a runtime of 64 bytes followed by the
// input, with "KV_RES" pointing behind the runtime. Detection reads the
// overlay header; a screen-saver build's preview is read and converted.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "include/engine_state.h"
#include "pack/pack_writer.h"
#include "platform/file.h"
#include "platform/headless_system.h"
#include "resources/packs.h"
#include "shell/single_file.h"
#include "support/fuzz_game_dir.h"
#include "support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& dir = SetUpFuzzGameDir("kvfuzzoverlay_");
    constexpr uint32_t kRuntimeBytes = 64;
    std::vector<uint8_t> file(kRuntimeBytes, 0x90);
    file.insert(file.end(), data, data + size);
    if (!WriteBytesToFile(dir + "/kavren", file)) return 0;
    const std::string exe = PlatToEnginePath((dir + "/kavren").c_str());
    std::snprintf(g_szExePath, sizeof(g_szExePath), "%s", exe.c_str());
    PlatSetResource("KV_RES", 201, {kRuntimeBytes, 0, 0, 0});
    ResetSingleFileState();
    g_bDataPacked = 0;
    OverlayHeader header;
    ParseOverlayHeader(data, size, &header);
    if (DetectSingleFileData() == 1 && g_bScreenSaver != 0) {
        uint32_t previewSize = 0;
        uint8_t* bmp = LoadPreviewBitmap(&previewSize);
        std::vector<uint8_t> pixels;
        int32_t w = 0, h = 0;
        if (bmp != nullptr) DecodePreviewBitmap(bmp, previewSize, &pixels, &w, &h);
        std::free(bmp);
    }
    // The preview decoder alone, over whatever follows the header.
    if (size > kOverlayHeaderBytes) {
        std::vector<uint8_t> rest(data + kOverlayHeaderBytes, data + size);
        std::vector<uint8_t> pixels;
        int32_t w = 0, h = 0;
        DecodePreviewBitmap(rest.data(), rest.size(), &pixels, &w, &h);
    }
    ResetSingleFileState();
    EndFuzzInput();
    return 0;
}
