/*
 * Turns path texts into nodes of an object tree and keeps each parent's children in two structures
 * at once: a sibling list sorted by order key, and a hash index used to look up leaves by name.
 * NormalizeObjectPath makes a full path, WalkParents descends it group by group, and FindObject or
 * CreateObjectNode then deals with the last part. The index is filed by mHash, so a node must
 * leave it before its name or hash changes and go back in afterwards, as SwapLayers does. Detach a
 * node before freeing it, because FreeObjectNode touches neither the parent nor the siblings.
 */
#include "objects/object_tree.h"

#include <cstdlib>
#include <cstring>

#include "include/layer_record.h"
#include "include/menu_item.h"
#include "include/sjis.h"
#include "objects/layer_records.h"
#include "resources/checksums.h"
#include "shell/messages.h"

// None of these ends in "/", because NormalizeObjectPath adds the joining slash itself when it is
// given such a text as base. The builders in roots.cpp write the same start values again.
char g_szLayerPath[kObjectPathBytes] = "W0";
char g_szMenuPath[kObjectPathBytes] = "M0";
char g_szTaskPath[kObjectPathBytes] = "";
char g_szSoundPath[kObjectPathBytes] = "S0";

// The group bit is cleared here and set again by callers that mean a group, so a leaf and a group
// with the same name get different hashes and can live side by side under one parent. A negative
// length counts as 0.
uint32_t NameHash(const char* name, int32_t length)
{
    return MurmurHash2(name, length > 0 ? static_cast<size_t>(length) : 0, 0) & ~kGroupHashBit;
}

namespace {

inline bool IsLead(char c) { return IsSjisLead(static_cast<uint8_t>(c)); }

// Length of the character at p (1 or 2 bytes; a lead byte at the end is one).
inline size_t CharBytes(const char* p) { return (IsLead(p[0]) && p[1] != '\0') ? 2 : 1; }

// Tells NormalizeObjectPath whether the path needs the full part-by-part treatment. It steps by
// whole characters, so the second byte of a two-byte character is not tested as an operator.
bool HasPathOperator(const char* path)
{
    for (const char* p = path; *p != '\0'; p += CharBytes(p)) {
        if (CharBytes(p) == 1 && (*p == '.' || *p == ':' || *p == '/')) return true;
    }
    return false;
}

// Reports a path that does not fit its buffer.
int32_t ReportBadPath(const char* text)
{
    char shown[kObjectPathBytes];
    // The copy is clipped to the local buffer, since the text reported here may be longer than any
    // path that fits.
    ClipSjisCopy(shown, sizeof(shown), text);
    ReportScriptError(100242, 1, shown);
    return -1;
}

// Position just past the next "/" (or the end) from p; a "/" is only a
// separator when it is a character of its own.
const char* NextPart(const char* p, bool* endsWithSlash)
{
    while (*p != '\0') {
        if (CharBytes(p) == 1 && *p == '/') {
            *endsWithSlash = true;
            return p + 1;
        }
        p += CharBytes(p);
    }
    *endsWithSlash = false;
    return p;
}

// Settles what a matching hash leaves open, as two names can share one. A length of 0 is answered
// without memcmp, so the name pointer is not read.
bool NameEquals(const ObjectNode* node, const char* name, int32_t length)
{
    return node->mNameLength == length && (length == 0 || memcmp(node->mName, name, static_cast<size_t>(length)) == 0);
}

}  // namespace

// Joins path to base unless the path starts with ":", which makes it start from the root, then
// copies it part by part while resolving "./" and "../". With base "W0", "bg" gives "W0/bg",
// "../M0" gives "M0" and ":A/" gives "A" with result 1. After -1, out may hold a partial text and
// must not be used.
int32_t NormalizeObjectPath(char* out, size_t outBytes, const char* path, const char* base, uint8_t allowBlank)
{
    if (out == nullptr || outBytes == 0 || path == nullptr) return -1;
    if (base == nullptr) base = "";
    size_t lb = strlen(base);
    size_t lp = strlen(path);
    if (!HasPathOperator(path)) {
        // Room for base, the joining slash and the path; the terminator is the +1 in the test.
        // Base "W0" with "bg" needs 5 characters, so 6 bytes.
        size_t need = (lb > 0 ? lb + 1 : 0) + lp;
        if (need + 1 > outBytes) return ReportBadPath(path);
        size_t n = 0;
        if (lb > 0) {
            memcpy(out, base, lb);
            out[lb] = '/';
            n = lb + 1;
        }
        memcpy(out + n, path, lp + 1);
        return 0;
    }
    // The work text.
    char* work = static_cast<char*>(malloc(lb + lp + 2));
    if (work == nullptr) {
        ReportErrorText(100010, 1);
        return -1;
    }
    // Both ":/" and ":" drop the base. The copy lengths include the terminator: lp - 1 bytes from
    // path + 2, lp bytes from path + 1.
    if (path[0] == ':' && path[1] == '/') {
        memcpy(work, path + 2, lp - 1);
    } else if (path[0] == ':') {
        memcpy(work, path + 1, lp);
    } else {
        size_t n = 0;
        if (lb > 0) {
            memcpy(work, base, lb);
            work[lb] = '/';
            n = lb + 1;
        }
        // One leading "/" is dropped because the joining slash after base already stands for it,
        // so "/bg" and "bg" give the same path.
        const char* rest = path[0] == '/' ? path + 1 : path;
        memcpy(work + n, rest, strlen(rest) + 1);
    }
    // Nothing is left, as with ":" alone. The function returns without writing to out, which is
    // why callers clear it first.
    if (work[0] == '\0') {
        free(work);
        return 0;
    }
    // Copy part by part. partStart remembers where each copied part begins in
    // the output, so "../" can cut back to the part before it.
    size_t used = 0;
    // Every copied part takes at least one output byte.
    size_t* partStarts = static_cast<size_t*>(malloc(sizeof(size_t) * (outBytes + 1)));
    size_t parts = 0;
    if (partStarts == nullptr) {
        free(work);
        ReportErrorText(100010, 1);
        return -1;
    }
    int32_t result = 0;
    const char* p = work;
    while (*p != '\0') {
        if (*p == '/') {  // a run of "/" is copied unchanged
            // One byte for the slash and one kept back for the terminator.
            if (used + 2 > outBytes) {
                result = ReportBadPath(work);
                break;
            }
            out[used++] = '/';
            ++p;
            continue;
        }
        bool slash = false;
        const char* end = NextPart(p, &slash);
        // The length includes the closing slash, so "./" has length 2 and "../" has length 3 in
        // the tests below.
        size_t len = static_cast<size_t>(end - p);
        if (!allowBlank) {
            bool blank = false;
            for (const char* q = p; q < end; q += CharBytes(q)) {
                if (CharBytes(q) == 1 && *q == ' ') blank = true;
            }
            if (blank) {
                ReportScriptError(100242, 1, work);
                result = -1;
                break;
            }
        }
        // The slash is part of the test: a "." or ".." at the very end of the path is copied like
        // any other name.
        if (slash && len == 2 && p[0] == '.') {
            // "./" is dropped.
        } else if (slash && len == 3 && p[0] == '.' && p[1] == '.') {
            // Cutting back to the start of the last copied part removes its slash as well. For
            // "W0/A/../B", used goes 3, 5, back to 3, and B follows "W0/". With no part left to
            // remove, "../" has no effect.
            if (parts > 0) used = partStarts[--parts];
        } else {
            if (used + len + 1 > outBytes) {
                result = ReportBadPath(work);
                break;
            }
            partStarts[parts++] = used;
            memcpy(out + used, p, len);
            used += len;
        }
        p = end;
    }
    if (result >= 0) {
        // The terminator must be in place before the check below, because CharBytes looks at the
        // byte after a lead byte.
        out[used] = '\0';
        // A trailing "/" (its own character) names a group.
        if (used > 0 && out[used - 1] == '/') {
            bool trail = true;
            // Walks from the start to learn whether the last byte is a character of its own;
            // looking at that byte alone could not tell it from the second half of a pair.
            for (size_t i = 0; i < used; i += CharBytes(out + i)) {
                if (i + CharBytes(out + i) == used) trail = CharBytes(out + i) == 1;
            }
            if (trail) {
                out[used - 1] = '\0';
                result = 1;
            }
        }
    }
    free(partStarts);
    free(work);
    return result;
}

// Goes through the sibling list rather than the index, so among groups of the same name the one
// earliest in drawing order is returned. The name is given by length and need not be terminated,
// which lets WalkParents point straight into the path.
ObjectNode* FindChildGroup(ObjectNode* node, const char* name, int32_t length)
{
    if (node == nullptr) return nullptr;
    uint32_t hash = NameHash(name, length) | kGroupHashBit;
    for (ObjectNode* c = node->mFirstChild; c != nullptr; c = c->mNext) {
        if (c->mHash == hash && NameEquals(c, name, length)) return c;
    }
    return nullptr;
}

namespace {

// Walks the parts before the last; *last receives the last part. On a missing
// group, *missing (when given) receives the start of the part that failed.
ObjectNode* WalkParents(ObjectNode* root, const char* fullPath, const char** last, const char** missing, size_t* missingLength)
{
    // For "W0/A/B" the loop looks up group "W0", then group "A" below it, and hands back "B" as
    // the last part without looking it up. A path with no slash returns root itself.
    ObjectNode* node = root;
    const char* p = fullPath;
    for (;;) {
        bool slash = false;
        const char* end = NextPart(p, &slash);
        if (!slash) {
            *last = p;
            return node;
        }
        // One less than the step, to leave the slash out of the name.
        int32_t len = static_cast<int32_t>(end - p - 1);
        ObjectNode* next = FindChildGroup(node, p, len);
        if (next == nullptr) {
            if (missing != nullptr) {
                *missing = p;
                *missingLength = static_cast<size_t>(len);
            }
            return nullptr;
        }
        node = next;
        p = end;
    }
}

}  // namespace

// Expects a path as NormalizeObjectPath leaves it, without the trailing "/"; otherwise the last
// part would be empty. A missing parent group gives nullptr without a report, unlike
// ResolveParentNode.
ObjectNode* FindObject(ObjectNode* root, const char* fullPath, FindMode mode)
{
    if (root == nullptr || fullPath == nullptr) return nullptr;
    const char* last = nullptr;
    ObjectNode* parent = WalkParents(root, fullPath, &last, nullptr, nullptr);
    if (parent == nullptr) return nullptr;
    int32_t length = static_cast<int32_t>(strlen(last));
    uint32_t hash = NameHash(last, length);
    switch (mode) {
    case FindLeaf: {
        // The tables are made with the first child, so a parent without them has no leaf to find.
        if (parent->mIndexHashes == nullptr) return nullptr;
        uint32_t b = hash >> 24;
        int32_t start = parent->mBucketStart[b];
        int32_t end = start + parent->mBucketCount[b];
        // The hash has no group bit here, so groups filed in the same index do not match. Just the
        // one bucket chosen by the top 8 bits is searched.
        for (int32_t i = start; i < end && i < parent->mIndexCount; ++i) {
            if (parent->mIndexHashes[i] == hash && NameEquals(parent->mIndexNodes[i], last, length)) {
                return parent->mIndexNodes[i];
            }
        }
        return nullptr;
    }
    case FindGroup:
        return FindChildGroup(parent, last, length);
    case FindAny:
        for (ObjectNode* c = parent->mFirstChild; c != nullptr; c = c->mNext) {
            // Masking the group bit lets a leaf or a group match; whichever comes first in sibling
            // order wins.
            if ((c->mHash & ~kGroupHashBit) == hash && NameEquals(c, last, length)) return c;
        }
        return nullptr;
    }
    return nullptr;
}

// Does the same walk as FindObject but reports the name of the group that was not found, so
// callers need not report it again.
ObjectNode* ResolveParentNode(const char* fullPath, ObjectNode* root)
{
    if (fullPath == nullptr) return nullptr;
    const char* last = nullptr;
    const char* missing = nullptr;
    size_t missingLength = 0;
    ObjectNode* parent = WalkParents(root, fullPath, &last, &missing, &missingLength);
    if (parent == nullptr) {
        char part[kObjectPathBytes];
        // The failed part lies inside the full path and is not terminated, so it is copied out,
        // cut to 255 bytes at most.
        size_t n = missingLength < sizeof(part) - 1 ? missingLength : sizeof(part) - 1;
        memcpy(part, missing, n);
        part[n] = '\0';
        if (n > 0 && IsLead(part[n - 1])) {
            // Never leave half a character at the cut.
            size_t i = 0;
            // The last byte may be the second half of a pair and still look like a lead byte.
            // Counting whole characters from the start decides it: if the last one is complete, i
            // reaches n and nothing is cut.
            while (i < n) {
                size_t step = IsLead(part[i]) ? 2 : 1;
                if (i + step > n) break;
                i += step;
            }
            part[i] = '\0';
        }
        ReportScriptError(100230, 1, part);
    }
    return parent;
}

// The index is one array of hashes and a parallel array of nodes, grouped into 256 buckets by the
// top 8 hash bits and ascending within a bucket. Both arrays must be shifted alike, or hashes and
// nodes no longer match.
int32_t IndexChildNode(ObjectNode* parent, ObjectNode* child)
{
    if (parent == nullptr || child == nullptr || parent->mIndexHashes == nullptr) return 0;
    if (parent->mIndexCount >= kChildIndexCapacity) return 0;
    uint32_t hash = child->mHash;
    uint32_t b = hash >> 24;
    int32_t start = parent->mBucketStart[b];
    int32_t end = start + parent->mBucketCount[b];
    // The scan stops at the first hash that is not smaller, so a new child goes ahead of an older
    // one with an equal hash, and FindLeaf meets the newer one first.
    int32_t pos = start;
    while (pos < end && parent->mIndexHashes[pos] < hash) ++pos;
    int32_t count = parent->mIndexCount;
    memmove(parent->mIndexHashes + pos + 1, parent->mIndexHashes + pos, sizeof(uint32_t) * static_cast<size_t>(count - pos));
    memmove(parent->mIndexNodes + pos + 1, parent->mIndexNodes + pos, sizeof(ObjectNode*) * static_cast<size_t>(count - pos));
    parent->mIndexHashes[pos] = hash;
    parent->mIndexNodes[pos] = child;
    // Later buckets begin one place further on. A child with hash 0x05000010 goes into bucket 5,
    // and the starts of 6 to 256 rise by one.
    for (uint32_t v = b + 1; v <= 256; ++v) ++parent->mBucketStart[v];
    ++parent->mBucketCount[b];
    ++parent->mIndexCount;
    return 1;
}

// Exact reverse of IndexChildNode. The bucket comes from the child's present mHash, so the hash
// must still be the one it was filed under. The search compares pointers, so a namesake is not
// removed by mistake.
void UnindexChildNode(ObjectNode* parent, ObjectNode* child)
{
    if (parent == nullptr || child == nullptr || parent->mIndexHashes == nullptr) return;
    uint32_t hash = child->mHash;
    uint32_t b = hash >> 24;
    int32_t start = parent->mBucketStart[b];
    int32_t end = start + parent->mBucketCount[b];
    int32_t pos = -1;
    for (int32_t i = start; i < end; ++i) {
        if (parent->mIndexNodes[i] == child) {
            pos = i;
            break;
        }
    }
    // A child that is not in the index leaves the tables and counts as they are.
    if (pos < 0) return;
    int32_t count = parent->mIndexCount;
    memmove(parent->mIndexHashes + pos, parent->mIndexHashes + pos + 1, sizeof(uint32_t) * static_cast<size_t>(count - pos - 1));
    memmove(parent->mIndexNodes + pos, parent->mIndexNodes + pos + 1, sizeof(ObjectNode*) * static_cast<size_t>(count - pos - 1));
    parent->mIndexHashes[count - 1] = 0;
    parent->mIndexNodes[count - 1] = nullptr;
    for (uint32_t v = b + 1; v <= 256; ++v) --parent->mBucketStart[v];
    --parent->mBucketCount[b];
    --parent->mIndexCount;
}

// Links the child behind siblings with an equal key: with keys 1, 2, 2, 3, a new 2 lands just
// before the 3. The child must not be in a list already, and the hash index is left to the caller.
void InsertChildByOrder(ObjectNode* parent, ObjectNode* child, int64_t orderKey)
{
    child->mParent = parent;
    child->mOrderKey = orderKey;
    ObjectNode* at = parent->mFirstChild;
    while (at != nullptr && at->mOrderKey <= orderKey) at = at->mNext;
    if (at == nullptr) {
        child->mPrev = parent->mLastChild;
        child->mNext = nullptr;
        if (parent->mLastChild != nullptr) parent->mLastChild->mNext = child;
        else parent->mFirstChild = child;
        parent->mLastChild = child;
    } else {
        child->mNext = at;
        child->mPrev = at->mPrev;
        if (at->mPrev != nullptr) at->mPrev->mNext = child;
        else parent->mFirstChild = child;
        at->mPrev = child;
    }
    ++parent->mChildCount;
}

// Takes the node out of the list but leaves mParent and the index alone. The node must really be
// linked, since the child count drops in any case.
void UnlinkSibling(ObjectNode* node)
{
    ObjectNode* parent = node->mParent;
    if (parent == nullptr) return;
    if (node->mPrev != nullptr) node->mPrev->mNext = node->mNext;
    else if (parent->mFirstChild == node) parent->mFirstChild = node->mNext;
    if (node->mNext != nullptr) node->mNext->mPrev = node->mPrev;
    else if (parent->mLastChild == node) parent->mLastChild = node->mPrev;
    node->mPrev = nullptr;
    node->mNext = nullptr;
    --parent->mChildCount;
}

// The tables and name may be null, as free accepts that, so CreateObjectNode can use this on a
// node that was never linked. Children are not freed; FreeLayerSubtree removes them first.
void FreeObjectNode(ObjectNode* node)
{
    if (node == nullptr) return;
    free(node->mName);
    free(node->mIndexHashes);
    free(node->mIndexNodes);
    free(node->mBucketStart);
    free(node->mBucketCount);
    free(node);
}

// The groups on the way must exist already; just the last part is created. No check is made for a
// node of the same name, so a caller that wants unique names must look first.
ObjectNode* CreateObjectNode(ObjectNode* root, const char* fullPath, uint8_t isGroup, int64_t orderKey)
{
    if (fullPath == nullptr) {
        ReportErrorText(900020, 1);
        return nullptr;
    }
    ObjectNode* parent = ResolveParentNode(fullPath, root);
    if (parent == nullptr) return nullptr;
    const char* name = fullPath;
    bool slash = false;
    // Leaves name at the text after the last separator: "W0/bg" gives "bg", and a path without a
    // slash is the name itself.
    for (const char* p = fullPath; *p != '\0';) {
        const char* next = NextPart(p, &slash);
        if (slash) name = next;
        p = next;
    }
    size_t length = strlen(name);
    ObjectNode* node = static_cast<ObjectNode*>(calloc(1, sizeof(ObjectNode)));
    char* copy = static_cast<char*>(malloc(length + 1));
    if (node == nullptr || copy == nullptr) {
        free(node);
        free(copy);
        ReportErrorText(100010, 1);
        return nullptr;
    }
    memcpy(copy, name, length + 1);
    node->mName = copy;
    node->mNameLength = static_cast<int32_t>(length);
    node->mHash = NameHash(name, node->mNameLength) | (isGroup ? kGroupHashBit : 0);
    node->mIsGroup = isGroup ? 1 : 0;
    node->mOrderKey = orderKey;
    // The tables are made when a parent gets its first child, so childless nodes do not carry
    // them. They stay until the parent itself is freed.
    if (parent->mIndexHashes == nullptr) {
        parent->mIndexHashes = static_cast<uint32_t*>(calloc(kChildIndexCapacity, sizeof(uint32_t)));
        parent->mIndexNodes = static_cast<ObjectNode**>(calloc(kChildIndexCapacity, sizeof(ObjectNode*)));
        parent->mBucketStart = static_cast<uint16_t*>(calloc(257, sizeof(uint16_t)));
        parent->mBucketCount = static_cast<uint16_t*>(calloc(257, sizeof(uint16_t)));
        parent->mIndexCount = 0;
        // All four tables or none: the other functions test mIndexHashes alone before using the
        // rest.
        if (parent->mIndexHashes == nullptr || parent->mIndexNodes == nullptr || parent->mBucketStart == nullptr ||
            parent->mBucketCount == nullptr) {
            free(parent->mIndexHashes);
            free(parent->mIndexNodes);
            free(parent->mBucketStart);
            free(parent->mBucketCount);
            parent->mIndexHashes = nullptr;
            parent->mIndexNodes = nullptr;
            parent->mBucketStart = nullptr;
            parent->mBucketCount = nullptr;
            FreeObjectNode(node);
            ReportErrorText(100010, 1);
            return nullptr;
        }
    }
    // The index holds 4096 children; a set that full takes no more.
    if (!IndexChildNode(parent, node)) {
        // Indexing comes before linking, so a refused node is in neither structure and can simply
        // be freed.
        FreeObjectNode(node);
        ReportErrorText(100010, 1);
        return nullptr;
    }
    InsertChildByOrder(parent, node, orderKey);
    return node;
}

// The index and the sibling list are both reached through mParent, so it is cleared last. The
// payload and the node's own children stay with it.
void DetachObjectNode(ObjectNode* node)
{
    if (node == nullptr || node->mParent == nullptr) return;
    UnindexChildNode(node->mParent, node);
    UnlinkSibling(node);
    node->mParent = nullptr;
}

// The hash does not depend on the order key, so relinking the node is enough and the index stays
// valid. Setting the same key again moves the node behind its equals.
int32_t SetObjectOrder(ObjectNode* node, int64_t orderKey)
{
    if (node == nullptr || node->mParent == nullptr) return 0;
    ObjectNode* parent = node->mParent;
    UnlinkSibling(node);
    InsertChildByOrder(parent, node, orderKey);
    return 1;
}

int32_t SwapObjectOrder(ObjectNode* a, ObjectNode* b)
{
    if (a == nullptr || b == nullptr) return 0;
    // Both keys are read first, because the first SetObjectOrder overwrites one of them.
    int64_t ka = a->mOrderKey;
    int64_t kb = b->mOrderKey;
    SetObjectOrder(a, kb);
    SetObjectOrder(b, ka);
    return 1;
}

// Exchanges place in the order and name, so each path now leads to the other node. A mode other
// than 0 also exchanges the positions, and mode 2 the visibility, opacity, rule and blend settings
// too. Pictures and sizes stay with their records.
int32_t SwapLayers(ObjectNode* a, ObjectNode* b, int32_t mode)
{
    if (a == nullptr || b == nullptr || a == b) return 0;
    // The areas are marked while the records still hold their old positions.
    MarkLayerDirty(a);
    MarkLayerDirty(b);
    SwapObjectOrder(a, b);
    // Both nodes leave the index before either hash changes; UnindexChildNode would otherwise
    // search the wrong bucket and leave a stale entry behind.
    UnindexChildNode(a->mParent, a);
    UnindexChildNode(b->mParent, b);
    char* name = a->mName;
    a->mName = b->mName;
    b->mName = name;
    int32_t length = a->mNameLength;
    a->mNameLength = b->mNameLength;
    b->mNameLength = length;
    uint32_t hash = a->mHash;
    a->mHash = b->mHash;
    b->mHash = hash;
    IndexChildNode(a->mParent, a);
    IndexChildNode(b->mParent, b);
    LayerRecord* ra = static_cast<LayerRecord*>(a->mPayload);
    LayerRecord* rb = static_cast<LayerRecord*>(b->mPayload);
    if (ra == nullptr || rb == nullptr || mode == 0) return 0;
    auto swap = [](auto& x, auto& y) {
        auto t = x;
        x = y;
        y = t;
    };
    swap(ra->mX, rb->mX);
    swap(ra->mY, rb->mY);
    if (mode == 2) {
        swap(ra->mVisible, rb->mVisible);
        swap(ra->mOpacity, rb->mOpacity);
        swap(ra->mRuleProgress, rb->mRuleProgress);
        swap(ra->mRuleVagueness, rb->mRuleVagueness);
        swap(ra->mBlendMode, rb->mBlendMode);
    }
    return 0;
}

// Counts from 1, and any n below 2 gives the first child. Past the last child the result is
// nullptr.
ObjectNode* GetNthChild(ObjectNode* node, int64_t n)
{
    if (node == nullptr) return nullptr;
    ObjectNode* c = node->mFirstChild;
    for (int64_t i = 1; i < n && c != nullptr; ++i) c = c->mNext;
    return c;
}

// Builds the record fully before attaching it, so a failed allocation leaves the node's payload as
// it was. The node should have no payload yet, since the pointer is replaced.
MenuItemRecord* CreateMenuItemRecord(ObjectNode* node, const char* caption)
{
    if (node == nullptr) return nullptr;
    MenuItemRecord* rec = static_cast<MenuItemRecord*>(calloc(1, sizeof(MenuItemRecord)));
    char* text = static_cast<char*>(calloc(kMenuCaptionBytes, 1));
    if (rec == nullptr || text == nullptr) {
        free(rec);
        free(text);
        ReportErrorText(100010, 1);
        return nullptr;
    }
    ClipSjisCopy(text, kMenuCaptionBytes, caption != nullptr ? caption : "");
    rec->mCaption = text;
    rec->mItemVisible = 1;
    rec->mItemEnabled = 256;
    node->mPayload = rec;
    return rec;
}
