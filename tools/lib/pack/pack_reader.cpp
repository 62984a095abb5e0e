#include "pack/pack_reader.h"

#include "resources/packs.h"

namespace {

uint32_t Get32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

bool ReadPackNames(const std::vector<uint8_t>& pack, std::vector<std::string>* names)
{
    names->clear();
    if (pack.size() < static_cast<size_t>(kPackHeaderBytes) || pack[0] != 'K' || pack[1] != 'P' || pack[2] != 'F' ||
        pack[3] != 0)
        return false;
    InitScrambleTables();
    const uint32_t count = Get32(&pack[8]);
    size_t at = kPackHeaderBytes;
    for (uint32_t i = 0; i < count; ++i) {
        // The hash and the length code, the name, then the fixed fields.
        if (pack.size() - at < 5) return false;
        const size_t length = g_abPackNameLength[255 - pack[at + 4]];
        if (pack.size() - at - 5 < length + (kPackIndexFixedBytes - 5)) return false;
        std::vector<uint8_t> name(pack.begin() + static_cast<std::ptrdiff_t>(at + 5),
                                  pack.begin() + static_cast<std::ptrdiff_t>(at + 5 + length));
        PackNameScramble(name.data(), name.size());
        names->emplace_back(name.begin(), name.end());
        at += kPackIndexFixedBytes + length;
    }
    return true;
}
