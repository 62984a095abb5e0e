#include "images/bmp_header.h"

#include "kvbin/byte_writer.h"

bool ReadBmpHeader(const std::vector<uint8_t>& bytes, BmpHeader* out, std::string* error)
{
    if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M') {
        *error = "not a BMP file";
        return false;
    }
    if (bytes.size() < 54) {
        *error = "the BMP file ends inside its headers";
        return false;
    }
    if (PeekU32(&bytes[14]) < 40) {
        *error = "only BMP files with a Windows information header (40 bytes or more) are read";
        return false;
    }
    const int32_t width = static_cast<int32_t>(PeekU32(&bytes[18]));
    const int32_t rawHeight = static_cast<int32_t>(PeekU32(&bytes[22]));
    // The rows as a 64-bit number: -2^31 has no 32-bit opposite.
    const int64_t height = rawHeight < 0 ? -static_cast<int64_t>(rawHeight) : rawHeight;
    if (width <= 0 || height == 0 || rawHeight == INT32_MIN) {
        *error = "the bitmap's size " + std::to_string(width) + " x " + std::to_string(rawHeight) +
                 " is not a picture's size";
        return false;
    }
    if (width > kToolPictureMaxSide || height > kToolPictureMaxSide) {
        *error = PictureTooLargeMessage(width, height);
        return false;
    }
    out->mDataOffset = PeekU32(&bytes[10]);
    out->mWidth = width;
    out->mHeight = static_cast<int32_t>(height);
    out->mTopDown = rawHeight < 0;
    out->mBits = PeekU16(&bytes[28]);
    out->mCompression = PeekU32(&bytes[30]);
    out->mStride = (static_cast<uint64_t>(width) * out->mBits + 31) / 32 * 4;
    return true;
}

bool BmpRowsInFile(const BmpHeader& header, size_t fileSize, std::string* error)
{
    if (header.mDataOffset > fileSize ||
        header.mStride * static_cast<uint64_t>(header.mHeight) > fileSize - header.mDataOffset) {
        *error = "the bitmap's rows run past the end of its file";
        return false;
    }
    return true;
}

std::string PictureTooLargeMessage(int64_t width, int64_t height)
{
    return "the picture is " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels; at most " + std::to_string(kToolPictureMaxSide) + " a side is read";
}
