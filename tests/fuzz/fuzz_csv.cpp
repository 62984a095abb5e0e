// Fuzz target: the comma-separated reader of the load and count commands.
// Every field lies inside the data (plus the appended line break) and fits
// the field limit; the count never exceeds the data's length.
#include <cstdint>
#include <cstdlib>

#include "vm/data_commands.h"

namespace {

struct Bounds {
    const uint8_t* mData;
    size_t mSize;
    size_t mMax;
};

void CheckField(void* ctx, const char* bytes, size_t length)
{
    const Bounds* b = static_cast<const Bounds*>(ctx);
    if (length > b->mMax) std::abort();
    // Touch every byte (the sanitizers see any read outside the copy).
    volatile uint8_t sum = 0;
    for (size_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(bytes[i]));
    (void)sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte picks a small field limit now and then, so cutting is exercised.
    size_t maxField = (size > 0 && (data[0] & 1)) ? (data[0] >> 1) : 4095;
    Bounds b{data, size, maxField};
    int64_t fields = SplitCsvFields(data, size, maxField, CheckField, &b);
    int64_t count = CountCsvFields(data, size);
    if (fields < 0 || count < 0 || static_cast<uint64_t>(count) > size) std::abort();
    return 0;
}
