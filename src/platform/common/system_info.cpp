// Facts about the machine, with the controls that set them for tests.
#include "platform/system_info.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <time.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

#include "platform/file.h"
#include "platform/headless_system.h"
#include "platform/process.h"

namespace {

std::mutex g_mxFacts;
int32_t g_nBuildNumber = -1;

// The platform's Direct3D 9 subset carries the version of the Direct3D 9
// runtime it stands in for.
std::vector<PlatFileVersionEntry> DefaultVersionTable() { return {{"d3d9.dll", PlatMakeVersion(5, 3, 2600, 5512)}}; }
std::vector<PlatFileVersionEntry> g_aVersionTable = DefaultVersionTable();

bool SameNameIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The part after the last separator (the names asked for are ASCII).
std::string FileNamePart(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '\\' || *p == '/') name = p + 1;
    }
    return name;
}

// MemAvailable of /proc/meminfo in bytes; 0 when the kernel does not tell.
uint64_t MemAvailableBytes()
{
    std::ifstream in("/proc/meminfo");
    std::string key;
    uint64_t value = 0;
    std::string unit;
    while (in >> key >> value) {
        std::getline(in, unit);
        if (key == "MemAvailable:") return value * 1024u;
    }
    return 0;
}

}  // namespace

bool PlatGetOsFacts(PlatOsFacts* out)
{
    struct utsname u;
    if (out == nullptr || uname(&u) != 0) return false;
    out->mName = u.sysname;
    out->mRelease = u.release;
    out->mVersion = u.version;
    out->mMachine = u.machine;
    return true;
}

int32_t PlatGetWindowsBuildNumber()
{
    std::lock_guard<std::mutex> lk(g_mxFacts);
    return g_nBuildNumber;
}

bool PlatGetCpuFacts(PlatCpuFacts* out)
{
    if (out == nullptr) return false;
    *out = PlatCpuFacts();
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(0, &a, &b, &c, &d) == 0) return false;
    std::memcpy(out->mVendor, &b, 4);
    std::memcpy(out->mVendor + 4, &d, 4);
    std::memcpy(out->mVendor + 8, &c, 4);
    if (__get_cpuid(1, &a, &b, &c, &d) != 0) {
        out->mFeaturesEdx = d;
        out->mFeaturesEcx = c;
    }
    unsigned top = __get_cpuid_max(0x80000000u, nullptr);
    if (top >= 0x80000004u) {
        for (unsigned leaf = 0; leaf < 3; ++leaf) {
            unsigned r[4] = {};
            __get_cpuid(0x80000002u + leaf, &r[0], &r[1], &r[2], &r[3]);
            std::memcpy(out->mBrand + leaf * 16, r, 16);
        }
        out->mBrand[48] = '\0';
    }
    return true;
#else
    return false;
#endif
}

bool PlatGetMemoryFacts(PlatMemoryFacts* out)
{
    struct sysinfo si;
    if (out == nullptr || sysinfo(&si) != 0) return false;
    const uint64_t unit = si.mem_unit != 0 ? si.mem_unit : 1;
    out->mTotalBytes = static_cast<uint64_t>(si.totalram) * unit;
    uint64_t avail = MemAvailableBytes();
    if (avail == 0) avail = static_cast<uint64_t>(si.freeram + si.bufferram) * unit;
    if (avail > out->mTotalBytes) avail = out->mTotalBytes;
    out->mAvailableBytes = avail;
    out->mLoadPercent =
        out->mTotalBytes == 0 ? 0 : static_cast<uint32_t>(100 - (avail * 100) / out->mTotalBytes);
    return true;
}

void PlatGetLocalTime(PlatLocalTime* out)
{
    if (out == nullptr) return;
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm t;
    time_t secs = ts.tv_sec;
    localtime_r(&secs, &t);
    out->mYear = static_cast<uint16_t>(t.tm_year + 1900);
    out->mMonth = static_cast<uint16_t>(t.tm_mon + 1);
    out->mDayOfWeek = static_cast<uint16_t>(t.tm_wday);
    out->mDay = static_cast<uint16_t>(t.tm_mday);
    out->mHour = static_cast<uint16_t>(t.tm_hour);
    out->mMinute = static_cast<uint16_t>(t.tm_min);
    out->mSecond = static_cast<uint16_t>(t.tm_sec > 59 ? 59 : t.tm_sec);
    out->mMilliseconds = static_cast<uint16_t>(ts.tv_nsec / 1000000);
}

std::string PlatGetSystemDirectory()
{
    std::string dir = PlatToEnginePath(PlatGetRuntimeDir().c_str());
    if (dir.empty() || dir.back() != '\\') dir += '\\';
    return dir;
}

bool PlatGetFileVersion(const char* enginePath, uint64_t* version)
{
    if (enginePath == nullptr || version == nullptr) return false;
    const std::string name = FileNamePart(enginePath);
    std::lock_guard<std::mutex> lk(g_mxFacts);
    for (const PlatFileVersionEntry& e : g_aVersionTable) {
        if (SameNameIgnoringCase(e.mFileName, name)) {
            *version = e.mVersion;
            return true;
        }
    }
    return false;
}

void PlatSetWindowsBuildNumber(int32_t build)
{
    std::lock_guard<std::mutex> lk(g_mxFacts);
    g_nBuildNumber = build;
}

void PlatSetFileVersionTable(const std::vector<PlatFileVersionEntry>& table)
{
    std::lock_guard<std::mutex> lk(g_mxFacts);
    g_aVersionTable = table;
}

void PlatResetSystemFacts()
{
    std::lock_guard<std::mutex> lk(g_mxFacts);
    g_nBuildNumber = -1;
    g_aVersionTable = DefaultVersionTable();
}
