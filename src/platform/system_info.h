// Facts about the machine: the operating system, the processor, memory, the
// local time, the Windows build number and the versions of system libraries.
#pragma once

#include <cstdint>
#include <string>

struct PlatOsFacts {
    std::string mName;      // uname: system name, release, version, machine
    std::string mRelease;
    std::string mVersion;
    std::string mMachine;
};
bool PlatGetOsFacts(PlatOsFacts* out);

// The Windows build number (GetVersionExA): none (-1) on the desktop; the
// headless back end can be told one.
int32_t PlatGetWindowsBuildNumber();

struct PlatCpuFacts {
    char mVendor[13] = {};     // CPUID 0
    char mBrand[49] = {};      // CPUID 0x80000002-4 (empty when absent)
    uint32_t mFeaturesEdx = 0;  // CPUID 1
    uint32_t mFeaturesEcx = 0;
};
bool PlatGetCpuFacts(PlatCpuFacts* out);

// GlobalMemoryStatus: total and available physical memory in bytes and the
// memory load in percent.
struct PlatMemoryFacts {
    uint64_t mTotalBytes = 0;
    uint64_t mAvailableBytes = 0;
    uint32_t mLoadPercent = 0;
};
bool PlatGetMemoryFacts(PlatMemoryFacts* out);

// GetLocalTime.
struct PlatLocalTime {
    uint16_t mYear = 0;
    uint16_t mMonth = 0;       // 1-12
    uint16_t mDayOfWeek = 0;   // 0 Sunday
    uint16_t mDay = 0;
    uint16_t mHour = 0;
    uint16_t mMinute = 0;
    uint16_t mSecond = 0;
    uint16_t mMilliseconds = 0;
};
void PlatGetLocalTime(PlatLocalTime* out);

// GetSystemDirectoryA: the folder of the system libraries whose versions
// PlatGetFileVersion reports (engine form, ending in "\").
std::string PlatGetSystemDirectory();
// The 64-bit fixed file version (a.b.c.d, 16 bits each, a highest) of a
// library in the system folder. The platform's own Direct3D 9 subset answers
// as "d3d9.dll"; no other system library exists here. False when the file has
// no version.
bool PlatGetFileVersion(const char* enginePath, uint64_t* version);
