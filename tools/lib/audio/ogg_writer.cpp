#include "audio/ogg_writer.h"

#include <vorbis/vorbisenc.h>

#include <cmath>

namespace {

void AppendPage(std::vector<uint8_t>& out, const ogg_page& page)
{
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

}  // namespace

bool EncodeOggVorbis(const std::vector<int16_t>& samples, int channels, int rate, float quality, int serial,
                     std::vector<uint8_t>& out)
{
    if (channels < 1 || channels > 2) return false;
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) {
        vorbis_info_clear(&vi);
        return false;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, serial);
    ogg_packet header, comment, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &code);
    ogg_page page;
    while (ogg_stream_flush(&os, &page) != 0) AppendPage(out, page);

    const size_t frames = samples.size() / static_cast<size_t>(channels);
    size_t done = 0;
    bool end = false;
    while (!end) {
        const size_t n = frames - done < 1024 ? frames - done : 1024;
        if (n == 0) {
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
            for (size_t i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] = samples[(done + i) * static_cast<size_t>(channels) + static_cast<size_t>(c)] / 32768.0f;
            vorbis_analysis_wrote(&vd, static_cast<int>(n));
            done += n;
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet) != 0) {
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &page) != 0) {
                    AppendPage(out, page);
                    if (ogg_page_eos(&page)) end = true;
                }
            }
        }
    }
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return true;
}

bool EncodeChainedOggVorbis(const std::vector<std::vector<int16_t>>& streams, int channels, int rate,
                            std::vector<uint8_t>& out)
{
    int serial = 101;
    for (const std::vector<int16_t>& s : streams) {
        if (!EncodeOggVorbis(s, channels, rate, 0.3f, serial++, out)) return false;
    }
    return true;
}

std::vector<int16_t> SineSamples(int channels, int rate, int frames, double freq, double amp)
{
    std::vector<int16_t> out;
    out.reserve(static_cast<size_t>(frames) * static_cast<size_t>(channels));
    const double w = 2.0 * 3.14159265358979323846 * freq / rate;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out.push_back(static_cast<int16_t>(std::lround(amp * std::sin(w * i - c * 1.5707963267948966))));
    return out;
}
