// Controls of the system facts and the executable's resources, for tests and
// batch runs. They work with either back end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The Windows build number the platform reports (-1: none).
void PlatSetWindowsBuildNumber(int32_t build);
// Replaces the table of system-library versions: file name (compared
// ignoring case) and version. An empty table makes every file unversioned.
struct PlatFileVersionEntry {
    std::string mFileName;
    uint64_t mVersion = 0;
};
void PlatSetFileVersionTable(const std::vector<PlatFileVersionEntry>& table);
// Back to the platform's own table (Direct3D 9 only) and no build number.
void PlatResetSystemFacts();

// Replaces or removes one resource of the executable; reset restores the
// linked-in table.
void PlatSetResource(const char* type, int32_t id, const std::vector<uint8_t>& bytes);
void PlatRemoveResource(const char* type, int32_t id);
void PlatResetResources();

// Packs a version a.b.c.d.
constexpr uint64_t PlatMakeVersion(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    return (static_cast<uint64_t>(a & 0xFFFFu) << 48) | (static_cast<uint64_t>(b & 0xFFFFu) << 32) |
           (static_cast<uint64_t>(c & 0xFFFFu) << 16) | static_cast<uint64_t>(d & 0xFFFFu);
}
