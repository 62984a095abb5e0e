// Streaming WAV data through the looping buffers, captured at the source
// rate so that every output sample is a source sample.
#include "sound_fixture.h"

namespace {

using Stream = SoundTest;

// The expected left side: lead-in silence, then the given pieces of the
// source, then silence up to total.
std::vector<int16_t> Expected(const std::vector<int16_t>& src, int32_t silence,
                              const std::vector<std::pair<int32_t, int32_t>>& pieces, size_t total)
{
    std::vector<int16_t> out(static_cast<size_t>(silence), 0);
    for (auto [from, to] : pieces) out.insert(out.end(), src.begin() + from, src.begin() + to);
    out.resize(total, 0);
    return out;
}

}  // namespace

TEST_F(Stream, StartLoopPointsAndLoopCountsAreSampleExact)
{
    // Two seconds at 8000 Hz; start -500 ms, loop 500 to 1500 ms.
    const std::vector<int16_t> src = Counting(16000);
    WriteLoose("count.wav", WritePcmWav(Pcm16Bytes(src), 1, 8000, 16));
    struct Case {
        int32_t mLoops;
        std::vector<std::pair<int32_t, int32_t>> mPieces;
        bool mReleased;
    };
    const Case cases[] = {
        {1, {{0, 12000}}, true},
        {3, {{0, 12000}, {4000, 12000}, {4000, 12000}}, true},
        {0, {{0, 12000}, {4000, 12000}, {4000, 12000}, {4000, 12000}, {4000, 12000}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mLoops);
        ObjectNode* node = Add("count");
        SoundChannel* ch = ChannelOf(node);
        Post(node, SOUND_REQ_LOAD, 0, "count.wav");
        Post(node, SOUND_REQ_SET_START, -500);
        Post(node, SOUND_REQ_SET_LOOP_START, 500);
        Post(node, SOUND_REQ_SET_LOOP_END, 1500);
        ch->mLoopTotal = c.mLoops;
        Post(node, SOUND_REQ_SET_LOOP_COUNT, c.mLoops);
        Post(node, SOUND_REQ_PLAY, 0);
        RunSoundThreadPass();
        PlatAdvanceVirtualClock(1);
        RunSoundThreadPass();
        const std::vector<int16_t> got = Run(60);  // six seconds
        EXPECT_EQ(got, Expected(src, 4000, c.mPieces, got.size()));
        EXPECT_EQ(ch->mState, c.mReleased ? SOUND_IDLE : SOUND_PLAYING);
        EXPECT_EQ(PlatAudioBufferCount(), c.mReleased ? 0 : 1);
        EXPECT_EQ(ch->mPassCount, c.mReleased ? 0 : 5);
        Post(node, SOUND_REQ_STOP);
        RunSoundThreadPass();
        DetachObjectNode(node);
        FreeTree(node);
    }
    EXPECT_FALSE(PlatCallLogHas("MessageBox("));
}

TEST_F(Stream, EightBitMonoAtEightKilohertzLoopsWholeFile)
{
    std::vector<uint8_t> src(4000);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(1 + i % 255);
    WriteLoose("tiny.wav", WritePcmWav(src, 1, 8000, 8));
    ObjectNode* node = Add("tiny");
    LoadAndPlay(node, "tiny.wav");
    const std::vector<int16_t> got = Run(40, 400);  // two seconds: four passes of half a second
    ASSERT_EQ(got.size(), 16000u);
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i], (static_cast<int32_t>(src[i % 4000]) - 128) * 256) << i;
    }
    EXPECT_EQ(ChannelOf(node)->mPassCount, 4);
}

TEST_F(Stream, TwoWrapsWithNothingBetweenThemEndInSilence)
{
    WriteLoose("count.wav", WritePcmWav(Pcm16Bytes(Counting(8000)), 1, 8000, 16));
    ObjectNode* node = Add("count");
    SoundChannel* ch = ChannelOf(node);
    Post(node, SOUND_REQ_LOAD, 0, "count.wav");
    Post(node, SOUND_REQ_SET_LOOP_END, 0);  // a loop of no length
    Post(node, SOUND_REQ_PLAY, 0);
    RunSoundThreadPass();
    PlatAdvanceVirtualClock(1);
    RunSoundThreadPass();
    const std::vector<int16_t> got = Run(10);
    EXPECT_EQ(got, std::vector<int16_t>(got.size(), 0));
    EXPECT_EQ(ch->mLoopsLeft, 1);
    EXPECT_FALSE(PlatCallLogHas("MessageBox("));
}

TEST_F(Stream, SeekPastTheLengthGoesTenMillisecondsBeforeTheEnd)
{
    WriteLoose("count.wav", WritePcmWav(Pcm16Bytes(Counting(8000)), 1, 8000, 16));
    ObjectNode* node = Add("count");
    SoundChannel* ch = ChannelOf(node);
    Post(node, SOUND_REQ_LOAD, 0, "count.wav");
    RunSoundThreadPass();
    ASSERT_EQ(SeekChannelMs(ch, 5000), 0);
    EXPECT_EQ(ch->mDecodePos, 990 * 16);
    EXPECT_EQ(ch->mSourcePos, 990 * 16);
    // A start of -500 ms owes half a second of whole frames.
    ch->mOwedSilence = 0;
    ASSERT_EQ(SeekChannelMs(ch, -500), 0);
    EXPECT_EQ(ch->mOwedSilence, 8000);
    EXPECT_EQ(ch->mDecodePos, -8000);
    EXPECT_EQ(ch->mSourcePos, 0);
}

TEST_F(Stream, TinyBufferPassesItsCarryOn)
{
    // 100 Hz 8-bit mono: a half of 50 bytes, far below one piece.
    std::vector<uint8_t> src(300);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(10 + i % 200);
    WriteLoose("slow.wav", WritePcmWav(src, 1, 100, 8));
    ObjectNode* node = Add("slow");
    SoundChannel* ch = ChannelOf(node);
    Post(node, SOUND_REQ_LOAD, 0, "slow.wav");
    RunSoundThreadPass();
    ASSERT_EQ(SeekChannelMs(ch, 0), 0);
    std::vector<uint8_t> joined;
    for (int half = 0; half < 12; ++half) {
        const int32_t got = CopyPcmIntoStaging(ch);
        ASSERT_GE(got, 50);
        EXPECT_LE(ch->mCarryLength, kSoundPieceBytes);
        joined.insert(joined.end(), ch->mStaging, ch->mStaging + 50);
    }
    for (size_t i = 0; i < joined.size(); ++i) ASSERT_EQ(joined[i], src[i % 300]) << i;
}
