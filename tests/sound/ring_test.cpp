// The request ring, its waits and the sound thread's failure report.
#include <atomic>
#include <chrono>
#include <thread>

#include "sound_fixture.h"

namespace {

using Ring = SoundTest;

}  // namespace

TEST_F(Ring, FullRingWithoutAThreadDropsTheRequestWithItsMessage)
{
    ObjectNode* node = Add("a");
    for (int32_t i = 0; i < kSoundRingSlots - 1; ++i) ASSERT_EQ(Post(node, SOUND_REQ_CHECK), i);
    EXPECT_FALSE(PlatCallLogHas("ErrorDialog("));
    EXPECT_EQ(Post(node, SOUND_REQ_CHECK), -1);
    EXPECT_TRUE(PlatCallLogHas("ErrorDialog("));
    EXPECT_EQ(g_bQuitRequested.load(), 0);  // not fatal
    // Nothing was overwritten: every request still runs, in order.
    EXPECT_EQ(ProcessSoundRequests(), 0);
    EXPECT_EQ(g_soundRing.mRead, kSoundRingSlots - 1);
}

TEST_F(Ring, FullRingWaitsForASlotUntilTheQuit)
{
    ObjectNode* node = Add("a");
    g_nSoundThreadState = 0;  // a thread counts as running, but takes nothing
    for (int32_t i = 0; i < kSoundRingSlots - 1; ++i) ASSERT_GE(Post(node, SOUND_REQ_CHECK), 0);
    std::atomic<int32_t> result{5};
    std::thread poster([&] { result = Post(node, SOUND_REQ_CHECK); });
    // The poster waits without the lock: a pass can run meanwhile and free slots.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(result.load(), 5);
    {
        EngineLockGuard guard;
        g_soundRing.mRead = 1;  // one request taken
    }
    poster.join();
    EXPECT_EQ(result.load(), kSoundRingSlots - 1);
    // Full again: now the quit ends the wait.
    std::thread second([&] { result = Post(node, SOUND_REQ_CHECK); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    g_bQuitRequested = 1;
    second.join();
    EXPECT_EQ(result.load(), -1);
    EXPECT_FALSE(PlatCallLogHas("ErrorDialog("));
    g_nSoundThreadState = 0xFF;
}

TEST_F(Ring, WaitsEndWhenNoThreadRunsOrTheQuitIsRaised)
{
    ObjectNode* node = Add("a");
    const int32_t slot = Post(node, SOUND_REQ_CHECK);
    EXPECT_FALSE(WaitSoundRequestDone(slot));  // no thread: at once
    g_nSoundThreadState = 0;
    g_bQuitRequested = 1;
    EXPECT_FALSE(WaitSoundRequestDone(slot));
    ChannelOf(node)->mState = SOUND_PLAYING;
    WaitSoundChannelIdle(ChannelOf(node));  // returns
    ChannelOf(node)->mState = SOUND_IDLE;
    g_nSoundThreadState = 0xFF;
    EXPECT_FALSE(WaitSoundRequestDone(-1));
}

TEST_F(Ring, AFailingRequestShowsItsBoxAfterThePassAndRaisesTheQuit)
{
    ObjectNode* node = Add("a");
    const int32_t slot = Post(node, SOUND_REQ_LOAD, 0, "missing.wav");
    Post(node, SOUND_REQ_CHECK);
    EXPECT_EQ(RunSoundThreadPass(), 0);
    EXPECT_TRUE(PlatCallLogHas(
        "MessageBox(caption=\"DEBUG Message\", text=\"エラー番号：1020\n\nファイルが開けませんでした。\", flags=0x0)"));
    EXPECT_EQ(g_bQuitRequested.load(), 1);
    // The read index stays on the failed request.
    EXPECT_EQ(g_soundRing.mRead, slot);
    EXPECT_EQ(g_soundRing.mDone[slot].load(), 0);
}

TEST_F(Ring, SoundSystemStartsItsThreadAndTheKeepAliveSound)
{
    g_pSoundRoot->mFirstChild->mOrderKey = 1;
    ASSERT_EQ(StartSoundSystem(), 0);
    EXPECT_EQ(g_nSoundThreadState.load(), 0);
    ObjectNode* root = FindObject(g_pSoundRoot, "ROOT", FindLeaf);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->mOrderKey, kKeepAliveOrderKey);
    // A request waited for: served at once, the virtual clock left standing.
    const uint32_t before = PlatTimeGetTime();
    ASSERT_TRUE(WaitSoundRequestDone(Post(root, SOUND_REQ_CHECK)));
    {
        EngineLockGuard guard;
        SoundChannel* ch = ChannelOf(root);
        EXPECT_EQ(ch->mRampTarget, 2);  // heard at volume 2
        EXPECT_EQ(ch->mFileSize, 4044);
        EXPECT_EQ(ch->mLengthMs, 500);
        EXPECT_GE(ch->mState, SOUND_RAMPING);
    }
    EXPECT_EQ(PlatTimeGetTime(), before);
    EXPECT_EQ(PlatAudioBufferCount(), 1);
    // The end: the quit raised, the thread releases everything and reports its end.
    g_bQuitRequested = 1;
    while (g_nSoundThreadState.load() == 0) PlatSleep(0);
    JoinSoundThread();
    EXPECT_EQ(g_nSoundThreadState.load(), 1);
    EXPECT_EQ(PlatAudioBufferCount(), 0);
    EXPECT_FALSE(PlatCallLogHas("MessageBox("));
}

TEST_F(Ring, SoundOffStillStartsTheThreadWithoutTheKeepAliveSound)
{
    g_nSoundMode = 0;
    ASSERT_EQ(StartSoundSystem(), 0);
    EXPECT_EQ(g_nSoundThreadState.load(), 0);
    EXPECT_EQ(FindObject(g_pSoundRoot, "ROOT", FindLeaf), nullptr);
}
