// Object trees: paths, lookup, creation, detaching and ordering of nodes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/object_node.h"

// Bytes of a tree's current-path buffer and of a normalised path.
constexpr size_t kObjectPathBytes = 256;

extern char g_szLayerPath[kObjectPathBytes];
extern char g_szMenuPath[kObjectPathBytes];
extern char g_szTaskPath[kObjectPathBytes];
extern char g_szSoundPath[kObjectPathBytes];

// Writes the full path of path relative to base into out (outBytes bytes;
// callers clear it first). 1 when the path names a group (trailing "/"),
// 0 otherwise, -1 after a reported error (a blank where none is allowed, or
// a result that does not fit).
int32_t NormalizeObjectPath(char* out, size_t outBytes, const char* path, const char* base, uint8_t allowBlank);

ObjectNode* FindObject(ObjectNode* root, const char* fullPath, FindMode mode);
ObjectNode* FindChildGroup(ObjectNode* node, const char* name, int32_t length);
ObjectNode* ResolveParentNode(const char* fullPath, ObjectNode* root);
ObjectNode* CreateObjectNode(ObjectNode* root, const char* fullPath, uint8_t isGroup, int64_t orderKey);
void DetachObjectNode(ObjectNode* node);
// Frees a detached node's name, child index and the node itself (not its payload).
void FreeObjectNode(ObjectNode* node);

// 1 indexed, 0 when the index is full or the node has none.
int32_t IndexChildNode(ObjectNode* parent, ObjectNode* child);
void UnindexChildNode(ObjectNode* parent, ObjectNode* child);
void InsertChildByOrder(ObjectNode* parent, ObjectNode* child, int64_t orderKey);
void UnlinkSibling(ObjectNode* node);
int32_t SetObjectOrder(ObjectNode* node, int64_t orderKey);
int32_t SwapObjectOrder(ObjectNode* a, ObjectNode* b);
int32_t SwapLayers(ObjectNode* a, ObjectNode* b, int32_t mode);
ObjectNode* GetNthChild(ObjectNode* node, int64_t n);

struct MenuItemRecord;
MenuItemRecord* CreateMenuItemRecord(ObjectNode* node, const char* caption);
