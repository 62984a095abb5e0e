// The font calls: the installed list with its aliases, the device-context
// objects, and characters drawn bit for bit as FreeType draws them when the
// test drives it itself.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/font.h"
#include "platform/text.h"

namespace {

// Literals in these tests are UTF-8, but the font calls take face names and text in CP932.
std::string Sjis(const char* utf8) { return PlatUtf8ToSjis(utf8); }

// Holds converted copies of what the callback was given, so the tests can use them after the
// enumeration has ended.
struct Listed {
    std::string mName;     // UTF-8
    std::string mScript;   // UTF-8
    uint8_t mPitch;
    uint8_t mCharSet;
};

// The user value carries the address of the caller's vector. Returning 1 keeps the enumeration
// going; 0 would end it after this entry.
int32_t Collect(const PlatEnumLogFontEx* f, const void*, uint32_t, int64_t user)
{
    auto* out = reinterpret_cast<std::vector<Listed>*>(user);
    out->push_back({PlatSjisToUtf8(f->mLogFont.mFaceName), PlatSjisToUtf8(f->mScript), f->mLogFont.mPitchAndFamily,
                    f->mLogFont.mCharSet});
    return 1;
}

// The defaults set no filter and list everything. The structure starts zeroed and the copy leaves
// its last byte alone, so the face name stays terminated even when cut.
std::vector<Listed> Enumerate(const char* faceUtf8 = "", uint8_t charset = kPlatDefaultCharset)
{
    PlatLogFont filter{};
    filter.mCharSet = charset;
    std::string face = Sjis(faceUtf8);
    std::strncpy(filter.mFaceName, face.c_str(), sizeof filter.mFaceName - 1);
    std::vector<Listed> out;
    PlatEnumFontFamiliesEx(0, &filter, Collect, reinterpret_cast<int64_t>(&out));
    return out;
}

// The name must match exactly, case included. The pointer leads into the caller's list, so that
// list has to outlive it; null means no such name.
const Listed* Find(const std::vector<Listed>& list, const std::string& name)
{
    for (const Listed& l : list)
        if (l.mName == name) return &l;
    return nullptr;
}

// Changes ASCII letters byte by byte, without regard to two-byte characters, so the result is a
// key for comparing and not text to show.
std::string Lower(const std::string& s)
{
    std::string r = s;
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return r;
}

// ---------------------------------------------------------------------------
// A 1-bit top-down bitmap section in a memory device context.

struct Canvas {
    // 203 is not a multiple of 8 or 32 on purpose: it takes 26 bytes, rounded up to 28 for
    // four-byte rows. The bits left over let a test see whether drawing strays into the padding.
    // kStride must follow any change here.
    static constexpr int32_t kWidth = 203;   // rows padded to 28 bytes
    static constexpr int32_t kHeight = 140;
    static constexpr int32_t kStride = 28;
    PlatHdc mDc = 0;
    PlatHgdi mBitmap = 0;
    // What the new context held at first; the destructor needs it to free the section from the
    // context.
    PlatHgdi mOldBitmap = 0;
    // Points into the section's own memory, so it is valid only as long as mBitmap exists.
    uint8_t* mBits = nullptr;

    Canvas()
    {
        PlatBitmapInfo info{};
        info.mSize = 40;
        info.mWidth = kWidth;
        // A negative height makes the rows run top-down, so row y starts at y * kStride.
        info.mHeight = -kHeight;
        info.mPlanes = 1;
        info.mBitCount = 1;
        // Entry 1 is white and entry 0 stays black from the zeroing, so a set bit is paper and a
        // cleared bit is ink.
        info.mColours[1] = {255, 255, 255, 0};
        void* bits = nullptr;
        mBitmap = PlatCreateDIBSection(0, &info, 1, &bits);
        mBits = static_cast<uint8_t*>(bits);
        mDc = PlatCreateCompatibleDC(0);
        mOldBitmap = PlatSelectObject(mDc, mBitmap);
        Clear();
    }
    // The first bitmap goes back in before anything is deleted, since a delete can be refused
    // while the object is selected, as ObjectsFollowTheirSelections shows for a font.
    ~Canvas()
    {
        PlatSelectObject(mDc, mOldBitmap);
        PlatDeleteDC(mDc);
        PlatDeleteObject(mBitmap);
    }
    // Whitens the row padding as well, so that any change there shows up later.
    void Clear() { std::memset(mBits, 0xFF, kStride * kHeight); }
    // Copies the padding too, so comparing two results also compares the bits beyond the visible
    // columns.
    std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(mBits, mBits + kStride * kHeight); }
    // Draws one character with a font made from a face name, height and weight.
    bool Draw(const std::string& faceSjis, int32_t height, const std::string& ch, int32_t x, int32_t y,
              int32_t weight = kPlatWeightNormal)
    {
        PlatLogFont lf{};
        lf.mHeight = height;
        lf.mWeight = weight;
        lf.mCharSet = kPlatDefaultCharset;
        std::strncpy(lf.mFaceName, faceSjis.c_str(), sizeof lf.mFaceName - 1);
        PlatHgdi font = PlatCreateFontIndirect(&lf);
        // Nothing has been selected yet, so there is nothing to undo.
        if (font == 0) return false;
        PlatHgdi old = PlatSelectObject(mDc, font);
        // Without this the background of the cell could be painted as well; the tests want only
        // the ink to change.
        PlatSetBkMode(mDc, kPlatBkTransparent);
        PlatSetTextColor(mDc, 0);
        // The length counts bytes, not characters: "漢" passes 2. The result is kept rather than
        // returned at once, so that the font is released after a failed draw too.
        bool ok = PlatTextOut(mDc, x, y, ch.data(), static_cast<int32_t>(ch.size()));
        // The font has to leave the context first, because deleting a selected one is refused.
        PlatSelectObject(mDc, old);
        PlatDeleteObject(font);
        return ok;
    }
};

// Counts cleared bits, the leftmost pixel being the highest bit of its byte: x = 10 is byte 1,
// mask 0x20. Stopping at kWidth keeps the padding out of the count.
int32_t InkCount(const std::vector<uint8_t>& bits)
{
    int32_t n = 0;
    for (int32_t y = 0; y < Canvas::kHeight; ++y)
        for (int32_t x = 0; x < Canvas::kWidth; ++x)
            if (!(bits[y * Canvas::kStride + x / 8] & (0x80 >> (x % 8)))) ++n;
    return n;
}

// Leftmost and rightmost ink columns (-1, -1 without ink).
std::pair<int32_t, int32_t> InkColumns(const std::vector<uint8_t>& bits)
{
    int32_t lo = -1, hi = -1;
    for (int32_t y = 0; y < Canvas::kHeight; ++y)
        for (int32_t x = 0; x < Canvas::kWidth; ++x)
            if (!(bits[y * Canvas::kStride + x / 8] & (0x80 >> (x % 8)))) {
                // Rows are read one after another, so a lower row can still move the left edge
                // further left.
                if (lo < 0 || x < lo) lo = x;
                if (x > hi) hi = x;
            }
    return {lo, hi};
}

// ---------------------------------------------------------------------------
// The second path: the test's own fontconfig match and FreeType rendering.

class Reference {
public:
    // The faces belong to this library, so users call Close() before the object goes away; Close()
    // also frees the sorted list, which the destructor does not touch.
    Reference() { FT_Init_FreeType(&mLib); }
    ~Reference() { FT_Done_FreeType(mLib); }

    // The font file fontconfig gives a family (regular, upright), and the
    // sorted fall-back list for characters that face lacks.
    bool Open(const char* family)
    {
        // Call Close() before opening another family, as the face and the sorted list are
        // overwritten here.
        FcInit();
        FcPattern* p = FcPatternCreate();
        FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
        FcPatternAddInteger(p, FC_WEIGHT, FC_WEIGHT_REGULAR);
        FcPatternAddInteger(p, FC_SLANT, FC_SLANT_ROMAN);
        // Fontconfig expects both substitutions, in this order, before a match or sort; without
        // them its configured aliases and defaults would not count.
        FcConfigSubstitute(nullptr, p, FcMatchPattern);
        FcDefaultSubstitute(p);
        FcResult r;
        FcPattern* m = FcFontMatch(nullptr, p, &r);
        // Sorted from the same pattern as the match, so it must run before the pattern is
        // destroyed.
        mSorted = FcFontSort(nullptr, p, FcTrue, nullptr, &r);
        FcPatternDestroy(p);
        if (!m) return false;
        // The file name inside the match belongs to the pattern, so the face is opened before the
        // pattern is freed.
        bool ok = OpenPattern(m, &mFace);
        FcPatternDestroy(m);
        return ok;
    }
    // Sets the pointers back to null, so a second call does nothing and Open() can be used again.
    void Close()
    {
        if (mFace) FT_Done_Face(mFace);
        if (mFallback) FT_Done_Face(mFallback);
        if (mSorted) FcFontSetDestroy(mSorted);
        mFace = mFallback = nullptr;
        mSorted = nullptr;
    }

    // Renders cp with cell height h, the cell's top-left at (x, y), into a
    // canvas-shaped buffer of white bits.
    std::vector<uint8_t> Render(uint32_t cp, int32_t h, int32_t x, int32_t y)
    {
        std::vector<uint8_t> out(Canvas::kStride * Canvas::kHeight, 0xFF);
        // The baseline comes from the main face even when a fall-back face supplies the glyph, so
        // such a character still sits on the line of the font that was asked for.
        int32_t baseline = Size(mFace, h);
        FT_Face face = mFace;
        // Index 0 is the font's "missing glyph", which means the face has no such character.
        if (FT_Get_Char_Index(face, cp) == 0) face = Fallback(cp, h);
        // With no face for the character the buffer is returned blank, as it is when loading or
        // rendering fails.
        if (!face) return out;
        // Hinting for one-bit output goes with the mono render mode below; another load target
        // could shift edges by a pixel and break the exact comparison.
        if (FT_Load_Char(face, cp, FT_LOAD_TARGET_MONO) != 0) return out;
        if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) != 0) return out;
        const FT_Bitmap& bm = face->glyph->bitmap;
        for (uint32_t r = 0; r < bm.rows; ++r)
            for (uint32_t c = 0; c < bm.width; ++c) {
                if (!(bm.buffer[r * bm.pitch + c / 8] & (0x80 >> (c % 8)))) continue;
                int32_t px = x + face->glyph->bitmap_left + static_cast<int32_t>(c);
                // bitmap_top counts upwards from the baseline while rows count downwards, hence
                // the minus. With y 0, baseline 16 and bitmap_top 8, the first glyph row lands on
                // row 8.
                int32_t py = y + baseline - face->glyph->bitmap_top + static_cast<int32_t>(r);
                // Skips pixels off the canvas before any index is formed; column 203, for
                // instance, would otherwise clear a padding bit.
                if (px < 0 || py < 0 || px >= Canvas::kWidth || py >= Canvas::kHeight) continue;
                out[py * Canvas::kStride + px / 8] &= static_cast<uint8_t>(~(0x80 >> (px % 8)));
            }
        return out;
    }

private:
    bool OpenPattern(FcPattern* p, FT_Face* face)
    {
        FcChar8* file = nullptr;
        // Stays 0 when the pattern names no index; otherwise it picks one face out of a file that
        // holds several.
        int index = 0;
        if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch) return false;
        FcPatternGetInteger(p, FC_INDEX, 0, &index);
        return FT_New_Face(mLib, reinterpret_cast<const char*>(file), index, face) == 0;
    }
    // Cell height h spans usWinAscent + usWinDescent; returns the baseline.
    static int32_t Size(FT_Face face, int32_t h)
    {
        const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        // A double, so that the divisions below keep their fractions until they are rounded. With
        // 2048 units per em, ascent 1802 and descent 401, a height of 24 gives 22.3, so 22 pixels
        // per em, and a baseline of 19.6, so 20.
        double span = os2->usWinAscent + os2->usWinDescent;
        long ppem = std::lround(h * face->units_per_EM / span);
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ppem));
        return static_cast<int32_t>(std::lround(os2->usWinAscent * h / span));
    }
    FT_Face Fallback(uint32_t cp, int32_t h)
    {
        // Only one fall-back face is kept, so the face returned is good until the next call or
        // Close().
        if (mFallback) FT_Done_Face(mFallback);
        mFallback = nullptr;
        for (int i = 0; mSorted && i < mSorted->nfont; ++i) {
            FcCharSet* cs = nullptr;
            // The list is in fontconfig's order of preference, so the first font that has the
            // character wins. One that cannot be opened is passed over.
            if (FcPatternGetCharSet(mSorted->fonts[i], FC_CHARSET, 0, &cs) != FcResultMatch || !FcCharSetHasChar(cs, cp))
                continue;
            if (!OpenPattern(mSorted->fonts[i], &mFallback)) continue;
            // Scaled by its own ascent and descent to the same cell height; the baseline it
            // returns is not used.
            Size(mFallback, h);
            return mFallback;
        }
        return nullptr;
    }

    FT_Library mLib = nullptr;
    FT_Face mFace = nullptr;
    FT_Face mFallback = nullptr;
    FcFontSet* mSorted = nullptr;
};

class PlatformFonts : public ::testing::Test {
protected:
    // A test may have put its own font list in place. Going back here keeps it from the next test,
    // even after a failed assertion.
    void TearDown() override { PlatUseInstalledFontList(); }
};

// ---------------------------------------------------------------------------

TEST_F(PlatformFonts, InstalledListHasTheFamiliesAndTheAliasesOfTheIpaFaces)
{
    std::vector<Listed> list = Enumerate();
    ASSERT_FALSE(list.empty());
    const Listed* gothic = Find(list, "IPAゴシック");
    const Listed* pgothic = Find(list, "IPA Pゴシック");
    const Listed* mincho = Find(list, "IPA明朝");
    const Listed* pmincho = Find(list, "IPA P明朝");
    // These checks need the IPA fonts installed. The pointers lead into list, which lives to the
    // end of the test.
    ASSERT_TRUE(gothic && pgothic && mincho && pmincho);
    EXPECT_EQ(gothic->mScript, "日本語");
    // The low two bits hold the pitch; the rest of the byte describes the family and is masked
    // off.
    EXPECT_EQ(gothic->mPitch & 3, kPlatFixedPitch);
    EXPECT_EQ(pgothic->mPitch & 3, kPlatVariablePitch);
    struct AliasCase {
        const char* mAlias;
        const Listed* mTarget;
    };
    // Nine names lead to four faces. MS UI Gothic has no fixed-width partner of its own and shares
    // the proportional Gothic.
    const AliasCase aliases[] = {
        {"ＭＳ ゴシック", gothic}, {"MS Gothic", gothic},   {"ＭＳ Ｐゴシック", pgothic}, {"MS PGothic", pgothic},
        {"MS UI Gothic", pgothic}, {"ＭＳ 明朝", mincho}, {"MS Mincho", mincho},      {"ＭＳ Ｐ明朝", pmincho},
        {"MS PMincho", pmincho},
    };
    for (const AliasCase& a : aliases) {
        const Listed* l = Find(list, a.mAlias);
        ASSERT_NE(l, nullptr) << a.mAlias;
        EXPECT_EQ(l->mScript, a.mTarget->mScript) << a.mAlias;
        // Compares the whole byte, family bits included, so an alias has to look just like its
        // target.
        EXPECT_EQ(l->mPitch, a.mTarget->mPitch) << a.mAlias;
        EXPECT_EQ(l->mCharSet, kPlatShiftJisCharset) << a.mAlias;
    }
    const Listed* mono = Find(list, "DejaVu Sans Mono");
    const Listed* sans = Find(list, "DejaVu Sans");
    ASSERT_TRUE(mono && sans);
    EXPECT_EQ(mono->mPitch & 3, kPlatFixedPitch);
    EXPECT_EQ(sans->mPitch & 3, kPlatVariablePitch);
    EXPECT_EQ(sans->mScript, "欧文");
    EXPECT_EQ(sans->mCharSet, kPlatAnsiCharset);
}

TEST_F(PlatformFonts, ListIsSortedIgnoringCaseStableAndWithoutVerticalFaces)
{
    std::vector<Listed> first = Enumerate();
    std::vector<Listed> second = Enumerate();
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].mName, second[i].mName);
        // A leading "@" is how Windows marks the faces for vertical writing.
        EXPECT_NE(first[i].mName[0], '@') << first[i].mName;
        // The limit counts bytes after conversion, where a kanji takes two, and leaves room for
        // the closing zero in a 32-byte name.
        EXPECT_LE(Sjis(first[i].mName.c_str()).size(), 31u) << first[i].mName;
        // Strictly less, so two names that differ only in case would fail here as well as a wrong
        // order.
        if (i > 0) { EXPECT_LT(Lower(Sjis(first[i - 1].mName.c_str())), Lower(Sjis(first[i].mName.c_str()))); }
    }
    // The filters: one face by name (any case), one character set.
    std::vector<Listed> one = Enumerate("dejavu sans");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].mName, "DejaVu Sans");
    for (const Listed& l : Enumerate("", kPlatShiftJisCharset)) EXPECT_EQ(l.mScript, "日本語") << l.mName;
}

TEST_F(PlatformFonts, EnumerationStopsWhenTheCallbackSaysSo)
{
    int32_t calls = 0;
    auto stop = [](const PlatEnumLogFontEx*, const void*, uint32_t, int64_t user) -> int32_t {
        ++*reinterpret_cast<int32_t*>(user);
        return 0;
    };
    // A null filter is accepted. The call passes back the callback's 0, and the count shows that
    // no second font was offered.
    EXPECT_EQ(PlatEnumFontFamiliesEx(0, nullptr, stop, reinterpret_cast<int64_t>(&calls)), 0);
    EXPECT_EQ(calls, 1);
}

TEST_F(PlatformFonts, TestListReplacesTheInstalledOneAndItsFamiliesDraw)
{
    // Each row gives the listed name, the script, the pitch and the installed family that does the
    // drawing.
    PlatSetTestFontList({{"Alpha", "欧文", kPlatVariablePitch, "DejaVu Sans"},
                         {"ベータ", "日本語", kPlatFixedPitch, "IPAPGothic"}});
    std::vector<Listed> list = Enumerate();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].mName, "Alpha");
    EXPECT_EQ(list[1].mName, "ベータ");
    EXPECT_EQ(list[1].mScript, "日本語");
    EXPECT_EQ(list[1].mPitch, kPlatFixedPitch);
    // The row names no character set; it follows from the Japanese script.
    EXPECT_EQ(list[1].mCharSet, kPlatShiftJisCharset);

    // "ベータ" draws with IPAPGothic, whatever the installed list says.
    Reference ref;
    ASSERT_TRUE(ref.Open("IPAPGothic"));
    Canvas c;
    ASSERT_TRUE(c.Draw(Sjis("ベータ"), 24, Sjis("あ"), 4, 4));
    EXPECT_EQ(c.Bytes(), ref.Render(0x3042, 24, 4, 4));
    ref.Close();

    // An empty list lists nothing; an empty face draws with fontconfig's default.
    PlatSetTestFontList({});
    EXPECT_TRUE(Enumerate().empty());
    Reference def;
    ASSERT_TRUE(def.Open(""));
    // The canvas still holds the kana drawn above, which would otherwise count as a difference.
    c.Clear();
    ASSERT_TRUE(c.Draw("", 20, "A", 2, 2));
    EXPECT_EQ(c.Bytes(), def.Render('A', 20, 2, 2));
    // Two blank pictures would compare equal, so some ink has to be there.
    EXPECT_GT(InkCount(c.Bytes()), 0);
    def.Close();
}

TEST_F(PlatformFonts, UnknownFaceGetsFontconfigsBestMatch)
{
    Reference ref;
    // Both paths ask fontconfig for the same made-up name, so the test does not depend on which
    // font it picks.
    ASSERT_TRUE(ref.Open("NoSuchFace Kavren"));
    Canvas c;
    ASSERT_TRUE(c.Draw("NoSuchFace Kavren", 24, "g", 3, 1));
    EXPECT_EQ(c.Bytes(), ref.Render('g', 24, 3, 1));
    EXPECT_GT(InkCount(c.Bytes()), 0);
    ref.Close();
}

// ---------------------------------------------------------------------------

struct GlyphCase {
    // The code point is written out by hand, so the expected picture does not depend on the text
    // conversion under test.
    const char* mUtf8;
    uint32_t mCodePoint;
};
// Covers one-byte and two-byte characters, half-width kana, which are a single byte in CP932, and
// a wide space without ink. DejaVu Sans has no kanji or kana, so with that face they exercise the
// fall-back search.
const GlyphCase kGlyphs[] = {
    {"A", 'A'},       {"あ", 0x3042}, {"漢", 0x6F22}, {"ソ", 0x30BD},  // ソ: trail byte 0x5C
    {"ｱ", 0xFF71},    {"①", 0x2460}, {"　", 0x3000},
};
struct FaceCase {
    const char* mFace;      // UTF-8 face name as the engine gives it
    const char* mFamily;    // the family the test opens itself
};
const FaceCase kFaces[] = {
    {"ＭＳ ゴシック", "IPAGothic"},
    {"IPA Pゴシック", "IPAPGothic"},
    {"DejaVu Sans", "DejaVu Sans"},
};

TEST_F(PlatformFonts, CharactersMatchFreeTypesOwnRenderingBitForBit)
{
    // Both conversions are pinned first, so a wrong code is reported here and not as a wrong
    // picture. ① exists in CP932 but not in basic JIS X 0208.
    ASSERT_EQ(Sjis("ソ"), "\x83\x5C");
    ASSERT_EQ(Sjis("①"), "\x87\x40");
    Canvas c;
    for (const FaceCase& f : kFaces) {
        Reference ref;
        ASSERT_TRUE(ref.Open(f.mFamily)) << f.mFamily;
        for (int32_t height : {20, 24, 96}) {
            for (const GlyphCase& g : kGlyphs) {
                c.Clear();
                ASSERT_TRUE(c.Draw(Sjis(f.mFace), height, Sjis(g.mUtf8), 5, 7)) << f.mFace << " " << g.mUtf8;
                std::vector<uint8_t> got = c.Bytes();
                EXPECT_EQ(got, ref.Render(g.mCodePoint, height, 5, 7)) << f.mFace << " " << height << " " << g.mUtf8;
                // Equality alone would also hold if both paths drew nothing; only the wide space
                // may stay blank.
                if (g.mCodePoint != 0x3000) EXPECT_GT(InkCount(got), 0) << f.mFace << " " << g.mUtf8;
                else EXPECT_EQ(InkCount(got), 0);
            }
        }
        ref.Close();
    }
}

TEST_F(PlatformFonts, OneAtTwentyIsAHorizontalBar)
{
    // 一 in IPA Gothic (2048 units per em, usWinAscent 1802, usWinDescent
    // 401) at a cell height of 20: 19 pixels per em, baseline at row 16. The
    // bar spans x 164..1882 and y 745..911 units: columns 1.5..17.5, 7.0 to
    // 8.5 pixels above the baseline, so pixel centres 2..16 of rows 8 and 9.
    Canvas c;
    // The expected picture is fixed in the test, so it would also catch a change that moved both
    // rendering paths alike.
    ASSERT_TRUE(c.Draw(Sjis("ＭＳ ゴシック"), 20, Sjis("一"), 0, 0));
    std::vector<uint8_t> bits = c.Bytes();
    std::string picture;
    for (int32_t y = 0; y < 20; ++y) {
        for (int32_t x = 0; x < 20; ++x) picture += (bits[y * Canvas::kStride + x / 8] & (0x80 >> (x % 8))) ? '.' : '#';
        picture += '\n';
    }
    const char* expected =
        "....................\n"
        "....................\n"
        "....................\n"
        "....................\n"
        "....................\n"
        "....................\n"
        "....................\n"
        "....................\n"
        "..###############...\n"
        "..###############...\n"
        "....................\n"
        "....................\n"
        "....................\n"
        "....................\n"
        "....................\n"
        "....................\n"
        "....................\n"
        "....................\n"
        "....................\n"
        "....................\n";
    EXPECT_EQ(picture, expected);
    // Two rows of 15 pixels. The count covers the whole canvas, so it also shows that nothing was
    // drawn outside the 20 by 20 corner.
    EXPECT_EQ(InkCount(bits), 30);
}

TEST_F(PlatformFonts, BoldIsWiderThanRegular)
{
    struct Case {
        const char* mFace;
        const char* mChar;
    };
    // IPA Gothic has no bold face (FreeType emboldens); DejaVu Sans has one.
    for (const Case& k : {Case{"ＭＳ ゴシック", "漢"}, Case{"DejaVu Sans", "H"}}) {
        Canvas regular, bold;
        ASSERT_TRUE(regular.Draw(Sjis(k.mFace), 48, Sjis(k.mChar), 4, 4));
        ASSERT_TRUE(bold.Draw(Sjis(k.mFace), 48, Sjis(k.mChar), 4, 4, kPlatWeightBold));
        auto r = InkColumns(regular.Bytes());
        auto b = InkColumns(bold.Bytes());
        // Compares the distance between the outer ink columns, so a glyph merely shifted sideways
        // would not pass.
        EXPECT_GT(b.second - b.first, r.second - r.first) << k.mFace;
        EXPECT_GT(InkCount(bold.Bytes()), InkCount(regular.Bytes())) << k.mFace;
    }
}

TEST_F(PlatformFonts, WhatCp932DoesNotMapDrawsNothing)
{
    Canvas c;
    std::vector<uint8_t> white = c.Bytes();
    const std::string face = Sjis("ＭＳ ゴシック");
    // Such bytes count as success without ink, unlike the three-character text below, which is
    // refused.
    EXPECT_TRUE(c.Draw(face, 24, "\x85\x40", 2, 2));   // an unassigned pair
    EXPECT_TRUE(c.Draw(face, 24, "\x82", 2, 2));       // a lone lead byte
    // The explicit length keeps the zero byte in the string, so the lead byte arrives with an
    // invalid trail byte.
    EXPECT_TRUE(c.Draw(face, 24, std::string("\x82\x00", 2), 2, 2));
    EXPECT_EQ(c.Bytes(), white);
    EXPECT_FALSE(c.Draw(face, 24, "abc", 2, 2));       // one character only
}

TEST_F(PlatformFonts, InkIsClippedAndLeavesTheRowPaddingAlone)
{
    Canvas c;
    const std::string face = Sjis("ＭＳ ゴシック");
    Reference ref;
    ASSERT_TRUE(ref.Open("IPAGothic"));
    // Cells hanging over every edge, every bit offset within a byte, and
    // glyphs that end in the last bytes of the row.
    std::vector<std::pair<int32_t, int32_t>> places = {
        {-10, -12}, {Canvas::kWidth - 30, Canvas::kHeight - 20}, {Canvas::kWidth - 3, 5}};
    // Nine neighbouring positions take in all eight bit offsets and the step into the next byte.
    for (int32_t x = 0; x < 9; ++x) places.push_back({x, 3});
    // At height 96 the font has 89 pixels per em, so a full-width cell covers columns 100 to 188
    // at first and 119 to 207 at the end, moving across the last visible column, 202.
    for (int32_t x = 100; x < 120; ++x) places.push_back({x, 30});
    for (const auto& [px, py] : places) {
        const int32_t p[2] = {px, py};
        c.Clear();
        ASSERT_TRUE(c.Draw(face, 96, Sjis("漢"), p[0], p[1]));
        std::vector<uint8_t> got = c.Bytes();
        EXPECT_EQ(got, ref.Render(0x6F22, 96, p[0], p[1])) << p[0] << "," << p[1];
        for (int32_t y = 0; y < Canvas::kHeight; ++y) {
            // Byte 25 holds columns 200 to 202 in its top three bits; the low five, 0x1F, are
            // padding, and so are the next two bytes.
            EXPECT_EQ(got[y * Canvas::kStride + 25] & 0x1F, 0x1F) << y;   // bits past column 202
            EXPECT_EQ(got[y * Canvas::kStride + 26], 0xFF);
            EXPECT_EQ(got[y * Canvas::kStride + 27], 0xFF);
        }
    }
    ref.Close();
}

TEST_F(PlatformFonts, ObjectsFollowTheirSelections)
{
    Canvas c;
    PlatLogFont lf{};
    lf.mHeight = 20;
    PlatHgdi font = PlatCreateFontIndirect(&lf);
    ASSERT_NE(font, 0u);
    // A fresh context already has a font selected. Its handle is kept, since putting it back is
    // what frees the new font for deletion.
    PlatHgdi stock = PlatSelectObject(c.mDc, font);
    EXPECT_NE(stock, 0u);
    EXPECT_FALSE(PlatDeleteObject(font));                  // still selected
    // The refused delete left the font in place, so it comes back here as the previous selection.
    EXPECT_EQ(PlatSelectObject(c.mDc, stock), font);
    EXPECT_TRUE(PlatDeleteObject(font));
    EXPECT_FALSE(PlatDeleteObject(font));                  // gone

    // A bitmap lives in one memory context at a time.
    PlatHdc other = PlatCreateCompatibleDC(0);
    // The canvas still has its bitmap selected in c.mDc, so another context gets 0 in reply.
    EXPECT_EQ(PlatSelectObject(other, c.mBitmap), 0u);
    PlatHdc window = PlatGetDC(0);
    EXPECT_EQ(PlatSelectObject(window, c.mBitmap), 0u);
    // A context from PlatGetDC goes back through PlatReleaseDC, one from PlatCreateCompatibleDC
    // through PlatDeleteDC.
    EXPECT_EQ(PlatReleaseDC(0, window), 1);
    EXPECT_TRUE(PlatDeleteDC(other));
    EXPECT_FALSE(PlatDeleteDC(other));
    // The setters return the previous value, which shows the starting state: opaque background and
    // black text. Canvas::Draw() changes both, so this needs a canvas not yet drawn on.
    EXPECT_EQ(PlatSetBkMode(c.mDc, kPlatBkTransparent), kPlatBkOpaque);
    EXPECT_EQ(PlatSetTextColor(c.mDc, 0x123456), 0u);
    EXPECT_EQ(PlatSetTextColor(c.mDc, 0), 0x123456u);

    // Only 1-bit top-down sections are made.
    PlatBitmapInfo info{};
    info.mWidth = 8;
    info.mHeight = 8;   // bottom-up
    info.mPlanes = 1;
    info.mBitCount = 1;
    // Starts out non-null, so the check below can tell that a failed call sets it to null.
    void* bits = &info;
    EXPECT_EQ(PlatCreateDIBSection(0, &info, 1, &bits), 0u);
    EXPECT_EQ(bits, nullptr);
    // Now the rows are top-down and only the bit depth is wrong, so each condition is tested by
    // itself.
    info.mHeight = -8;
    info.mBitCount = 32;
    EXPECT_EQ(PlatCreateDIBSection(0, &info, 1, &bits), 0u);
}

TEST_F(PlatformFonts, InjectedFailuresHitOnlyTheNextCreation)
{
    PlatLogFont lf{};
    lf.mHeight = 20;
    // The request is used up by the next creation. The same description works right after it,
    // which shows that the failure came from the request and did not last.
    PlatFailNextFontCreation();
    EXPECT_EQ(PlatCreateFontIndirect(&lf), 0u);
    PlatHgdi font = PlatCreateFontIndirect(&lf);
    EXPECT_NE(font, 0u);
    PlatDeleteObject(font);

    PlatBitmapInfo info{};
    info.mWidth = 32;
    info.mHeight = -32;
    info.mPlanes = 1;
    info.mBitCount = 1;
    void* bits = nullptr;
    PlatFailNextBitmapCreation();
    EXPECT_EQ(PlatCreateDIBSection(0, &info, 1, &bits), 0u);
    EXPECT_EQ(bits, nullptr);
    // The same description that just failed now gives a bitmap and its memory.
    PlatHgdi bm = PlatCreateDIBSection(0, &info, 1, &bits);
    EXPECT_NE(bm, 0u);
    EXPECT_NE(bits, nullptr);
    PlatDeleteObject(bm);
}

}  // namespace
