// Splitting one line of script source into tokens (the tokenizer service).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ScriptToken {
    int32_t mKind = 0;
    std::string mText;
};

// Kinds: 0 a CR inside a block comment or a "//" comment (text CR), 11 "++",
// 12 "+=", 14 "*=", 15 "/=", 16 any other byte, 31 a string literal, 32 a
// word, 51 "\", 52 "(", 53 ")", 54 ",", 55 "@", 56 "$", 57 "#".
// inComment carries a block comment from line to line.
void SplitScriptLine(const char* text, size_t length, bool* inComment, std::vector<ScriptToken>* tokens);
