// Image sequence files on any bytes: the check of count, tables and streams,
// then (for a file that passes) the unmasking and every frame decoded into a
// layer, each twice so a frame of the same size reuses the layer's pixels.
//
// Speed: the frames are JPEG streams decoded by libjpeg, up to 64 of them
// twice per input, so inputs that pass the check run at the decoder's pace
// (a few hundred a second once the corpus holds many such files).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "codecs/image_sequence.h"
#include "include/engine_state.h"
#include "include/layer_record.h"
#include "include/object_node.h"
#include "include/pixel_kernels.h"
#include "objects/layer_records.h"
#include "platform/platform.h"
#include "shell/messages.h"
#include "support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool s_ready = false;
    if (!s_ready) {
        setenv("KAVREN_PLATFORM", "headless", 1);
        PlatInit("kavren");
        InstallPixelKernels(3, true);
        s_ready = true;
    }
    if (size > UINT32_MAX || CheckSequenceFile(data, static_cast<uint32_t>(size)) != 0) {
        EndFuzzInput();
        return 0;
    }
    uint8_t* image = static_cast<uint8_t*>(std::malloc(size));
    if (image == nullptr) return 0;
    std::memcpy(image, data, size);
    ObjectNode node{};
    LayerRecord* record = CreateLayerRecord(&node);
    record->mSequence = MakeImageSequence(image, static_cast<uint32_t>(size));
    if (record->mSequence != nullptr) {
        const int32_t frames = record->mSequence->mFrameCount < 64 ? record->mSequence->mFrameCount : 64;
        for (int32_t k = -1; k <= frames; ++k) {
            ShowSequenceFrame(&node, k);
            ShowSequenceFrame(&node, k);
        }
    }
    EndFuzzInput();
    FreeImageSequence(record);
    FreeLayerRecordData(record);
    return 0;
}
