// The input-method association: recorded per window.
#include "platform/input_method.h"

#include <mutex>
#include <set>
#include <string>

#include "platform/headless.h"

namespace {
std::mutex g_mxIme;
std::set<uint64_t> g_setNoContext;
}  // namespace

void PlatImmRemoveContext(uint64_t hwnd)
{
    {
        std::lock_guard<std::mutex> lk(g_mxIme);
        g_setNoContext.insert(hwnd);
    }
    PlatLogCall("ImmAssociateContext(hwnd=" + std::to_string(hwnd) + ", none)");
}

bool PlatImmContextRemoved(uint64_t hwnd)
{
    std::lock_guard<std::mutex> lk(g_mxIme);
    return g_setNoContext.count(hwnd) != 0;
}

void PlatResetInputMethod()
{
    std::lock_guard<std::mutex> lk(g_mxIme);
    g_setNoContext.clear();
}
