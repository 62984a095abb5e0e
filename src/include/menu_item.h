// The payload of a menu-tree node.
#pragma once

#include <cstdint>

constexpr int32_t kMenuCaptionBytes = 261;

struct MenuItemRecord {
    char* mCaption;         // owned 261-byte buffer; empty text makes a separator
    int8_t mItemVisible;    // 0 leaves the item out of the built menu (initial 1)
    int16_t mItemEnabled;   // 0 shows the item grayed (initial 256)
    int8_t mItemChecked;    // 1 shows a check mark
    int64_t mCommandId;     // the id delivered when the item is chosen
};
