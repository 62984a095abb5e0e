// The GIF reader: every image of the file into the layer's frame table, the
// first drawn into the layer's pixels.
#include "codecs/gif_frames.h"

#include <cstdlib>
#include <cstring>

#include "codecs/image_buffer.h"
#include "codecs/image_load.h"
#include "include/file_lookup.h"
#include "shell/messages.h"

namespace {

constexpr int32_t kLzwCodes = 4096;
constexpr int32_t kNoCode = kLzwCodes + 1;
constexpr int32_t kLzwMaxBits = 12;
constexpr int32_t kMaxMinCodeSize = 11;
// The frames of one file keep at most this many colour indexes together;
// images beyond are dropped like those past the table's last slot.
constexpr uint64_t kFrameIndexBudget = uint64_t{1} << 30;

// The byte reader over the file image: past the end every byte reads as 0.
struct GifReader {
    const uint8_t* mData;
    uint64_t mSize;
    uint64_t mPos;

    uint8_t Byte() { return mPos < mSize ? mData[mPos++] : 0; }
    uint16_t Word()
    {
        const uint16_t lo = Byte();
        const uint16_t hi = Byte();
        return static_cast<uint16_t>(lo | hi << 8);
    }
    // Copies what is left up to n bytes; the rest of dst becomes 0.
    void Bytes(uint8_t* dst, uint64_t n)
    {
        const uint64_t have = mPos < mSize ? (mSize - mPos < n ? mSize - mPos : n) : 0;
        if (have != 0) memcpy(dst, mData + mPos, have);
        if (have < n) memset(dst + have, 0, n - have);
        mPos += have;
    }
    void Skip(uint64_t n) { mPos = mSize - mPos < n ? mSize : mPos + n; }
    // Skips a chain of data blocks up to and including its zero-length block.
    void SkipBlocks()
    {
        for (uint8_t len = Byte(); len != 0; len = Byte()) Skip(len);
    }
};

// The LZW state of one image.
struct GifLzwState {
    GifReader* mReader;
    int32_t mMinCodeSize;
    int32_t mClearCode;
    int32_t mEndCode;
    int32_t mNextFree;
    int32_t mCodeWidth;
    int32_t mLimit;
    int32_t mPrevCode;
    int32_t mFirstIndex;   // first index of the previous code's string
    uint32_t mBits;
    int32_t mBitCount;
    uint8_t mBlock[256];
    int32_t mBlockLen;
    int32_t mBlockPos;
    uint8_t mDataEnded;    // the zero-length sub-block has been read
    int32_t mStackTop;
    uint8_t mStack[2 * kLzwCodes + 2];
    uint16_t mPrefix[kLzwCodes];
    uint8_t mSuffix[kLzwCodes];
};

void ResetLzw(GifLzwState* s)
{
    s->mCodeWidth = s->mMinCodeSize + 1;
    s->mLimit = 1 << s->mCodeWidth;
    s->mNextFree = s->mClearCode + 2;
    s->mPrevCode = kNoCode;
    for (uint16_t& p : s->mPrefix) p = kNoCode;
}

// The next data byte of the image; false once its data have ended.
bool NextDataByte(GifLzwState* s, uint8_t* out)
{
    while (s->mBlockPos >= s->mBlockLen) {
        if (s->mDataEnded) return false;
        const uint8_t len = s->mReader->Byte();
        if (len == 0) {
            s->mDataEnded = 1;
            return false;
        }
        s->mReader->Bytes(s->mBlock, len);
        s->mBlockLen = len;
        s->mBlockPos = 0;
    }
    *out = s->mBlock[s->mBlockPos++];
    return true;
}

// The next code, least significant bit first; 0 once the data have ended.
int32_t ReadCode(GifLzwState* s)
{
    while (s->mBitCount < s->mCodeWidth) {
        uint8_t b = 0;
        if (!NextDataByte(s, &b)) return 0;
        s->mBits |= static_cast<uint32_t>(b) << s->mBitCount;
        s->mBitCount += 8;
    }
    const int32_t code = static_cast<int32_t>(s->mBits & ((1u << s->mCodeWidth) - 1));
    s->mBits >>= s->mCodeWidth;
    s->mBitCount -= s->mCodeWidth;
    return code;
}

// Decodes the next count indexes of the image into dst. Ends the line early
// (the rest of the row left as it was) on an end code, a code above the next
// free code or a string that cannot be unwound; the next line goes on from
// the following code.
void GifDecodeLine(GifLzwState* s, uint8_t* dst, int32_t count)
{
    int32_t produced = 0;
    while (produced < count) {
        if (s->mStackTop > 0) {
            dst[produced++] = s->mStack[--s->mStackTop];
            continue;
        }
        int32_t code = ReadCode(s);
        if (code == s->mClearCode) {
            ResetLzw(s);
            continue;
        }
        if (code == s->mEndCode || code > s->mNextFree) return;
        if (s->mPrevCode == kNoCode) {
            // The first code after a clear names a single index.
            if (code >= s->mClearCode) return;
            dst[produced++] = static_cast<uint8_t>(code);
            s->mPrevCode = code;
            s->mFirstIndex = code;
            continue;
        }
        const int32_t inCode = code;
        if (code == s->mNextFree) {
            s->mStack[s->mStackTop++] = static_cast<uint8_t>(s->mFirstIndex);
            code = s->mPrevCode;
        }
        int32_t steps = 0;
        while (code >= s->mClearCode) {
            if (code >= kLzwCodes || ++steps > kLzwCodes) {
                s->mStackTop = 0;
                return;
            }
            s->mStack[s->mStackTop++] = s->mSuffix[code];
            code = s->mPrefix[code];
        }
        s->mFirstIndex = code;
        s->mStack[s->mStackTop++] = static_cast<uint8_t>(code);
        if (s->mNextFree < kLzwCodes) {
            s->mPrefix[s->mNextFree] = static_cast<uint16_t>(s->mPrevCode);
            s->mSuffix[s->mNextFree] = static_cast<uint8_t>(code);
            ++s->mNextFree;
            if (s->mNextFree >= s->mLimit && s->mCodeWidth < kLzwMaxBits) {
                ++s->mCodeWidth;
                s->mLimit <<= 1;
            }
        }
        s->mPrevCode = inCode;
    }
}

struct GifControl {
    int32_t mDisposal = 0;
    int32_t mTransparent = 0;
    int32_t mDelay = 0;
    int32_t mTransparentIndex = 0;
};

// Decodes one image's data (after its descriptor and colour table) into the
// indexes of a frame of width x height (null: the data are only skipped).
// -1 for a minimum code size the tables cannot hold.
int32_t DecodeImageData(GifReader* reader, uint8_t* indexes, int32_t width, int32_t height, bool interlaced)
{
    const int32_t minCodeSize = reader->Byte();
    if (minCodeSize > kMaxMinCodeSize) return -1;
    if (indexes == nullptr) {
        reader->SkipBlocks();
        return 0;
    }
    GifLzwState* s = static_cast<GifLzwState*>(calloc(1, sizeof(GifLzwState)));
    if (s == nullptr) return -1;
    s->mReader = reader;
    s->mMinCodeSize = minCodeSize;
    s->mClearCode = 1 << minCodeSize;
    s->mEndCode = s->mClearCode + 1;
    ResetLzw(s);
    const uint64_t w = static_cast<uint64_t>(width);
    if (!interlaced) {
        for (int32_t y = 0; y < height; ++y) GifDecodeLine(s, indexes + y * w, width);
    } else {
        static const int32_t kStart[4] = {0, 4, 2, 1};
        static const int32_t kStep[4] = {8, 8, 4, 2};
        for (int32_t pass = 0; pass < 4; ++pass)
            for (int32_t y = kStart[pass]; y < height; y += kStep[pass]) GifDecodeLine(s, indexes + y * w, width);
    }
    if (!s->mDataEnded) reader->SkipBlocks();
    free(s);
    return 0;
}

}  // namespace

int32_t DecodeGif(FileLookup* lookup, LayerRecord* record, const char* name)
{
    if (ReadImageFile(lookup, name) != 0) return 1;
    GifReader reader{lookup->mpData, lookup->mSize, 0};
    reader.Skip(6);
    const int32_t screenWidth = reader.Word();
    const int32_t screenHeight = reader.Word();
    const uint8_t screenFlags = reader.Byte();
    reader.Skip(2);
    // Entries that no colour table sets are black.
    uint8_t global[256 * 3] = {};
    if ((screenFlags & 0x80) != 0) reader.Bytes(global, 3u << ((screenFlags & 7) + 1));
    if (screenWidth > kMaxImageSide || screenHeight > kMaxImageSide) {
        FreeImageFile(lookup);
        ReportScriptError(100091, 1, name);
        return -1;
    }
    if (record->mGifFrames == nullptr) {
        record->mGifFrames = static_cast<void**>(calloc(kGifFrameSlots, sizeof(void*)));
        if (record->mGifFrames == nullptr) {
            FreeImageFile(lookup);
            return -1;
        }
    }

    GifControl control;
    int32_t loopCount = 1;
    int32_t frames = 0;
    uint64_t indexesKept = 0;
    int32_t result = 0;
    for (bool more = true; more && result == 0;) {
        const uint8_t introducer = reader.Byte();
        if (introducer == 0x2C) {
            const int32_t left = reader.Word();
            const int32_t top = reader.Word();
            const int32_t width = reader.Word();
            const int32_t height = reader.Word();
            const uint8_t flags = reader.Byte();
            uint8_t palette[256 * 3];
            memcpy(palette, global, sizeof palette);
            if ((flags & 0x80) != 0) reader.Bytes(palette, 3u << ((flags & 7) + 1));
            if (width > kMaxImageSide || height > kMaxImageSide) {
                FreeImageFile(lookup);
                ReportScriptError(100091, 1, name);
                return -1;
            }
            const uint64_t count = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
            GifFrame* frame = nullptr;
            if (frames < kGifFrameSlots && indexesKept + count <= kFrameIndexBudget) {
                void* block = realloc(record->mGifFrames[frames], kGifFrameHeadBytes + count + 16);
                if (block == nullptr) {
                    result = -1;
                    break;
                }
                record->mGifFrames[frames] = block;
                frame = static_cast<GifFrame*>(block);
                memset(block, 0, kGifFrameHeadBytes);
                // Indexes the data never reach read as 0, whatever the block held.
                memset(GifFrameIndexes(frame), 0, count + 16);
                frame->mLeft = left;
                frame->mTop = top;
                frame->mWidth = width;
                frame->mHeight = height;
                frame->mDisposal = control.mDisposal;
                frame->mTransparent = control.mTransparent;
                frame->mDelay = control.mDelay;
                frame->mTransparentIndex = control.mTransparentIndex;
                frame->mLoopCount = loopCount;
                memcpy(frame->mPalette, palette, sizeof palette);
                indexesKept += count;
            }
            if (DecodeImageData(&reader, frame != nullptr ? GifFrameIndexes(frame) : nullptr, width, height,
                                (flags & 0x40) != 0) != 0) {
                result = -1;
                break;
            }
            if (frame != nullptr) ++frames;
        } else if (introducer == 0x21) {
            const uint8_t label = reader.Byte();
            uint8_t block[256];
            if (label == 0xF9) {
                const uint8_t len = reader.Byte();
                reader.Bytes(block, len);
                if (len < 4) memset(block + len, 0, 4 - len);
                control.mDisposal = (block[0] >> 2) & 7;
                control.mTransparent = block[0] & 1;
                control.mDelay = block[1] | block[2] << 8;
                control.mTransparentIndex = block[3];
                if (len != 0) reader.SkipBlocks();
            } else if (label == 0xFF) {
                const uint8_t first = reader.Byte();
                reader.Skip(first);
                const uint8_t len = first != 0 ? reader.Byte() : 0;
                if (len != 0) {
                    reader.Bytes(block, len);
                    if (len >= 3) loopCount = block[1] | block[2] << 8;
                    reader.SkipBlocks();
                }
            } else if (label == 0xFE || label == 0x01) {
                reader.SkipBlocks();
            } else {
                result = -1;
            }
        } else if (introducer == 0x3B) {
            more = false;
        } else {
            result = -1;
        }
    }
    if (result != 0) {
        FreeImageFile(lookup);
        return result;
    }

    uint32_t* pixels = AllocRecordImage(record, screenWidth, screenHeight, name);
    if (pixels == nullptr) {
        FreeImageFile(lookup);
        return 1;
    }
    const GifFrame* first = frames > 0 ? GifFrameAt(record, 0) : nullptr;
    record->mHasAlpha = static_cast<uint8_t>(frames == 1 ? first->mTransparent : control.mTransparent);
    // What the first image does not cover is transparent.
    const bool covers = first != nullptr && first->mLeft == 0 && first->mTop == 0 && first->mWidth >= screenWidth &&
                        first->mHeight >= screenHeight;
    if (!covers) {
        memset(pixels, 0, static_cast<uint64_t>(screenWidth) * screenHeight * 4);
        record->mHasAlpha = 1;
    }
    if (first != nullptr) DrawGifFrame(record, 0);
    FreeImageFile(lookup);
    return 0;
}

void DrawGifFrame(LayerRecord* record, int32_t n)
{
    GifFrame* frame = GifFrameAt(record, n);
    if (frame == nullptr || record->mPixels == nullptr) return;
    const uint8_t* indexes = GifFrameIndexes(frame);
    const int64_t imageWidth = record->mWidth, imageHeight = record->mHeight;
    for (int64_t i = 0; i < frame->mHeight; ++i) {
        const int64_t y = frame->mTop + i;
        if (y < 0 || y >= imageHeight) continue;
        uint32_t* row = record->mPixels + y * imageWidth;
        for (int64_t j = 0; j < frame->mWidth; ++j) {
            const int64_t x = frame->mLeft + j;
            if (x < 0 || x >= imageWidth) continue;
            const uint32_t index = indexes[i * frame->mWidth + j];
            const uint8_t* rgb = frame->mPalette + 3 * index;
            const uint32_t alpha = frame->mTransparent != 0 && static_cast<int32_t>(index) == frame->mTransparentIndex ? 0 : 0xFFu;
            row[x] = alpha << 24 | static_cast<uint32_t>(rgb[0]) << 16 | static_cast<uint32_t>(rgb[1]) << 8 | rgb[2];
        }
    }
}

void FreeGifFrames(LayerRecord* record)
{
    if (record == nullptr || record->mGifFrames == nullptr) return;
    for (int32_t i = 0; i < kGifFrameSlots; ++i) free(record->mGifFrames[i]);
    free(record->mGifFrames);
    record->mGifFrames = nullptr;
}
