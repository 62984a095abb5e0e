// The rows of the blend tables in their forms: portable, 128-bit, 256-bit
// where the processor has AVX2 and 512-bit where it has AVX-512. Every entry
// of the opaque and alpha tables must give the portable row's bytes in each
// form.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "compositor/pixel_kernels_impl.h"
#include "include/blend_mode.h"
#include "include/pixel_kernels.h"

namespace {

enum class Form { Portable, Vector128, Avx2, Avx512 };

void UseForm(Form form)
{
    InstallPixelKernels(3, form != Form::Portable);
    if (form == Form::Vector128) g_bAvx2BlendRows = false;
    if (form != Form::Avx512) g_bAvx512BlendRows = false;
}

std::vector<Form> FastForms()
{
    std::vector<Form> forms{Form::Vector128};
    if (ProcessorHasAvx2()) forms.push_back(Form::Avx2);
    if (ProcessorHasAvx512()) forms.push_back(Form::Avx512);
    return forms;
}

const char* FormName(Form form)
{
    const char* names[] = {"portable", "128-bit", "avx2", "avx512"};
    return names[static_cast<int>(form)];
}

class BlendRowFormsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { BuildBlendTables(); }
    void TearDown() override { InstallPixelKernels(3, true); }

    // Runs entry `index` of a table over dst (at byte offset shift) in every
    // form and checks each against the portable bytes.
    static void ExpectFormsAgree(bool alpha, int32_t index, const std::vector<uint8_t>& src,
                                 const std::vector<uint8_t>& dst, int32_t op, int32_t bytes, int32_t shift,
                                 const std::string& what)
    {
        auto run = [&](Form form) {
            UseForm(form);
            std::vector<uint8_t> out = dst;
            (alpha ? g_blendRowsAlpha : g_blendRowsOpaque)[index](out.data() + shift, src.data() + shift, op, bytes);
            return out;
        };
        const std::vector<uint8_t> want = run(Form::Portable);
        for (Form form : FastForms()) {
            const std::vector<uint8_t> got = run(form);
            size_t i = 0;
            while (i < want.size() && want[i] == got[i]) ++i;
            ASSERT_EQ(i, want.size()) << what << (alpha ? " alpha" : " opaque") << " mode " << index / 2 << " op " << op
                                      << " bytes " << bytes << " shift " << shift << " " << FormName(form) << ": byte "
                                      << i << " is " << int(got[i]) << ", portable " << int(want[i]) << " (s "
                                      << int(src[i]) << ", d " << int(dst[i]) << ")";
        }
    }
};

// The 256-bit and 512-bit groups are installed for every mode but Normal
// where the processor has the instructions (else the comparisons below would
// not reach them).
TEST_F(BlendRowFormsTest, WideGroupsAreInstalledWhereTheProcessorHasThem)
{
    for (bool avx512 : {false, true}) {
        const WideBlendGroups& groups = avx512 ? Avx512TableRowGroups() : Avx2TableRowGroups();
        const bool has = avx512 ? ProcessorHasAvx512() : ProcessorHasAvx2();
        for (int32_t i = 0; i < kBlendRowEntries; ++i) {
            EXPECT_EQ(groups.mOpaque[i] != nullptr, has && i >= 2) << i << " avx512 " << avx512;
            EXPECT_EQ(groups.mAlpha[i] != nullptr, has && i >= 2) << i << " avx512 " << avx512;
        }
    }
    UseForm(Form::Avx512);
    EXPECT_EQ(g_bAvx2BlendRows, ProcessorHasAvx2());
    EXPECT_EQ(g_bAvx512BlendRows, ProcessorHasAvx512());
    UseForm(Form::Portable);
    EXPECT_FALSE(g_bAvx2BlendRows);
    EXPECT_FALSE(g_bAvx512BlendRows);
}

// Random pixels with alphas and channels at 0 and 255 among them, rows of odd
// widths (short of one group, whole groups and a tail) with stray bytes, at
// two destination alignments and the opacities where the formulas part.
TEST_F(BlendRowFormsTest, EveryEntryGivesThePortableBytesOnRandomRows)
{
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> byte(0, 255), pick(0, 5);
    const int32_t widths[] = {1, 7, 8, 9, 15, 17, 33, 67, 131};
    const int32_t ops[] = {0, 1, 100, 128, 200, 255, 256};
    for (int32_t pixels : widths) {
        for (int32_t stray : {0, 3}) {
            const int32_t bytes = pixels * 4 + stray;
            std::vector<uint8_t> src(static_cast<size_t>(bytes) + 8), dst(src.size());
            for (size_t i = 0; i < src.size(); ++i) {
                src[i] = static_cast<uint8_t>(byte(rng));
                dst[i] = static_cast<uint8_t>(byte(rng));
                // Edge values: a third of the bytes (alphas among them) at 0 or 255.
                const int p = pick(rng);
                if (p == 0) src[i] = 0;
                if (p == 1) src[i] = 255;
                if (p == 2) dst[i] = static_cast<uint8_t>(i & 1 ? 255 : 0);
            }
            for (int32_t shift : {0, 4}) {
                for (int32_t index = 0; index < kBlendRowEntries; ++index) {
                    for (int32_t op : ops) {
                        if ((index & 1) != (op >= 256 ? 1 : 0)) continue;  // the entry for that opacity
                        ExpectFormsAgree(false, index, src, dst, op, bytes, shift, "random");
                        ExpectFormsAgree(true, index, src, dst, op, bytes, shift, "random");
                    }
                }
            }
        }
    }
}

// Every (source, destination) byte pair of every mode, with the source alpha
// running through its edge values.
TEST_F(BlendRowFormsTest, EveryEntryGivesThePortableBytesForEveryBytePair)
{
    const uint8_t alphas[] = {0, 1, 127, 128, 254, 255};
    std::vector<uint8_t> src(65536 * 4), dst(65536 * 4);
    for (int32_t k = 0; k < 65536; ++k) {
        const uint8_t s = static_cast<uint8_t>(k >> 8), d = static_cast<uint8_t>(k);
        const uint8_t px[4] = {s, static_cast<uint8_t>(255 - s), s, alphas[k % 6]};
        const uint8_t dp[4] = {d, d, static_cast<uint8_t>(255 - d), static_cast<uint8_t>(k * 7)};
        std::memcpy(&src[4 * k], px, 4);
        std::memcpy(&dst[4 * k], dp, 4);
    }
    for (int32_t index = 0; index < kBlendRowEntries; ++index) {
        const int32_t op = index & 1 ? 256 : 200;
        ExpectFormsAgree(false, index, src, dst, op, 65536 * 4, 0, "pairs");
        ExpectFormsAgree(true, index, src, dst, op, 65536 * 4, 0, "pairs");
    }
}

}  // namespace
