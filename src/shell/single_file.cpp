/*
 * Finds out whether game data are appended to the executable and where they lie.
 * DetectSingleFileData takes the overlay offset from a resource, reads the header there from the
 * file on disk, and turns on single-file mode only if the magic matches. The steps share
 * g_dwOverlayOffset, which must be set before ReadOverlayHeader or CheckOverlayMagic is called.
 * Each step opens and closes the executable itself, so no handle is carried between them.
 */
#include "shell/single_file.h"

#include <cstring>
#include <vector>

#include "include/engine_state.h"
#include "platform/dialog.h"
#include "platform/file.h"
#include "platform/resources.h"
#include "resources/packs.h"

uint8_t g_bScreenSaver = 0;
uint32_t g_dwPreviewSize = 0;

namespace {

uint32_t ReadU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Reads count bytes of the executable at offset; false when they are not there.
bool ReadExecutable(uint64_t offset, uint8_t* out, size_t count)
{
    PlatFile* f = PlatFileOpen(g_szExePath, PlatOpenMode::Read);
    if (f == nullptr) return false;
    // The range check comes before the cast, which could otherwise turn a large offset negative. A
    // short read counts as failure.
    const bool ok = offset <= static_cast<uint64_t>(INT64_MAX) &&
                    PlatFileSeek(f, static_cast<int64_t>(offset), PlatSeek::Begin) >= 0 &&
                    PlatFileRead(f, out, static_cast<int64_t>(count)) == static_cast<int64_t>(count);
    PlatFileClose(f);
    return ok;
}

}  // namespace

int32_t ParseOverlayHeader(const uint8_t* bytes, size_t count, OverlayHeader* out)
{
    // Twelve bytes suffice because the last field read ends there. A null out only tests the
    // magic.
    if (bytes == nullptr || count < 12 || std::memcmp(bytes, "KVER", 4) != 0) return 0;
    if (out != nullptr) {
        out->mPackOffset = ReadU32(bytes + 4);
        out->mPreviewSize = ReadU32(bytes + 8);
    }
    return 1;
}

uint32_t GetOverlayOffset()
{
    std::vector<uint8_t> bytes;
    // A resource under 4 bytes counts as missing.
    if (!PlatFindResource("KV_RES", 201, bytes) || bytes.size() < 4) return 0;
    return ReadU32(bytes.data());
}

int64_t ReadOverlayHeader()
{
    PlatFile* f = PlatFileOpen(g_szExePath, PlatOpenMode::Read);
    if (f == nullptr) return 0;
    const int64_t size = PlatFileSize(f);
    PlatFileClose(f);
    if (g_dwOverlayOffset != 0) {
        uint8_t header[kOverlayHeaderBytes] = {};
        OverlayHeader h;
        // Without the magic nothing of the header is taken.
        if (ReadExecutable(g_dwOverlayOffset, header, 12) && ParseOverlayHeader(header, 12, &h) == 1) {
            g_qwPackOffset = h.mPackOffset;
            g_dwPreviewSize = h.mPreviewSize;
            g_bScreenSaver = h.mPreviewSize != 0 ? 1 : 0;
        }
    }
    // A failed size query becomes 0, which DetectSingleFileData treats as normal mode.
    return size < 0 ? 0 : size;
}

int32_t CheckOverlayMagic()
{
    if (g_dwOverlayOffset == 0) return 0;
    uint8_t magic[4] = {};
    return ReadExecutable(g_dwOverlayOffset, magic, 4) && std::memcmp(magic, "KVER", 4) == 0 ? 1 : 0;
}

int32_t DetectSingleFileData()
{
    // 1.
    g_dwOverlayOffset = GetOverlayOffset();
    // Needs the offset stored above. The size shows whether anything follows: offset 5000 in a
    // 5000-byte file means nothing is appended.
    const int64_t size = ReadOverlayHeader();
    // 2.
    if (g_dwOverlayOffset == 0) {
        PlatMessageBox(0, nullptr, "FS", MB_OK);
        return -1;
    }
    // 3. Nothing appended, or not data of ours.
    if (g_dwOverlayOffset == 4 || size == 0 || size == g_dwOverlayOffset || CheckOverlayMagic() == 0) return 0;
    // 4.
    g_bDataPacked = 1;
    g_bSingleFile = 1;
    return 1;
}

// With the offset at 0, CheckOverlayMagic returns 0 and ReadOverlayHeader skips the header until a
// new offset is stored.
void ResetSingleFileState()
{
    g_bSingleFile = 0;
    g_bScreenSaver = 0;
    g_dwOverlayOffset = 0;
    g_qwPackOffset = 0;
    g_dwPreviewSize = 0;
}
