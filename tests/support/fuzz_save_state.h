// The state of the save fuzz targets, made once per process: the game folder
// with its save folder, the compression companions, a small variable table
// and a layer tree.
#pragma once

#include <cstdint>
#include <string>

struct ObjectNode;

// Variables of the table: ids 1000 to 1005.
constexpr int32_t kFuzzInt = 1000;        // int, group 1
constexpr int32_t kFuzzIntArray = 1001;   // int[4], group 1
constexpr int32_t kFuzzRealArray = 1002;  // real[3], group 2
constexpr int32_t kFuzzStrArray = 1003;   // string[2], group 3
constexpr int32_t kFuzzStr = 1004;        // string, group 3
constexpr int32_t kFuzzInt2d = 1005;      // int[2, 3], group 1

// Sets everything up on the first call; returns the game folder's real path.
const std::string& SetUpSaveFuzz();
// The layer "W0/pic" (made again when a load replaced or lost it); its full path.
ObjectNode* FuzzLayer();
constexpr const char* kFuzzLayerPath = "W0/pic";
// Clears the reports, the quit request and the call log after an input.
void ResetSaveFuzzReports();
