// CP932 <-> UTF-8 through iconv. One rule for what CP932 cannot hold: "?".
#include "platform/text.h"

#include <errno.h>
#include <iconv.h>

#include <cstring>

namespace {

// One converter per direction and thread (iconv_t keeps shift state).
struct IconvPair {
    iconv_t mToUtf8 = reinterpret_cast<iconv_t>(-1);
    iconv_t mToSjis = reinterpret_cast<iconv_t>(-1);
    IconvPair()
    {
        mToUtf8 = iconv_open("UTF-8", "CP932");
        mToSjis = iconv_open("CP932", "UTF-8");
    }
    ~IconvPair()
    {
        if (mToUtf8 != reinterpret_cast<iconv_t>(-1)) iconv_close(mToUtf8);
        if (mToSjis != reinterpret_cast<iconv_t>(-1)) iconv_close(mToSjis);
    }
};

IconvPair& Converters()
{
    thread_local IconvPair pair;
    return pair;
}

bool IsAscii(const char* s, size_t len)
{
    for (size_t i = 0; i < len; ++i)
        if (static_cast<uint8_t>(s[i]) >= 0x80) return false;
    return true;
}

// Length of the UTF-8 sequence starting at s (1 for a byte that starts none).
size_t Utf8SeqLen(const uint8_t* s, size_t left)
{
    uint8_t b = s[0];
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0) return 1;
    // A cut sequence counts once: the lead byte with the continuation bytes it has.
    size_t i = 1;
    while (i < n && i < left && (s[i] & 0xC0) == 0x80) ++i;
    return i;
}

// Runs the converter over the whole input; on a bad sequence calls onBad,
// which returns the bytes of input to skip and appends its replacement.
template <typename OnBad>
std::string Convert(iconv_t cd, const char* in, size_t len, OnBad onBad)
{
    std::string out;
    if (cd == reinterpret_cast<iconv_t>(-1)) return out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    out.reserve(len * 3 / 2 + 8);
    char buf[1024];
    char* src = const_cast<char*>(in);
    size_t srcLeft = len;
    while (srcLeft > 0) {
        char* dst = buf;
        size_t dstLeft = sizeof(buf);
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buf, static_cast<size_t>(dst - buf));
        if (r != static_cast<size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL (a truncated sequence at the end).
        size_t skip = onBad(reinterpret_cast<const uint8_t*>(src), srcLeft, errno == EINVAL, out);
        if (skip > srcLeft) skip = srcLeft;
        src += skip;
        srcLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

}  // namespace

std::string PlatSjisToUtf8(const char* sjis, size_t len)
{
    if (sjis == nullptr || len == 0) return std::string();
    if (IsAscii(sjis, len)) return std::string(sjis, len);
    return Convert(Converters().mToUtf8, sjis, len,
                   [](const uint8_t* s, size_t left, bool truncated, std::string& out) -> size_t {
                       out += "\xEF\xBF\xBD";
                       if (truncated) return left;
                       // A lead byte with a bad trail byte loses only the lead byte,
                       // so an ASCII byte after it survives.
                       return 1;
                   });
}

std::string PlatSjisToUtf8(const char* sjis)
{
    if (sjis == nullptr) return std::string();
    return PlatSjisToUtf8(sjis, std::strlen(sjis));
}

std::string PlatUtf8ToSjis(const char* utf8)
{
    if (utf8 == nullptr) return std::string();
    size_t len = std::strlen(utf8);
    if (IsAscii(utf8, len)) return std::string(utf8, len);
    return Convert(Converters().mToSjis, utf8, len,
                   [](const uint8_t* s, size_t left, bool truncated, std::string& out) -> size_t {
                       out += '?';
                       if (truncated) return left;
                       return Utf8SeqLen(s, left);
                   });
}
