// "TheoraLib.dll": an Ogg Theora movie decoder that the engine loads when a
// movie opens and binds by the names of its exports.
//
// The movie side (theoralib_m_*) decodes the Theora stream of an Ogg file into
// 32-bit pixels (B, G, R, A = 255) through a row callback; the sound side
// (theoralib_w_*) reads the headers and the length of a Vorbis stream in the
// same file. The whole file stays with the caller: both sides read it only
// through the caller's read and size callbacks.
#pragma once

#include <cstdint>

extern "C" {

// Copies up to length bytes of the file from offset into dst; returns the
// count copied (0 at or past the end).
typedef int64_t (*TheoraLibReadFn)(void* image, void* dst, int64_t offset, int64_t length);
// The size of the file in bytes.
typedef int64_t (*TheoraLibSizeFn)(void);
// The destination of one picture row (width x 4 bytes), or null to skip it.
// The first argument is the frame buffer handed to theoralib_m_load.
typedef uint8_t* (*TheoraLibRowFn)(void* frameBuffer, int32_t row);
// Announces the picture size before any row is asked for; 0 accepts it, a
// negative answer makes the load fail.
typedef int32_t (*TheoraLibResizeFn)(void* frameBuffer, int32_t width, int32_t height);

struct TheoraLibMovieInfo {
    int32_t mPictureWidth;
    int32_t mPictureHeight;
    int32_t mPictureX;        // offset of the picture in the coded frame, from the top left
    int32_t mPictureY;
    int32_t mFrameWidth;      // the coded frame (multiples of 16)
    int32_t mFrameHeight;
    int32_t mFpsNumerator;
    int32_t mFpsDenominator;
    int32_t mChroma;          // 420, 422 or 444
};

struct TheoraLibSoundInfo {
    int32_t mChannels;
    int32_t mRate;            // samples per second
};

// Results of the calls that can fail.
constexpr int32_t kTheoraLibOk = 0;
constexpr int32_t kTheoraLibFailed = -1;
// Largest picture side the movie side decodes.
constexpr int32_t kTheoraLibMaxSide = 8192;

typedef void* (*TheoraLibCreateFn)(void);
typedef void (*TheoraLibFreeFn)(void* handle);
typedef int32_t (*TheoraLibInitFn)(void* handle);
typedef int32_t (*TheoraLibMovieLoadFn)(void* handle, void* image, TheoraLibReadFn read, TheoraLibSizeFn size,
                                        void* frameBuffer, TheoraLibRowFn row, TheoraLibResizeFn resize,
                                        int32_t flags);
typedef int32_t (*TheoraLibExistsFn)(void* handle);
typedef int32_t (*TheoraLibDecodeFrameFn)(void* handle, int32_t frame);
typedef int32_t (*TheoraLibSetFn)(void* handle, int32_t value);
typedef int32_t (*TheoraLibCountFn)(void* handle);
typedef int64_t (*TheoraLibCount64Fn)(void* handle);
typedef int32_t (*TheoraLibMovieInfoFn)(void* handle, TheoraLibMovieInfo* info);
typedef int32_t (*TheoraLibCommentFn)(void* handle, int32_t index, char* out, int32_t capacity);
typedef int32_t (*TheoraLibSoundLoadFn)(void* handle, void* image, TheoraLibReadFn read, TheoraLibSizeFn size);
typedef int32_t (*TheoraLibDecodeSampleFn)(void* handle, int16_t* out, int32_t samples);
typedef int32_t (*TheoraLibSoundInfoFn)(void* handle, TheoraLibSoundInfo* info);

// ---- the movie side ----
// A new, empty movie handle (null when out of memory).
void* theoralib_m_create(void);
void theoralib_m_free(void* handle);
// Forgets the loaded movie; the handle stays usable. 0.
int32_t theoralib_m_init(void* handle);
// Reads the Theora headers and the movie's length, then announces the picture
// size through resize. 0, or -1 (no Theora stream, damaged headers, a picture
// side outside 1..8192, or resize refused).
int32_t theoralib_m_load(void* handle, void* image, TheoraLibReadFn read, TheoraLibSizeFn size, void* frameBuffer,
                         TheoraLibRowFn row, TheoraLibResizeFn resize, int32_t flags);
// 1 when a movie is loaded.
int32_t theoralib_m_exists(void* handle);
// Decodes forward to frame n (from the start again for an earlier n) and
// writes only that frame through the row callback. 1 when the frame buffer
// holds frame n, 0 otherwise.
int32_t theoralib_m_decodeframe(void* handle, int32_t frame);
// 1: row 0 is the top of the picture; 0: row 0 is its bottom (the default).
int32_t theoralib_m_setvrevers(void* handle, int32_t on);
// The decoder has one mode, 0; any other value is refused (-1).
int32_t theoralib_m_setdecodemode(void* handle, int32_t mode);
// The frame held in the frame buffer, -1 before the first.
int32_t theoralib_m_nowframe(void* handle);
// Frames of the movie, from the last granule position of its stream.
int32_t theoralib_m_totalframe(void* handle);
// Length of the movie in milliseconds.
int64_t theoralib_m_totaltime(void* handle);
int32_t theoralib_m_info(void* handle, TheoraLibMovieInfo* info);
// Comment index of the Theora stream (-1 the vendor text) into out; returns
// its length (cut to capacity - 1), or -1 when there is none.
int32_t theoralib_m_comment(void* handle, int32_t index, char* out, int32_t capacity);

// ---- the sound side ----
void* theoralib_w_create(void);
void theoralib_w_free(void* handle);
int32_t theoralib_w_init(void* handle);
// Reads the Vorbis headers and the track's length. 0, or -1 without a track.
int32_t theoralib_w_load(void* handle, void* image, TheoraLibReadFn read, TheoraLibSizeFn size);
int32_t theoralib_w_exists(void* handle);
// The track is not decoded: no samples are written and 0 is returned.
int32_t theoralib_w_decodesample(void* handle, int16_t* out, int32_t samples);
// The sample position: 0, since nothing decodes the track.
int64_t theoralib_w_nowsample(void* handle);
// Samples per channel, from the last granule position of the track.
int64_t theoralib_w_totalsample(void* handle);
int64_t theoralib_w_totaltime(void* handle);
int32_t theoralib_w_info(void* handle, TheoraLibSoundInfo* info);
int32_t theoralib_w_comment(void* handle, int32_t index, char* out, int32_t capacity);

}  // extern "C"
