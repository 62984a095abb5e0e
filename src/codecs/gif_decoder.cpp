// The GIF reader: every image of the file into the layer's frame table, the
// first drawn into the layer's pixels.
#include "codecs/gif_frames.h"

#include <algorithm>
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
// The frames of one file hold at most about this many bytes of indexes
// together; images beyond are dropped like those past the table's last slot.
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

// The next code, least significant bit first; -1 once the data have ended.
int32_t ReadCode(GifLzwState* s)
{
    while (s->mBitCount < s->mCodeWidth) {
        uint8_t b = 0;
        if (!NextDataByte(s, &b)) return -1;
        s->mBits |= static_cast<uint32_t>(b) << s->mBitCount;
        s->mBitCount += 8;
    }
    const int32_t code = static_cast<int32_t>(s->mBits & ((1u << s->mCodeWidth) - 1));
    s->mBits >>= s->mCodeWidth;
    s->mBitCount -= s->mCodeWidth;
    return code;
}

// Decodes the next count indexes of the image into dst and returns how many
// it wrote (always the first ones of dst). Ends the line early (the rest of
// the row left as it was) on an end code, a code above the next free code or
// a string that cannot be unwound, the next line going on from the following
// code; and when the data have ended (mDataEnded then stays set).
int32_t GifDecodeLine(GifLzwState* s, uint8_t* dst, int32_t count)
{
    int32_t produced = 0;
    while (produced < count) {
        if (s->mStackTop > 0) {
            dst[produced++] = s->mStack[--s->mStackTop];
            continue;
        }
        int32_t code = ReadCode(s);
        if (code < 0) return produced;
        if (code == s->mClearCode) {
            ResetLzw(s);
            continue;
        }
        if (code == s->mEndCode || code > s->mNextFree) return produced;
        if (s->mPrevCode == kNoCode) {
            // The first code after a clear names a single index.
            if (code >= s->mClearCode) return produced;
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
                return produced;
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
    return produced;
}

struct GifControl {
    int32_t mDisposal = 0;
    int32_t mTransparent = 0;
    int32_t mDelay = 0;
    int32_t mTransparentIndex = 0;
};

// A frame block with room for at least need bytes of row runs behind its
// head (and the spare bytes); grows the block in *slot by doubling up to
// most. False when no memory (the block in *slot stays valid).
bool ReserveRuns(void** slot, uint64_t* capacity, uint64_t need, uint64_t most)
{
    if (need <= *capacity) return true;
    uint64_t grown = *capacity * 2 > need ? *capacity * 2 : need;
    if (grown > most) grown = most;
    void* block = realloc(*slot, static_cast<size_t>(kGifFrameHeadBytes + grown + 16));
    if (block == nullptr) return false;
    *slot = block;
    *capacity = grown;
    return true;
}

// Decodes one image's data (after its descriptor and colour table) into the
// frame whose head *slot holds (null: the data are only skipped). Rows stop
// once the data end: what they did not reach reads as 0. -1 for a minimum
// code size the tables cannot hold or no memory.
int32_t DecodeImageData(GifReader* reader, void** slot, bool interlaced)
{
    const int32_t minCodeSize = reader->Byte();
    if (minCodeSize > kMaxMinCodeSize) return -1;
    if (slot == nullptr) {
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
    const int32_t width = static_cast<GifFrame*>(*slot)->mWidth;
    const int32_t height = static_cast<GifFrame*>(*slot)->mHeight;
    const uint64_t runBytes = sizeof(GifRowRun) + static_cast<uint64_t>(width);
    const uint64_t most = runBytes * static_cast<uint64_t>(height);
    uint64_t capacity = 0, used = 0;
    int32_t result = 0;
    static const int32_t kStart[4] = {0, 4, 2, 1};
    static const int32_t kStep[4] = {8, 8, 4, 2};
    const int32_t passes = interlaced ? 4 : 1;
    for (int32_t pass = 0; pass < passes && !s->mDataEnded && result == 0; ++pass) {
        const int32_t start = interlaced ? kStart[pass] : 0, step = interlaced ? kStep[pass] : 1;
        for (int32_t y = start; y < height && !s->mDataEnded; y += step) {
            if (!ReserveRuns(slot, &capacity, used + runBytes, most)) {
                result = -1;
                break;
            }
            uint8_t* at = GifFrameRuns(static_cast<GifFrame*>(*slot)) + used;
            const int32_t produced = GifDecodeLine(s, at + sizeof(GifRowRun), width);
            if (produced == 0) continue;
            const GifRowRun run{static_cast<uint16_t>(y), static_cast<uint16_t>(produced)};
            memcpy(at, &run, sizeof run);
            used += sizeof run + static_cast<uint64_t>(produced);
        }
    }
    static_cast<GifFrame*>(*slot)->mRunBytes = used;
    if (!s->mDataEnded) reader->SkipBlocks();
    free(s);
    return result;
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
            // A frame holds what its data decode to; the budget counts that.
            void** slot = nullptr;
            if (frames < kGifFrameSlots && indexesKept < kFrameIndexBudget) {
                void* block = realloc(record->mGifFrames[frames], kGifFrameHeadBytes + 16);
                if (block == nullptr) {
                    result = -1;
                    break;
                }
                record->mGifFrames[frames] = block;
                slot = &record->mGifFrames[frames];
                GifFrame* frame = static_cast<GifFrame*>(block);
                memset(block, 0, kGifFrameHeadBytes);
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
            }
            if (DecodeImageData(&reader, slot, (flags & 0x40) != 0) != 0) {
                result = -1;
                break;
            }
            if (slot != nullptr) {
                indexesKept += static_cast<GifFrame*>(*slot)->mRunBytes;
                ++frames;
            }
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
    // The frame's rows and columns that lie on the image.
    const int64_t imageWidth = record->mWidth, imageHeight = record->mHeight;
    const int64_t i0 = frame->mTop < 0 ? -static_cast<int64_t>(frame->mTop) : 0;
    const int64_t i1 = std::min<int64_t>(frame->mHeight, imageHeight - frame->mTop);
    const int64_t j0 = frame->mLeft < 0 ? -static_cast<int64_t>(frame->mLeft) : 0;
    const int64_t j1 = std::min<int64_t>(frame->mWidth, imageWidth - frame->mLeft);
    if (i0 >= i1 || j0 >= j1) return;
    // Where each of those rows is held (null: every index of the row is 0).
    const uint8_t** held = static_cast<const uint8_t**>(calloc(static_cast<size_t>(i1 - i0), sizeof(uint8_t*)));
    if (held == nullptr) return;
    const uint8_t* runs = GifFrameRuns(frame);
    for (uint64_t at = 0; at + sizeof(GifRowRun) <= frame->mRunBytes;) {
        GifRowRun run;
        memcpy(&run, runs + at, sizeof run);
        if (run.mRow >= i0 && run.mRow < i1) held[run.mRow - i0] = runs + at;
        at += sizeof run + run.mLength;
    }
    for (int64_t i = i0; i < i1; ++i) {
        const uint8_t* at = held[i - i0];
        GifRowRun run{0, 0};
        if (at != nullptr) memcpy(&run, at, sizeof run);
        const uint8_t* indexes = at != nullptr ? at + sizeof run : nullptr;
        uint32_t* row = record->mPixels + (frame->mTop + i) * imageWidth;
        for (int64_t j = j0; j < j1; ++j) {
            const uint32_t index = j < run.mLength ? indexes[j] : 0;
            const uint8_t* rgb = frame->mPalette + 3 * index;
            const uint32_t alpha = frame->mTransparent != 0 && static_cast<int32_t>(index) == frame->mTransparentIndex ? 0 : 0xFFu;
            row[frame->mLeft + j] = alpha << 24 | static_cast<uint32_t>(rgb[0]) << 16 | static_cast<uint32_t>(rgb[1]) << 8 | rgb[2];
        }
    }
    free(held);
}

void FreeGifFrames(LayerRecord* record)
{
    if (record == nullptr || record->mGifFrames == nullptr) return;
    for (int32_t i = 0; i < kGifFrameSlots; ++i) free(record->mGifFrames[i]);
    free(record->mGifFrames);
    record->mGifFrames = nullptr;
}
