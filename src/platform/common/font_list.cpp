// The font list: one entry per installed fontconfig family that FreeType
// loads, plus the usual Windows face names of the Japanese faces as aliases
// of the IPA families; the enumeration over it.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "platform/common/font_internal.h"
#include "platform/common/internal.h"
#include "platform/text.h"

namespace {

// "日本語" and "欧文" in CP932.
const char kScriptJapanese[] = "\x93\xfa\x96\x7b\x8c\xea";
const char kScriptWestern[] = "\x89\xa2\x95\xb6";

// Alias names (UTF-8) and the family each stands for.
struct FontAlias {
    const char* mName;
    const char* mTarget;
};
const FontAlias kFontAliases[] = {
    {"ＭＳ ゴシック", "IPAGothic"},
    {"MS Gothic", "IPAGothic"},
    {"ＭＳ Ｐゴシック", "IPAPGothic"},
    {"MS PGothic", "IPAPGothic"},
    {"MS UI Gothic", "IPAPGothic"},
    {"ＭＳ 明朝", "IPAMincho"},
    {"MS Mincho", "IPAMincho"},
    {"ＭＳ Ｐ明朝", "IPAPMincho"},
    {"MS PMincho", "IPAPMincho"},
};

std::mutex g_mxFonts;
bool g_bInstalledBuilt = false;
std::vector<PlatFontEntry> g_installedFonts;
bool g_bTestList = false;
std::vector<PlatFontEntry> g_testFonts;

inline uint8_t LowerAscii(uint8_t b) { return (b >= 'A' && b <= 'Z') ? static_cast<uint8_t>(b + 32) : b; }

bool EqualNoCaseAscii(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(static_cast<uint8_t>(a[i])) != LowerAscii(static_cast<uint8_t>(b[i]))) return false;
    return true;
}

// The CP932 form of a UTF-8 name when CP932 holds it whole in a face name
// (at most 31 bytes, no "@" vertical face); empty otherwise.
std::string FaceNameFromUtf8(const std::string& utf8)
{
    if (utf8.empty()) return std::string();
    std::string sjis = PlatUtf8ToSjis(utf8.c_str());
    if (PlatSjisToUtf8(sjis.c_str(), sjis.size()) != utf8) return std::string();
    if (sjis.size() >= static_cast<size_t>(kPlatFaceNameBytes) || sjis[0] == '@') return std::string();
    return sjis;
}

struct FamilyFacts {
    std::vector<std::string> mNames;    // every name, UTF-8
    std::string mJapaneseName;
    bool mJapanese = false;
    bool mFixed = true;                 // every member has a fixed spacing
    std::vector<std::pair<std::string, int32_t>> mFiles;
};

bool FreeTypeLoads(FT_Library lib, const FamilyFacts& f)
{
    for (const auto& [file, index] : f.mFiles) {
        FT_Face face = nullptr;
        if (FT_New_Face(lib, file.c_str(), index, &face) == 0) {
            FT_Done_Face(face);
            return true;
        }
    }
    return false;
}

std::vector<PlatFontEntry> BuildInstalledList()
{
    std::vector<PlatFontEntry> out;
    if (!PlatFontconfigReadyLocked()) return out;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects =
        FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_SPACING, FC_LANG, FC_FILE, FC_INDEX, static_cast<char*>(nullptr));
    FcFontSet* set = (pattern && objects) ? FcFontList(nullptr, pattern, objects) : nullptr;
    if (objects) FcObjectSetDestroy(objects);
    if (pattern) FcPatternDestroy(pattern);
    if (!set) return out;

    std::map<std::string, FamilyFacts> families;   // by first family name
    for (int i = 0; i < set->nfont; ++i) {
        FcPattern* p = set->fonts[i];
        FcChar8* first = nullptr;
        if (FcPatternGetString(p, FC_FAMILY, 0, &first) != FcResultMatch || !first) continue;
        FamilyFacts& f = families[reinterpret_cast<const char*>(first)];
        FcChar8* name = nullptr;
        for (int k = 0; FcPatternGetString(p, FC_FAMILY, k, &name) == FcResultMatch; ++k) {
            std::string n = reinterpret_cast<const char*>(name);
            if (std::find(f.mNames.begin(), f.mNames.end(), n) == f.mNames.end()) f.mNames.push_back(n);
            FcChar8* lang = nullptr;
            if (f.mJapaneseName.empty() && FcPatternGetString(p, FC_FAMILYLANG, k, &lang) == FcResultMatch && lang &&
                std::strcmp(reinterpret_cast<const char*>(lang), "ja") == 0)
                f.mJapaneseName = n;
        }
        FcLangSet* langs = nullptr;
        if (FcPatternGetLangSet(p, FC_LANG, 0, &langs) == FcResultMatch && langs &&
            FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("ja")) != FcLangDifferentLang)
            f.mJapanese = true;
        int spacing = FC_PROPORTIONAL;
        if (FcPatternGetInteger(p, FC_SPACING, 0, &spacing) != FcResultMatch ||
            (spacing != FC_MONO && spacing != FC_DUAL && spacing != FC_CHARCELL))
            f.mFixed = false;
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(p, FC_FILE, 0, &file) == FcResultMatch && file) {
            FcPatternGetInteger(p, FC_INDEX, 0, &index);
            f.mFiles.emplace_back(reinterpret_cast<const char*>(file), index);
        }
    }
    FcFontSetDestroy(set);

    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) return out;
    std::vector<std::pair<const FamilyFacts*, size_t>> drawn;   // family, its entry
    for (const auto& [first, f] : families) {
        if (!FreeTypeLoads(lib, f)) continue;
        std::string name = FaceNameFromUtf8(f.mJapaneseName);
        if (name.empty()) name = FaceNameFromUtf8(first);
        if (name.empty()) continue;
        PlatFontEntry e;
        e.mName = name;
        e.mScript = f.mJapanese ? kScriptJapanese : kScriptWestern;
        e.mCharSet = f.mJapanese ? kPlatShiftJisCharset : kPlatAnsiCharset;
        e.mPitchAndFamily = f.mFixed ? kPlatFixedPitch : kPlatVariablePitch;
        e.mFamily = first;
        drawn.emplace_back(&f, out.size());
        out.push_back(e);
    }
    FT_Done_FreeType(lib);

    for (const FontAlias& a : kFontAliases) {
        for (const auto& [f, entry] : drawn) {
            bool named = false;
            for (const std::string& n : f->mNames) named = named || EqualNoCaseAscii(n, a.mTarget);
            if (!named) continue;
            PlatFontEntry e = out[entry];
            e.mName = FaceNameFromUtf8(a.mName);
            out.push_back(e);
            break;
        }
    }
    // Sorted by name; the first of equal names (ignoring case) stays.
    std::stable_sort(out.begin(), out.end(), [](const PlatFontEntry& x, const PlatFontEntry& y) {
        int32_t c = PlatCompareFaceNames(x.mName.c_str(), y.mName.c_str());
        return c != 0 ? c < 0 : x.mName < y.mName;
    });
    std::vector<PlatFontEntry> unique;
    for (PlatFontEntry& e : out)
        if (unique.empty() || PlatCompareFaceNames(unique.back().mName.c_str(), e.mName.c_str()) != 0)
            unique.push_back(std::move(e));
    return unique;
}

// At exit: fontconfig keeps its parsed configuration in a form the leak
// checker cannot follow, so it is finished explicitly once nothing of ours
// refers to it any more.
// A process that ends while another thread draws text leaves everything as
// it is rather than wait for that thread, and so does one that started the
// toolkit, whose text rendering still holds fontconfig's caches.
void FinishFontconfig()
{
    if (PlatToolkitEverStarted()) return;
    std::unique_lock<std::mutex> lk(g_mxFonts, std::try_to_lock);
    if (!lk.owns_lock()) return;
    PlatReleaseFontObjectsLocked();
    FcFini();
}

}  // namespace

std::mutex& PlatFontLock() { return g_mxFonts; }

bool PlatFontconfigReadyLocked()
{
    static bool s_bReady = false;
    if (!s_bReady && FcInit()) {
        s_bReady = true;
        std::atexit(FinishFontconfig);
    }
    return s_bReady;
}

int32_t PlatCompareFaceNames(const char* a, const char* b)
{
    const uint8_t* x = reinterpret_cast<const uint8_t*>(a);
    const uint8_t* y = reinterpret_cast<const uint8_t*>(b);
    for (;;) {
        uint8_t cx = *x, cy = *y;
        if (cx == 0 || cy == 0) return static_cast<int32_t>(cx) - static_cast<int32_t>(cy);
        if (IsSjisLead(cx) || IsSjisLead(cy)) {
            if (cx != cy) return static_cast<int32_t>(cx) - static_cast<int32_t>(cy);
            // Same lead byte: the trail bytes as they are.
            ++x;
            ++y;
            if (*x != *y || *x == 0) return static_cast<int32_t>(*x) - static_cast<int32_t>(*y);
        } else if (LowerAscii(cx) != LowerAscii(cy)) {
            return static_cast<int32_t>(LowerAscii(cx)) - static_cast<int32_t>(LowerAscii(cy));
        }
        ++x;
        ++y;
    }
}

const std::vector<PlatFontEntry>& PlatFontListLocked()
{
    if (g_bTestList) return g_testFonts;
    if (!g_bInstalledBuilt) {
        g_installedFonts = BuildInstalledList();
        g_bInstalledBuilt = true;
    }
    return g_installedFonts;
}

std::string PlatFontFamilyForFaceLocked(const char* faceCp932)
{
    if (faceCp932 == nullptr || faceCp932[0] == '\0') return std::string();
    for (const PlatFontEntry& e : PlatFontListLocked())
        if (PlatCompareFaceNames(e.mName.c_str(), faceCp932) == 0) return e.mFamily;
    return PlatSjisToUtf8(faceCp932);
}

int32_t PlatEnumFontFamiliesEx(PlatHdc, const PlatLogFont* filter, PlatFontEnumProc proc, int64_t user)
{
    if (proc == nullptr) return 0;
    std::vector<PlatFontEntry> list;
    {
        std::lock_guard<std::mutex> lk(g_mxFonts);
        list = PlatFontListLocked();
    }
    char face[kPlatFaceNameBytes] = {};
    uint8_t charset = kPlatDefaultCharset;
    if (filter) {
        std::memcpy(face, filter->mFaceName, sizeof face);
        face[sizeof face - 1] = '\0';
        charset = filter->mCharSet;
    }
    int32_t result = 0;
    for (const PlatFontEntry& e : list) {
        if (face[0] != '\0' && PlatCompareFaceNames(face, e.mName.c_str()) != 0) continue;
        if (charset != kPlatDefaultCharset && charset != e.mCharSet) continue;
        PlatEnumLogFontEx f{};
        std::memcpy(f.mLogFont.mFaceName, e.mName.c_str(), std::min(e.mName.size(), sizeof f.mLogFont.mFaceName - 1));
        std::memcpy(f.mFullName, f.mLogFont.mFaceName, sizeof f.mLogFont.mFaceName);
        std::memcpy(f.mStyle, "Regular", 8);
        std::memcpy(f.mScript, e.mScript.c_str(), std::min(e.mScript.size(), sizeof f.mScript - 1));
        f.mLogFont.mCharSet = e.mCharSet;
        f.mLogFont.mPitchAndFamily = e.mPitchAndFamily;
        f.mLogFont.mWeight = kPlatWeightNormal;
        result = proc(&f, nullptr, kPlatTrueTypeFontType, user);
        if (result == 0) break;
    }
    return result;
}

void PlatSetTestFontList(const std::vector<PlatTestFontEntry>& entries)
{
    std::vector<PlatFontEntry> list;
    for (const PlatTestFontEntry& t : entries) {
        PlatFontEntry e;
        e.mName = PlatUtf8ToSjis(t.mName.c_str());
        if (e.mName.size() >= static_cast<size_t>(kPlatFaceNameBytes)) e.mName.resize(kPlatFaceNameBytes - 1);
        e.mScript = PlatUtf8ToSjis(t.mScript.c_str());
        e.mCharSet = e.mScript == kScriptJapanese ? kPlatShiftJisCharset : kPlatAnsiCharset;
        e.mPitchAndFamily = t.mPitchAndFamily;
        e.mFamily = t.mFamily;
        list.push_back(e);
    }
    std::lock_guard<std::mutex> lk(g_mxFonts);
    g_testFonts = std::move(list);
    g_bTestList = true;
}

void PlatUseInstalledFontList()
{
    std::lock_guard<std::mutex> lk(g_mxFonts);
    g_testFonts.clear();
    g_bTestList = false;
}
