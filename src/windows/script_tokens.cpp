/*
 * Cuts one line of CP932 script text into tokens in a single left-to-right pass. At each position
 * the block-comment state is tried first, then blanks and comments, string literals, two-byte
 * operators, single marks and words; whatever is left becomes a one-byte token. The comment flag
 * belongs to the caller and must be handed back for the next line, since a block comment may span
 * lines.
 */
#include "windows/script_tokens.h"

#include "include/sjis.h"

namespace {

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool IsLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The bytes of the character at i: 2 for a lead byte with its trail.
size_t CharBytes(const char* t, size_t n, size_t i)
{
    // A lead byte that ends the text has no trail and counts as one byte, which keeps the index
    // inside the buffer.
    return IsSjisLead(static_cast<uint8_t>(t[i])) && i + 1 < n ? 2 : 1;
}

}  // namespace

void SplitScriptLine(const char* t, size_t n, bool* inComment, std::vector<ScriptToken>* out)
{
    size_t i = 0;
    auto add = [&](int32_t kind, size_t from, size_t len) { out->push_back(ScriptToken{kind, std::string(t + from, len)}); };
    while (i < n) {
        const uint8_t c = static_cast<uint8_t>(t[i]);
        const uint8_t d = i + 1 < n ? static_cast<uint8_t>(t[i + 1]) : 0;
        if (*inComment) {
            if (c == '*' && d == '/') {
                *inComment = false;
                i += 2;
            } else if (c == '\r') {
                add(0, i, 1);
                ++i;
            } else {
                i += CharBytes(t, n, i);
            }
            continue;
        }
        if (c == ' ' || c == '\t' || c == ';') {
            ++i;
            continue;
        }
        if (c == '/' && d == '/') {
            out->push_back(ScriptToken{0, "\r"});
            return;
        }
        if (c == '/' && d == '*') {
            *inComment = true;
            i += 2;
            continue;
        }
        if (c == '"') {
            size_t j = i + 1;
            while (j < n && t[j] != '"' && t[j] != '\r') j += CharBytes(t, n, j);
            if (j >= n) return;  // still open at the end of the line: no token
            if (t[j] == '"') {
                add(31, i, j + 1 - i);
                i = j + 1;
            } else {
                // A CR ends the literal without a closing quote; the CR itself is left for the
                // next round.
                add(31, i, j - i);
                i = j;
            }
            continue;
        }
        if (c == '+' && d == '+') { add(11, i, 2); i += 2; continue; }
        if (c == '+' && d == '=') { add(12, i, 2); i += 2; continue; }
        if (c == '*' && d == '=') { add(14, i, 2); i += 2; continue; }
        if (c == '/' && d == '=') { add(15, i, 2); i += 2; continue; }
        if (c == '#') {
            add(57, i, 1);
            // "#=" is consumed whole but yields just "#".
            i += d == '=' ? 2 : 1;
            continue;
        }
        int32_t single = 0;
        switch (c) {
        case '\\': single = 51; break;
        case '(': single = 52; break;
        case ')': single = 53; break;
        case ',': single = 54; break;
        case '@': single = 55; break;
        case '$': single = 56; break;
        default: break;
        }
        if (single != 0) {
            add(single, i, 1);
            ++i;
            continue;
        }
        if (IsDigit(c) || c == '-' || IsLetter(c) || c == '_' || c == '.' || (IsSjisLead(c) && i + 1 < n)) {
            // A minus sign is accepted only as the first byte, so "a-b" gives the words "a" and
            // "-b". A slash is accepted inside, so "a//b" stays one word and starts no comment.
            size_t j = i + CharBytes(t, n, i);
            while (j < n) {
                const uint8_t e = static_cast<uint8_t>(t[j]);
                if (IsSjisLead(e) && j + 1 < n) j += 2;
                else if (IsDigit(e) || IsLetter(e) || e == '.' || e == '/' || e == '_') ++j;
                else break;
            }
            add(32, i, j - i);
            i = j;
            continue;
        }
        // A CR outside a block comment also ends up here, as kind 16.
        add(16, i, 1);
        ++i;
    }
}
