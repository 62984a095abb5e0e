#include "kvbin/text_cp932.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace {

bool Convert(const std::string& text, std::string& out, bool lossy, const char* to = "CP932", const char* from = "UTF-8")
{
    out.clear();
    iconv_t cd = iconv_open(to, from);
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
            size_t step = std::string(from) == "CP932" ? ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC) ? 2 : 1)
                          : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (step > left) step = left;
            src += step;
            left -= step;
        }
    }
    iconv_close(cd);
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
    Convert(cp932, out, true, "UTF-8", "CP932");
    return out;
}
