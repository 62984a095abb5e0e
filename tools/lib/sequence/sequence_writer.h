// Image sequence files: frames of colour JPEGs with optional grey alpha
// JPEGs, masked as the engine reads them.
#pragma once

#include <cstdint>
#include <vector>

#include "images/image_files.h"

struct SequenceFrame {
    std::vector<uint8_t> mColour;  // a JPEG file
    std::vector<uint8_t> mAlpha;   // a grey JPEG file, or empty
};
struct SequenceContents {
    int32_t mAlphaFlag = 0;        // 0 no alpha; 1 alpha shown; other values: decoded, not shown
    int32_t mInfo[3] = {0, 0, 0};
    std::vector<SequenceFrame> mFrames;
};
// The whole file: header, tables, then each frame's colour and alpha streams.
std::vector<uint8_t> WriteImageSequence(const SequenceContents& contents);
// Frames in memory: each colour JPEG from the pixels, and with an alpha flag
// other than 0 a grey JPEG of their alpha bytes.
std::vector<uint8_t> EncodeImageSequence(const std::vector<RgbaImage>& frames, int32_t alphaFlag, const int32_t info[3],
                                         int32_t quality = 90);
