// Shared set-up for the text tests: the installed fonts listed as at
// start-up, a CG of its own size and colour, and reports captured.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cg/cg_calls.h"
#include "cg/glyphs.h"
#include "cg/text_styles.h"
#include "include/layer_record.h"
#include "include/object_node.h"
#include "platform/font.h"
#include "platform/text.h"
#include "vm/message_text.h"
#include "vm/report_capture.h"

inline std::string Sjis(const char* utf8) { return PlatUtf8ToSjis(utf8); }

// A CG outside any tree: a node with a record whose pixels the test owns.
struct TestCg {
    ObjectNode mNode{};
    LayerRecord mRecord{};
    std::vector<uint32_t> mPixels;
    int32_t mWidth;
    int32_t mHeight;

    TestCg(int32_t width, int32_t height, uint32_t fill = 0)
        : mPixels(static_cast<size_t>(width) * height, fill), mWidth(width), mHeight(height)
    {
        mRecord.mWidth = mRecord.mBufferWidth = width;
        mRecord.mHeight = mRecord.mBufferHeight = height;
        mRecord.mPixels = mPixels.data();
        mNode.mPayload = &mRecord;
    }
    uint32_t At(int32_t x, int32_t y) const { return mPixels[static_cast<size_t>(y) * mWidth + x]; }
    void Fill(uint32_t v) { std::fill(mPixels.begin(), mPixels.end(), v); }
};

class TextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PlatUseInstalledFontList();
        ClearReports();
        InstallNumberTexts({101000, 101010, 101240, 100010, 102040}, " %s|%s|%lld|%lld|%lld");
        CreateMessageText();
        EnumerateFonts();
    }
    void TearDown() override
    {
        ReleaseTextStyleSlots();
        SetTextStyleSlot(0);
        PlatUseInstalledFontList();
        ResetMessageTable();
        ClearReports();
    }
    // Makes slot 0's font the entry of that (UTF-8) name.
    static void UseFace(const char* utf8)
    {
        ASSERT_EQ(SelectFontByName(Sjis(utf8).c_str()), 1) << utf8;
    }
    // Draws one character of slot 0's font with colour 1 c1, colour 2 c2.
    static int32_t Draw(TestCg& cg, const char* utf8, int32_t size, int32_t cell, int64_t x, int64_t y,
                        int32_t antiAlias, int32_t inkOnly, int64_t thickness = 0, int32_t gradient = 0,
                        int32_t orientation = 0, int32_t c1 = 0xFFFFFF, int32_t c2 = 0xFFFFFF, int32_t bold = 0)
    {
        std::string s = Sjis(utf8);
        return DrawTextChar(s.c_str(), c1, c2, gradient, orientation, size, cell, bold, antiAlias, thickness, x, y,
                            inkOnly, &cg.mNode);
    }
};
