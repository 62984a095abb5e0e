#include "codecs/image_sequence.h"

#include "include/layer_record.h"

// No command makes an image sequence yet: a record never owns one, so there
// is nothing to free beyond forgetting it.
void FreeImageSequence(LayerRecord* record)
{
    if (record != nullptr) record->mSequence = nullptr;
}
