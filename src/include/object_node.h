// The node of the four named trees (layers, menu items, tasks, sounds).
#pragma once

#include <cstdint>

// Room of a node's child hash index.
constexpr int32_t kChildIndexCapacity = 4096;
// Bit 31 of ObjectNode::mHash marks a group.
constexpr uint32_t kGroupHashBit = 0x80000000u;

struct ObjectNode {
    ObjectNode* mFirstChild;
    ObjectNode* mLastChild;      // children in ascending mOrderKey
    ObjectNode* mPrev;
    ObjectNode* mNext;           // siblings
    ObjectNode* mParent;         // null for a root
    char* mName;                 // last part of the path, mNameLength + 1 bytes; null for a root
    int32_t mNameLength;
    uint32_t mHash;              // bit 31: group; bits 0-30: NameHash of the name
    uint32_t* mIndexHashes;      // [4096] children's mHash, ascending (unsigned)
    ObjectNode** mIndexNodes;    // [4096] the child of each index entry
    uint16_t* mBucketStart;      // [257] first entry whose top hash byte is b or more; [256] = entries
    uint16_t* mBucketCount;      // [257] entries per top hash byte
    int32_t mIndexCount;         // entries in the child hash index
    int32_t mChildCount;         // children in the sibling list
    int64_t mOrderKey;           // place among the siblings (signed)
    uint8_t mIsGroup;            // 1 group, 0 leaf
    void* mPayload;              // the tree's payload record
};

// How FindObject looks up the last part of a path.
enum FindMode : int32_t {
    FindLeaf = 0,
    FindGroup = 1,
    FindAny = 2,
};

// MurmurHash2 (seed 0) of the name's bytes with bit 31 cleared.
uint32_t NameHash(const char* name, int32_t length);
