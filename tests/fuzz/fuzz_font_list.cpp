// The font list on any names: entries offered by the platform's enumeration
// (their UTF-8 names converted to code page 932 and cut to a face name),
// listed by the engine in two passes with each text style's default face,
// then face names looked up in it.
// Input: zero-terminated records. Each entry record is one byte (low two
// bits the script: "日本語", "欧文", "ＪＡＰＡＮ" or none; the rest the pitch
// and family) and the entry's UTF-8 name; a record whose byte is 0xFF ends
// the entries. The records after it are code page 932 face names to look up.
// Every listed name fits its slot, an exact name selects its entry, and
// every listed name finds itself through the enumeration's face filter.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cg/text_styles.h"
#include "platform/font.h"
#include "platform/platform.h"

namespace {

const char* const kScripts[] = {"日本語", "欧文", "ＪＡＰＡＮ", ""};

// The zero-terminated record at pos (pos moves past it).
std::string NextRecord(const uint8_t* data, size_t size, size_t* pos)
{
    const size_t start = *pos;
    while (*pos < size && data[*pos] != 0) ++*pos;
    std::string record(reinterpret_cast<const char*>(data + start), *pos - start);
    if (*pos < size) ++*pos;
    return record;
}

int32_t CountFace(const PlatEnumLogFontEx*, const void*, uint32_t, int64_t user)
{
    ++*reinterpret_cast<int32_t*>(user);
    return 1;
}

// How many entries the enumeration offers for a face name.
int32_t Offered(const char* face)
{
    PlatLogFont filter{};
    filter.mCharSet = kPlatDefaultCharset;
    std::strncpy(filter.mFaceName, face, sizeof filter.mFaceName - 1);
    int32_t count = 0;
    PlatHdc dc = PlatGetDC(0);
    PlatEnumFontFamiliesEx(dc, &filter, CountFace, reinterpret_cast<int64_t>(&count));
    PlatReleaseDC(0, dc);
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool s_ready = false;
    if (!s_ready) {
        setenv("KAVREN_PLATFORM", "headless", 1);
        PlatInit("kavren");
        s_ready = true;
    }
    std::vector<PlatTestFontEntry> entries;
    std::vector<std::string> faces;
    size_t pos = 0;
    bool listing = true;
    while (pos < size && entries.size() + faces.size() < 64) {
        std::string record = NextRecord(data, size, &pos);
        if (!listing) {
            faces.push_back(record);
            continue;
        }
        if (record.empty()) continue;
        const uint8_t kind = static_cast<uint8_t>(record[0]);
        if (kind == 0xFF) {
            listing = false;
            continue;
        }
        entries.push_back({record.substr(1), kScripts[kind & 3], static_cast<uint8_t>(kind >> 2), "DejaVu Sans"});
    }
    PlatSetTestFontList(entries);
    BuildFontList();
    if (GetFontCount() != static_cast<int32_t>(entries.size())) std::abort();
    for (int32_t i = 0; i < GetFontCount(); ++i) {
        const char* name = GetFontName(i);
        if (std::memchr(name, 0, kFontNameBytes) == nullptr) std::abort();
        if (name[0] != '\0' && Offered(name) < 1) std::abort();
    }
    for (const std::string& face : faces) {
        const bool listed = SelectFontByName(face.c_str()) == 1;
        if (listed && std::strcmp(GetSlotFontName(), face.c_str()) != 0) std::abort();
        Offered(face.c_str());
    }
    FreeFontList();
    // An empty test list holds nothing past the input (the installed list is never built).
    PlatSetTestFontList({});
    return 0;
}
