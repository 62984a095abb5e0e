// Text drawing: a 40-character Japanese line drawn character by character at
// 24 pixels into a 1280 x 720 CG, anti-aliased (rendered at 96 pixels) and
// one-bit; beside it, FreeType rendering the same code points in one bit at
// the same heights with the face and size set once (the anchor), and
// FreeType's 24-pixel grey-level rendering.
#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "cg/cg_calls.h"
#include "cg/glyphs.h"
#include "cg/text_styles.h"
#include "include/layer_record.h"
#include "include/object_node.h"
#include "platform/text.h"

namespace {

const char kLineUtf8[] = "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗い。";
constexpr int32_t kSize = 24;

struct Cg {
    ObjectNode mNode{};
    LayerRecord mRecord{};
    std::vector<uint32_t> mPixels = std::vector<uint32_t>(1280 * 720, 0x80000000u);
    Cg()
    {
        mRecord.mWidth = mRecord.mBufferWidth = 1280;
        mRecord.mHeight = mRecord.mBufferHeight = 720;
        mRecord.mPixels = mPixels.data();
        mNode.mPayload = &mRecord;
    }
};

void UseGothic()
{
    static bool s_done = false;
    if (s_done) return;
    EnumerateFonts();
    SelectFontByName(PlatUtf8ToSjis("ＭＳ ゴシック").c_str());
    s_done = true;
}

// Args: anti-alias (1) or one-bit (0); the line's band is reset before each
// pass to a fresh layer's transparent colour (0) or to half-transparent
// black (1), the general case of drawing over a pixel.
void BM_DrawTextLine(benchmark::State& state)
{
    UseGothic();
    const int32_t antiAlias = static_cast<int32_t>(state.range(0));
    const uint32_t background = state.range(1) ? 0x80000000u : 0x00808080u;
    const std::string line = PlatUtf8ToSjis(kLineUtf8);
    Cg cg;
    for (auto _ : state) {
        std::fill(cg.mPixels.begin() + 600 * 1280, cg.mPixels.begin() + 624 * 1280, background);
        int64_t x = 40;
        for (size_t i = 0; i < line.size();) {
            x += DrawTextChar(line.c_str() + i, 0xFFFFFF, 0xA0C0FF, 1, 0, kSize, kSize, 0, antiAlias, 0, x, 600, 1,
                              &cg.mNode);
            i += IsSjisLead(static_cast<uint8_t>(line[i])) ? 2 : 1;
        }
        benchmark::DoNotOptimize(cg.mPixels.data());
    }
    state.SetItemsProcessed(state.iterations() * 40);
}
BENCHMARK(BM_DrawTextLine)->ArgNames({"antialias", "over"})->ArgsProduct({{1, 0}, {0, 1}});

// The anchor: the IPA Gothic file at the same cell-height rule, one face and
// size for the whole run, each character loaded and rendered.
class FreeTypeLine {
public:
    explicit FreeTypeLine(int32_t cellHeight)
    {
        FT_Init_FreeType(&mLib);
        FcInit();
        FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>("IPAGothic"));
        FcConfigSubstitute(nullptr, p, FcMatchPattern);
        FcDefaultSubstitute(p);
        FcResult r;
        FcPattern* m = FcFontMatch(nullptr, p, &r);
        FcChar8* file = nullptr;
        int index = 0;
        FcPatternGetString(m, FC_FILE, 0, &file);
        FcPatternGetInteger(m, FC_INDEX, 0, &index);
        FT_New_Face(mLib, reinterpret_cast<const char*>(file), index, &mFace);
        FcPatternDestroy(m);
        FcPatternDestroy(p);
        const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(mFace, FT_SFNT_OS2));
        double span = os2->usWinAscent + os2->usWinDescent;
        FT_Set_Pixel_Sizes(mFace, 0, static_cast<FT_UInt>(std::lround(cellHeight * mFace->units_per_EM / span)));
        std::string utf8 = kLineUtf8;
        for (size_t i = 0; i < utf8.size();) {
            uint8_t b = static_cast<uint8_t>(utf8[i]);
            size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            uint32_t cp = n == 1 ? b : b & (0xFF >> (n + 1));
            for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
            mCodes.push_back(cp);
            i += n;
        }
    }
    ~FreeTypeLine()
    {
        FT_Done_Face(mFace);
        FT_Done_FreeType(mLib);
    }
    void Render(FT_Int32 target, FT_Render_Mode mode)
    {
        for (uint32_t cp : mCodes) {
            FT_Load_Char(mFace, cp, target);
            FT_Render_Glyph(mFace->glyph, mode);
            benchmark::DoNotOptimize(mFace->glyph->bitmap.buffer);
        }
    }

private:
    FT_Library mLib = nullptr;
    FT_Face mFace = nullptr;
    std::vector<uint32_t> mCodes;
};

void BM_FreeTypeMonoLine(benchmark::State& state)
{
    FreeTypeLine line(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) line.Render(FT_LOAD_TARGET_MONO, FT_RENDER_MODE_MONO);
    state.SetItemsProcessed(state.iterations() * 40);
}
BENCHMARK(BM_FreeTypeMonoLine)->ArgName("height")->Arg(96)->Arg(24);

void BM_FreeTypeGreyLine(benchmark::State& state)
{
    FreeTypeLine line(kSize);
    for (auto _ : state) line.Render(FT_LOAD_DEFAULT, FT_RENDER_MODE_NORMAL);
    state.SetItemsProcessed(state.iterations() * 40);
}
BENCHMARK(BM_FreeTypeGreyLine);

}  // namespace

BENCHMARK_MAIN();
