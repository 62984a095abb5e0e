// The script-line tokenizer on any bytes, both inside and outside a comment.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "windows/script_tokens.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (bool start : {false, true}) {
        bool inComment = start;
        std::vector<ScriptToken> tokens;
        SplitScriptLine(reinterpret_cast<const char*>(data), size, &inComment, &tokens);
        size_t bytes = 0;
        for (const ScriptToken& t : tokens) bytes += t.mText.size();
        // Every token is a piece of the line (the comment's CR aside).
        if (bytes > size + tokens.size()) std::abort();
    }
    return 0;
}
