// The image dispatcher: every image a layer shows enters here, found by the
// file lookup and decoded by its file type into the layer's pixel buffer.
#pragma once

#include <cstdint>

struct FileLookup;
struct LayerRecord;

// An empty name gives the blank image without a lookup; any other name goes
// to LoadImageFile. 0, or -1 (reported).
int32_t LoadLayerImage(LayerRecord* record, const char* name);
// Finds, reads and decodes the file into the record; a name that matches no
// file gives the blank image without a message. 0, or -1 (reported).
int32_t LoadImageFile(LayerRecord* record, const char* name);
// The 1 x 1 blank image (the transparent colour). 0, or -1 without a buffer.
int32_t MakeBlankImage(LayerRecord* record, const char* name);
// A layer set (a group of the layer tree) of width x height with its own
// cleared pixel buffer, wholly dirty. Its record, or null (reported).
LayerRecord* CreateBlankLayer(const char* path, int32_t width, int32_t height, int64_t orderKey);

// The decoders: each reads the file the lookup found, sets mWidth and
// mHeight, takes its block from AllocImageBuffer into mOwnedPixels and
// mPixels, sets mHasAlpha where its format has alpha and frees the file
// image. 0 on success; otherwise its failure has been reported.
int32_t DecodeBmp(FileLookup* lookup, LayerRecord* record, const char* name);   // -1
int32_t DecodePng(FileLookup* lookup, LayerRecord* record, const char* name);   // 1
int32_t DecodeJpeg(FileLookup* lookup, LayerRecord* record, const char* name);  // -1 read, -2 libjpeg, -3 size or buffer
int32_t DecodeWebp(FileLookup* lookup, LayerRecord* record, const char* name);  // -1
int32_t DecodeGif(FileLookup* lookup, LayerRecord* record, const char* name);   // -1 or 1
int32_t DecodeKcg(FileLookup* lookup, LayerRecord* record, const char* name);   // -1
// Photoshop documents are never shown: always -1 after 100220.
int32_t RejectPsd(FileLookup* lookup, LayerRecord* record, const char* name);

// "File Check Error.", the box of a file that is not what its type says.
extern const char kFileCheckErrorText[];

// Reads the whole file that the lookup found through the reader of its
// source into mpData / mSize. 0, or -1 (a reader failure is reported by the
// reader; an unknown source fails without a message).
int32_t ReadImageFile(FileLookup* lookup, const char* name);
// Frees the file image of a lookup.
void FreeImageFile(FileLookup* lookup);
