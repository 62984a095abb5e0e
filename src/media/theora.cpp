// Theora movies: the decoder library, the frame buffer it fills through the
// row table, the copy into the target layer, and commands 73 to 75.
#include "media/theora.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "include/command_args.h"
#include "include/file_lookup.h"
#include "include/layer_record.h"
#include "include/object_node.h"
#include "include/pixel_kernels.h"
#include "include/script_variable.h"
#include "media/movie_names.h"
#include "media/mpeg.h"
#include "objects/layer_records.h"
#include "objects/object_tree.h"
#include "objects/roots.h"
#include "platform/clock.h"
#include "platform/library.h"
#include "resources/file_readers.h"
#include "shell/messages.h"
#include "vm/project_files.h"

// The order has to match TheoraEntry: BindTheoraDll stores the address of name i in slot i, and
// Entry reads the slot by its enum value. A swapped pair would call the wrong function.
const char* const kTheoraEntryNames[kTheoraEntryCount] = {
    "theoralib_m_create",      "theoralib_m_free",       "theoralib_m_init",        "theoralib_m_load",
    "theoralib_m_exists",      "theoralib_m_decodeframe", "theoralib_m_setvrevers",  "theoralib_m_setdecodemode",
    "theoralib_m_nowframe",    "theoralib_m_totalframe", "theoralib_m_totaltime",   "theoralib_m_info",
    "theoralib_m_comment",     "theoralib_w_create",     "theoralib_w_free",        "theoralib_w_init",
    "theoralib_w_load",        "theoralib_w_exists",     "theoralib_w_decodesample", "theoralib_w_nowsample",
    "theoralib_w_totalsample", "theoralib_w_totaltime",  "theoralib_w_info",        "theoralib_w_comment",
};

TheoraEntryTable g_theoraEntries = {};
TheoraPlayback g_theoraMovie;
uint8_t g_bTheoraPlaying = 0;

namespace {

// "DLLの読み込みに失敗しました。"
constexpr const char kDllLoadFailed[] =
    "DLL\x82\xCC\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81\x42";
// "メモリ確保します. OGV_SX = %d, OGV_SY = %d"
constexpr const char kAllocating[] =
    "\x83\x81\x83\x82\x83\x8A\x8A\x6D\x95\xDB\x82\xB5\x82\xDC\x82\xB7. OGV_SX = %d, OGV_SY = %d";
// "メモリ確保失敗. OGV_SX = %d, OGV_SY = %d"
constexpr const char kAllocFailed[] =
    "\x83\x81\x83\x82\x83\x8A\x8A\x6D\x95\xDB\x8E\xB8\x94\x73. OGV_SX = %d, OGV_SY = %d";

// The largest frame side the decoder may announce.
constexpr int32_t kMaxFrameSide = 8192;

// The entries the engine calls; a library without one of them is not used.
constexpr TheoraEntry kCalledEntries[] = {kTheoraMCreate, kTheoraMFree, kTheoraMLoad, kTheoraMDecodeFrame,
                                          kTheoraMSetVRevers, kTheoraMTotalFrame, kTheoraWCreate, kTheoraWFree,
                                          kTheoraWLoad, kTheoraWNowSample};

template <typename F>
F Entry(TheoraEntry e)
{
    // No null test is made here. Callers rely on BindTheoraDll having found the entries of
    // kCalledEntries, or test the slot themselves. F has to match the signature of the library
    // function, since the cast hides a mismatch.
    return reinterpret_cast<F>(g_theoraEntries.mEntries[e]);
}

// Reads the movie file through the four sources: 0, or -1 after the report.
int32_t ReadMovieFile(const char* name)
{
    uint8_t* data = nullptr;
    uint32_t size = 0;
    if (LoadFoundFile(name, &data, &size) != 0) return -1;
    // g_theoraMovie owns the image from here on, and CloseTheoraMovie frees it. An earlier image
    // must be released before this, or its pointer is lost.
    g_theoraMovie.mFileImage = data;
    g_theoraMovie.mFileSize = size;
    return 0;
}

// The target layer of command 73: ids 0 and 1 name it. 0 found (or no name),
// -1 after the report.
int32_t FindTargetLayer(ObjectNode** out)
{
    *out = nullptr;
    // Without a layer name the node stays null: the movie still runs, but DecodeTheoraFrame copies
    // nothing.
    if (!ArgPresent(0)) return 0;
    std::string name = ArgStr(0);
    // Name "a" with number 3 becomes "a.3".
    if (ArgPresent(1)) name += "." + std::to_string(ArgInt(1));
    char path[kObjectPathBytes] = {};
    const int32_t kind = NormalizeObjectPath(path, sizeof path, name.c_str(), g_szLayerPath, 0);
    if (kind < 0) return -1;
    ObjectNode* node = FindObject(g_pLayerRoot, path, kind == 1 ? FindGroup : FindLeaf);
    // A node without a payload counts as missing, because DecodeTheoraFrame takes its pixels from
    // the payload.
    if (node == nullptr || node->mPayload == nullptr) {
        ReportScriptError(101250, 1, g_ppCmdNames[73] != nullptr ? g_ppCmdNames[73] : "", path);
        return -1;
    }
    *out = node;
    return 0;
}

}  // namespace

// Read callback for the decoder, used for both picture and sound. The size comes from
// g_theoraMovie rather than from the image pointer, so it fits only the image loaded there.
int64_t TheoraReadFile(void* image, void* dst, int64_t offset, int64_t length)
{
    const int64_t size = g_theoraMovie.mFileSize;
    if (image == nullptr || dst == nullptr || offset < 0 || length <= 0 || offset >= size) return 0;
    // Cuts the read at the end of the file: size 100, offset 90 and length 20 give 10 bytes. The
    // test above keeps offset below size, so the difference is at least 1.
    const int64_t n = length < size - offset ? length : size - offset;
    std::memcpy(dst, static_cast<const uint8_t*>(image) + offset, static_cast<size_t>(n));
    return n;
}

int64_t TheoraFileSize() { return g_theoraMovie.mFileSize; }

uint8_t* TheoraFrameRow(void*, int32_t row)
{
    // Null for a row outside the frame. The returned pointer holds only until the next
    // AllocTheoraFrameBuffer or CloseTheoraMovie.
    if (g_theoraMovie.mRowTable == nullptr || row < 0 || row >= g_theoraMovie.mOgvSy) return nullptr;
    return g_theoraMovie.mRowTable[row];
}

int32_t TheoraResizeFrame(void*, int32_t width, int32_t height)
{
    // Sizes announced by the decoder are checked before memory is taken. At the limit of 8192 x
    // 8192 the buffer needs 268435456 bytes.
    if (width <= 0 || height <= 0 || width > kMaxFrameSide || height > kMaxFrameSide) return -1;
    // An unchanged size keeps the buffer, so row pointers already handed out stay valid.
    if (width == g_theoraMovie.mOgvSx && height == g_theoraMovie.mOgvSy && g_theoraMovie.mRowTable != nullptr)
        return 0;
    return AllocTheoraFrameBuffer(width, height);
}

void FreeTheoraDll()
{
    if (g_theoraEntries.mModule != nullptr) PlatFreeLibrary(g_theoraEntries.mModule);
    // Empties the whole table along with the module, so no entry points into an unloaded library
    // and a second call does nothing.
    g_theoraEntries = TheoraEntryTable{};
}

int32_t BindTheoraDll()
{
    FreeTheoraDll();
    PlatLibrary* lib = PlatLoadLibrary("TheoraLib.dll");
    if (lib == nullptr) return 0;
    g_theoraEntries.mModule = lib;
    // A name the library lacks leaves a null slot. Only those in kCalledEntries make the binding
    // fail; the others may be missing.
    for (int32_t i = 0; i < kTheoraEntryCount; ++i) g_theoraEntries.mEntries[i] = PlatGetProcByName(lib, kTheoraEntryNames[i]);
    for (TheoraEntry e : kCalledEntries) {
        if (g_theoraEntries.mEntries[e] == nullptr) {
            FreeTheoraDll();
            return 0;
        }
    }
    return 1;
}

int32_t AllocTheoraFrameBuffer(int32_t width, int32_t height)
{
    TheoraPlayback& m = g_theoraMovie;
    // The row pointers lead into the old buffer, which realloc may move, so the table is dropped
    // first and built anew.
    std::free(m.mRowTable);
    m.mRowTable = nullptr;
    m.mOgvSx = width;
    m.mOgvSy = height;
    if (height <= 0) return 0;
    ShowMessageBox("", kAllocating, width, height);
    const int64_t rowBytes = static_cast<int64_t>(width) * 4;
    // The old buffer stays in m.mFrameBuffer until both allocations have succeeded. If realloc
    // fails, that block is still alive and has to be freed; if only the row table fails, realloc
    // has already replaced it and the new block is the one to free.
    void* buffer = width > 0 ? std::realloc(m.mFrameBuffer, static_cast<size_t>(rowBytes * height)) : nullptr;
    void* rows = buffer != nullptr ? std::malloc(sizeof(uint8_t*) * static_cast<size_t>(height)) : nullptr;
    if (buffer == nullptr || rows == nullptr) {
        ShowMessageBox("", kAllocFailed, width, height);
        // Nothing is left to write into or copy from.
        std::free(buffer != nullptr ? buffer : m.mFrameBuffer);
        m.mFrameBuffer = nullptr;
        m.mOgvSx = m.mOgvSy = 0;
        return -1;
    }
    m.mFrameBuffer = static_cast<uint8_t*>(buffer);
    m.mRowTable = static_cast<uint8_t**>(rows);
    // Row i starts at i * width * 4: with a width of 320, row 2 is at byte 2560. The rows lie
    // without gaps, which the copy in DecodeTheoraFrame relies on.
    for (int32_t i = 0; i < height; ++i) m.mRowTable[i] = m.mFrameBuffer + rowBytes * i;
    return 0;
}

int32_t CloseTheoraMovie()
{
    TheoraPlayback& m = g_theoraMovie;
    // The order matters: the decoder objects are freed by functions of the library and were given
    // the image and the frame buffer, so they go first and the library last. Every pointer is
    // cleared, so a repeated call is harmless. The layer node and g_bTheoraPlaying are left to the
    // caller.
    if (m.mMovie != nullptr && g_theoraEntries.mEntries[kTheoraMFree] != nullptr)
        Entry<TheoraFreeFn>(kTheoraMFree)(m.mMovie);
    if (m.mSound != nullptr && g_theoraEntries.mEntries[kTheoraWFree] != nullptr)
        Entry<TheoraFreeFn>(kTheoraWFree)(m.mSound);
    m.mMovie = nullptr;
    m.mSound = nullptr;
    std::free(m.mRowTable);
    m.mRowTable = nullptr;
    std::free(m.mFrameBuffer);
    m.mFrameBuffer = nullptr;
    m.mOgvSx = m.mOgvSy = 0;
    std::free(m.mFileImage);
    m.mFileImage = nullptr;
    m.mFileSize = 0;
    FreeTheoraDll();
    return 0;
}

int32_t OpenTheoraMovie(const char* name)
{
    TheoraPlayback& m = g_theoraMovie;
    // The movie that plays goes first: its decoder objects belong to the
    // library that is about to be loaded again.
    CloseTheoraMovie();
    g_bTheoraPlaying = 0;
    m.mLayerNode = nullptr;
    m.mFrameCount = 0;
    if (BindTheoraDll() == 0) {
        ShowMessageBox("", kDllLoadFailed);
        return -1;
    }
    // Gives the load call below a valid buffer and row table to begin with; the decoder can ask
    // for the real size through TheoraResizeFrame.
    AllocTheoraFrameBuffer(1, 1);
    // Closing again releases the small buffer and the library bound above.
    if (ReadMovieFile(name) != 0) {
        CloseTheoraMovie();
        return -1;
    }
    m.mMovie = Entry<TheoraCreateFn>(kTheoraMCreate)();
    // A movie object that could not be made is not reported as a failure. The frame count then
    // stays 0, and the first tick closes the movie.
    if (m.mMovie != nullptr) {
        Entry<TheoraSetFn>(kTheoraMSetVRevers)(m.mMovie, 1);
        Entry<TheoraMovieLoadFn>(kTheoraMLoad)(m.mMovie, m.mFileImage, TheoraReadFile, TheoraFileSize, m.mFrameBuffer,
                                              TheoraFrameRow, TheoraResizeFrame, 0);
    }
    m.mSound = Entry<TheoraCreateFn>(kTheoraWCreate)();
    if (m.mSound != nullptr) Entry<TheoraSoundLoadFn>(kTheoraWLoad)(m.mSound, m.mFileImage, TheoraReadFile, TheoraFileSize);
    const int32_t total = m.mMovie != nullptr ? Entry<TheoraCountFn>(kTheoraMTotalFrame)(m.mMovie) : 0;
    // A negative total would turn into a huge unsigned count and the movie would not end in time,
    // so it becomes 0.
    m.mFrameCount = total > 0 ? static_cast<uint32_t>(total) : 0;
    return 0;
}

void DecodeTheoraFrame(ObjectNode* layerNode)
{
    TheoraPlayback& m = g_theoraMovie;
    if (m.mMovie == nullptr || g_theoraEntries.mEntries[kTheoraMDecodeFrame] == nullptr) return;
    // Any answer other than 1 leaves the layer with the picture it already shows.
    if (Entry<TheoraDecodeFrameFn>(kTheoraMDecodeFrame)(m.mMovie, static_cast<int32_t>(m.mFrame)) != 1) return;
    if (layerNode == nullptr || m.mFrameBuffer == nullptr || m.mOgvSx <= 0 || m.mOgvSy <= 0) return;
    LayerRecord* rec = static_cast<LayerRecord*>(layerNode->mPayload);
    if (rec == nullptr || rec->mOwnedPixels == nullptr || rec->mWidth <= 0 || rec->mHeight <= 0) return;
    // The overlapping top-left part, at the layer's own row length, never
    // past the image the layer holds.
    const int64_t layerWidth = rec->mWidth;
    // The layer's stated size can exceed the pixels it holds, so the rows are limited by the
    // buffer as well. A layer of 640 x 480 over a buffer of 640 x 400 has 256000 pixels, and
    // 256000 / 640 allows 400 rows.
    const int64_t capacity = static_cast<int64_t>(rec->mBufferWidth) * rec->mBufferHeight;
    int64_t rows = m.mOgvSy < rec->mHeight ? m.mOgvSy : rec->mHeight;
    if (rows > capacity / layerWidth) rows = capacity / layerWidth;
    const int64_t cols = m.mOgvSx < layerWidth ? m.mOgvSx : layerWidth;
    uint8_t* dst = reinterpret_cast<uint8_t*>(rec->mOwnedPixels);
    // Source and target step by their own widths. A 320 x 240 movie in a layer 640 wide copies
    // 1280 bytes per row, while the target moves on by 2560.
    for (int64_t i = 0; i < rows; ++i)
        g_kernels.CopyBytes(dst + i * layerWidth * 4, m.mFrameBuffer + i * m.mOgvSx * 4, cols * 4);
    MarkLayerDirty(layerNode);
}

void TickTheoraMovie()
{
    TheoraPlayback& m = g_theoraMovie;
    // The unsigned difference stays right when the millisecond clock wraps around between start
    // and now.
    const uint32_t elapsed = PlatTimeGetTime() - m.mStartTime;
    // In 64 bits: a 32-bit product would wrap after 40 hours of playing.
    const uint32_t frame = static_cast<uint32_t>(static_cast<uint64_t>(elapsed) * 30u / 1000u);
    // The frame follows the clock at 30 per second, not the number of ticks: 1500 ms give frame
    // 45, so a slow tick skips frames instead of slowing the movie.
    m.mElapsed = elapsed;
    m.mFrame = frame;
    // The last valid frame is mFrameCount - 1. A movie of 300 frames ends at 10000 ms. mFrame and
    // mFrameCount keep their values after the close, so CmdTheoraQuery can still answer them.
    if (frame >= m.mFrameCount) {
        CloseTheoraMovie();
        m.mLayerNode = nullptr;
        g_bTheoraPlaying = 0;
    } else {
        DecodeTheoraFrame(m.mLayerNode);
    }
}

int32_t CmdTheoraPlay()
{
    if (FetchCommandArgs(73) != 0) return -1;
    // Ids 4 and 5 change the MPEG movie's size (the Theora movie has its own).
    ApplyMpegSizeArgs(4, 5, ArgPresent(2));
    ObjectNode* layer = nullptr;
    // The layer is looked up before anything is closed, so a wrong layer name leaves the running
    // movie alone.
    if (FindTargetLayer(&layer) != 0) return -1;
    if (!ArgPresent(2)) return 0;
    std::string name = ArgStr(2);
    NormalizeMovieName(name.data());
    // Only a plain file plays; one inside a pack does not.
    if (!MovieFileOpens(name.c_str())) return 0;
    // The previous movie is already closed when this fails; the command still returns 0 and the
    // script goes on.
    if (OpenTheoraMovie(name.c_str()) != 0) return 0;
    TheoraPlayback& m = g_theoraMovie;
    // Set after the open, because OpenTheoraMovie clears the node.
    m.mLayerNode = layer;
    m.mFrame = 0;
    // Taken after loading, so the load time does not count as playing time.
    m.mStartTime = PlatTimeGetTime();
    // Shows frame 0 at once instead of leaving the layer unchanged until the next tick.
    DecodeTheoraFrame(layer);
    g_bTheoraPlaying = 1;
    return 0;
}

int32_t CmdTheoraStop()
{
    if (FetchCommandArgs(74) != 0) return -1;
    CloseTheoraMovie();
    // The node belongs to the object tree, so it is forgotten here, not freed.
    g_theoraMovie.mLayerNode = nullptr;
    g_bTheoraPlaying = 0;
    return 0;
}

int32_t CmdTheoraQuery()
{
    if (FetchCommandArgs(75) != 0) return -1;
    const int32_t out = ArgSlot(5);
    if (out == 0) return 0;
    const int32_t id = g_argVarId[out];
    const int64_t index = g_argVarIndex[out];
    const TheoraPlayback& m = g_theoraMovie;
    if (ArgPresent(0)) {
        SetVarInt(id, index, g_bTheoraPlaying);
    } else if (ArgPresent(1)) {
        // After a close both the sound object and the entry are null, and the answer is 0 instead
        // of a call into an unloaded library.
        const bool live = m.mSound != nullptr && g_theoraEntries.mEntries[kTheoraWNowSample] != nullptr;
        SetVarInt(id, index, live ? Entry<TheoraSampleFn>(kTheoraWNowSample)(m.mSound) : 0);
    } else if (ArgPresent(2)) {
        SetVarInt(id, index, m.mFrame);
    } else if (ArgPresent(3)) {
        SetVarInt(id, index, m.mFrameCount);
    } else if (ArgPresent(4)) {
        SetVarInt(id, index, MpegKindOfFile(ArgStr(4)));
    }
    return 0;
}
