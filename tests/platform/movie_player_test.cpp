// The headless movie player is called from whichever thread asks, so a
// player that one thread closed may still be named by another thread's call:
// such a call does nothing and reads nothing of the closed player.
#include "platform/common/movie_internal.h"
#include "platform_fixture.h"

namespace {

using HeadlessMoviePlayer = PlatformTest;

TEST_F(HeadlessMoviePlayer, CallsNamingAClosedPlayerDoNothing)
{
    const PlatMovieOps& ops = g_platHeadlessMovieOps;
    void* player = ops.Open("clip.mpg");
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(ops.Play(player));
    ops.Close(player);
    EXPECT_EQ(ops.PositionMs(player), 0u);
    EXPECT_FALSE(ops.Play(player));
    ops.Pause(player);
    ops.Close(player);
}

}  // namespace
