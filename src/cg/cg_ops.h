// The image operations of the CG-edit command: pixel operations through one
// dispatcher, resampling and rotation, composition, masks, crop and canvas.
// Every entry returns 0 for success and -1 after a reported failure.
//
// Sources are read from the pixels a layer shows (mPixels) unless told
// otherwise; results are written to the image the layer owns (mOwnedPixels),
// so a layer whose tone or saturation is not neutral shows the change the
// next time its copy is made.
#pragma once

#include <cstdint>

#include "include/layer_record.h"
#include "include/object_node.h"

// Operation codes of ApplyCgPixelOp (13 to 18, 29 and 31 to 37 have none).
enum CgPixelOp : int32_t {
    CgOpBrightness = 1,
    CgOpBlurWeighted = 2,
    CgOpBlurBoxHorizontal = 3,
    CgOpBlurBoxVertical = 4,
    CgOpBlurBoxBoth = 5,
    CgOpShadowWeighted = 6,
    CgOpSoftShadow = 7,
    CgOpCopyRectWithAttributes = 8,
    CgOpCopyRect = 9,
    CgOpScatter = 10,
    CgOpMirrorHorizontal = 11,
    CgOpColorBalance = 12,
    CgOpThreshold = 19,
    CgOpMosaic = 20,
    CgOpWaveHorizontal = 21,
    CgOpWaveVertical = 22,
    CgOpWaveBoth = 23,
    CgOpFill = 24,
    CgOpFill25 = 25,
    CgOpFill26 = 26,
    CgOpAlphaFadeColumns = 27,
    CgOpNegate = 28,
    CgOpSaturation = 30,
    CgOpFlipVertical = 38,
    CgOpSepia = 39,
    CgOpSwirl = 40,
    kCgPixelOpCount = 41,
};

// What a fill writes: 1 an opaque colour (V's low 24 bits), 2 the alpha byte
// only (V's low byte), 3 the whole pixel (V as 0xAARRGGBB).
enum FillKind : int32_t { FillOpaque = 1, FillAlphaOnly = 2, FillWhole = 3 };

// Resampling modes and rotation modes.
enum ResampleMode : int32_t {
    ResampleModeNearest = 10,
    ResampleModeBilinear = 21,
    ResampleModeBicubic = 31,
    ResampleModeBilinearParallel = 41,
    ResampleModeLanczos2 = 51,
};
enum RotateMode : int32_t { RotateModeNearestClear = 11, RotateModeNearestKeep = 12 };

// The rectangle is inclusive; count 0 works on the first CG itself, above 0
// gives the result to the second CG.
int32_t ApplyCgPixelOp(int32_t op, ObjectNode* first, ObjectNode* second, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                       int32_t v, int32_t v2, int32_t count, int32_t fillKind);
// Copies a record's look and place (visibility, opacity, position, rule,
// blend mode, alpha flag, GPU values, fade) to another; the target's GIF
// frames go.
void CopyCgAttributes(ObjectNode* from, ObjectNode* to);

// Coordinates and target size in hundredths of a pixel.
int32_t ResampleCg(ObjectNode* first, ObjectNode* second, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                   int64_t targetWidth, int64_t targetHeight, int32_t count, int32_t mode);
// Turns the whole first CG about its centre by angle degrees (the rectangle
// is not used).
int32_t RotateCg(ObjectNode* first, ObjectNode* second, int64_t x0, int64_t y0, int64_t x1, int64_t y1, int32_t angle,
                 int32_t count, int32_t mode);
int32_t RotateCgBilinear(ObjectNode* first, ObjectNode* second, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                         int32_t angle, int32_t count);

// The first CG placed with its top-left corner at (x, y) of the second (or
// third) CG.
int32_t ComposeCg(ObjectNode* first, ObjectNode* second, int64_t x, int64_t y);
int32_t ComposeCgBothOpacities(ObjectNode* first, ObjectNode* second, int64_t x, int64_t y);
int32_t BlendCgPair(ObjectNode* first, ObjectNode* second, ObjectNode* third, int64_t x, int64_t y, int32_t v);
int32_t MaskCgDifference(ObjectNode* first, ObjectNode* second, int64_t x, int64_t y);
int32_t MaskCgCommon(ObjectNode* first, ObjectNode* second, int64_t x, int64_t y);
// Crop flags: 8 top, 4 bottom, 2 left, 1 right; threshold in the low byte.
int32_t AutoCropCg(ObjectNode* first, ObjectNode* second, int32_t count, int32_t flags, int32_t threshold);
int32_t ExtendCgCanvas(ObjectNode* first, ObjectNode* second, int32_t count, int64_t left, int64_t right, int64_t top,
                       int64_t bottom);

// The vector forms of the heavy operations (blurs, shadows, bicubic,
// Lanczos, the parallel bilinear rows, rotation) give the very bytes of the
// portable forms; tests and benchmarks switch between them. On by default.
void SetCgVectorForms(bool on);
bool CgVectorForms();
