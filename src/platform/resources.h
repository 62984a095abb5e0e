// The resources of the executable (FindResourceA, LoadResource,
// SizeofResource): a small table linked into the runtime.
//
//   "KV_RES" 201   4 bytes: a little-endian uint32, where data appended to the
//                  executable begin (4 in a runtime without appended data). It
//                  lives in a tagged slot that a single-file build patches in
//                  its copy of the runtime (see kPlatOverlaySlotTag).
//   "KV_BIN" 148   4 bytes.
//   "ICON" 10001   the program icon: 32 x 32 pixels, B, G, R, A rows top-down.
#pragma once

#include <cstdint>
#include <vector>

// In the runtime's file the 4 bytes of "KV_RES" 201 lie between these two
// marks (copies of the marks alone may appear elsewhere in the file; only
// the slot has both around its 4 bytes, which hold 4 in a runtime without
// appended data).
constexpr char kPlatOverlaySlotTag[] = "#KV_RES#201#SLOT";
constexpr char kPlatOverlaySlotEnd[] = "#SLOT#END";
constexpr uint32_t kPlatOverlaySlotTagBytes = sizeof(kPlatOverlaySlotTag) - 1;
constexpr uint32_t kPlatOverlaySlotEndBytes = sizeof(kPlatOverlaySlotEnd) - 1;

// Copies the resource's bytes. False when the executable has no such resource.
bool PlatFindResource(const char* type, int32_t id, std::vector<uint8_t>& out);
