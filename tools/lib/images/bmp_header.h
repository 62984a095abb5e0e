// The headers of a BMP file as the tools read them (kvkcg's pictures,
// kvsingle's preview): the 14-byte file header and a Windows information
// header of 40 bytes or more, a size of 1 to kToolPictureMaxSide pixels a
// side, rows stored bottom-up (top-down for a negative height), each padded
// to 4 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The largest side of a picture the tools read, as the runtime's.
constexpr int64_t kToolPictureMaxSide = 8192;

struct BmpHeader {
    uint32_t mDataOffset = 0;   // where the rows begin
    int32_t mWidth = 0;
    int32_t mHeight = 0;        // rows (positive)
    bool mTopDown = false;
    uint16_t mBits = 0;
    uint32_t mCompression = 0;
    uint64_t mStride = 0;       // bytes of one stored row
};

// False with the reason when the file is no such BMP or its size is not a
// picture's (a width below 1, a height of 0 or -2^31) or too large.
bool ReadBmpHeader(const std::vector<uint8_t>& bytes, BmpHeader* out, std::string* error);
// False with the reason when the rows reach past the end of the file.
bool BmpRowsInFile(const BmpHeader& header, size_t fileSize, std::string* error);
// The tools' one message for a picture larger than they read.
std::string PictureTooLargeMessage(int64_t width, int64_t height);
