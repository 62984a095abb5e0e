// The project-file writers, decoded back by independent byte checks.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "asm/message_texts.h"
#include "kvbin/command_defs.h"
#include "kvbin/kvbin_files.h"
#include "kvbin/kvbin_shared.h"
#include "resources/packs.h"

namespace {

uint32_t U32(const std::vector<uint8_t>& b, size_t at)
{
    return b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16) | (static_cast<uint32_t>(b.at(at + 3)) << 24);
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8)); }

// The published MurmurHash2, written out here so the label order is checked
// against a hash that does not come from the code under test.
uint32_t ReferenceMurmur2(const std::string& s)
{
    const uint32_t m = 0x5bd1e995;
    uint32_t h = static_cast<uint32_t>(s.size());
    const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
    size_t n = s.size();
    while (n >= 4) {
        uint32_t k = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
        k *= m;
        k ^= k >> 24;
        k *= m;
        h *= m;
        h ^= k;
        p += 4;
        n -= 4;
    }
    switch (n) {
    case 3: h ^= static_cast<uint32_t>(p[2]) << 16; [[fallthrough]];
    case 2: h ^= static_cast<uint32_t>(p[1]) << 8; [[fallthrough]];
    case 1: h ^= p[0]; h *= m;
    }
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

TEST(KvbinLabels, SortedByUnsignedHashWithBucketStarts)
{
    std::vector<KvLabel> labels;
    for (int i = 0; i < 300; ++i) {
        KvLabel l;
        l.mName = "LABEL_" + std::to_string(i);
        l.mInstr = i * 3;
        l.mFile = static_cast<uint16_t>(i % 7);
        l.mBlockDepth = static_cast<uint8_t>(i % 5);
        l.mLoopDepth = static_cast<uint8_t>(i % 3);
        labels.push_back(l);
    }
    std::vector<uint8_t> f = WriteLabelFile(labels);
    ASSERT_EQ(U32(f, 8), 300u);

    struct Rec { std::string mName; uint32_t mHash; int32_t mInstr; uint16_t mFile; uint8_t mBlock, mLoop; };
    std::vector<Rec> recs;
    size_t at = 1036;
    for (int i = 0; i < 300; ++i) {
        uint8_t len = f.at(at);
        Rec r;
        r.mName.assign(reinterpret_cast<const char*>(&f.at(at + 1)), len);
        r.mHash = U32(f, at + 1 + len);
        r.mInstr = static_cast<int32_t>(U32(f, at + 5 + len));
        r.mFile = U16(f, at + 9 + len);
        r.mBlock = f.at(at + 11 + len);
        r.mLoop = f.at(at + 12 + len);
        recs.push_back(r);
        at += 13 + len;
    }
    EXPECT_EQ(at, f.size());

    std::set<std::string> seen;
    for (size_t i = 0; i < recs.size(); ++i) {
        EXPECT_EQ(recs[i].mHash, ReferenceMurmur2(recs[i].mName)) << recs[i].mName;
        if (i > 0) { EXPECT_LE(recs[i - 1].mHash, recs[i].mHash); }   // unsigned order
        int n = std::stoi(recs[i].mName.substr(6));
        EXPECT_EQ(recs[i].mInstr, n * 3);
        EXPECT_EQ(recs[i].mFile, n % 7);
        EXPECT_EQ(recs[i].mBlock, n % 5);
        EXPECT_EQ(recs[i].mLoop, n % 3);
        seen.insert(recs[i].mName);
    }
    EXPECT_EQ(seen.size(), 300u);
    // With 300 hashes the top bytes cover both halves, so a signed sort would show.
    EXPECT_GE(recs.back().mHash >> 24, 0x80u);

    for (uint32_t top = 0; top < 256; ++top) {
        uint32_t start = U32(f, 12 + 4 * top);
        uint32_t expect = 0;
        while (expect < recs.size() && (recs[expect].mHash >> 24) < top) ++expect;
        EXPECT_EQ(start, expect) << "bucket " << top;
    }
}

TEST(KvbinLabels, EmptyTableHasAllBucketsAtZero)
{
    std::vector<uint8_t> f = WriteLabelFile({});
    ASSERT_EQ(f.size(), 1036u);
    EXPECT_EQ(U32(f, 4), 555u);
    for (int b = 0; b < 256; ++b) EXPECT_EQ(U32(f, 12 + 4 * b), 0u);
}

// The script file: header sizes, sections in order, each scrambled with the
// engine's key from position 0 of its own section.
TEST(KvbinScriptFile, SectionsScrambledWithTheEngineKey)
{
    uint8_t key[4];
    BuildScriptKey(key);
    KvInstr a;
    a.mCommand = 104;
    a.mExtra = 0x1234;
    a.mLine = 7;
    KvParam p;
    p.mId = 1;
    p.mExprKind = 1;
    p.mOp = 2;
    p.mCode = {'B', 1, 0, 9, '+', 0, 0};   // 7 bytes: a section length that is not a multiple of 4
    a.mParams.push_back(p);
    KvInstr b;
    b.mCommand = 55;
    b.mLine = 9;
    KvParam t;
    t.mId = 1;
    t.mIsTarget = true;
    t.mTarget = 5;
    b.mParams.push_back(t);
    std::vector<uint8_t> f = WriteScriptFile({a, b});

    ASSERT_EQ(U32(f, 8), 2u);
    ASSERT_EQ(U32(f, 12), 8u);
    ASSERT_EQ(U32(f, 16), 24u);
    ASSERT_EQ(U32(f, 20), 7u);
    ASSERT_EQ(U32(f, 24), 8u);
    ASSERT_EQ(f.size(), 32u + 8 + 24 + 7 + 8);

    std::vector<uint8_t> plain(f.begin(), f.end());
    size_t at = 32;
    for (uint32_t size : {8u, 24u, 7u, 8u}) {
        for (uint32_t i = 0; i < size; ++i) plain[at + i] ^= key[i % 4];
        at += size;
    }
    const std::vector<uint8_t> code = {104, 1, 0x34, 0x12, 55, 1, 0, 0};
    EXPECT_TRUE(std::equal(code.begin(), code.end(), plain.begin() + 32));
    const std::vector<uint8_t> params = {1, 0, 1, 2, 7, 0, 0, 0, 0, 0, 0, 0,
                                         1, 0, 1, 0, 5, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(params.begin(), params.end(), plain.begin() + 40));
    EXPECT_TRUE(std::equal(p.mCode.begin(), p.mCode.end(), plain.begin() + 64));
    EXPECT_EQ(U32(plain, 71), 7u);
    EXPECT_EQ(U32(plain, 75), 9u);

    // Round trip: scrambling twice gives the bytes back.
    std::vector<uint8_t> seven = {1, 2, 3, 4, 5, 6, 7};
    std::vector<uint8_t> copy = seven;
    KvbinScrambleSection(copy.data(), copy.size());
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(copy[i], seven[i] ^ key[i % 4]);
    KvbinScrambleSection(copy.data(), copy.size());
    EXPECT_EQ(copy, seven);
}

TEST(KvbinProjectConfig, FieldsAtTheirOffsets)
{
    KvProjectSettings s;
    s.mWidth = 800;
    s.mHeight = 600;
    s.mVisible = 1;
    s.mGameThread = 1;
    s.mDebug = 1;
    s.mSoundMode = 2;
    s.mResizable = 1;
    s.mFramed = 0;
    s.mLooseFirstUnpacked = 1;
    s.mLooseFirstPacked = 1;
    s.mTitle = std::string(128, 'T');
    std::vector<uint8_t> f = WriteProjectConfig(s);
    ASSERT_EQ(f.size(), 78u + 128);
    EXPECT_EQ(U32(f, 16), 800u);
    EXPECT_EQ(U32(f, 20), 600u);
    EXPECT_EQ(f[24], 1);
    EXPECT_EQ(f[28], 1);   // png first
    EXPECT_EQ(f[36], 1);   // ogg first
    EXPECT_EQ(U32(f, 40), 1u);
    EXPECT_EQ(U32(f, 44), 1u);
    EXPECT_EQ(U32(f, 48), 2u);
    EXPECT_EQ(U32(f, 52), 1u);
    EXPECT_EQ(U32(f, 56), 0u);
    EXPECT_EQ(U32(f, 64), 1u);
    EXPECT_EQ(U32(f, 68), 1u);
    EXPECT_EQ(U16(f, 76), 128u);
    EXPECT_EQ(f[78], 'T');
}

TEST(KvbinVariables, RecordsOfEachType)
{
    KvVarDef i;
    i.mId = 1000;
    i.mGroup = 3;
    i.mDims = {2, 3};
    i.mInt = -5;
    KvVarDef r;
    r.mId = 1001;
    r.mScope = kVarScopeLocal;
    r.mFile = 4;
    r.mType = kVarTypeReal;
    r.mReal = 1.5;
    KvVarDef s;
    s.mId = 1002;
    s.mType = kVarTypeString;
    s.mStrCode = {'M', 3, 0, '"', 'a', '"'};
    std::vector<uint8_t> f = WriteVariableDefs({i, r, s});
    ASSERT_EQ(U16(f, 8), 3u);
    size_t at = 10;
    EXPECT_EQ(f[at], 1);
    EXPECT_EQ(f[at + 1], 3);
    EXPECT_EQ(U16(f, at + 4), 1000u);
    EXPECT_EQ(f[at + 6], 1);
    EXPECT_EQ(f[at + 7], 2);
    EXPECT_EQ(U32(f, at + 8), 2u);
    EXPECT_EQ(U32(f, at + 12), 3u);
    EXPECT_EQ(static_cast<int64_t>(U32(f, at + 16) | (static_cast<uint64_t>(U32(f, at + 20)) << 32)), -5);
    at += 24;
    EXPECT_EQ(f[at], 2);
    EXPECT_EQ(U16(f, at + 2), 4u);
    EXPECT_EQ(f[at + 7], 0);
    double d;
    std::memcpy(&d, &f[at + 8], 8);
    EXPECT_EQ(d, 1.5);
    at += 16;
    EXPECT_EQ(f[at + 6], 3);
    EXPECT_EQ(U16(f, at + 8), 6u);
    EXPECT_EQ(f[at + 10], 'M');
    EXPECT_EQ(at + 16, f.size());

    KvVarDef nine;
    nine.mDims.assign(9, 1);
    EXPECT_TRUE(WriteVariableDefs({nine}).empty());
}

TEST(KvbinScriptList, RecordsWithTheirValues)
{
    std::vector<uint8_t> f = WriteScriptFileList({{0, "main.kvs", 11}, {1, "sub\\a.kvs", 22}});
    ASSERT_EQ(U32(f, 8), 2u);
    EXPECT_EQ(U32(f, 12), 0u);
    EXPECT_EQ(U32(f, 16), 8u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[20]), 8), "main.kvs");
    EXPECT_EQ(U32(f, 20 + 8 + 16), 11u);
    size_t second = 12 + 8 + 28;
    EXPECT_EQ(U32(f, second), 1u);
    EXPECT_EQ(U32(f, second + 4), 9u);
    EXPECT_EQ(U32(f, second + 8 + 9 + 16), 22u);
    EXPECT_EQ(second + 9 + 28, f.size());
}

// The command file: 121 definitions, the 37 errno texts and the key map exactly at the end.
TEST(KvbinCommandFile, ParsesBackToTheTable)
{
    std::vector<uint8_t> f = WriteStandardCommandFile();
    ASSERT_EQ(U32(f, 8), 121u);
    size_t at = 16;
    auto text = [&]() {
        std::string s;
        while (f.at(at) != 0) s.push_back(static_cast<char>(f[at++]));
        ++at;
        return s;
    };
    const std::vector<KvCommandDef>& defs = StandardCommandDefs();
    std::set<std::string> names;
    for (int c = 0; c < 121; ++c) {
        std::string name = text();
        EXPECT_EQ(name, defs[c].mName);
        EXPECT_TRUE(names.insert(name).second) << "duplicate command name " << name;
        uint8_t count = f.at(at++);
        ASSERT_EQ(count, defs[c].mParams.size());
        EXPECT_LE(count, 124);   // command 14 takes parameter ids up to 123
        for (int p = 0; p < count; ++p) {
            EXPECT_EQ(text(), defs[c].mParams[p].mName);
            EXPECT_LE(f.at(at++), 2);    // ArgKind
            EXPECT_LE(f.at(at++), 28);   // ArgCheck
        }
    }
    for (int e = 0; e < 37; ++e) EXPECT_FALSE(text().empty());
    ASSERT_EQ(at + 256, f.size());
    EXPECT_EQ(f[at + 65], 65);
}

TEST(KvbinCommandDefs, KnownCommandsAndParameters)
{
    EXPECT_EQ(FindCommandByName("wait"), 104);
    EXPECT_EQ(FindParamByName(104, "ms"), 1);
    EXPECT_EQ(FindCommandByName("end_program"), 13);
    EXPECT_EQ(FindParamByName(43, "s16"), 48);
    EXPECT_EQ(FindParamByName(79, "i1"), 0);
    EXPECT_EQ(FindParamByName(79, "s1"), 32);
    EXPECT_EQ(StandardCommandDefs()[28].mParams[0].mCheck, 2);   // frame rate at least 1
    EXPECT_EQ(StandardCommandDefs()[43].mParams[0].mKind, 1);     // label: string
    EXPECT_EQ(StandardCommandDefs()[43].mParams[17].mKind, 2);    // real arguments: code
    EXPECT_TRUE(CommandIsOpenEnded(15));
    EXPECT_FALSE(CommandIsOpenEnded(1));
    EXPECT_EQ(FindParamByName(1, "image"), 46);
    EXPECT_EQ(StandardCommandDefs()[1].mParams[46].mKind, 1);
    EXPECT_EQ(StandardCommandDefs()[105].mParams[0].mCheck, 5);   // window index 0 to 3
    EXPECT_EQ(StandardCommandDefs()[23].mParams.size(), 0u);
    EXPECT_FALSE(CommandIsOpenEnded(104));
}

// Every number the engine reports has a text, with the conversions its report passes.
TEST(KvbinMessages, EveryReportedNumberHasItsText)
{
    const int32_t reported[] = {
        100000, 100010, 100030, 100070, 100080, 100090, 100091, 100092, 100200, 100210, 100215, 100220, 100230,
        100240, 100242, 100243, 100260, 100310, 101000, 101010, 101020, 101030, 101100, 101110, 101140, 101150,
        101210, 101220, 101230, 101240, 101250, 101280, 101281, 101282, 101283, 101284, 101291, 101292, 101293,
        101295, 101296, 101297, 101298, 101300, 101310, 101320, 101330, 101400, 101420, 101450, 101510, 101520,
        101600, 102000, 102030, 102040, 102100, 102110, 102120, 102130, 102140, 102150, 102160, 102170, 104010,
        104030, 104060, 104100, 104110, 104111, 104120, 104130, 104140, 104150, 105000, 105210, 106010, 107010,
        107020, 108010, 108030, 108040, 108050, 108070, 108080, 108090, 108100, 108110, 108120, 108180, 108200,
        108210, 108220, 108230, 110010, 110200, 120010, 120020, 120110, 120120, 160010, 900000, 900020, 900030,
        900040, 900050, 900070, 901000, 901020, 901030, 901040,
    };
    std::vector<KvMessage> msgs = StandardMessages();
    std::vector<uint8_t> f = WriteMessageFile(msgs);
    ASSERT_EQ(U32(f, 8), msgs.size());
    ASSERT_LE(msgs.size(), 256u);
    std::map<int32_t, std::string> byNumber;
    size_t at = 16;
    for (size_t i = 0; i < msgs.size(); ++i) {
        int32_t n = static_cast<int32_t>(U32(f, at));
        at += 4;
        std::string s;
        while (f.at(at) != 0) s.push_back(static_cast<char>(f[at++]));
        ++at;
        EXPECT_TRUE(byNumber.emplace(n, s).second) << n;
    }
    EXPECT_EQ(at, f.size());
    for (int32_t n : reported) EXPECT_TRUE(byNumber.count(n)) << n;

    // Conversions per report: (command, parameter, value, min, max) and the like.
    auto conversions = [](const std::string& s) {
        std::string out;
        for (size_t i = 0; i + 1 < s.size(); ++i) {
            uint8_t b = static_cast<uint8_t>(s[i]);
            if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) { ++i; continue; }
            if (s[i] != '%') continue;
            size_t j = i + 1;
            while (j < s.size() && std::strchr("I64", s[j])) ++j;
            out.push_back(s[j]);
            i = j;
        }
        return out;
    };
    EXPECT_EQ(conversions(byNumber[101000]), "ssddd");
    EXPECT_EQ(conversions(byNumber[101010]), "ssdd");
    EXPECT_EQ(conversions(byNumber[101020]), "ssd");
    EXPECT_EQ(conversions(byNumber[101210]), "ssdd");
    EXPECT_EQ(conversions(byNumber[101300]), "sss");
    EXPECT_EQ(conversions(byNumber[101600]), "ssd");
    EXPECT_EQ(conversions(byNumber[100310]), "sddsdd");
    EXPECT_EQ(conversions(byNumber[102140]), "ssds");
    EXPECT_EQ(conversions(byNumber[108180]), "s");
    EXPECT_EQ(conversions(byNumber[108010]), "");
    // The text of 104060 is the built-in one, in code page 932.
    EXPECT_EQ(byNumber[104060], "[%s]\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xAA\n\x91\xB6\x8D\xDD\x82\xB5\x82\xDC\x82\xB9\x82\xF1\x81\x42");
}

}  // namespace
