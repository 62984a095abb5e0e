// Theora playback: a 1280 x 720 clip of moving detail (written at build time
// by kvtheora) decoded by the engine's frame tick into a 1280 x 720 layer,
// frame after frame, beside libtheora alone decoding the same packets to
// Y'CbCr. Each iteration plays the whole clip.
#include <benchmark/benchmark.h>
#include <ogg/ogg.h>
#include <theora/theoradec.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "include/layer_record.h"
#include "include/object_node.h"
#include "include/pixel_kernels.h"
#include "media/theora.h"
#include "objects/layer_records.h"
#include "objects/object_tree.h"
#include "objects/roots.h"
#include "platform/platform.h"

namespace {

// Compares two ways of decoding the same clip, both reporting frames per second. For libtheora,
// the Ogg file is split into packets in memory before timing starts, so the measured loop covers a
// decoder's creation, its packets and its release. For the engine, the movie is opened once into
// the global playback state, and a virtual clock is stepped so that one tick falls on each frame.
// After a completed run the playback state and the layer root are put back.
const char* ClipPath() { return KAVREN_BENCH_CLIP; }

std::vector<uint8_t> ReadClip()
{
    std::ifstream in(ClipPath(), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The clip's Theora packets, headers first.
struct Packets {
    // Parallel to mGranule: index i in both belongs to the same packet.
    std::vector<std::vector<uint8_t>> mData;
    std::vector<ogg_int64_t> mGranule;
};

Packets ExtractPackets(const std::vector<uint8_t>& file)
{
    Packets out;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    // The whole file goes into the sync layer in one write, so the page loop below can drain it
    // without ever refilling.
    char* buf = ogg_sync_buffer(&sync, static_cast<long>(file.size()));
    std::memcpy(buf, file.data(), file.size());
    ogg_sync_wrote(&sync, static_cast<long>(file.size()));
    ogg_stream_state stream;
    bool have = false;
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        // The first page's serial number picks the stream; pages with another serial are skipped
        // below.
        if (!have) {
            ogg_stream_init(&stream, ogg_page_serialno(&page));
            have = true;
        }
        if (ogg_page_serialno(&page) != stream.serialno) continue;
        ogg_stream_pagein(&stream, &page);
        ogg_packet pk;
        while (ogg_stream_packetout(&stream, &pk) == 1) {
            // The bytes are copied because libogg owns the packet's memory and may reuse it when
            // the next page goes in.
            out.mData.emplace_back(pk.packet, pk.packet + pk.bytes);
            out.mGranule.push_back(pk.granulepos);
        }
    }
    // With no page found the stream was never initialised, so it must not be cleared.
    if (have) ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    return out;
}

// The packet borrows the bytes stored in p, so p must outlive it. Packet 0 alone carries the
// start-of-stream mark, which libtheora requires on the first header.
ogg_packet AsPacket(Packets& p, size_t i)
{
    ogg_packet pk{};
    pk.packet = p.mData[i].data();
    pk.bytes = static_cast<long>(p.mData[i].size());
    pk.b_o_s = i == 0 ? 1 : 0;
    pk.granulepos = p.mGranule[i];
    pk.packetno = static_cast<ogg_int64_t>(i);
    return pk;
}

// The anchor: libtheora decoding every packet of the clip to Y'CbCr.
void BM_LibtheoraDecodeToYCbCr(benchmark::State& state)
{
    Packets packets = ExtractPackets(ReadClip());
    th_info info;
    th_comment comment;
    th_setup_info* setup = nullptr;
    th_info_init(&info);
    th_comment_init(&comment);
    size_t i = 0;
    for (; i < packets.mData.size(); ++i) {
        ogg_packet pk = AsPacket(packets, i);
        // The result is positive for a header and 0 at the first video packet, so with the usual
        // three headers i stops at 3 and decoding starts there.
        if (th_decode_headerin(&info, &comment, &setup, &pk) <= 0) break;
    }
    const size_t first = i;
    int64_t frames = 0;
    uint64_t sink = 0;
    for (auto _ : state) {
        // A fresh decoder for each pass restarts the clip without parsing the headers again; info
        // and setup must therefore live until after the loop.
        th_dec_ctx* dec = th_decode_alloc(&info, setup);
        for (size_t k = first; k < packets.mData.size(); ++k) {
            ogg_packet pk = AsPacket(packets, k);
            th_decode_packetin(dec, &pk, nullptr);
            th_ycbcr_buffer ycbcr;
            th_decode_ycbcr_out(dec, ycbcr);
            // The planes point into the decoder's own buffers; reading one luma byte uses the
            // result without the cost of a copy.
            sink += ycbcr[0].data[0];
            ++frames;
        }
        th_decode_free(dec);
    }
    benchmark::DoNotOptimize(sink);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    th_setup_free(setup);
    th_comment_clear(&comment);
    th_info_clear(&info);
}
BENCHMARK(BM_LibtheoraDecodeToYCbCr)->Unit(benchmark::kMillisecond)->UseRealTime();

// The engine: the movie opened once, then every frame by the frame tick on
// the virtual clock into the layer's pixels.
void BM_EngineTheoraTick(benchmark::State& state)
{
    // Boxes must not wait for anyone.
    setenv("KAVREN_PLATFORM", "headless", 1);
    PlatInit("media_bench");
    PlatUseVirtualClock(true, 0);
    SelectPixelKernels();
    const std::filesystem::path clip(ClipPath());
    // The movie is opened below by its bare file name, so its folder has to be the current
    // directory.
    PlatSetCurrentDirectory(PlatToEnginePath(clip.parent_path().string().c_str()).c_str());
    ObjectNode* root = static_cast<ObjectNode*>(std::calloc(1, sizeof(ObjectNode)));
    root->mIsGroup = 1;
    root->mPayload = std::calloc(1, sizeof(LayerRecord));
    ObjectNode* set = CreateObjectNode(root, "W0", 1, 1);
    CreateLayerRecord(set);
    ObjectNode* layer = CreateObjectNode(root, "W0/movie", 0, 1);
    LayerRecord* rec = CreateLayerRecord(layer);
    const int32_t w = 1280, h = 720;
    // One spare row and one spare pixel follow the image: 3,686,400 + 5,120 + 4 = 3,691,524 bytes.
    rec->mOwnedPixels = static_cast<uint32_t*>(std::calloc(static_cast<size_t>(w) * 4 * h + w * 4 + 4, 1));
    rec->mPixels = rec->mOwnedPixels;
    rec->mWidth = rec->mBufferWidth = w;
    rec->mHeight = rec->mBufferHeight = h;
    ObjectNode* savedRoot = g_pLayerRoot;
    g_pLayerRoot = root;

    if (OpenTheoraMovie(clip.filename().string().c_str()) != 0 || g_theoraMovie.mFrameCount == 0) {
        state.SkipWithError("the clip does not open");
        return;
    }
    g_theoraMovie.mLayerNode = layer;
    const uint32_t total = g_theoraMovie.mFrameCount;
    int64_t frames = 0;
    for (auto _ : state) {
        for (uint32_t f = 0; f < total; ++f) {
            // The clock at the first moment of frame f.
            const uint32_t at = (f * 1000u + 29u) / 30u;
            // Rounding up gives 0, 34, 67 and 100 ms for frames 0 to 3; 33 ms would still lie in
            // frame 0 at 30 frames a second. Advancing by the distance to the target, not by a
            // fixed step, keeps rounding from adding up.
            PlatAdvanceVirtualClock(g_theoraMovie.mStartTime + at - PlatTimeGetTime());
            TickTheoraMovie();
            ++frames;
        }
        // Back to the start for the next pass.
        g_theoraMovie.mStartTime = PlatTimeGetTime();
    }
    benchmark::DoNotOptimize(rec->mOwnedPixels[0]);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    CloseTheoraMovie();
    g_theoraMovie = TheoraPlayback();
    g_pLayerRoot = savedRoot;
    PlatUseVirtualClock(false);
}
BENCHMARK(BM_EngineTheoraTick)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
