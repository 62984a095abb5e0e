#include "kvbin/text_cp932.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace {

bool Convert(const std::string& utf8, std::string& out, bool lossy)
{
    out.clear();
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::vector<char> in(utf8.begin(), utf8.end());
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
            // Skip one UTF-8 character and put "?" in its place.
            out.push_back('?');
            unsigned char c = static_cast<unsigned char>(*src);
            size_t step = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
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
