// The payload of a layer-tree node: the image, its place and look, and for
// layer sets the dirty-rectangle bookkeeping.
#pragma once

#include <cstdint>

// Four inclusive coordinates.
struct Rect64 {
    int64_t x0;
    int64_t y0;
    int64_t x1;
    int64_t y1;
};

constexpr int64_t kRectFar = 999999999;
// Nothing: merging anything into it gives that thing.
constexpr Rect64 kEmptyRect = {kRectFar, kRectFar, -kRectFar, -kRectFar};
// What a rectangle becomes when it lies wholly outside the set it is merged into.
constexpr Rect64 kOutsideRect = {-kRectFar, -kRectFar, -kRectFar, -kRectFar};

// Bytes of the owned path texts of a record.
constexpr int32_t kLayerPathBytes = 261;
constexpr int32_t kLayerTileSlots = 256;
// Room for the tile columns (rows) of a texture layer, which are at most 31.
constexpr int32_t kLayerTileAxis = 32;

struct ImageSequence;

struct LayerRecord {
    uint8_t mShownByWindow;      // bit i: window i shows this set
    int32_t mPrevDirtyCount;     // dirty count of the previous frame
    int32_t mDirtyCount;         // rectangles merged this frame
    Rect64 mDirtyRect;           // area of the set to redraw, own coordinates
    uint8_t mDirtyValid;         // mDirtyRect holds something this frame
    char* mRulePath;             // owned 261-byte text; empty = no rule layer
    int64_t mRefCount;           // layer nodes sharing the record
    int64_t mUserA;
    int64_t mUserB;
    int64_t mX;                  // position relative to the parent set
    int64_t mY;
    int32_t mSaturation;         // 0-256, 128 neutral
    uint32_t mTone;              // 0xRRGGBB, 0x808080 neutral
    int32_t mWidth;
    int32_t mHeight;
    uint8_t mDefaultOne;
    int16_t mOpacity;            // 0-256, 256 opaque
    int16_t mRuleProgress;       // 0-256
    int16_t mRuleVagueness;
    uint8_t mHasAlpha;
    uint8_t mBlendMode;          // BlendMode
    uint8_t mVisible;
    uint8_t mPendingVisible;     // applied at the next commit when its flag is set
    uint8_t mPendingVisibleSet;
    int16_t mPendingOpacity;
    uint8_t mPendingOpacitySet;
    uint32_t* mPixels;           // the pixels drawn
    uint32_t* mOwnedPixels;      // the pixel buffer the record owns
    uint32_t* mToneCopy;         // tone/saturation copy of the pixels
    int64_t mToneStamp;          // frame in which mToneCopy was built
    int32_t mBufferWidth;        // size of the image in mOwnedPixels
    int32_t mBufferHeight;
    uint8_t mChanged;            // the set changed this frame
    uint8_t mGpuFlag;
    void** mGifFrames;           // frame table of the last GIF loaded
    ImageSequence* mSequence;
    // Texture tiling (TexKind 0 CPU only, 1 texture layer, 2 E-mote player layer).
    uint8_t mTexKind;
    int32_t mTexParam;
    int32_t mTileCols;
    int32_t mTileRows;
    int32_t mTexMaxTileW;
    int32_t mTexMaxTileH;
    int32_t mTileWidths[kLayerTileAxis];   // width of each tile column
    int32_t mTileHeights[kLayerTileAxis];  // height of each tile row
    // Direct3D drawing values (1/100 pixel, 10000 = 100 percent).
    int64_t mGpuPosX;
    int64_t mGpuPosY;
    int64_t mGpuScaleX;
    int64_t mGpuScaleY;
    int64_t mGpuPivotX;
    int64_t mGpuPivotY;
    int64_t mEmoteOffsetX;
    int64_t mEmoteOffsetY;
    int64_t mGpuValue3;
    float mGpuYaw;               // hundredths of a degree
    float mGpuPitch;
    float mGpuRoll;
    int32_t mGpuSaturation;      // 128 neutral
    uint32_t mGpuTone;           // 0x808080 neutral
    uint8_t mGpuByte;
    char* mSecondPath;           // owned 261-byte text: second layer of the cross-fade
    int16_t mFadeLevel;          // 0-256
    void* mTileTextures[kLayerTileSlots];  // IDirect3DTexture9; tile (r, c) in slot r x mTileCols + c
    void* mEmotePlayer;          // E-mote player handle (null when none)
};
