// The headless movie player is called from whichever thread asks, so a
// player that one thread closed may still be named by another thread's call:
// such a call does nothing and reads nothing of the closed player, and does
// nothing to a player opened since in its place.
#include <functional>

#include "platform/clock.h"
#include "platform/common/movie_internal.h"
#include "platform_fixture.h"

namespace {

using HeadlessMoviePlayer = PlatformTest;

TEST_F(HeadlessMoviePlayer, CallsNamingAClosedPlayerDoNothing)
{
    const PlatMovieOps& ops = g_platHeadlessMovieOps;
    const PlatMovieHandle player = ops.Open("clip.mpg");
    ASSERT_NE(player, kNoMoviePlayer);
    EXPECT_TRUE(ops.Play(player));
    ops.Close(player);
    EXPECT_EQ(ops.PositionMs(player), 0u);
    EXPECT_FALSE(ops.Play(player));
    ops.Pause(player);
    ops.Close(player);
}

// A call that still names the closed player, made after a new player took
// its place, leaves the new player as it was.
TEST_F(HeadlessMoviePlayer, AStaleHandleDoesNotReachTheNewPlayer)
{
    const PlatMovieOps& ops = g_platHeadlessMovieOps;
    struct Case {
        const char* mName;
        bool mNewPlays;                                  // the new player runs before the stale call
        std::function<void(PlatMovieHandle)> mStale;
    };
    const Case cases[] = {
        {"play", false, [&](PlatMovieHandle h) { EXPECT_FALSE(ops.Play(h)); }},
        {"pause", true, [&](PlatMovieHandle h) { ops.Pause(h); }},
        {"query", true, [&](PlatMovieHandle h) { EXPECT_EQ(ops.PositionMs(h), 0u); }},
        {"close", true, [&](PlatMovieHandle h) { ops.Close(h); }},
    };
    PlatUseVirtualClock(true, 1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        const PlatMovieHandle old = ops.Open("old.mpg");
        ASSERT_NE(old, kNoMoviePlayer);
        ASSERT_TRUE(ops.Play(old));
        PlatAdvanceVirtualClock(100);
        ops.Close(old);
        const PlatMovieHandle fresh = ops.Open("new.mpg");
        ASSERT_NE(fresh, kNoMoviePlayer);
        EXPECT_NE(fresh, old);
        // The new player takes the closed one's place in the table.
        EXPECT_EQ(fresh & 0xFFFFFFFFu, old & 0xFFFFFFFFu);
        if (c.mNewPlays) {
            ASSERT_TRUE(ops.Play(fresh));
        }
        PlatAdvanceVirtualClock(200);
        c.mStale(old);
        PlatAdvanceVirtualClock(300);
        EXPECT_EQ(ops.PositionMs(fresh), c.mNewPlays ? 500u : 0u);
        ops.Close(fresh);
        EXPECT_EQ(ops.PositionMs(fresh), 0u);
    }
    PlatUseVirtualClock(false);
}

}  // namespace
