// UTF-8 source text to the code page 932 bytes that game data holds, and back
// for messages.
#pragma once

#include <string>

// Converts UTF-8 to CP932. False (out left with what was converted) when a
// character cannot be represented or the input is not valid UTF-8.
bool Utf8ToCp932(const std::string& utf8, std::string& out);
// Same, throwing nothing: unconvertible characters become "?".
std::string Utf8ToCp932Lossy(const std::string& utf8);
// CP932 to UTF-8 likewise ("?" for bytes that are no character).
std::string Cp932ToUtf8Lossy(const std::string& cp932);
