// Ogg Theora movies played into a layer by the decoder "TheoraLib.dll".
#pragma once

#include <cstdint>

struct ObjectNode;
struct PlatLibrary;

// The decoder's entries as the engine calls them.
using TheoraReadCallback = int64_t (*)(void* image, void* dst, int64_t offset, int64_t length);
using TheoraSizeCallback = int64_t (*)();
using TheoraRowCallback = uint8_t* (*)(void* ignored, int32_t row);
using TheoraResizeCallback = int32_t (*)(void* ignored, int32_t width, int32_t height);
using TheoraCreateFn = void* (*)();
using TheoraFreeFn = void (*)(void* handle);
using TheoraMovieLoadFn = int32_t (*)(void* handle, void* image, TheoraReadCallback read, TheoraSizeCallback size,
                                      void* frameBuffer, TheoraRowCallback row, TheoraResizeCallback resize,
                                      int32_t flags);
using TheoraDecodeFrameFn = int32_t (*)(void* handle, int32_t frame);
using TheoraSetFn = int32_t (*)(void* handle, int32_t value);
using TheoraCountFn = int32_t (*)(void* handle);
using TheoraSoundLoadFn = int32_t (*)(void* handle, void* image, TheoraReadCallback read, TheoraSizeCallback size);
using TheoraSampleFn = int64_t (*)(void* handle);

// The 24 entries of "TheoraLib.dll", bound by name in this order.
enum TheoraEntry : int32_t {
    kTheoraMCreate, kTheoraMFree, kTheoraMInit, kTheoraMLoad, kTheoraMExists, kTheoraMDecodeFrame,
    kTheoraMSetVRevers, kTheoraMSetDecodeMode, kTheoraMNowFrame, kTheoraMTotalFrame, kTheoraMTotalTime,
    kTheoraMInfo, kTheoraMComment, kTheoraWCreate, kTheoraWFree, kTheoraWInit, kTheoraWLoad, kTheoraWExists,
    kTheoraWDecodeSample, kTheoraWNowSample, kTheoraWTotalSample, kTheoraWTotalTime, kTheoraWInfo,
    kTheoraWComment, kTheoraEntryCount
};
extern const char* const kTheoraEntryNames[kTheoraEntryCount];

struct TheoraEntryTable {
    void* mEntries[kTheoraEntryCount];
    PlatLibrary* mModule;   // null while the library is not loaded
};
extern TheoraEntryTable g_theoraEntries;

// The one movie.
struct TheoraPlayback {
    void* mMovie = nullptr;          // theoralib_m_create
    void* mSound = nullptr;          // theoralib_w_create
    uint8_t* mFileImage = nullptr;   // the whole movie file (owned)
    uint32_t mFileSize = 0;
    uint8_t* mFrameBuffer = nullptr; // OGV_SX x OGV_SY pixels, rows top-down
    uint8_t** mRowTable = nullptr;   // OGV_SY row pointers into the frame buffer
    int32_t mOgvSx = 0;              // OGV_SX, OGV_SY: the frame size
    int32_t mOgvSy = 0;
    uint32_t mFrame = 0;             // the frame decoded last
    uint32_t mFrameCount = 0;        // theoralib_m_totalframe
    uint32_t mStartTime = 0;         // timeGetTime at the start
    uint32_t mElapsed = 0;           // ms since the start, kept by the frame tick
    ObjectNode* mLayerNode = nullptr;  // the layer that receives the frames
};
extern TheoraPlayback g_theoraMovie;
extern uint8_t g_bTheoraPlaying;

// Loads the library and binds its entries: 1 when it is usable, 0 when it is
// missing or lacks an entry the engine calls (nothing stays loaded then).
// A loaded copy is freed first.
int32_t BindTheoraDll();
void FreeTheoraDll();
// Opens a movie (closing the one that plays): 0, or -1 after its box or message.
int32_t OpenTheoraMovie(const char* name);
// (Re)allocates the frame buffer and its row table: 0, or -1 after the box.
int32_t AllocTheoraFrameBuffer(int32_t width, int32_t height);
// Decodes the current frame and copies it into the layer.
void DecodeTheoraFrame(ObjectNode* layerNode);
// Frees the decoder objects, the buffers, the file image and the library. 0.
int32_t CloseTheoraMovie();
// The callbacks handed to the decoder: the file image read, its size, a row
// of the frame buffer (null outside the row table) and the resize (-1 for a
// side outside 1..8192, else AllocTheoraFrameBuffer when the size differs).
int64_t TheoraReadFile(void* image, void* dst, int64_t offset, int64_t length);
int64_t TheoraFileSize();
uint8_t* TheoraFrameRow(void* ignored, int32_t row);
int32_t TheoraResizeFrame(void* ignored, int32_t width, int32_t height);
// The frame tick's step while a movie plays: the frame for the time since
// the start (30 frames a second), or the end of the movie.
void TickTheoraMovie();
