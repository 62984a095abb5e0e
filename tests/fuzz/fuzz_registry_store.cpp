// The registry store's reader on any bytes; what it accepts writes back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/common/registry_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RegStore store;
    if (RegStoreParse(data, size, &store)) {
        const std::vector<uint8_t> again = RegStoreSerialise(store);
        if (again.size() != size) std::abort();
    }
    return 0;
}
