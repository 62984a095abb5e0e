// A test control of the file layer kept apart from the file code: folders
// that may not be made (as below a folder the user may not write, which tests
// run as root cannot meet for real).
#include <atomic>

#include "platform/common/internal.h"
#include "platform/headless.h"

namespace {
std::atomic<int> g_nFolderCreateFailure{0};
}  // namespace

void PlatSetFolderCreateFailure(int32_t errorNumber) { g_nFolderCreateFailure.store(errorNumber); }

int PlatFolderCreateFailure() { return g_nFolderCreateFailure.load(); }
