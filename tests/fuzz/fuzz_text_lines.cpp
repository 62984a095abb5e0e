// The text-file load command's line splitter on any bytes: the first byte
// plus 1 gives the output array's element count, the rest is the file. At most
// that many lines are stored, each a line of the file (cut to a slot, never
// inside a two-byte character) and a CR; the two elements after the last
// line are emptied when the array has them.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "include/script_variable.h"
#include "support/fuzz_string_array.h"
#include "vm/data_commands.h"
#include "vm/expr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const uint32_t elements = data[0] + 1u;
    const int32_t id = MakeFuzzStringArray(elements);
    const int64_t lines = StoreTextLines(data + 1, size - 1, id);
    if (lines < 0 || lines > elements || lines == 0) std::abort();
    for (int64_t i = 0; i < lines; ++i) {
        const char* text = GetVarString(id, i);
        if (text == nullptr || std::strlen(text) > static_cast<size_t>(kExprTextSize - 1)) std::abort();
    }
    for (int64_t i = lines; i < lines + 2 && i < elements; ++i)
        if (GetVarString(id, i) == nullptr || GetVarString(id, i)[0] != '\0') std::abort();
    FreeFuzzStringArray();
    return 0;
}
