// The comma-separated load command's store into a string array on any
// bytes: the first byte plus 1 gives the array's element count, the rest is the
// file. Every field is counted; the fields within the array are stored,
// each at most a slot long; the elements beyond stay empty.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "include/script_variable.h"
#include "support/fuzz_string_array.h"
#include "vm/data_commands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const uint32_t elements = data[0] + 1u;
    const int32_t id = MakeFuzzStringArray(elements);
    const int64_t fields = StoreCsvFields(data + 1, size - 1, id);
    // One field per separator, plus at most one per line end.
    if (fields < 0 || static_cast<uint64_t>(fields) > size) std::abort();
    for (int64_t i = 0; i < elements; ++i) {
        const char* text = GetVarString(id, i);
        if (text == nullptr || std::strlen(text) > static_cast<size_t>(kVarTextSize - 1)) std::abort();
        if (i >= fields && text[0] != '\0') std::abort();
    }
    FreeFuzzStringArray();
    return 0;
}
