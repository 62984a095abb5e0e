// The texts of "kve.kbn": one printf format per message number that the
// engine reports, with the conversions that each report passes.
#pragma once

#include <vector>

#include "kvbin/kvbin_files.h"

// Every message, CP932, in number order.
std::vector<KvMessage> StandardMessages();

// The same with what each means, for the messages reference (texts UTF-8).
struct KvMessageDoc {
    int32_t mNumber;
    const char* mText;
    const char* mMeaning;
};
const std::vector<KvMessageDoc>& StandardMessageDocs();
