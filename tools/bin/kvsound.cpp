// kvsound: writes the sample game's sounds into a folder.
//   kvsound <folder>   ->  <folder>/bgm.ogg (music: an intro, then the loop)
//                          <folder>/click.wav (16-bit mono)
#include <cstdio>
#include <filesystem>
#include <string>

#include "audio/ogg_writer.h"
#include "audio/sample_sounds.h"
#include "audio/wav_writer.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kvsound <folder>\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::vector<uint8_t> ogg;
    if (!EncodeOggVorbis(RenderSampleMusic(), 2, kSampleMusicRate, 0.4f, 1, ogg) || !SaveBytes(dir + "/bgm.ogg", ogg)) {
        std::fprintf(stderr, "kvsound: %s/bgm.ogg cannot be written\n", dir.c_str());
        return 1;
    }
    const std::vector<uint8_t> click = WritePcmWav(Pcm16Bytes(RenderSampleClick()), 1, kSampleMusicRate, 16);
    if (!SaveBytes(dir + "/click.wav", click)) {
        std::fprintf(stderr, "kvsound: %s/click.wav cannot be written\n", dir.c_str());
        return 1;
    }
    return 0;
}
