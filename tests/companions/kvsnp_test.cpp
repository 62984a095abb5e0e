// The Snappy companion library, loaded the way the engine loads it: round
// trips, the length queries, too little room and damaged streams.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "../../companions/kvsnp/kvsnp.h"
#include "platform/library.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct SnpLibrary {
    PlatLibrary* mLib = nullptr;
    KVSnpCompressedLengthFn mCompressedLength = nullptr;
    KVSnpCompressFn mCompress = nullptr;
    KVSnpUncompressedLengthFn mUncompressedLength = nullptr;
    KVSnpUncompressFn mUncompress = nullptr;
};

// Binds the entries once, on the first call, and returns the same table afterwards. Here all four
// are found by name, none by ordinal.
const SnpLibrary& Snp()
{
    static SnpLibrary lib = [] {
        SnpLibrary l;
        l.mLib = PlatLoadLibrary("KVSNP.DLL");
        l.mCompressedLength = reinterpret_cast<KVSnpCompressedLengthFn>(PlatGetProcByName(l.mLib, "KVSnp_CompressedLength"));
        l.mCompress = reinterpret_cast<KVSnpCompressFn>(PlatGetProcByName(l.mLib, "KVSnp_Compress"));
        l.mUncompressedLength =
            reinterpret_cast<KVSnpUncompressedLengthFn>(PlatGetProcByName(l.mLib, "KVSnp_UncompressedLength"));
        l.mUncompress = reinterpret_cast<KVSnpUncompressFn>(PlatGetProcByName(l.mLib, "KVSnp_Uncompress"));
        return l;
    }();
    return lib;
}

// Compresses into a buffer of worst-case size. The room argument works both ways: it goes in as
// the capacity and comes back as the number of bytes used, to which the buffer is then cut.
Bytes Compress(const Bytes& raw)
{
    uint32_t room = Snp().mCompressedLength(static_cast<uint32_t>(raw.size()));
    Bytes out(room);
    EXPECT_EQ(Snp().mCompress(raw.data(), static_cast<uint32_t>(raw.size()), out.data(), &room), kKVSnpOk);
    out.resize(room);
    return out;
}

TEST(KvSnp, LibraryIsFoundByItsNameWithItsEntries)
{
    ASSERT_NE(Snp().mLib, nullptr);
    EXPECT_NE(Snp().mCompressedLength, nullptr);
    EXPECT_NE(Snp().mCompress, nullptr);
    EXPECT_NE(Snp().mUncompressedLength, nullptr);
    EXPECT_NE(Snp().mUncompress, nullptr);
}

TEST(KvSnp, RoundTripsRandomAndRepetitiveData)
{
    std::mt19937 rng(17);
    // Covers empty input and a single byte. 65543 is 7 more than 64 KiB, the block size in which
    // Snappy compresses, so the last block is tiny.
    for (size_t size : {size_t{0}, size_t{1}, size_t{100}, size_t{65543}, size_t{1} << 20}) {
        for (bool repetitive : {false, true}) {
            SCOPED_TRACE(std::to_string(size) + (repetitive ? " repetitive" : " random"));
            Bytes raw(size);
            // The repetitive pattern has runs of 7 equal bytes and starts over every 35, so it
            // must shrink to less than half; random bytes may even grow.
            for (size_t i = 0; i < size; ++i) raw[i] = static_cast<uint8_t>(repetitive ? (i / 7) % 5 : rng());
            const Bytes packed = Compress(raw);
            EXPECT_LE(packed.size(), Snp().mCompressedLength(static_cast<uint32_t>(size)));
            if (repetitive && size >= 100) {
                EXPECT_LT(packed.size(), size / 2);
            }

            uint32_t announced = 12345;
            ASSERT_EQ(Snp().mUncompressedLength(packed.data(), static_cast<uint32_t>(packed.size()), &announced), kKVSnpOk);
            EXPECT_EQ(announced, size);

            // Room of exactly the size, and more room than needed.
            for (uint32_t extra : {0u, 9u}) {
                // With 9 spare bytes the call must set len to the true size and not leave the
                // capacity in it.
                Bytes back(size + extra, 0xAB);
                uint32_t len = static_cast<uint32_t>(back.size());
                ASSERT_EQ(Snp().mUncompress(packed.data(), static_cast<uint32_t>(packed.size()), back.data(), &len), kKVSnpOk);
                EXPECT_EQ(len, size);
                back.resize(size);
                EXPECT_EQ(back, raw);
            }
        }
    }
}

TEST(KvSnp, TooLittleRoomIsRefusedWithoutWriting)
{
    Bytes raw(5000);
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 31);
    const uint32_t need = Snp().mCompressedLength(5000);
    EXPECT_GE(need, 5000u);
    Bytes out(need, 0);
    // This data repeats every 256 bytes and would fit in far less, but the room is checked against
    // the worst case and not the final size, so one byte below it is refused.
    uint32_t room = need - 1;
    EXPECT_EQ(Snp().mCompress(raw.data(), 5000, out.data(), &room), kKVSnpBufferTooSmall);

    const Bytes packed = Compress(raw);
    Bytes back(4999, 0xAB);
    uint32_t len = 4999;
    EXPECT_EQ(Snp().mUncompress(packed.data(), static_cast<uint32_t>(packed.size()), back.data(), &len), kKVSnpBufferTooSmall);
    EXPECT_EQ(back, Bytes(4999, 0xAB));
    len = 0;
    // Null output with no room must answer like any other short buffer.
    EXPECT_EQ(Snp().mUncompress(packed.data(), static_cast<uint32_t>(packed.size()), nullptr, &len), kKVSnpBufferTooSmall);

    // A worst-case room that does not fit in 32 bits is answered with 0.
    EXPECT_EQ(Snp().mCompressedLength(UINT32_MAX), 0u);
}

TEST(KvSnp, DamagedStreamsAreRefused)
{
    Bytes raw(3000);
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>((i * i) >> 3);
    const Bytes packed = Compress(raw);
    struct Case {
        const char* mName;
        Bytes mStream;
    };
    // In the hand-made streams 0x0A announces 10 bytes. Tag 0x01 is a copy reaching back 5 bytes
    // when none exist yet. Tag 0x24 is a literal of (0x24 >> 2) + 1 = 10 bytes with only two
    // following. The six 0xFF bytes all carry the continuation bit, while a 32-bit length takes at
    // most five bytes.
    const Case cases[] = {
        {"empty", {}},
        {"length that never ends", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"copy before any output", {0x0A, 0x01, 0x05}},
        {"literal longer than the stream", {0x0A, 0x24, 'a', 'b'}},
        {"truncated", Bytes(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2))},
        {"announces more than it holds", [&] {
             Bytes b = packed;
             b[0] = static_cast<uint8_t>(b[0] + 1);  // 3000 is 0xB8 0x17: one more byte announced
             return b;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        // 4096 bytes is more than the 3001 that the last case announces, so a refusal cannot be
        // about room.
        Bytes out(4096, 0);
        uint32_t len = static_cast<uint32_t>(out.size());
        EXPECT_EQ(Snp().mUncompress(c.mStream.data(), static_cast<uint32_t>(c.mStream.size()), out.data(), &len),
                  kKVSnpInvalidInput);
    }
    uint32_t announced = 0;
    const Bytes endless = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // The length query has to reject the same unending length on its own, since it reads only the
    // start of the stream.
    EXPECT_EQ(Snp().mUncompressedLength(endless.data(), 6, &announced), kKVSnpInvalidInput);
    EXPECT_EQ(Snp().mUncompressedLength(nullptr, 4, &announced), kKVSnpInvalidInput);
}

}  // namespace
