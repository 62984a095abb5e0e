// Image sequences played in a layer: one file of numbered JPEG frames, each
// with an optional grey JPEG alpha image, kept in memory while attached; a
// shown frame is decoded into the layer's own pixels by one decompressor
// that lives for the whole run.
//
// The file (little-endian): 8 bytes not read, frame count n, alpha flag,
// info 1 to 3, 4 bytes not read, then n colour offsets, n colour lengths and
// n alpha lengths; frame i's colour JPEG at its offset, its alpha JPEG right
// behind it, both masked (sequence_mask.h).
#pragma once

#include <cstdint>

struct LayerRecord;
struct ObjectNode;

constexpr uint32_t kSequenceHeaderBytes = 32;

struct ImageSequence {
    int32_t mFrameCount;
    int32_t mAlphaFlag;      // 0 none; 1 alpha images and the layer has alpha; else decoded, no flag
    int32_t mInfo1;
    int32_t mInfo2;
    int32_t mInfo3;
    uint8_t* mFileImage;     // the whole file, owned; the streams unmasked in place
    uint32_t mFileSize;
    const uint8_t* mOffsets;        // tables inside the file image, 4 bytes an entry
    const uint8_t* mColourLengths;
    const uint8_t* mAlphaLengths;
};

// Frees the layer's image sequence and clears mSequence.
void FreeImageSequence(LayerRecord* record);
// Checks a whole sequence file (count, tables, every stream inside the
// file). 0 good, -1 not a sequence this engine can play.
int32_t CheckSequenceFile(const uint8_t* data, uint32_t size);
// A sequence over a checked file image (taken over and unmasked); null when
// no memory (the image is then freed).
ImageSequence* MakeImageSequence(uint8_t* data, uint32_t size);
// Attaches the sequence file to the layer. 0, or -1 after its reports.
int32_t LoadImageSequence(ObjectNode* node, const char* name);
// Shows frame k (clamped into the sequence) in the layer.
void ShowSequenceFrame(ObjectNode* node, int64_t k);
// Decode one stream into the layer's image: 0, or negative on failure.
int32_t DecodeSequenceColour(const uint8_t* stream, uint32_t length, ObjectNode* node);
int32_t DecodeSequenceAlpha(const uint8_t* stream, uint32_t length, ObjectNode* node);
// A pixel block of the buffer rule for a frame: the size box and 100010, or
// 104030; null then.
uint32_t* AllocSequenceBuffer(int32_t width, int32_t height);
