// The engine's image scalers: nearest neighbour, bilinear with sharpened
// weights (and its twin over a second set of tables for the presentation of
// game-thread mode), and the bilinear whose rows are spread over the worker
// pool. The CG resize shares the first set of tables.
//
// Images are 32-bit pixels (B, G, R, A), rows of width x 4 bytes; a source
// carries a spare row and pixel (the scalers read one pixel to the right of
// and one row below a sample). Each scaler writes the whole destination.
#pragma once

#include <cstdint>

#include "include/worker_job.h"

constexpr int32_t kScalerTableSize = 16448;

// The process-wide tables (and the second set of the twin).
extern int32_t g_scaleColumns[kScalerTableSize];
extern int32_t g_scaleRows[kScalerTableSize];
extern uint16_t g_scaleWeights[kScalerTableSize][4];
extern int32_t g_scaleColumnsAlt[kScalerTableSize];
extern int32_t g_scaleRowsAlt[kScalerTableSize];
extern uint16_t g_scaleWeightsAlt[kScalerTableSize][4];
// Sharpened fractions: entry f = clamp(trunc((f - 128) x 1.25 + 128), 0, 255).
extern uint8_t g_sharpenTable[256];
extern uint8_t g_sharpenTableAlt[256];
extern uint8_t g_bSharpBilinear;      // 1: the bilinear scalers sharpen (nothing changes it)
extern uint8_t g_bSharpBilinearAlt;

// Inclusive source rectangle (x0, y0)-(x1, y1) in pixels to a destination of
// dstWidth x dstHeight; rows and columns that fall outside the source are black.
void ScaleImageNearest(uint8_t* dst, const uint8_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                       int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight);
// Source coordinates and destination size in 1/100 pixel (x1 = (width - 1) x
// 100 maps the last destination pixel onto the last source pixel).
void ScaleImageBilinear(uint8_t* dst, const uint8_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                        int32_t srcWidth, int32_t srcHeight, int32_t dstWidth100, int32_t dstHeight100);
void ScaleImageBilinearAlt(uint8_t* dst, const uint8_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                           int32_t srcWidth, int32_t srcHeight, int32_t dstWidth100, int32_t dstHeight100);
// Posts its rows to the worker pool; a byte may differ by one from ScaleImageBilinear.
void ScaleImageBilinearMt(uint8_t* dst, const uint8_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                          int32_t srcWidth, int32_t srcHeight, int32_t dstWidth100, int32_t dstHeight100);

// The worker operations 11, 21 and 29.
void JobScaleNearest(WorkerJob* job);
void JobScaleBilinearRows(WorkerJob* job);
void JobScaleBilinearRowsAlt(WorkerJob* job);

// The vector forms (SSE2) give the very bytes of the portable forms; tests
// and benchmarks switch between them. On by default.
void SetScalerVectorForms(bool on);
bool ScalerVectorForms();

// ---- shared with the vector forms (scalers_sse2.cpp) ----------------------
// One row of the horizontal pass of the bilinear scalers: for each column j
// in [c0, c1) and each byte, p(x) x (256 - fx) + p(x + 1) x fx, with the
// source pixel pair at srcRow + 4 * off[j] and weights[j] = {256 - fx (4
// lanes), fx (4 lanes)}. ShiftedRow stores the sum >> 8 as bytes, FullRow the
// whole 16-bit sums.
void BilinearHorizontalShiftedSse2(uint8_t* out, const uint8_t* srcRow, const int32_t* off, const uint16_t (*weights)[8],
                                   int32_t c0, int32_t c1);
void BilinearHorizontalFullSse2(uint16_t* out, const uint8_t* srcRow, const int32_t* off, const uint16_t (*weights)[8],
                                int32_t c0, int32_t c1);
// The vertical pass: bytes (a x (256 - fy) + b x fy) >> 8 of two shifted rows;
// and min(255, (a x (256 - fy) >> 16) + (b x fy >> 16)) of two full rows.
void BilinearVerticalShiftedSse2(uint8_t* out, const uint8_t* a, const uint8_t* b, int32_t fy, int32_t bytes);
void BilinearVerticalFullSse2(uint8_t* out, const uint16_t* a, const uint16_t* b, int32_t fy, int32_t channels);
