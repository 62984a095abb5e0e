// The desktop clipboard through the gtk back end: a two-byte text put on the
// clipboard comes back unchanged, and from another thread too.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "platform/clipboard.h"
#include "platform/platform.h"
#include "gui/gui_fixture.h"

namespace {

class GuiClipboardTest : public GtkBackendTest {};

TEST_F(GuiClipboardTest, TwoByteTextRoundTrip)
{
    const char text[] = "\x93\xFA\x96\x7B\x8C\xEA kavren";   // "日本語 kavren" in code page 932
    ASSERT_TRUE(PlatSetClipboardText(text, sizeof text - 1));
    std::string got;
    ASSERT_TRUE(PlatGetClipboardText(&got));
    EXPECT_EQ(got, text);

    struct Ctx {
        std::string mGot;
        bool mOk = false;
        std::atomic<bool> mDone{false};
    } ctx;
    PlatThread* reader = PlatCreateThread(
        [](void* p) -> uint32_t {
            Ctx* c = static_cast<Ctx*>(p);
            c->mOk = PlatSetClipboardText("\x82\xA0 from a thread", 16) && PlatGetClipboardText(&c->mGot);
            c->mDone = true;
            return 0;
        },
        &ctx);
    // The calls of the other thread are served while the main thread waits here.
    WaitUntil([&] {
        PlatServeMainThreadCalls();
        return ctx.mDone.load();
    }, kEventWaitMs, 1);
    PlatJoinThread(reader);
    EXPECT_TRUE(ctx.mOk);
    EXPECT_EQ(ctx.mGot, "\x82\xA0 from a thread");
}

}  // namespace
