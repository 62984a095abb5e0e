// "TheoraLib.dll" over libtheora, libogg and libvorbis.
//
// Both sides read the caller's file only through its read and size callbacks,
// page by page (libogg tests every page's length and checksum), and hand each
// header packet to its library, which tests its lengths. The movie side keeps
// one decoder and decodes forward; an earlier frame starts it again from the
// file's beginning. Only the frame asked for is converted to pixels.
#include "theoralib.h"

#include <ogg/ogg.h>
#include <theora/theoradec.h>
#include <vorbis/codec.h>

#include <climits>
#include <cstring>
#include <new>

#include "colour.h"

// Plays Theora video and reads Vorbis stream details from Ogg files that the caller supplies
// through callbacks. PageReader turns file bytes into pages, an Ogg stream turns the pages of one
// serial number into packets, and the codec library takes those packets. A movie is loaded once,
// which reads its headers, counts its frames and sizes the caller's frame buffer; frame requests
// then decode forward and write rows through a callback. A sound load keeps only the headers and
// the length. The exports are thin wrappers that check the handle and pass the work to Movie or
// Sound.
#define THEORALIB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Upper limit of one read: a file of 40000 bytes is asked for as 16384, 16384 and 7232.
constexpr int64_t kReadChunk = 16384;
// Theora and Vorbis streams both begin with three header packets: identification, comments and
// setup.
constexpr int32_t kHeaderPackets = 3;

// What is needed to read the file again from any offset. mImage belongs to the caller and is only
// handed back to its callback.
struct Source {
    void* mImage = nullptr;
    TheoraLibReadFn mRead = nullptr;
    int64_t mSize = 0;
};

// The pages of the file in order. A short, failing or overlong read ends the
// file; bytes that do not form a valid page are skipped by libogg.
class PageReader {
public:
    PageReader() { ogg_sync_init(&mSync); }
    ~PageReader() { ogg_sync_clear(&mSync); }
    // The sync state owns a heap buffer, which a copied reader would free a second time.
    PageReader(const PageReader&) = delete;
    PageReader& operator=(const PageReader&) = delete;

    void Start(const Source& src)
    {
        // Drops bytes buffered from an earlier pass, which would otherwise be parsed ahead of the
        // file's beginning.
        ogg_sync_reset(&mSync);
        mSrc = src;
        mOffset = 0;
    }
    // Tries the buffered bytes first and reads more only when they hold no complete page. The
    // returned page points into the sync buffer, so it has to be used before the next call.
    bool Next(ogg_page* page)
    {
        for (;;) {
            const int r = ogg_sync_pageout(&mSync, page);
            if (r == 1) return true;
            if (r < 0) continue;  // skipped bytes that were no page
            // At the end of the file an incomplete page may remain in the buffer; it is dropped.
            if (mSrc.mRead == nullptr || mOffset >= mSrc.mSize) return false;
            int64_t want = mSrc.mSize - mOffset;
            if (want > kReadChunk) want = kReadChunk;
            char* buf = ogg_sync_buffer(&mSync, static_cast<long>(want));
            if (buf == nullptr) return false;
            const int64_t got = mSrc.mRead(mSrc.mImage, buf, mOffset, want);
            // An answer above want cannot be believed, as the buffer was requested for want bytes.
            // Moving the offset to the end makes later calls stop as well, until Start is called
            // again.
            if (got <= 0 || got > want) {
                mOffset = mSrc.mSize;
                return false;
            }
            ogg_sync_wrote(&mSync, static_cast<long>(got));
            // A read that returns fewer bytes than asked, but more than 0, is accepted, and the
            // next one continues right after it.
            mOffset += got;
        }
    }

private:
    ogg_sync_state mSync;
    Source mSrc;
    int64_t mOffset = 0;
};

// Reads the caller's size callback; a negative size is an empty file.
bool TakeSource(Source* src, void* image, TheoraLibReadFn read, TheoraLibSizeFn size)
{
    if (read == nullptr || size == nullptr) return false;
    src->mImage = image;
    src->mRead = read;
    // Asked once per load; later reads and rewinds all use this size.
    src->mSize = size();
    if (src->mSize < 0) src->mSize = 0;
    return true;
}

// Without an output buffer it answers the full length, so a caller can size one first. With a
// buffer it cuts the text to fit, always terminates it and answers the bytes copied: length 10
// into capacity 4 gives 3 characters and a terminator.
int32_t CopyComment(const char* text, int32_t length, char* out, int32_t capacity)
{
    if (text == nullptr || length < 0) return -1;
    if (out == nullptr || capacity <= 0) return length;
    const int32_t n = length < capacity - 1 ? length : capacity - 1;
    std::memcpy(out, text, static_cast<size_t>(n));
    out[n] = '\0';
    return n;
}

// Saturates instead of wrapping: negative values become 0 and large ones INT32_MAX.
int32_t ClampToInt32(int64_t v) { return v < 0 ? 0 : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }

// ---- the movie side ---------------------------------------------------------

struct Movie {
    Source mSrc;
    // Set as the last step of a successful load; the frame, time, info and comment queries depend
    // on it.
    bool mLoaded = false;
    PageReader mReader;
    ogg_stream_state mStream{};
    // Tells Reset whether mStream holds memory to clear, and ReadHeaders whether a Theora stream
    // has been chosen.
    bool mStreamInit = false;
    int mSerial = 0;
    th_info mInfo{};
    th_comment mComment{};
    // Kept after the headers are read because Rewind builds a new decoder from it.
    th_setup_info* mSetup = nullptr;
    th_dec_ctx* mDec = nullptr;
    int64_t mPacketsTaken = 0;   // packets of the stream taken since the start, headers included
    int64_t mFrameFed = -1;      // frame of the last packet given to the decoder
    // Frame whose pixels were last written through the row callback, or -1. It can differ from
    // mFrameFed, which follows the decoder.
    int32_t mFrameInBuffer = -1;
    int32_t mTotalFrames = 0;
    // Whether row 0 asked of the callback is the picture's top row. Reset leaves it alone, so the
    // setting outlives a load.
    bool mTopDown = false;
    void* mFrameBuffer = nullptr;
    TheoraLibRowFn mRow = nullptr;
    theoralib::ConvertRowFn mConvert = theoralib::BestConvertRow();

    Movie()
    {
        th_info_init(&mInfo);
        th_comment_init(&mComment);
    }
    ~Movie() { Reset(); }

    // Frees whatever a full or half-finished load has built and returns to the state of a new
    // object, apart from the row order and the reader, which Start resets. Both destructor and
    // reload depend on it working from any stage.
    void Reset()
    {
        if (mDec != nullptr) th_decode_free(mDec);
        mDec = nullptr;
        if (mSetup != nullptr) th_setup_free(mSetup);
        mSetup = nullptr;
        if (mStreamInit) ogg_stream_clear(&mStream);
        mStreamInit = false;
        th_info_clear(&mInfo);
        th_comment_clear(&mComment);
        // Initialised again at once, so the structs are ready for the next headers and for another
        // clear.
        th_info_init(&mInfo);
        th_comment_init(&mComment);
        mLoaded = false;
        mPacketsTaken = 0;
        mFrameFed = -1;
        mFrameInBuffer = -1;
        mTotalFrames = 0;
        mFrameBuffer = nullptr;
        mRow = nullptr;
        mSrc = Source();
    }

    // Hands every waiting packet of the stream to the header decoder until
    // the three headers are read. False on a damaged header.
    bool TakeHeaders(int32_t* headers)
    {
        while (*headers < kHeaderPackets) {
            ogg_packet pk;
            const int r = ogg_stream_packetout(&mStream, &pk);
            // No complete packet waiting is not an error: a header may continue on the next page,
            // and the caller's loop supplies it.
            if (r == 0) return true;
            // The header decoder answers 0 on reaching video data, so a stream with fewer than
            // three headers also fails here.
            if (r < 0 || th_decode_headerin(&mInfo, &mComment, &mSetup, &pk) <= 0) return false;
            ++*headers;
            // Counted along with the headers so that NextDataPacket knows they are already behind
            // it.
            ++mPacketsTaken;
        }
        return true;
    }

    // Finds the first Theora stream among the streams that begin the file
    // and reads its three headers.
    bool ReadHeaders()
    {
        mReader.Start(mSrc);
        ogg_page page;
        int32_t headers = 0;
        while (headers < kHeaderPackets && mReader.Next(&page)) {
            const int serial = ogg_page_serialno(&page);
            if (ogg_page_bos(&page) != 0 && !mStreamInit) {
                // Each candidate gets a stream of its own, so a failed attempt leaves mStream
                // untouched.
                ogg_stream_state test;
                if (ogg_stream_init(&test, serial) != 0) return false;
                ogg_packet pk;
                if (ogg_stream_pagein(&test, &page) == 0 && ogg_stream_packetout(&test, &pk) == 1 &&
                    th_decode_headerin(&mInfo, &mComment, &mSetup, &pk) > 0) {
                    // The struct copy hands the buffers of test to mStream, so test is not cleared
                    // on this path.
                    mStream = test;
                    mStreamInit = true;
                    mSerial = serial;
                    headers = 1;
                    mPacketsTaken = 1;
                    // The first page may hold further packets, so they are taken before the next
                    // page is read.
                    if (!TakeHeaders(&headers)) return false;
                } else {
                    ogg_stream_clear(&test);
                    // The attempt may have left values in mInfo, so the next candidate starts from
                    // a fresh one.
                    th_info_clear(&mInfo);
                    th_info_init(&mInfo);
                }
                continue;
            }
            if (!mStreamInit) {
                // In Ogg the first pages of all streams come before any other page, so no Theora
                // stream can follow.
                if (ogg_page_bos(&page) == 0) return false;  // the streams have begun without Theora
                continue;
            }
            // Pages of other streams, such as sound, are interleaved with the video and skipped.
            if (serial != mSerial) continue;
            if (ogg_stream_pagein(&mStream, &page) != 0) return false;
            if (!TakeHeaders(&headers)) return false;
        }
        return headers == kHeaderPackets;
    }

    // The frame count from the last granule position of the stream's pages.
    int32_t CountFrames()
    {
        // Scans the whole file with its own reader, so mReader stays just behind the headers,
        // ready for the first frame.
        PageReader reader;
        reader.Start(mSrc);
        ogg_page page;
        ogg_int64_t last = -1;
        while (reader.Next(&page)) {
            if (ogg_page_serialno(&page) != mSerial) continue;
            const ogg_int64_t gp = ogg_page_granulepos(&page);
            // A page on which no packet ends has position -1 and is passed over.
            if (gp >= 0) last = gp;
        }
        if (last < 0) return 0;
        // Splitting a granule position into a frame number needs the decoder, so this runs after
        // th_decode_alloc. The result counts from 0: a last frame of 249 means 250 frames.
        const ogg_int64_t frame = th_granule_frame(mDec, last);
        return frame < 0 ? 0 : ClampToInt32(frame + 1);
    }

    bool Validate() const
    {
        if (mInfo.pic_width < 1 || mInfo.pic_height < 1) return false;
        if (mInfo.pic_width > static_cast<uint32_t>(kTheoraLibMaxSide) ||
            mInfo.pic_height > static_cast<uint32_t>(kTheoraLibMaxSide))
            return false;
        // Added in 64 bits so that a large offset cannot wrap past the test. The picture has to
        // lie inside the coded frame, since WritePicture addresses the planes from these offsets.
        if (static_cast<uint64_t>(mInfo.pic_x) + mInfo.pic_width > mInfo.frame_width) return false;
        if (static_cast<uint64_t>(mInfo.pic_y) + mInfo.pic_height > mInfo.frame_height) return false;
        // Leaves out the reserved format value, so the code below can treat everything that is not
        // 4:4:4 or 4:2:2 as 4:2:0.
        return mInfo.pixel_fmt == TH_PF_420 || mInfo.pixel_fmt == TH_PF_422 || mInfo.pixel_fmt == TH_PF_444;
    }

    // Starts the stream again at the file's beginning with a fresh decoder.
    bool Rewind()
    {
        // The new decoder is made before the old one is freed, so a failed allocation leaves the
        // movie with a valid decoder.
        th_dec_ctx* dec = th_decode_alloc(&mInfo, mSetup);
        if (dec == nullptr) return false;
        th_decode_free(mDec);
        mDec = dec;
        // Discards packets and partial data left from the old position, which would otherwise come
        // before the file's first packets.
        ogg_stream_reset(&mStream);
        mReader.Start(mSrc);
        // Back to 0 because the header packets will be met again and have to be skipped.
        // mFrameInBuffer stays, as the caller's pixels have not changed.
        mPacketsTaken = 0;
        mFrameFed = -1;
        return true;
    }

    // The next packet after the headers; false at the end of the file.
    bool NextDataPacket(ogg_packet* pk)
    {
        for (;;) {
            const int r = ogg_stream_packetout(&mStream, pk);
            if (r == 1) {
                // After a rewind, packets 0, 1 and 2 are the headers and are passed over. After a
                // load the count is already 3, so the first packet is video.
                if (mPacketsTaken++ < kHeaderPackets) continue;
                return true;
            }
            if (r < 0) continue;  // a gap: pages were lost
            ogg_page page;
            if (!mReader.Next(&page)) return false;
            if (ogg_page_serialno(&page) != mSerial) continue;
            // A page that the stream refuses is skipped, and reading goes on with the following
            // one.
            if (ogg_stream_pagein(&mStream, &page) != 0) continue;
        }
    }

    // Converts the decoder's current picture through the row callback.
    bool WritePicture()
    {
        th_ycbcr_buffer buf;
        if (th_decode_ycbcr_out(mDec, buf) != 0) return false;
        const int32_t w = static_cast<int32_t>(mInfo.pic_width), h = static_cast<int32_t>(mInfo.pic_height);
        const int32_t px = static_cast<int32_t>(mInfo.pic_x), py = static_cast<int32_t>(mInfo.pic_y);
        // Chroma is halved across for 4:2:0 and 4:2:2, and halved down for 4:2:0 only.
        const int32_t xs = mInfo.pixel_fmt == TH_PF_444 ? 0 : 1;
        const int32_t ys = mInfo.pixel_fmt == TH_PF_420 ? 1 : 0;
        // Makes sure that the planes cover every sample the loop will read. With half-width
        // chroma, px = 3 and w = 10, the last column is 12, so (12 >> 1) + 1 = 7 chroma columns
        // are needed.
        if (buf[0].width < px + w || buf[0].height < py + h || buf[1].width < ((px + w - 1) >> xs) + 1 ||
            buf[1].height < ((py + h - 1) >> ys) + 1 || buf[2].width < buf[1].width || buf[2].height < buf[1].height)
            return false;
        for (int32_t row = 0; row < h; ++row) {
            // Without the top-down setting the rows are flipped: for a height of 480, picture row
            // 0 goes to buffer row 479.
            uint8_t* dst = mRow(mFrameBuffer, mTopDown ? row : h - 1 - row);
            // A null row is skipped and the others are still written.
            if (dst == nullptr) continue;
            // Row numbers are 64-bit so that the products with the stride are too. Adding py
            // before the shift keeps the right chroma row when the picture starts on an odd line.
            const int64_t ly = py + row, cy = ly >> ys, cx = px >> xs;
            const uint8_t* yp = buf[0].data + ly * buf[0].stride + px;
            const uint8_t* cb = buf[1].data + cy * buf[1].stride + cx;
            const uint8_t* cr = buf[2].data + cy * buf[2].stride + cx;
            mConvert(yp, cb, cr, xs, (px & 1) != 0, dst, w);
        }
        return true;
    }

    // Answers 1 when frame n is in the caller's buffer and 0 otherwise. Going forward feeds just
    // the packets in between; going back costs a decode from the file's beginning.
    int32_t DecodeFrame(int32_t n)
    {
        if (!mLoaded || n < 0 || n >= mTotalFrames) return 0;
        // The pixels are already there, so the row callback is not called again.
        if (n == mFrameInBuffer) return 1;
        // The decoder cannot step back. With frame 10 fed last, asking for 5 rewinds, while asking
        // for 12 feeds only 11 and 12.
        if (n <= mFrameFed && !Rewind()) return 0;
        ogg_packet pk;
        while (NextDataPacket(&pk)) {
            // Ogg gives a granule position only for the last packet that ends on a page; the
            // others carry -1 and are numbered from the packet before.
            const int64_t index = pk.granulepos >= 0 ? th_granule_frame(mDec, pk.granulepos) : mFrameFed + 1;
            ogg_int64_t gp = 0;
            // Frames ahead of n are decoded too, since later ones build on them, but not
            // converted. Their errors do not stop the search; only the result for n itself is
            // judged.
            const int r = th_decode_packetin(mDec, &pk, &gp);
            mFrameFed = index;
            if (index < n) continue;
            // An index beyond n means that the packet for n was missing from the file. A positive
            // r, which marks a repeated frame, is accepted and the unchanged picture is written.
            if (index > n || r < 0 || !WritePicture()) return 0;
            mFrameInBuffer = n;
            return 1;
        }
        return 0;
    }
};

// ---- the sound side ---------------------------------------------------------

struct Sound {
    Source mSrc;
    bool mLoaded = false;
    vorbis_info mInfo{};
    vorbis_comment mComment{};
    // Length in samples per channel, taken from the last page of the stream.
    int64_t mTotalSamples = 0;

    Sound()
    {
        vorbis_info_init(&mInfo);
        vorbis_comment_init(&mComment);
    }
    ~Sound()
    {
        vorbis_comment_clear(&mComment);
        vorbis_info_clear(&mInfo);
    }

    // Returns to the state of a new object, with the Vorbis structs cleared and initialised again
    // for the next load.
    void Reset()
    {
        vorbis_comment_clear(&mComment);
        vorbis_info_clear(&mInfo);
        vorbis_info_init(&mInfo);
        vorbis_comment_init(&mComment);
        mLoaded = false;
        mTotalSamples = 0;
        mSrc = Source();
    }

    // Makes two passes over the file: one finds the first Vorbis stream and its headers, the other
    // its length. Reader and stream are local, as nothing reads the file afterwards. Failure may
    // leave partial headers behind, which theoralib_w_load resets.
    int32_t Load()
    {
        PageReader reader;
        reader.Start(mSrc);
        ogg_page page;
        ogg_stream_state stream;
        bool have = false;
        int serial = 0;
        int32_t headers = 0;
        bool ok = true;
        while (ok && headers < kHeaderPackets && reader.Next(&page)) {
            const int s = ogg_page_serialno(&page);
            if (!have) {
                // Once a page that begins no stream appears, no further stream starts are
                // expected, so the search ends.
                if (ogg_page_bos(&page) == 0) break;
                if (ogg_stream_init(&stream, s) != 0) break;
                ogg_packet pk;
                // The identification check comes first, so packets of other codecs do not reach
                // the header parser.
                if (ogg_stream_pagein(&stream, &page) == 0 && ogg_stream_packetout(&stream, &pk) == 1 &&
                    vorbis_synthesis_idheader(&pk) == 1 && vorbis_synthesis_headerin(&mInfo, &mComment, &pk) == 0) {
                    have = true;
                    serial = s;
                    headers = 1;
                } else {
                    ogg_stream_clear(&stream);
                    vorbis_info_clear(&mInfo);
                    vorbis_info_init(&mInfo);
                    // Goes on to the next page; have is still false, so that page is tried as a
                    // new candidate.
                    continue;
                }
            } else if (s != serial) {
                continue;
            } else if (ogg_stream_pagein(&stream, &page) != 0) {
                ok = false;
                break;
            }
            // Also runs for the page just accepted, which may hold more than its first packet.
            // Running out of packets only ends this loop and fetches another page.
            while (headers < kHeaderPackets) {
                ogg_packet pk;
                const int r = ogg_stream_packetout(&stream, &pk);
                if (r == 0) break;
                if (r < 0 || vorbis_synthesis_headerin(&mInfo, &mComment, &pk) != 0) {
                    ok = false;
                    break;
                }
                ++headers;
            }
        }
        // Only the accepted stream is still open here, since rejected candidates were cleared in
        // the loop.
        if (have) ogg_stream_clear(&stream);
        // A rate of 0 or less is refused because the total time divides by it.
        if (!have || !ok || headers < kHeaderPackets || mInfo.rate <= 0) return kTheoraLibFailed;
        ogg_int64_t last = 0;
        reader.Start(mSrc);
        while (reader.Next(&page))
            if (ogg_page_serialno(&page) == serial && ogg_page_granulepos(&page) >= 0) last = ogg_page_granulepos(&page);
        // A Vorbis granule position counts samples from the stream's beginning, so the last one is
        // the length.
        mTotalSamples = last;
        mLoaded = true;
        return kTheoraLibOk;
    }
};

// The cast is unchecked, so movie and sound handles have to stay with their own functions. Null
// stays null.
Movie* AsMovie(void* h) { return static_cast<Movie*>(h); }
Sound* AsSound(void* h) { return static_cast<Sound*>(h); }

}  // namespace

// ---- exports ------------------------------------------------------------------

THEORALIB_EXPORT void* theoralib_m_create(void) { return new (std::nothrow) Movie; }

// Deleting null does nothing; otherwise the destructor releases the decoder and streams through
// Reset.
THEORALIB_EXPORT void theoralib_m_free(void* handle) { delete AsMovie(handle); }

// Unloads the movie but keeps the handle and its row order.
THEORALIB_EXPORT int32_t theoralib_m_init(void* handle)
{
    if (handle == nullptr) return kTheoraLibFailed;
    AsMovie(handle)->Reset();
    return kTheoraLibOk;
}

THEORALIB_EXPORT int32_t theoralib_m_load(void* handle, void* image, TheoraLibReadFn read, TheoraLibSizeFn size,
                                          void* frameBuffer, TheoraLibRowFn row, TheoraLibResizeFn resize,
                                          int32_t flags)
{
    (void)flags;
    Movie* m = AsMovie(handle);
    if (m == nullptr) return kTheoraLibFailed;
    const bool topDown = m->mTopDown;
    m->Reset();
    m->mTopDown = topDown;
    // Every callback is required, while frameBuffer is passed on to the callbacks as it is, even
    // when null.
    if (row == nullptr || resize == nullptr || !TakeSource(&m->mSrc, image, read, size)) return kTheoraLibFailed;
    if (!m->ReadHeaders() || !m->Validate()) {
        m->Reset();
        return kTheoraLibFailed;
    }
    // Has to follow the headers, which supply its setup, and precede the frame count, which uses
    // it.
    m->mDec = th_decode_alloc(&m->mInfo, m->mSetup);
    if (m->mDec == nullptr) {
        m->Reset();
        return kTheoraLibFailed;
    }
    m->mTotalFrames = m->CountFrames();
    m->mFrameBuffer = frameBuffer;
    m->mRow = row;
    // Called only once the size has been validated. A non-zero answer means the caller could not
    // provide the buffer, and the load is undone.
    if (resize(frameBuffer, static_cast<int32_t>(m->mInfo.pic_width), static_cast<int32_t>(m->mInfo.pic_height)) != 0) {
        m->Reset();
        return kTheoraLibFailed;
    }
    m->mLoaded = true;
    return kTheoraLibOk;
}

THEORALIB_EXPORT int32_t theoralib_m_exists(void* handle)
{
    return handle != nullptr && AsMovie(handle)->mLoaded ? 1 : 0;
}

THEORALIB_EXPORT int32_t theoralib_m_decodeframe(void* handle, int32_t frame)
{
    return handle != nullptr ? AsMovie(handle)->DecodeFrame(frame) : 0;
}

THEORALIB_EXPORT int32_t theoralib_m_setvrevers(void* handle, int32_t on)
{
    if (handle == nullptr) return kTheoraLibFailed;
    // Applies from the next picture written; rows already in the buffer keep their order.
    AsMovie(handle)->mTopDown = on != 0;
    return kTheoraLibOk;
}

THEORALIB_EXPORT int32_t theoralib_m_setdecodemode(void* handle, int32_t mode)
{
    // Only mode 0 is accepted.
    return handle != nullptr && mode == 0 ? kTheoraLibOk : kTheoraLibFailed;
}

THEORALIB_EXPORT int32_t theoralib_m_nowframe(void* handle)
{
    // -1 until a frame has been written since the last load.
    return handle != nullptr ? AsMovie(handle)->mFrameInBuffer : -1;
}

THEORALIB_EXPORT int32_t theoralib_m_totalframe(void* handle)
{
    return handle != nullptr ? AsMovie(handle)->mTotalFrames : 0;
}

THEORALIB_EXPORT int64_t theoralib_m_totaltime(void* handle)
{
    if (handle == nullptr) return 0;
    const Movie* m = AsMovie(handle);
    if (!m->mLoaded || m->mInfo.fps_numerator == 0) return 0;
    // Milliseconds, multiplied before dividing to keep precision: 300 frames at 30000/1001 give
    // 300 x 1000 x 1001 / 30000 = 10010.
    return static_cast<int64_t>(m->mTotalFrames) * 1000 * m->mInfo.fps_denominator / m->mInfo.fps_numerator;
}

THEORALIB_EXPORT int32_t theoralib_m_info(void* handle, TheoraLibMovieInfo* info)
{
    if (handle == nullptr || info == nullptr || !AsMovie(handle)->mLoaded) return kTheoraLibFailed;
    const th_info& i = AsMovie(handle)->mInfo;
    info->mPictureWidth = static_cast<int32_t>(i.pic_width);
    info->mPictureHeight = static_cast<int32_t>(i.pic_height);
    info->mPictureX = static_cast<int32_t>(i.pic_x);
    info->mPictureY = static_cast<int32_t>(i.pic_y);
    // These fields are unsigned 32-bit in the header and may exceed int32_t, unlike the picture
    // size, which Validate has limited.
    info->mFrameWidth = ClampToInt32(i.frame_width);
    info->mFrameHeight = ClampToInt32(i.frame_height);
    info->mFpsNumerator = ClampToInt32(i.fps_numerator);
    info->mFpsDenominator = ClampToInt32(i.fps_denominator);
    info->mChroma = i.pixel_fmt == TH_PF_444 ? 444 : i.pixel_fmt == TH_PF_422 ? 422 : 420;
    return kTheoraLibOk;
}

THEORALIB_EXPORT int32_t theoralib_m_comment(void* handle, int32_t index, char* out, int32_t capacity)
{
    if (handle == nullptr || !AsMovie(handle)->mLoaded) return -1;
    const th_comment& c = AsMovie(handle)->mComment;
    // Index -1 selects the encoder's vendor text; user comments count from 0.
    if (index == -1)
        return c.vendor != nullptr ? CopyComment(c.vendor, static_cast<int32_t>(std::strlen(c.vendor)), out, capacity)
                                   : -1;
    if (index < 0 || index >= c.comments) return -1;
    // Uses the stored length, since a user comment may contain zero bytes.
    return CopyComment(c.user_comments[index], c.comment_lengths[index], out, capacity);
}

THEORALIB_EXPORT void* theoralib_w_create(void) { return new (std::nothrow) Sound; }

THEORALIB_EXPORT void theoralib_w_free(void* handle) { delete AsSound(handle); }

THEORALIB_EXPORT int32_t theoralib_w_init(void* handle)
{
    if (handle == nullptr) return kTheoraLibFailed;
    AsSound(handle)->Reset();
    return kTheoraLibOk;
}

THEORALIB_EXPORT int32_t theoralib_w_load(void* handle, void* image, TheoraLibReadFn read, TheoraLibSizeFn size)
{
    Sound* s = AsSound(handle);
    if (s == nullptr) return kTheoraLibFailed;
    s->Reset();
    if (!TakeSource(&s->mSrc, image, read, size)) return kTheoraLibFailed;
    const int32_t r = s->Load();
    // Drops partly read headers, so a failed load leaves an empty sound.
    if (r != kTheoraLibOk) s->Reset();
    return r;
}

THEORALIB_EXPORT int32_t theoralib_w_exists(void* handle)
{
    return handle != nullptr && AsSound(handle)->mLoaded ? 1 : 0;
}

THEORALIB_EXPORT int32_t theoralib_w_decodesample(void* handle, int16_t* out, int32_t samples)
{
    (void)handle;
    (void)out;
    (void)samples;
    return 0;
}

THEORALIB_EXPORT int64_t theoralib_w_nowsample(void* handle)
{
    (void)handle;
    return 0;
}

THEORALIB_EXPORT int64_t theoralib_w_totalsample(void* handle)
{
    // 0 before a load, because Reset clears the count.
    return handle != nullptr ? AsSound(handle)->mTotalSamples : 0;
}

THEORALIB_EXPORT int64_t theoralib_w_totaltime(void* handle)
{
    if (handle == nullptr || !AsSound(handle)->mLoaded) return 0;
    const Sound* s = AsSound(handle);
    // Milliseconds: 441000 samples at 44100 per second give 10000. The load has already refused
    // rates that are not positive.
    return s->mTotalSamples * 1000 / s->mInfo.rate;
}

THEORALIB_EXPORT int32_t theoralib_w_info(void* handle, TheoraLibSoundInfo* info)
{
    if (handle == nullptr || info == nullptr || !AsSound(handle)->mLoaded) return kTheoraLibFailed;
    info->mChannels = AsSound(handle)->mInfo.channels;
    info->mRate = static_cast<int32_t>(AsSound(handle)->mInfo.rate);
    return kTheoraLibOk;
}

THEORALIB_EXPORT int32_t theoralib_w_comment(void* handle, int32_t index, char* out, int32_t capacity)
{
    if (handle == nullptr || !AsSound(handle)->mLoaded) return -1;
    const vorbis_comment& c = AsSound(handle)->mComment;
    // Same numbering as for the movie: -1 is the vendor text, and user comments count from 0.
    if (index == -1)
        return c.vendor != nullptr ? CopyComment(c.vendor, static_cast<int32_t>(std::strlen(c.vendor)), out, capacity)
                                   : -1;
    if (index < 0 || index >= c.comments) return -1;
    return CopyComment(c.user_comments[index], c.comment_lengths[index], out, capacity);
}
