// Opening sound files: WAVE layouts and codings (checked against libsndfile),
// Ogg Vorbis halves against sequential decoding.
#include <sndfile.h>
#include <vorbis/vorbisfile.h>

#include <cstdio>

#include "audio/ogg_writer.h"
#include "sound/ogg_reader.h"
#include "platform/text.h"
#include "sound_fixture.h"

namespace {

using Decoders = SoundTest;

// A channel holding a copy of the image, not yet opened.
struct ImageChannel {
    SoundChannel mCh{};
    explicit ImageChannel(const std::vector<uint8_t>& image, uint8_t decoder)
    {
        mCh.mFileImage = static_cast<uint8_t*>(std::malloc(image.size() + 1));
        std::memcpy(mCh.mFileImage, image.data(), image.size());
        mCh.mFileSize = static_cast<int32_t>(image.size());
        mCh.mDecoderKind = decoder;
    }
    ~ImageChannel() { ReleaseChannel(&mCh); }
};

std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Writes samples with libsndfile in a WAVE coding; its own decoding back.
bool SndfileWav(const std::string& path, int coding, int channels, int rate, const std::vector<int16_t>& samples,
                std::vector<uint8_t>& file, std::vector<int16_t>& decoded)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | coding;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr) return false;
    sf_writef_short(f, samples.data(), static_cast<sf_count_t>(samples.size() / channels));
    sf_close(f);
    file = ReadAll(path);
    SF_INFO rinfo{};
    f = sf_open(path.c_str(), SFM_READ, &rinfo);
    if (f == nullptr) return false;
    decoded.assign(static_cast<size_t>(rinfo.frames * rinfo.channels), 0);
    sf_readf_short(f, decoded.data(), rinfo.frames);
    sf_close(f);
    return true;
}

}  // namespace

TEST_F(Decoders, WaveLayoutsOpenOrFailWithTheirCodes)
{
    const std::vector<uint8_t> pcm16 = Pcm16Bytes({100, -100, 200, -200, 300, -300});
    const std::vector<uint8_t> pcm8 = {1, 2, 3, 4, 5, 6};
    WavLayout fmt14;
    fmt14.mFormatBytes = 14;
    WavLayout odd;
    odd.mOddChunkBeforeData = true;
    WavLayout dataFirst;
    dataFirst.mDataFirst = true;
    WavLayout cut;
    cut.mCutEnd = 3;
    std::vector<uint8_t> notWave = WritePcmWav(pcm16, 1, 8000, 16);
    std::memcpy(notWave.data() + 8, "AVI ", 4);
    std::vector<uint8_t> notRiff = WritePcmWav(pcm16, 1, 8000, 16);
    std::memcpy(notRiff.data(), "RIFX", 4);
    struct Case {
        const char* mName;
        std::vector<uint8_t> mImage;
        int32_t mResult;
        uint16_t mChannels, mBits;
        std::vector<uint8_t> mPcm;
    };
    const Case cases[] = {
        {"16-bit mono", WritePcmWav(pcm16, 1, 8000, 16), 0, 1, 16, pcm16},
        {"16-bit stereo", WritePcmWav(pcm16, 2, 22050, 16), 0, 2, 16, {pcm16.begin(), pcm16.begin() + 12}},
        {"8-bit mono", WritePcmWav(pcm8, 1, 11025, 8), 0, 1, 8, pcm8},
        {"8-bit stereo", WritePcmWav(pcm8, 2, 11025, 8), 0, 2, 8, pcm8},
        {"an odd chunk before the data", WritePcmWav(pcm16, 1, 8000, 16, odd), 0, 1, 16, pcm16},
        {"a cut end keeps whole frames", WritePcmWav(pcm16, 2, 8000, 16, cut), 0, 2, 16, {pcm16.begin(), pcm16.begin() + 8}},
        {"a 14-byte format is no format", WritePcmWav(pcm16, 1, 8000, 16, fmt14), -10090, 0, 0, {}},
        {"data before the format is not found", WritePcmWav(pcm16, 1, 8000, 16, dataFirst), -10080, 0, 0, {}},
        {"not WAVE", notWave, -10050, 0, 0, {}},
        {"not RIFF", notRiff, -10040, 0, 0, {}},
        {"too short for a chunk", {'R', 'I', 'F', 'F'}, -10040, 0, 0, {}},
        {"no format chunk", BuildRiffWave({{"data", pcm16}}), -10060, 0, 0, {}},
        {"an unknown coding", BuildRiffWave({{"fmt ", MakeFormatBody(0x55, 1, 8000, 1, 0, 18)}, {"data", pcm8}}),
         -10200, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        ImageChannel img(c.mImage, 2);
        EXPECT_EQ(OpenWavChannel(&img.mCh), c.mResult);
        if (c.mResult != 0) continue;
        EXPECT_EQ(img.mCh.mDataKind, 0);
        EXPECT_EQ(img.mCh.mFormat.nChannels, c.mChannels);
        EXPECT_EQ(img.mCh.mFormat.wBitsPerSample, c.mBits);
        EXPECT_EQ(std::vector<uint8_t>(img.mCh.mPcmData, img.mCh.mPcmData + img.mCh.mPcmSize), c.mPcm);
        EXPECT_NE(img.mCh.mBuffer, nullptr);
        EXPECT_EQ(img.mCh.mBufferSize, img.mCh.mFormat.nSamplesPerSec * img.mCh.mFormat.nBlockAlign);
    }
}

TEST_F(Decoders, StereoFileGetsOneSecondBufferAndHalfPlusPieceStaging)
{
    ImageChannel img(WritePcmWav(std::vector<uint8_t>(176400 * 2, 0), 2, 44100, 16), 2);
    ASSERT_EQ(OpenWavChannel(&img.mCh), 0);
    EXPECT_EQ(img.mCh.mBufferSize, 176400u);
    EXPECT_EQ(img.mCh.mBytesPerSecond, 176400);
    EXPECT_EQ(img.mCh.mLengthMs, 2000);
    EXPECT_EQ(img.mCh.mLoopEndMs, 2000);
    EXPECT_EQ(std::vector<uint8_t>(img.mCh.mStaging, img.mCh.mStaging + 92296), std::vector<uint8_t>(92296, 0));
}

TEST_F(Decoders, CompressedCodingsConvertAsLibsndfileDecodesThem)
{
    struct Case {
        const char* mName;
        int mCoding;
        int mChannels;
    };
    const Case cases[] = {
        {"IMA ADPCM mono", SF_FORMAT_IMA_ADPCM, 1}, {"IMA ADPCM stereo", SF_FORMAT_IMA_ADPCM, 2},
        {"MS ADPCM mono", SF_FORMAT_MS_ADPCM, 1},   {"MS ADPCM stereo", SF_FORMAT_MS_ADPCM, 2},
        {"A-law", SF_FORMAT_ALAW, 1},               {"mu-law stereo", SF_FORMAT_ULAW, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        std::vector<int16_t> src = SineSamples(c.mChannels, 22050, 5000, 440.0, 12000.0);
        for (size_t i = 0; i < src.size(); i += 7) src[i] = static_cast<int16_t>(src[i] / 2 + 3000);  // some roughness
        std::vector<uint8_t> file;
        std::vector<int16_t> expect;
        ASSERT_TRUE(SndfileWav(mDir + "/coded.wav", c.mCoding, c.mChannels, 22050, src, file, expect));
        ImageChannel img(file, 2);
        ASSERT_EQ(OpenWavChannel(&img.mCh), 0);
        EXPECT_EQ(img.mCh.mDataKind, 2);
        EXPECT_EQ(img.mCh.mFormat.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(img.mCh.mFormat.wBitsPerSample, 16);
        EXPECT_EQ(img.mCh.mFormat.nChannels, c.mChannels);
        EXPECT_EQ(img.mCh.mFormat.nSamplesPerSec, 22050u);
        // Whole blocks are converted: at least what libsndfile gives, equal sample for sample.
        ASSERT_GE(img.mCh.mPcmSize, expect.size() * 2);
        std::vector<int16_t> got(expect.size());
        for (size_t i = 0; i < got.size(); ++i)
            got[i] = static_cast<int16_t>(img.mCh.mPcmData[2 * i] | (img.mCh.mPcmData[2 * i + 1] << 8));
        EXPECT_EQ(got, expect);
    }
}

// A mono Microsoft ADPCM file of one 71-byte block (130 samples): predictor
// 0, the step and the two first samples given, then 64 bytes of data; with
// coefficient pairs given, they replace the standard seven.
std::vector<uint8_t> MsAdpcmWav(int16_t delta, int16_t first, int16_t second, uint8_t data,
                                const std::vector<std::pair<int16_t, int16_t>>& coefs = {})
{
    std::vector<uint8_t> f;
    auto put16 = [&f](uint32_t v) {
        f.push_back(static_cast<uint8_t>(v));
        f.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto put32 = [&](uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    auto tag = [&f](const char* t) { f.insert(f.end(), t, t + 4); };
    const uint32_t extra = 4 + 4 * static_cast<uint32_t>(coefs.size());
    const uint32_t fmtBytes = 18 + extra;
    const uint32_t blockBytes = 7 + 64;
    tag("RIFF");
    put32(4 + 8 + fmtBytes + 8 + blockBytes);
    tag("WAVE");
    tag("fmt ");
    put32(fmtBytes);
    put16(2);       // Microsoft ADPCM
    put16(1);       // mono
    put32(8000);
    put32(8000 * blockBytes / 130);
    put16(blockBytes);
    put16(4);
    put16(extra);
    put16(130);     // samples a block
    put16(static_cast<uint32_t>(coefs.size()));
    for (const auto& [c1, c2] : coefs) {
        put16(static_cast<uint16_t>(c1));
        put16(static_cast<uint16_t>(c2));
    }
    tag("data");
    put32(blockBytes);
    f.push_back(0);
    put16(static_cast<uint16_t>(delta));
    put16(static_cast<uint16_t>(first));
    put16(static_cast<uint16_t>(second));
    f.insert(f.end(), 64, data);
    return f;
}

TEST_F(Decoders, MsAdpcmStepsAndPredictionsStayDefinedAndClampedWhateverTheBytes)
{
    struct Case {
        const char* mWhat;
        std::vector<uint8_t> mFile;
        int16_t mThird, mFourth;  // the first two samples decoded from nibbles
        bool mPinned;             // every later sample stays at the fourth's value
    };
    const Case cases[] = {
        // Nibbles 5 and 13 grow the step by 1.6 every sample: it reaches its
        // ceiling and the samples stay at their limits.
        {"growing step up", MsAdpcmWav(32767, 0, 0, 0x55), 32767, 32767, true},
        {"growing step down", MsAdpcmWav(32767, 0, 0, 0xDD), -32768, -32768, true},
        // The file's own coefficients at their extremes: the prediction
        // (2^31 before the shift) does not fit 32 bits.
        {"extreme coefficients", MsAdpcmWav(16, -32768, -32768, 0x00, {{-32768, -32768}}), 32767, 128, false},
        {"extreme coefficients, other sign", MsAdpcmWav(16, 32767, -32768, 0x00, {{-32768, 32767}}), -32768, 32767,
         false},
    };
    for (const Case& c : cases) {
        ImageChannel img(c.mFile, 2);
        ASSERT_EQ(OpenWavChannel(&img.mCh), 0) << c.mWhat;
        ASSERT_GE(img.mCh.mPcmSize, 130u * 2) << c.mWhat;
        auto sample = [&](uint32_t i) {
            return static_cast<int16_t>(img.mCh.mPcmData[2 * i] | (img.mCh.mPcmData[2 * i + 1] << 8));
        };
        EXPECT_EQ(sample(2), c.mThird) << c.mWhat;
        EXPECT_EQ(sample(3), c.mFourth) << c.mWhat;
        if (c.mPinned) {
            for (uint32_t i = 4; i < 130; ++i) ASSERT_EQ(sample(i), c.mFourth) << c.mWhat << " sample " << i;
        }
    }
}

TEST_F(Decoders, OggHalvesJoinToTheSequentialDecodingAndWrapOntoTheSeekSample)
{
    std::vector<uint8_t> ogg;
    ASSERT_TRUE(EncodeOggVorbis(SineSamples(2, 44100, 44100 * 3, 330.0, 9000.0), 2, 44100, 0.3f, 7, ogg));
    ImageChannel img(ogg, 1);
    ASSERT_EQ(OpenOggChannel(&img.mCh), 0);
    SoundChannel* ch = &img.mCh;
    EXPECT_EQ(ch->mDataKind, 1);
    EXPECT_EQ(ch->mLengthMs, 3000);
    EXPECT_EQ(ch->mBufferSize, 176400u);

    // What libvorbisfile gives read straight through, and from the loop start on.
    auto sequential = [&](double seekSeconds) {
        std::vector<uint8_t> out;
        ch->mReadPos = 0;
        OggVorbis_File vf;
        EXPECT_EQ(ov_open_callbacks(ch, &vf, nullptr, 0, g_oggMemCallbacks), 0);
        if (seekSeconds > 0) { EXPECT_EQ(ov_time_seek(&vf, seekSeconds), 0); }
        char buf[4096];
        int bs = 0;
        long got;
        while ((got = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &bs)) > 0) out.insert(out.end(), buf, buf + got);
        ov_clear(&vf);
        return out;
    };
    const std::vector<uint8_t> whole = sequential(0);
    const std::vector<uint8_t> fromLoop = sequential(1.234);

    ch->mLoopEndMs = 2000;
    ch->mLoopStartMs = 1234;
    ASSERT_EQ(SeekChannelMs(ch, 0), 0);
    const uint32_t half = ch->mBufferSize / 2;
    std::vector<uint8_t> joined;
    for (int i = 0; i < 6; ++i) {
        ch->mReadPos = 0;
        OggVorbis_File vf;
        ASSERT_EQ(ov_open_callbacks(ch, &vf, nullptr, 0, g_oggMemCallbacks), 0);
        ASSERT_EQ(ov_pcm_seek(&vf, ch->mSourcePos), 0);
        ASSERT_GE(DecodeOggIntoStaging(&vf, ch), static_cast<int32_t>(half));
        ov_clear(&vf);
        joined.insert(joined.end(), ch->mStaging, ch->mStaging + half);
    }
    const size_t loopEnd = 2000 * 176400 / 1000;
    ASSERT_GT(joined.size(), loopEnd + 100000);
    EXPECT_TRUE(std::equal(joined.begin(), joined.begin() + loopEnd, whole.begin()));
    EXPECT_TRUE(std::equal(joined.begin() + loopEnd, joined.begin() + loopEnd + 100000, fromLoop.begin()));
}

TEST_F(Decoders, OggRefusals)
{
    std::vector<uint8_t> chained;
    ASSERT_TRUE(EncodeChainedOggVorbis({SineSamples(1, 8000, 4000, 200.0, 5000.0), SineSamples(1, 8000, 4000, 300.0, 5000.0)},
                                       1, 8000, chained));
    ImageChannel two(chained, 1);
    EXPECT_EQ(OpenOggChannel(&two.mCh), -1045);
    ImageChannel junk(std::vector<uint8_t>(300, 'x'), 1);
    EXPECT_EQ(OpenOggChannel(&junk.mCh), -1030);
    char text[1024];
    FormatSoundErrorText(text, sizeof text, -1045);
    EXPECT_EQ(PlatSjisToUtf8(text), "複数曲連結OGGには対応していません。");
    FormatSoundErrorText(text, sizeof text, -10032);
    EXPECT_EQ(PlatSjisToUtf8(text).rfind("エラー番号：10032\n\nサウンド関係で内部エラー", 0), 0u);
}

TEST_F(Decoders, MemoryReaderStaysInsideTheImage)
{
    ImageChannel img(std::vector<uint8_t>{1, 2, 3, 4, 5}, 1);
    SoundChannel* ch = &img.mCh;
    EXPECT_EQ(OggMemSeek(ch, 2, SEEK_SET), 0);
    uint8_t buf[8] = {};
    EXPECT_EQ(OggMemRead(buf, 1, 8, ch), 3u);
    EXPECT_EQ(buf[0], 3);
    EXPECT_EQ(OggMemTell(ch), 5);
    EXPECT_EQ(OggMemRead(buf, 1, 8, ch), 0u);
    EXPECT_EQ(OggMemSeek(ch, -6, SEEK_END), -1);
    EXPECT_EQ(OggMemSeek(ch, 1, SEEK_END), -1);
    EXPECT_EQ(OggMemSeek(ch, int64_t{1} << 32, SEEK_SET), -1);  // not its low 32 bits
    EXPECT_EQ(OggMemTell(ch), 5);
    EXPECT_EQ(OggMemSeek(ch, -5, SEEK_CUR), 0);
    EXPECT_EQ(OggMemTell(ch), 0);
    EXPECT_EQ(OggMemSeek(ch, 0, 7), -1);
}
