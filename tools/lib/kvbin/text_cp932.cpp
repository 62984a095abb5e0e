#include "kvbin/text_cp932.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace {

// One converter each way per thread, opened at its first use and kept (a
// build converts every name and text it meets).
struct Converter {
    iconv_t mCd;
    Converter(const char* to, const char* from) : mCd(iconv_open(to, from)) {}
    ~Converter()
    {
        if (mCd != reinterpret_cast<iconv_t>(-1)) iconv_close(mCd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
};

iconv_t ConverterFor(bool toCp932)
{
    thread_local Converter toCp932Converter("CP932", "UTF-8");
    thread_local Converter toUtf8Converter("UTF-8", "CP932");
    iconv_t cd = toCp932 ? toCp932Converter.mCd : toUtf8Converter.mCd;
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv(cd, nullptr, nullptr, nullptr, nullptr);   // initial state
    return cd;
}

bool Convert(const std::string& text, std::string& out, bool lossy, bool toCp932 = true)
{
    out.clear();
    // Both encodings hold the ASCII bytes as themselves.
    bool ascii = true;
    for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        out = text;
        return true;
    }
    iconv_t cd = ConverterFor(toCp932);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::vector<char> in(text.begin(), text.end());
    char* src = in.data();
    size_t left = in.size();
    bool ok = true;
    char buf[256];
    while (left > 0) {
        char* dst = buf;
        size_t room = sizeof buf;
        size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(buf, static_cast<size_t>(dst - buf));
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG) continue;
            ok = false;
            if (!lossy) break;
            // Skip one character and put "?" in its place.
            out.push_back('?');
            unsigned char c = static_cast<unsigned char>(*src);
            size_t step = !toCp932 ? ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC) ? 2 : 1)
                          : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (step > left) step = left;
            src += step;
            left -= step;
        }
    }
    return ok;
}

}  // namespace

bool Utf8ToCp932(const std::string& utf8, std::string& out)
{
    return Convert(utf8, out, false);
}

std::string Utf8ToCp932Lossy(const std::string& utf8)
{
    std::string out;
    Convert(utf8, out, true);
    return out;
}

std::string Cp932ToUtf8Lossy(const std::string& cp932)
{
    std::string out;
    Convert(cp932, out, true, false);
    return out;
}
