// The Theora companion library, loaded the way the engine loads it, over clips
// written by the clip encoder: pictures match the encoder's input, frames come
// in any order, broken files fail cleanly, and the two colour-conversion forms
// agree byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../../companions/theoralib/colour.h"
#include "../../companions/theoralib/theoralib.h"
#include "platform/library.h"
#include "support/theoralib_entries.h"
#include "theora/theora_clip.h"

namespace {

using Bytes = std::vector<uint8_t>;

const TheoraEntries& Lib() { return TheoraLib(); }

// The caller's side of a load: the file, the frame buffer and a record of the
// callbacks in the order they came. The read callback fails the test when it
// is asked for bytes outside the file.
struct Caller {
    Bytes mFile;
    int32_t mWidth = 0, mHeight = 0;
    Bytes mPixels;
    std::vector<std::string> mCalls;
    bool mRefuseResize = false;
    int32_t mNullRow = -1;  // a row the row callback has no room for
};
Caller* g_pCaller = nullptr;

int64_t ReadCb(void* image, void* dst, int64_t offset, int64_t length)
{
    Caller* c = static_cast<Caller*>(image);
    EXPECT_GE(offset, 0);
    EXPECT_GE(length, 0);
    EXPECT_LE(offset + length, static_cast<int64_t>(c->mFile.size()));
    if (offset < 0 || offset >= static_cast<int64_t>(c->mFile.size())) return 0;
    int64_t n = std::min<int64_t>(length, static_cast<int64_t>(c->mFile.size()) - offset);
    std::memcpy(dst, c->mFile.data() + offset, static_cast<size_t>(n));
    return n;
}
int64_t SizeCb() { return static_cast<int64_t>(g_pCaller->mFile.size()); }
uint8_t* RowCb(void* frameBuffer, int32_t row)
{
    Caller* c = static_cast<Caller*>(frameBuffer);
    if (c->mCalls.empty() || c->mCalls.back() != "rows") c->mCalls.push_back("rows");
    if (row < 0 || row >= c->mHeight || row == c->mNullRow) return nullptr;
    return c->mPixels.data() + static_cast<int64_t>(row) * c->mWidth * 4;
}
int32_t ResizeCb(void* frameBuffer, int32_t w, int32_t h)
{
    Caller* c = static_cast<Caller*>(frameBuffer);
    c->mCalls.push_back("resize " + std::to_string(w) + "x" + std::to_string(h));
    if (c->mRefuseResize) return -1;
    c->mWidth = w;
    c->mHeight = h;
    c->mPixels.assign(static_cast<size_t>(w) * h * 4, 0);
    return 0;
}

// One movie handle over a caller.
struct Movie {
    Caller mCaller;
    void* mHandle = nullptr;
    int32_t mLoad = -99;
    explicit Movie(Bytes file, bool topDown = true, bool refuseResize = false)
    {
        mCaller.mFile = std::move(file);
        mCaller.mRefuseResize = refuseResize;
        g_pCaller = &mCaller;
        mHandle = Lib().mCreate();
        Lib().mSetVRevers(mHandle, topDown ? 1 : 0);
        mLoad = Lib().mLoad(mHandle, &mCaller, ReadCb, SizeCb, &mCaller, RowCb, ResizeCb, 0);
    }
    ~Movie() { Lib().mFree(mHandle); }
    int32_t Decode(int32_t n)
    {
        g_pCaller = &mCaller;
        return Lib().mDecode(mHandle, n);
    }
    uint32_t Pixel(int32_t x, int32_t y) const
    {
        uint32_t p;
        std::memcpy(&p, mCaller.mPixels.data() + (static_cast<int64_t>(y) * mCaller.mWidth + x) * 4, 4);
        return p;
    }
    int32_t FrameNumber() const
    {
        return ReadClipFrameNumber(mCaller.mPixels.data(), mCaller.mWidth, mCaller.mHeight, int64_t{mCaller.mWidth} * 4);
    }
};

// Where each Ogg page of a file starts.
std::vector<size_t> PageStarts(const Bytes& f)
{
    std::vector<size_t> starts;
    size_t at = 0;
    while (at + 27 <= f.size()) {
        starts.push_back(at);
        size_t body = 0;
        for (size_t k = 0; k < f[at + 26]; ++k) body += f[at + 27 + k];
        at += 27 + f[at + 26] + body;
    }
    return starts;
}

TheoraClipParams Spec(int32_t w, int32_t h, int32_t chroma, int32_t frames, int32_t px = 0, int32_t py = 0)
{
    TheoraClipParams s;
    s.mPictureWidth = w;
    s.mPictureHeight = h;
    s.mChroma = chroma;
    s.mFrames = frames;
    s.mPictureX = px;
    s.mPictureY = py;
    return s;
}

TEST(TheoraLib, LibraryIsFoundByItsNameWithEveryEntry)
{
    ASSERT_NE(Lib().mLib, nullptr);
    static const char* const kNames[] = {
        "theoralib_m_create", "theoralib_m_free", "theoralib_m_init", "theoralib_m_load", "theoralib_m_exists",
        "theoralib_m_decodeframe", "theoralib_m_setvrevers", "theoralib_m_setdecodemode", "theoralib_m_nowframe",
        "theoralib_m_totalframe", "theoralib_m_totaltime", "theoralib_m_info", "theoralib_m_comment",
        "theoralib_w_create", "theoralib_w_free", "theoralib_w_init", "theoralib_w_load", "theoralib_w_exists",
        "theoralib_w_decodesample", "theoralib_w_nowsample", "theoralib_w_totalsample", "theoralib_w_totaltime",
        "theoralib_w_info", "theoralib_w_comment"};
    for (const char* n : kNames) EXPECT_NE(PlatGetProcByName(Lib().mLib, n), nullptr) << n;
}

// Every frame of clips in each chroma format, with odd sizes and offsets,
// decodes to the encoder's input within the tolerance of a lossy codec at
// its best quality: every channel of every pixel below the stripe within 10
// levels, on average within 1.5; the stripe tells the frame's number.
TEST(TheoraLib, PicturesMatchTheEncodersInput)
{
    struct Case {
        int32_t mW, mH, mChroma, mX, mY;
    };
    const Case kCases[] = {
        {64, 48, 420, 0, 0}, {64, 48, 422, 0, 0}, {64, 48, 444, 0, 0},
        {37, 29, 420, 3, 5}, {45, 30, 444, 1, 2}, {33, 21, 422, 7, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.mW) + "x" + std::to_string(c.mH) + " " + std::to_string(c.mChroma) + " at " +
                     std::to_string(c.mX) + "," + std::to_string(c.mY));
        const TheoraClipParams spec = Spec(c.mW, c.mH, c.mChroma, 4, c.mX, c.mY);
        Movie m(WriteTheoraClip(spec));
        ASSERT_EQ(m.mLoad, kTheoraLibOk);
        ASSERT_EQ(m.mCaller.mCalls.size(), 1u);
        EXPECT_EQ(m.mCaller.mCalls[0], "resize " + std::to_string(c.mW) + "x" + std::to_string(c.mH));
        EXPECT_EQ(Lib().mTotalFrame(m.mHandle), 4);
        const int32_t stripe = ClipStripeHeight(spec);
        for (int32_t f = 0; f < 4; ++f) {
            ASSERT_EQ(m.Decode(f), 1);
            EXPECT_EQ(Lib().mNowFrame(m.mHandle), f);
            if (c.mW >= 30) { EXPECT_EQ(m.FrameNumber(), f); }
            const TheoraClipPicture input = MakeClipPicture(spec, f);
            int64_t sum = 0, count = 0;
            int32_t worst = 0;
            for (int32_t y = stripe + 2; y < c.mH; ++y)
                for (int32_t x = 0; x < c.mW; ++x) {
                    const uint32_t got = m.Pixel(x, y), want = ClipPictureBgra(input, x, y);
                    ASSERT_EQ(got >> 24, 255u);
                    for (int k = 0; k < 3; ++k) {
                        const int32_t d = std::abs(static_cast<int32_t>((got >> (8 * k)) & 0xFF) -
                                                   static_cast<int32_t>((want >> (8 * k)) & 0xFF));
                        worst = std::max(worst, d);
                        sum += d;
                        ++count;
                    }
                }
            EXPECT_LE(worst, 10) << "frame " << f;
            EXPECT_LE(sum * 2, 3 * count) << "frame " << f;
        }
    }
}

TEST(TheoraLib, FramesComeInAnyOrderAndOnlyTheAskedOneIsWritten)
{
    TheoraClipParams spec = Spec(80, 48, 420, 40);
    spec.mKeyframeEvery = 16;
    Movie m(WriteTheoraClip(spec));
    ASSERT_EQ(m.mLoad, kTheoraLibOk);
    const int32_t kOrder[] = {0, 25, 26, 3, 39, 39, 17};
    for (int32_t f : kOrder) {
        ASSERT_EQ(m.Decode(f), 1) << f;
        EXPECT_EQ(m.FrameNumber(), f);
    }
    // Asking again for the frame in the buffer writes nothing.
    m.mCaller.mCalls.clear();
    EXPECT_EQ(m.Decode(17), 1);
    EXPECT_TRUE(m.mCaller.mCalls.empty());
    // Frames outside the movie are never in the buffer.
    EXPECT_EQ(m.Decode(40), 0);
    EXPECT_EQ(m.Decode(-1), 0);
    EXPECT_EQ(Lib().mNowFrame(m.mHandle), 17);
}

TEST(TheoraLib, RowZeroIsTheBottomUnlessAskedForTheTop)
{
    const Bytes clip = WriteTheoraClip(Spec(48, 32, 444, 1));
    Movie top(clip, true), bottom(clip, false);
    ASSERT_EQ(top.Decode(0), 1);
    ASSERT_EQ(bottom.Decode(0), 1);
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 48; x += 5) ASSERT_EQ(top.Pixel(x, y), bottom.Pixel(x, 31 - y));
}

TEST(TheoraLib, LengthsInfoAndTheSilentTrack)
{
    TheoraClipParams spec = Spec(64, 48, 420, 45);
    spec.mVorbis = true;
    const Bytes clip = WriteTheoraClip(spec);
    Movie m(clip);
    ASSERT_EQ(m.mLoad, kTheoraLibOk);
    EXPECT_EQ(Lib().mTotalFrame(m.mHandle), 45);
    EXPECT_EQ(Lib().mTotalTime(m.mHandle), 1500);
    TheoraLibMovieInfo info{};
    ASSERT_EQ(Lib().mInfo(m.mHandle, &info), kTheoraLibOk);
    EXPECT_EQ(info.mPictureWidth, 64);
    EXPECT_EQ(info.mFrameWidth, 64);
    EXPECT_EQ(info.mFpsNumerator, 30);
    EXPECT_EQ(info.mChroma, 420);
    char vendor[8] = {};
    EXPECT_GE(Lib().mComment(m.mHandle, -1, vendor, sizeof vendor), 0);
    EXPECT_LT(std::strlen(vendor), sizeof vendor);
    EXPECT_EQ(Lib().mComment(m.mHandle, 0, vendor, sizeof vendor), -1);

    Caller c;
    c.mFile = clip;
    g_pCaller = &c;
    void* s = Lib().mSoundCreate();
    ASSERT_EQ(Lib().mSoundLoad(s, &c, ReadCb, SizeCb), kTheoraLibOk);
    EXPECT_EQ(Lib().mTotalSample(s), 45 * 22050 / 30);
    TheoraLibSoundInfo si{};
    ASSERT_EQ(Lib().mSoundInfo(s, &si), kTheoraLibOk);
    EXPECT_EQ(si.mChannels, 1);
    EXPECT_EQ(si.mRate, 22050);
    int16_t samples[64] = {};
    EXPECT_EQ(Lib().mDecodeSample(s, samples, 64), 0);
    EXPECT_EQ(Lib().mNowSample(s), 0);
    Lib().mSoundFree(s);

    // Without a Vorbis stream the sound side has nothing to load.
    c.mFile = WriteTheoraClip(Spec(64, 48, 420, 2));
    s = Lib().mSoundCreate();
    EXPECT_EQ(Lib().mSoundLoad(s, &c, ReadCb, SizeCb), kTheoraLibFailed);
    EXPECT_EQ(Lib().mNowSample(s), 0);
    Lib().mSoundFree(s);
}

TEST(TheoraLib, BrokenFilesFailCleanly)
{
    TheoraClipParams spec = Spec(64, 48, 420, 30);
    const Bytes clip = WriteTheoraClip(spec);
    {
        // Cut inside the page of frame 12 (three header pages, one page a
        // frame): the length comes from what remains, and frames past the
        // data are not delivered.
        const std::vector<size_t> pages = PageStarts(clip);
        ASSERT_EQ(pages.size(), 33u);
        Movie m(Bytes(clip.begin(), clip.begin() + static_cast<long>(pages[15] + 30)));
        ASSERT_EQ(m.mLoad, kTheoraLibOk);
        EXPECT_EQ(Lib().mTotalFrame(m.mHandle), 12);
        EXPECT_EQ(m.Decode(11), 1);
        EXPECT_EQ(m.FrameNumber(), 11);
        EXPECT_EQ(m.Decode(12), 0);
    }
    for (size_t cut : {size_t{0}, size_t{20}, size_t{100}}) {
        Movie m(Bytes(clip.begin(), clip.begin() + static_cast<long>(cut)));
        EXPECT_EQ(m.mLoad, kTheoraLibFailed) << cut;
        EXPECT_TRUE(m.mCaller.mCalls.empty()) << cut;
        EXPECT_EQ(m.Decode(0), 0);
        EXPECT_EQ(Lib().mTotalFrame(m.mHandle), 0);
    }
    {
        // A damaged first page: libogg drops it, and no Theora stream begins.
        Bytes bad = clip;
        bad[22] ^= 0x5A;
        Movie m(bad);
        EXPECT_EQ(m.mLoad, kTheoraLibFailed);
    }
    {
        Bytes junk(4096);
        std::mt19937 rng(5);
        for (auto& b : junk) b = static_cast<uint8_t>(rng());
        Movie m(junk);
        EXPECT_EQ(m.mLoad, kTheoraLibFailed);
    }
    {
        // The caller may refuse the picture size.
        Movie m(clip, true, true);
        EXPECT_EQ(m.mLoad, kTheoraLibFailed);
        EXPECT_EQ(m.Decode(0), 0);
    }
    {
        // A row without room is skipped; the others are written.
        Movie m(clip);
        m.mCaller.mNullRow = 10;
        ASSERT_EQ(m.Decode(1), 1);
        EXPECT_EQ(m.Pixel(5, 10), 0u);
        EXPECT_NE(m.Pixel(5, 11), 0u);
    }
}

TEST(TheoraLib, VectorConversionGivesThePortableBytes)
{
    std::mt19937 rng(91);
    for (int32_t shift = 0; shift <= 1; ++shift)
        for (int32_t odd = 0; odd <= shift; ++odd)
            for (int32_t width = 1; width <= 70; ++width) {
                Bytes y(static_cast<size_t>(width) + 1), cb(static_cast<size_t>(width) + 2), cr(cb.size());
                for (auto* v : {&y, &cb, &cr})
                    for (auto& b : *v) b = static_cast<uint8_t>(rng());
                // The extremes that saturate the 16-bit sums.
                y[0] = 255;
                cb[0] = 255;
                cr[0] = 0;
                Bytes a(static_cast<size_t>(width) * 4 + 8, 0xEE), b = a;
                theoralib::ConvertRowPortable(y.data(), cb.data(), cr.data(), shift, odd != 0, a.data(), width);
                theoralib::ConvertRowSse2(y.data(), cb.data(), cr.data(), shift, odd != 0, b.data(), width);
                ASSERT_EQ(a, b) << "shift " << shift << " odd " << odd << " width " << width;
                EXPECT_EQ(a[static_cast<size_t>(width) * 4], 0xEE);
            }
    // Black, white and the primaries of video range.
    struct Sample {
        uint8_t mY, mCb, mCr;
        uint32_t mBgra;
    };
    const Sample kSamples[] = {{16, 128, 128, 0xFF000000u}, {235, 128, 128, 0xFFFFFFFFu}, {81, 90, 240, 0xFFFF0000u},
                               {145, 54, 34, 0xFF00FF00u}, {41, 240, 110, 0xFF0000FFu}};
    for (const Sample& s : kSamples) {
        uint8_t out[4];
        theoralib::ConvertRowPortable(&s.mY, &s.mCb, &s.mCr, 0, false, out, 1);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(out[k], (s.mBgra >> (8 * k)) & 0xFF, 2) << int(s.mY) << " " << int(s.mCb) << " " << int(s.mCr);
        EXPECT_EQ(out[3], 255);
    }
}

}  // namespace
