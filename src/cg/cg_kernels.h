// The routines behind the CG operations, on plain pixel buffers, and the
// helpers the operations share. Pixels are 32-bit, stored B, G, R, A; rows
// are the image's width, top-down.
#pragma once

#include <cstdint>

#include "include/layer_record.h"

// 1: the vector forms run (SetCgVectorForms).
extern uint8_t g_bCgVectorForms;

// An image as the operations read it: the pixels and the size the buffer
// really holds.
struct CgImage {
    uint32_t* mPixels;
    int32_t mWidth;
    int32_t mHeight;
};
// The pixels a layer shows (mPixels: its image, or its tone copy).
CgImage CgShownImage(const LayerRecord* record);
// The image the layer owns (mOwnedPixels), mBufferWidth x mBufferHeight.
CgImage CgOwnImage(const LayerRecord* record);

// A result buffer of the pixel-buffer rule: wider than 8192 pixels (or a
// size out of range) shows the size box and reports 100010; no memory
// reports 104030; both with the stop byte, and give null.
uint32_t* AllocCgBuffer(int64_t width, int64_t height);
// A copy of an image's pixels (for an operation whose target is its source);
// null after 104030.
uint32_t* CopyCgImage(const CgImage& image);

// The pixel operations with a rectangle-sized result: source pixel (x, y) of
// the inclusive rectangle gives destination pixel (x - x0, y - y0), the
// destination rows dstWidth pixels long. v2 carries the source's has-alpha
// flag for the blurs and shadows. 0, or -1 after a reported failure (a
// scratch buffer that could not be had: nothing is written then).
using CgOpFunction = int32_t(uint32_t* dst, const uint32_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                             int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight, int32_t v,
                             int32_t v2);
using CgOpRoutine = CgOpFunction*;

CgOpFunction BrightnessCg, MirrorCg, NegateCg, FlipCg, SepiaCg, CopyCgRect;
CgOpFunction BlurWeightedCg, BlurBoxH, BlurBoxV, BlurBox, ShadowWeightedCg, SoftShadowCg;
CgOpFunction ScatterCg, MosaicCg, SwirlCg;
// kind 1 horizontal, 2 vertical, 3 both.
int32_t WaveCg(uint32_t* dst, const uint32_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t srcWidth,
               int32_t srcHeight, int32_t dstWidth, int32_t dstHeight, int32_t v, int32_t v2, int32_t kind);

// The operations that work on an image in place, inside the rectangle
// (the column fade on all columns of rows y0..y1). Each returns the image's
// has-alpha flag after it, given the flag before.
uint8_t ThresholdCg(uint32_t* image, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width, int32_t height,
                    int32_t v, uint8_t hasAlpha);
uint8_t FillCg(uint32_t* image, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width, int32_t height, int32_t v,
               int32_t kind, uint8_t hasAlpha);
uint8_t FadeCgAlphaColumns(uint32_t* image, int32_t y0, int32_t y1, int32_t width, int32_t height, int32_t v,
                           int32_t v2);

// The weighted kernel of radius r (1..256): 2r + 1 weights into w.
void BuildWeightedKernel(int32_t r, int32_t* w);

// ---- resampling and rotation kernels ----
// Source rectangle in whole pixels, target w x h.
void ResampleBicubic(uint32_t* dst, const uint32_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t srcWidth,
                     int32_t srcHeight, int32_t dstWidth, int32_t dstHeight);
// The whole source to w x h. 0, or -1 after the report of a scratch buffer.
int32_t ResampleLanczos(uint32_t* dst, const uint32_t* src, int32_t srcWidth, int32_t srcHeight, int32_t dstWidth,
                        int32_t dstHeight);
// Source rectangle and target size in hundredths, the rows spread over the
// workers (operation 41). 0, or -1 after 104030 (nothing posted).
int32_t ResampleBilinearParallel(uint32_t* dst, const uint32_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                 int32_t srcWidth, int32_t srcHeight, int32_t dstWidth100, int32_t dstHeight100);
struct WorkerJob;
void JobScaleBilinear(WorkerJob* job);
void RegisterCgWorkerOps();

// Angle in degrees (any value); the whole w x h picture to a w x h target.
void RotateNearestClear(uint32_t* dst, const uint32_t* src, int32_t width, int32_t height, int32_t angle);
void RotateNearestKeep(uint32_t* dst, const uint32_t* src, int32_t width, int32_t height, int32_t angle);
void RotateBilinearKernel(uint32_t* dst, const uint32_t* src, int32_t width, int32_t height, int32_t angle);
