// The texts of "kve.kbn": one printf format per message number that the
// engine reports, with the conversions that each report passes.
#pragma once

#include <vector>

#include "kvbin/kvbin_files.h"

// Every message, CP932, in number order.
std::vector<KvMessage> StandardMessages();
