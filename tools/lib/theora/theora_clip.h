// Writes Ogg Theora clips for tests, benchmarks and the sample game: a picture
// of any size inside a coded frame (offset, chroma format), a given number of
// frames, each with a flat stripe at the top that tells its frame number in
// binary, and optionally a silent Vorbis track.
#pragma once

#include <cstdint>
#include <vector>

struct TheoraClipParams {
    int32_t mPictureWidth = 64;
    int32_t mPictureHeight = 48;
    int32_t mPictureX = 0;       // offset of the picture in the coded frame, from the top left (0..255)
    int32_t mPictureY = 0;
    int32_t mChroma = 420;       // 420, 422 or 444
    int32_t mFrames = 1;
    int32_t mFpsNumerator = 30;
    int32_t mFpsDenominator = 1;
    int32_t mQuality = 63;       // 0..63
    int32_t mKeyframeEvery = 64;
    bool mVorbis = false;        // a silent Vorbis track as long as the clip
    bool mMovingDetail = false;  // fine texture that moves every frame, in place of smooth gradients
};

// The clip's input of one frame: Y'CbCr planes of the coded frame (chroma
// subsampled as the format says) and where the picture lies in it.
struct TheoraClipPicture {
    int32_t mFrameWidth = 0, mFrameHeight = 0;
    int32_t mPictureX = 0, mPictureY = 0, mPictureWidth = 0, mPictureHeight = 0;
    int32_t mChromaShiftX = 1, mChromaShiftY = 1;
    std::vector<uint8_t> mY, mCb, mCr;   // rows of mFrameWidth (chroma: mFrameWidth >> mChromaShiftX)
};

// Bits of the frame-number stripe and the rows it covers.
constexpr int32_t kClipStripeBits = 10;
int32_t ClipStripeHeight(const TheoraClipParams& spec);

TheoraClipPicture MakeClipPicture(const TheoraClipParams& spec, int32_t frame);
// The B, G, R, A (255) pixel that a BT.601 (video range) conversion makes of
// the input at picture pixel (x, y), chroma taken from the sample it lies in.
uint32_t ClipPictureBgra(const TheoraClipPicture& picture, int32_t x, int32_t y);
// The frame number that the stripe of a decoded picture (B, G, R, A rows of
// stride bytes) tells, or -1 when the picture is narrower than the stripe needs.
int32_t ReadClipFrameNumber(const uint8_t* pixels, int32_t width, int32_t height, int64_t stride);

// The whole clip file. Empty on a bad spec or an encoder failure.
std::vector<uint8_t> WriteTheoraClip(const TheoraClipParams& spec);
