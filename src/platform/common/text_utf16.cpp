// CP932 <-> UTF-16 by way of UTF-8.
#include "platform/text.h"

namespace {

// Appends the UTF-16 units of the UTF-8 text (an invalid sequence gives U+FFFD).
void Utf8ToUtf16(const std::string& in, std::u16string& out)
{
    size_t i = 0;
    while (i < in.size()) {
        const uint8_t b = static_cast<uint8_t>(in[i]);
        uint32_t cp = 0xFFFD;
        size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > in.size()) {
            n = 1;
        } else {
            cp = n == 1 ? b : n == 2 ? (b & 0x1Fu) : n == 3 ? (b & 0x0Fu) : (b & 0x07u);
            for (size_t k = 1; k < n; ++k) {
                const uint8_t c = static_cast<uint8_t>(in[i + k]);
                if ((c & 0xC0) != 0x80) {
                    cp = 0xFFFD;
                    n = k;
                    break;
                }
                cp = (cp << 6) | (c & 0x3Fu);
            }
        }
        i += n;
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp > 0xFFFF ? 0xFFFD : cp));
        }
    }
}

void AppendUtf8(uint32_t cp, std::string& out)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

int32_t PlatSjisToUtf16(const char* sjis, char16_t* out, int32_t capacity)
{
    if (sjis == nullptr || out == nullptr || capacity <= 0) return 0;
    std::u16string wide;
    Utf8ToUtf16(PlatSjisToUtf8(sjis), wide);
    if (wide.size() + 1 > static_cast<size_t>(capacity)) return 0;
    for (size_t i = 0; i < wide.size(); ++i) out[i] = wide[i];
    out[wide.size()] = u'\0';
    return static_cast<int32_t>(wide.size() + 1);
}

std::string PlatUtf16ToSjis(const char16_t* text)
{
    if (text == nullptr) return std::string();
    std::string utf8;
    for (size_t i = 0; text[i] != u'\0'; ++i) {
        uint32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(text[i + 1]) - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        AppendUtf8(cp, utf8);
    }
    return PlatUtf8ToSjis(utf8.c_str());
}
