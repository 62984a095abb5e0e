// The loader's look at whether a compressed record can give the size it
// claims, made by several threads at once: each call works in memory of its
// own (a thread sanitizer build sees any buffer they would share), and each
// gets its own stream's answer.
#include <thread>

#include "save/save_game.h"

namespace {

TEST(SaveStreams, TheTrialOfAStreamIsEachCallersOwn)
{
    ASSERT_EQ(LoadZlibCompanion(), 0);
    SaveBytes big(200000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>((i * 7) ^ (i >> 9));
    const SaveBytes full = Compress(kMethodZlib, big);
    const SaveBytes small = Compress(kMethodZlib, SaveBytes(1000, 0x41));
    const uint32_t claimed = static_cast<uint32_t>(big.size());
    auto look = [&](const SaveBytes& s) {
        return StreamCanProduce(kMethodZlib, s.data(), static_cast<uint32_t>(s.size()), claimed);
    };
    // A stream that fills the trial may give the room it claims; one that
    // ends within it cannot.
    ASSERT_TRUE(look(full));
    ASSERT_FALSE(look(small));
    int wrong[2] = {0, 0};
    std::thread threads[2];
    for (int t = 0; t < 2; ++t) {
        threads[t] = std::thread([&, t] {
            for (int i = 0; i < 200; ++i) {
                const bool fills = ((i + t) & 1) == 0;
                if (look(fills ? full : small) != fills) ++wrong[t];
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(wrong[0], 0);
    EXPECT_EQ(wrong[1], 0);
}

}  // namespace
