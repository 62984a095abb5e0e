#include "shell/system_info.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "include/engine_state.h"
#include "platform/file.h"
#include "platform/system_info.h"
#include "shell/startup.h"
#include "windows/screen_modes.h"

namespace {

constexpr uint64_t Version(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    return (static_cast<uint64_t>(a) << 48) | (static_cast<uint64_t>(b) << 32) | (static_cast<uint64_t>(c) << 16) | d;
}

// One check of the probe: the file's version at least mMin (or, with a second
// form, at least mMin4 when its first part is 4 and mMin5 when it is 5).
struct DirectXCheck {
    const char* mFile;
    uint64_t mMin4;
    uint64_t mMin5;  // 0: one form only (mMin4 whatever the first part)
    int32_t mMajor;
    int32_t mMinor;
    char mLetter;
};

constexpr DirectXCheck kDirectXChecks[] = {
    {"ddraw.dll", Version(4, 2, 0, 95), 0, 1, 0, ' '},
    {"ddraw.dll", Version(4, 3, 0, 1096), 0, 2, 0, ' '},
    {"ddraw.dll", Version(4, 4, 0, 68), 0, 3, 0, ' '},
    {"d3drg8x.dll", Version(4, 4, 0, 70), 0, 3, 0, 'a'},
    {"ddraw.dll", Version(4, 5, 0, 155), 0, 5, 0, ' '},
    {"ddraw.dll", Version(4, 6, 0, 318), 0, 6, 0, ' '},
    {"ddraw.dll", Version(4, 6, 0, 436), 0, 6, 1, ' '},
    {"dplayx.dll", Version(4, 6, 3, 518), 0, 6, 1, 'a'},
    {"ddraw.dll", Version(4, 7, 0, 700), 0, 7, 0, ' '},
    {"dinput.dll", Version(4, 7, 0, 716), 0, 7, 0, 'a'},
    {"ddraw.dll", Version(4, 8, 0, 400), Version(5, 1, 2258, 400), 8, 0, ' '},
    {"d3d8.dll", Version(4, 8, 1, 881), Version(5, 1, 2600, 881), 8, 1, ' '},
    {"d3d8.dll", Version(4, 8, 1, 901), Version(5, 1, 2600, 901), 8, 1, 'a'},
    {"mpg2splt.ax", Version(6, 3, 1, 885), 0, 8, 1, 'b'},
    {"dpnet.dll", Version(4, 9, 0, 134), Version(5, 2, 3677, 134), 8, 2, ' '},
};

bool CheckMet(const DirectXCheck& c, uint64_t v)
{
    if (c.mMin5 == 0) return v >= c.mMin4;
    const uint64_t first = v >> 48;
    return (first == 4 && v >= c.mMin4) || (first == 5 && v >= c.mMin5);
}

bool SystemFileVersion(const char* name, uint64_t* version)
{
    const std::string path = PlatGetSystemDirectory() + name;
    return GetDllFileVersion(path.c_str(), version) == 0;
}

}  // namespace

void DiagLog(const char* format, ...)
{
    // This build keeps no diagnostic log: the line is made and dropped.
    char line[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof(line), format, ap);
    va_end(ap);
}

int32_t GetDllFileVersion(const char* path, uint64_t* version)
{
    uint64_t v = 0;
    if (path == nullptr || !PlatGetFileVersion(path, &v)) return -1;
    if (version != nullptr) *version = v;
    return 0;
}

int32_t DetectDirectXVersion(int32_t* major, int32_t* minor, char* letter)
{
    int32_t ma = 0, mi = 0;
    char le = ' ';
    uint64_t d3d9 = 0;
    if (SystemFileVersion("d3d9.dll", &d3d9)) {
        ma = 9;
    } else {
        // A file without a version meets none of its checks; a later check
        // that is met overrides the earlier ones.
        for (const DirectXCheck& c : kDirectXChecks) {
            uint64_t v = 0;
            if (!SystemFileVersion(c.mFile, &v) || !CheckMet(c, v)) continue;
            ma = c.mMajor;
            mi = c.mMinor;
            le = c.mLetter;
        }
    }
    if (major != nullptr) *major = ma;
    if (minor != nullptr) *minor = mi;
    if (letter != nullptr) *letter = le;
    return 0;
}

void DumpSystemInfo()
{
    PlatDeleteFile("info.txt");
    DiagLog("OS code %d", static_cast<int>(g_nOsVersion));
    PlatOsFacts os;
    if (PlatGetOsFacts(&os)) {
        DiagLog("%s %s %s %s", os.mName.c_str(), os.mRelease.c_str(), os.mVersion.c_str(), os.mMachine.c_str());
    }
    PlatCpuFacts cpu;
    if (PlatGetCpuFacts(&cpu)) {
        DiagLog("CPU %s %s features %08X %08X", cpu.mVendor, cpu.mBrand, cpu.mFeaturesEdx, cpu.mFeaturesEcx);
    }
    int32_t major = 0, minor = 0;
    char letter = ' ';
    DetectDirectXVersion(&major, &minor, &letter);
    DiagLog("DirectX %d.%d%c", major, minor, letter);
    PlatMemoryFacts mem;
    if (PlatGetMemoryFacts(&mem)) {
        DiagLog("memory %llu / %llu bytes, load %u%%", static_cast<unsigned long long>(mem.mAvailableBytes),
                static_cast<unsigned long long>(mem.mTotalBytes), mem.mLoadPercent);
    }
    DiagLog("desktop %d x %d, %d bits, %d Hz", g_nDesktopWidth, g_nDesktopHeight, g_nDesktopBpp, g_nDesktopRefresh);
}
