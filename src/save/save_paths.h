// What the save and load commands share: the layer, file, slot and DNO
// parameters, and the save folder.
#pragma once

#include <cstddef>
#include <cstdint>

struct ObjectNode;

// A save file's path: the save folder and a name of at most 32 bytes.
constexpr size_t kSavePathBytes = 320;
constexpr size_t kMaxSaveNameBytes = 32;

// The layer of parameter 4 (with "." and parameter 5 when given), normalised
// against the layer tree's current path (a set when it ends in "/"). 0 with
// the node and its full path (kObjectPathBytes); -1 after the report (101250
// for a missing layer).
int32_t FindSaveLayer(int32_t command, ObjectNode** node, char* fullPath);
// The file of parameter 0: lower-cased, "/" made "\", at most 32 bytes
// (102160), no folder (102150), ".sd" appended unless it ends so; path is
// the save folder followed by the name (kSavePathBytes). 0 or -1.
int32_t BuildSaveFilePath(int32_t command, const char* name, char* path);
// A memory slot 0 to 499 and a DNO 1 to 1024: 0, or -1 after 101000.
int32_t CheckSlotNumber(int32_t command, int64_t slot);
int32_t CheckDnoNumber(int32_t command, int64_t dno);
// Creates every missing folder of path from byte offset from on (the
// folders before it exist). 0 when the whole path is a folder afterwards;
// otherwise the error number (PlatFileLastError) of the first level that
// could not be made, which the levels below it only follow.
int32_t CreateFolderLevels(const char* path, size_t from);
