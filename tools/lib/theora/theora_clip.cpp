#include "theora/theora_clip.h"

#include <ogg/ogg.h>
#include <theora/theoraenc.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int32_t kStripeOne = 200;   // luma of a set bit
constexpr int32_t kStripeZero = 40;   // luma of a clear bit
constexpr int kTheoraSerial = 0x4B56;
constexpr int kVorbisSerial = 0x4B57;
constexpr long kVorbisRate = 22050;

struct TimedPage {
    double mTime;
    std::vector<uint8_t> mBytes;
};

void AppendPage(std::vector<uint8_t>& out, const ogg_page& page)
{
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

// A page that completes no packet has no time of its own: it keeps the time
// of the stream's page before it (*last), so sorting keeps it in place.
TimedPage TakePage(const ogg_page& page, double time, double* last = nullptr)
{
    TimedPage p;
    if (last != nullptr) {
        if (ogg_page_granulepos(&page) >= 0) *last = time;
        time = *last;
    }
    p.mTime = time;
    AppendPage(p.mBytes, page);
    return p;
}

double VorbisTime(const ogg_page& page) { return static_cast<double>(ogg_page_granulepos(&page)) / kVorbisRate; }

int32_t ShiftX(int32_t chroma) { return chroma == 444 ? 0 : 1; }
int32_t ShiftY(int32_t chroma) { return chroma == 420 ? 1 : 0; }

bool SpecValid(const TheoraClipParams& s)
{
    return s.mPictureWidth >= 1 && s.mPictureHeight >= 1 && s.mPictureWidth <= 8192 && s.mPictureHeight <= 8192 &&
           s.mPictureX >= 0 && s.mPictureX <= 255 && s.mPictureY >= 0 && s.mPictureY <= 255 && s.mFrames >= 1 &&
           (s.mChroma == 420 || s.mChroma == 422 || s.mChroma == 444) && s.mFpsNumerator > 0 &&
           s.mFpsDenominator > 0 && s.mQuality >= 0 && s.mQuality <= 63 && s.mKeyframeEvery >= 1;
}

// Smooth gradients over the picture: every channel changes slowly.
void GradientSample(const TheoraClipParams& s, int32_t x, int32_t y, uint8_t* yv, uint8_t* cb, uint8_t* cr)
{
    const int32_t w = std::max(1, s.mPictureWidth), h = std::max(1, s.mPictureHeight);
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, h - 1);
    *yv = static_cast<uint8_t>(32 + x * 150 / w + y * 40 / h);
    *cb = static_cast<uint8_t>(70 + y * 120 / h);
    *cr = static_cast<uint8_t>(190 - x * 120 / w);
}

// Fine texture that moves right and down as the frames go by.
void DetailSample(int32_t frame, int32_t x, int32_t y, uint8_t* yv, uint8_t* cb, uint8_t* cr)
{
    const int32_t u = x + 2 * frame, v = y + frame;
    const int32_t t = ((((u >> 1) ^ (v >> 1)) * 29) + ((u * u + v * 3) >> 3) + ((u * v) >> 5)) & 0xFF;
    *yv = static_cast<uint8_t>(16 + t * 219 / 255);
    *cb = static_cast<uint8_t>(128 + (t >> 2) - 32);
    *cr = static_cast<uint8_t>(128 - (t >> 3) + 16);
}

}  // namespace

int32_t ClipStripeHeight(const TheoraClipParams& spec) { return std::max(4, (spec.mPictureHeight / 6) & ~1); }

TheoraClipPicture MakeClipPicture(const TheoraClipParams& s, int32_t frame)
{
    TheoraClipPicture p;
    p.mPictureX = s.mPictureX;
    p.mPictureY = s.mPictureY;
    p.mPictureWidth = s.mPictureWidth;
    p.mPictureHeight = s.mPictureHeight;
    p.mFrameWidth = (s.mPictureX + s.mPictureWidth + 15) & ~15;
    p.mFrameHeight = (s.mPictureY + s.mPictureHeight + 15) & ~15;
    p.mChromaShiftX = ShiftX(s.mChroma);
    p.mChromaShiftY = ShiftY(s.mChroma);
    const int32_t stripe = ClipStripeHeight(s);
    const int32_t cell = std::max(1, s.mPictureWidth / kClipStripeBits);
    const int32_t cw = p.mFrameWidth >> p.mChromaShiftX, ch = p.mFrameHeight >> p.mChromaShiftY;
    p.mY.assign(static_cast<size_t>(p.mFrameWidth) * p.mFrameHeight, 16);
    p.mCb.assign(static_cast<size_t>(cw) * ch, 128);
    p.mCr.assign(static_cast<size_t>(cw) * ch, 128);
    auto sample = [&](int32_t x, int32_t y, uint8_t* yv, uint8_t* cb, uint8_t* cr) {
        if (y >= 0 && y < stripe) {
            const int32_t bit = std::min(x / cell, kClipStripeBits - 1);
            const bool on = ((frame >> (kClipStripeBits - 1 - bit)) & 1) != 0;
            *yv = static_cast<uint8_t>(on ? kStripeOne : kStripeZero);
            *cb = 128;
            *cr = 128;
            return;
        }
        if (s.mMovingDetail) DetailSample(frame, x, y, yv, cb, cr);
        else GradientSample(s, x, y, yv, cb, cr);
    };
    for (int32_t fy = 0; fy < p.mFrameHeight; ++fy)
        for (int32_t fx = 0; fx < p.mFrameWidth; ++fx) {
            uint8_t yv, cb, cr;
            sample(fx - s.mPictureX, fy - s.mPictureY, &yv, &cb, &cr);
            p.mY[static_cast<size_t>(fy) * p.mFrameWidth + fx] = yv;
        }
    for (int32_t cy = 0; cy < ch; ++cy)
        for (int32_t cx = 0; cx < cw; ++cx) {
            uint8_t yv, cb, cr;
            sample((cx << p.mChromaShiftX) - s.mPictureX, (cy << p.mChromaShiftY) - s.mPictureY, &yv, &cb, &cr);
            p.mCb[static_cast<size_t>(cy) * cw + cx] = cb;
            p.mCr[static_cast<size_t>(cy) * cw + cx] = cr;
        }
    return p;
}

uint32_t ClipPictureBgra(const TheoraClipPicture& p, int32_t x, int32_t y)
{
    const int32_t fx = p.mPictureX + x, fy = p.mPictureY + y;
    const int32_t cw = p.mFrameWidth >> p.mChromaShiftX;
    const double yv = p.mY[static_cast<size_t>(fy) * p.mFrameWidth + fx];
    const size_t c = static_cast<size_t>(fy >> p.mChromaShiftY) * cw + (fx >> p.mChromaShiftX);
    const double u = p.mCb[c] - 128.0, v = p.mCr[c] - 128.0;
    const double l = 1.164383 * (yv - 16.0);
    auto clamp = [](double d) { return static_cast<uint32_t>(std::clamp(std::lround(d), 0L, 255L)); };
    const uint32_t b = clamp(l + 2.017232 * u), g = clamp(l - 0.391762 * u - 0.812968 * v), r = clamp(l + 1.596027 * v);
    return b | (g << 8) | (r << 16) | 0xFF000000u;
}

int32_t ReadClipFrameNumber(const uint8_t* pixels, int32_t width, int32_t height, int64_t stride)
{
    TheoraClipParams s;
    s.mPictureWidth = width;
    s.mPictureHeight = height;
    const int32_t cell = width / kClipStripeBits;
    if (pixels == nullptr || cell < 3 || height < 8) return -1;
    const uint8_t* row = pixels + stride * (ClipStripeHeight(s) / 2);
    int32_t n = 0;
    for (int32_t bit = 0; bit < kClipStripeBits; ++bit) {
        const uint8_t green = row[static_cast<int64_t>(bit * cell + cell / 2) * 4 + 1];
        n = (n << 1) | (green > (kStripeOne + kStripeZero) / 2 ? 1 : 0);
    }
    return n;
}

std::vector<uint8_t> WriteTheoraClip(const TheoraClipParams& s)
{
    std::vector<uint8_t> file;
    if (!SpecValid(s)) return file;
    const TheoraClipPicture first = MakeClipPicture(s, 0);

    th_info ti;
    th_info_init(&ti);
    ti.frame_width = static_cast<uint32_t>(first.mFrameWidth);
    ti.frame_height = static_cast<uint32_t>(first.mFrameHeight);
    ti.pic_width = static_cast<uint32_t>(s.mPictureWidth);
    ti.pic_height = static_cast<uint32_t>(s.mPictureHeight);
    ti.pic_x = static_cast<uint32_t>(s.mPictureX);
    ti.pic_y = static_cast<uint32_t>(s.mPictureY);
    ti.fps_numerator = static_cast<uint32_t>(s.mFpsNumerator);
    ti.fps_denominator = static_cast<uint32_t>(s.mFpsDenominator);
    ti.aspect_numerator = 1;
    ti.aspect_denominator = 1;
    ti.colorspace = TH_CS_UNSPECIFIED;
    ti.pixel_fmt = s.mChroma == 444 ? TH_PF_444 : s.mChroma == 422 ? TH_PF_422 : TH_PF_420;
    ti.quality = s.mQuality;
    ti.keyframe_granule_shift = 6;
    while ((1 << ti.keyframe_granule_shift) < s.mKeyframeEvery && ti.keyframe_granule_shift < 31)
        ++ti.keyframe_granule_shift;
    th_enc_ctx* enc = th_encode_alloc(&ti);
    th_info_clear(&ti);
    if (enc == nullptr) return file;
    ogg_uint32_t keyEvery = static_cast<ogg_uint32_t>(s.mKeyframeEvery);
    th_encode_ctl(enc, TH_ENCCTL_SET_KEYFRAME_FREQUENCY_FORCE, &keyEvery, sizeof keyEvery);

    ogg_stream_state ts, vs;
    ogg_stream_init(&ts, kTheoraSerial);
    ogg_page page;
    ogg_packet op;
    std::vector<TimedPage> headerPages, restHeaders, dataPages;
    double theoraTime = 0, vorbisTime = 0;

    th_comment tc;
    th_comment_init(&tc);
    bool ok = true;
    bool firstHeader = true;
    while (ok) {
        const int r = th_encode_flushheader(enc, &tc, &op);
        if (r == 0) break;
        if (r < 0) ok = false;
        else {
            ogg_stream_packetin(&ts, &op);
            while (ogg_stream_flush(&ts, &page) != 0) (firstHeader ? headerPages : restHeaders).push_back(TakePage(page, 0));
            firstHeader = false;
        }
    }
    th_comment_clear(&tc);

    vorbis_info vi;
    vorbis_comment vc;
    vorbis_dsp_state vd;
    vorbis_block vb;
    const bool vorbis = ok && s.mVorbis;
    if (vorbis) {
        vorbis_info_init(&vi);
        vorbis_comment_init(&vc);
        ok = vorbis_encode_init_vbr(&vi, 1, kVorbisRate, 0.0f) == 0 && vorbis_analysis_init(&vd, &vi) == 0 &&
             vorbis_block_init(&vd, &vb) == 0;
        if (ok) {
            ogg_stream_init(&vs, kVorbisSerial);
            ogg_packet h0, h1, h2;
            vorbis_analysis_headerout(&vd, &vc, &h0, &h1, &h2);
            ogg_stream_packetin(&vs, &h0);
            while (ogg_stream_flush(&vs, &page) != 0) headerPages.push_back(TakePage(page, 0));
            ogg_stream_packetin(&vs, &h1);
            ogg_stream_packetin(&vs, &h2);
            while (ogg_stream_flush(&vs, &page) != 0) restHeaders.push_back(TakePage(page, 0));
        }
    }

    // The pictures.
    for (int32_t f = 0; ok && f < s.mFrames; ++f) {
        TheoraClipPicture pic = f == 0 ? first : MakeClipPicture(s, f);
        th_ycbcr_buffer buf;
        buf[0].width = pic.mFrameWidth;
        buf[0].height = pic.mFrameHeight;
        buf[0].stride = pic.mFrameWidth;
        buf[0].data = pic.mY.data();
        for (int pl = 1; pl < 3; ++pl) {
            buf[pl].width = pic.mFrameWidth >> pic.mChromaShiftX;
            buf[pl].height = pic.mFrameHeight >> pic.mChromaShiftY;
            buf[pl].stride = buf[pl].width;
            buf[pl].data = pl == 1 ? pic.mCb.data() : pic.mCr.data();
        }
        if (th_encode_ycbcr_in(enc, buf) != 0) {
            ok = false;
            break;
        }
        while (th_encode_packetout(enc, f + 1 == s.mFrames ? 1 : 0, &op) > 0) {
            ogg_stream_packetin(&ts, &op);
            // One page per frame: a cut file loses only its last frames.
            while (ogg_stream_flush(&ts, &page) != 0)
                dataPages.push_back(TakePage(page, th_granule_time(enc, ogg_page_granulepos(&page)), &theoraTime));
        }
    }
    while (ok && ogg_stream_flush(&ts, &page) != 0)
        dataPages.push_back(TakePage(page, th_granule_time(enc, ogg_page_granulepos(&page)), &theoraTime));

    // The silent track, as long as the pictures.
    if (vorbis && ok) {
        const int64_t samples = static_cast<int64_t>(s.mFrames) * kVorbisRate * s.mFpsDenominator / s.mFpsNumerator;
        int64_t written = 0;
        bool done = false;
        while (!done) {
            const int32_t n = static_cast<int32_t>(std::min<int64_t>(1024, samples - written));
            if (n > 0) {
                float** in = vorbis_analysis_buffer(&vd, n);
                std::memset(in[0], 0, sizeof(float) * static_cast<size_t>(n));
                vorbis_analysis_wrote(&vd, n);
                written += n;
            } else {
                vorbis_analysis_wrote(&vd, 0);
                done = true;
            }
            while (vorbis_analysis_blockout(&vd, &vb) == 1) {
                vorbis_analysis(&vb, nullptr);
                vorbis_bitrate_addblock(&vb);
                while (vorbis_bitrate_flushpacket(&vd, &op) == 1) {
                    ogg_stream_packetin(&vs, &op);
                    while (ogg_stream_pageout(&vs, &page) != 0)
                        dataPages.push_back(TakePage(page, VorbisTime(page), &vorbisTime));
                }
            }
        }
        while (ogg_stream_flush(&vs, &page) != 0)
            dataPages.push_back(TakePage(page, VorbisTime(page), &vorbisTime));
    }
    if (vorbis) {
        if (ok) {
            ogg_stream_clear(&vs);
            vorbis_block_clear(&vb);
            vorbis_dsp_clear(&vd);
        }
        vorbis_comment_clear(&vc);
        vorbis_info_clear(&vi);
    }
    th_encode_free(enc);
    ogg_stream_clear(&ts);
    if (!ok) return file;

    // Every stream's first page, then the other headers, then the data in time order.
    std::stable_sort(dataPages.begin(), dataPages.end(),
                     [](const TimedPage& a, const TimedPage& b) { return a.mTime < b.mTime; });
    for (const auto* list : {&headerPages, &restHeaders, &dataPages})
        for (const TimedPage& p : *list) file.insert(file.end(), p.mBytes.begin(), p.mBytes.end());
    return file;
}
