// The BMP, PNG and WebP writers (JPEG is written beside its decoder).
#include "codecs/image_writers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codecs/codec_entries.h"
#include "codecs/codecs_calls.h"
#include "include/engine_state.h"
#include "include/layer_record.h"
#include "include/safe_math.h"
#include "platform/file.h"
#include "platform/file_stream.h"
#include "platform/library.h"
#include "shell/messages.h"
#include "shell/startup.h"

const char kFileCreateErrorText[] = "File Create Error.";
const char kPngCreateErrorText[] = "[SavePNG] File Create Error.\r\n\r\n%s";
const char kWebpCreateErrorText[] = "[SaveWEBP] File Create Error.\r\n\r\n%s";

namespace {
// "エンコードエラー."
const char kEncodeErrorText[] = "\x83\x47\x83\x93\x83\x52\x81\x5B\x83\x68\x83\x47\x83\x89\x81\x5B.";

constexpr uint32_t kBmpHeaderBytes = 54;
constexpr uint64_t kWebpMinimumRoom = 1048576;

// The PNG companion's save entry, bound by name at first use (again when the
// library was loaded anew).
PngSaveFn s_pfnPngSave = nullptr;
PlatLibrary* s_pPngSaveLibrary = nullptr;

PngSaveFn PngSaveEntry()
{
    if (g_hPngDll != s_pPngSaveLibrary) {
        s_pPngSaveLibrary = g_hPngDll;
        s_pfnPngSave = reinterpret_cast<PngSaveFn>(PlatGetProcByName(g_hPngDll, "KVPNG_SAVE"));
    }
    return s_pfnPngSave;
}

uint32_t Side(int32_t v) { return v > 0 ? static_cast<uint32_t>(v) : 0; }

// A file that could not be written whole or put in place (a full disk at
// any step, the last one included) is reported as one that could not be
// created: the writer's box, -1. The old file stays as it was.
int32_t FileFailed(const char* text)
{
    ShowMessageBox(nullptr, text);
    return -1;
}
int32_t FileFailed(const char* format, const char* path)
{
    ShowMessageBox(nullptr, format, path);
    return -1;
}

}  // namespace

int32_t SaveBMP(const LayerRecord* record, const char* path)
{
    PlatFile* file = PlatFileCreateBeside(path);
    if (file == nullptr) {
        ShowMessageBox(nullptr, kFileCreateErrorText);
        return -1;
    }
    const uint32_t width = Side(record->mWidth);
    const uint32_t height = record->mPixels != nullptr ? Side(record->mHeight) : 0;
    const uint64_t rowBytes = (static_cast<uint64_t>(width) * 3 + 3) & ~static_cast<uint64_t>(3);
    uint8_t head[kBmpHeaderBytes] = {'B', 'M'};
    WriteLe32(head + 2, static_cast<uint32_t>(rowBytes * height + kBmpHeaderBytes));
    WriteLe32(head + 10, kBmpHeaderBytes);
    WriteLe32(head + 14, 40);
    WriteLe32(head + 18, width);
    WriteLe32(head + 22, height);
    WriteLe16(head + 26, 1);
    WriteLe16(head + 28, 24);
    uint8_t* row = static_cast<uint8_t*>(calloc(rowBytes + 1, 1));
    bool ok = row != nullptr && PlatFileWrite(file, head, sizeof head) == static_cast<int64_t>(sizeof head);
    // File row i holds image row height - 1 - i; the row's tail bytes stay 0.
    for (uint32_t i = 0; ok && i < height; ++i) {
        const uint8_t* in = reinterpret_cast<const uint8_t*>(record->mPixels + static_cast<uint64_t>(height - 1 - i) * width);
        for (uint32_t x = 0; x < width; ++x) memcpy(row + 3 * static_cast<uint64_t>(x), in + 4 * static_cast<uint64_t>(x), 3);
        ok = PlatFileWrite(file, row, static_cast<int64_t>(rowBytes)) == static_cast<int64_t>(rowBytes);
    }
    const bool hadRow = row != nullptr;
    free(row);
    // A bitmap that was not written whole leaves the old file as it was.
    if (!ok) {
        PlatFileClose(file);
        return hadRow ? FileFailed(kFileCreateErrorText) : -1;
    }
    return PlatFileCommit(file) ? 0 : FileFailed(kFileCreateErrorText);
}

int32_t SavePNG(const LayerRecord* record, const char* path, int32_t level)
{
    PngSaveFn save = PngSaveEntry();
    if (save == nullptr) return -1;
    FILE* file = PlatOpenWriteStream(path);
    if (file == nullptr) {
        ShowMessageBox(nullptr, kPngCreateErrorText, path);
        return -1;
    }
    const int32_t r = save(file, reinterpret_cast<const uint8_t*>(record->mPixels), record->mWidth, record->mHeight,
                           record->mHasAlpha, level);
    if (r != 0) {
        // The entry gives up on pixels it refuses too: only a failed write
        // is the file's failure.
        const bool writeFailed = PlatWriteStreamFailed(file);
        PlatDiscardWriteStream(file);
        return writeFailed ? FileFailed(kPngCreateErrorText, path) : -1;
    }
    if (!PlatCommitWriteStream(file)) return FileFailed(kPngCreateErrorText, path);
    return g_bQuitRequested ? 1 : 0;
}

int32_t SaveWEBP(const LayerRecord* record, const char* path, int32_t quality)
{
    WebpEncodeFn encode = g_bWebpLoaded ? reinterpret_cast<WebpEncodeFn>(g_apfnWebp[3]) : nullptr;
    if (encode == nullptr) return -1;
    uint64_t room = static_cast<uint64_t>(Side(record->mWidth)) * Side(record->mHeight) * 4 * 12 / 10;
    if (room < kWebpMinimumRoom) room = kWebpMinimumRoom;
    uint8_t* buffer = room <= UINT32_MAX ? static_cast<uint8_t*>(malloc(room)) : nullptr;
    if (buffer == nullptr) {
        ShowMessageBox(nullptr, kEncodeErrorText);
        return 0;
    }
    const int32_t length = encode(reinterpret_cast<const uint8_t*>(record->mPixels), buffer, record->mWidth,
                                  record->mHeight, 6, quality == 101 ? -1 : quality, static_cast<uint32_t>(room));
    if (length <= 0 || static_cast<uint64_t>(length) > room) {
        free(buffer);
        ShowMessageBox(nullptr, kEncodeErrorText);
        return 0;
    }
    PlatFile* file = PlatFileCreateBeside(path);
    if (file == nullptr) {
        free(buffer);
        ShowMessageBox(nullptr, kWebpCreateErrorText, path);
        return -1;
    }
    const bool ok = PlatFileWrite(file, buffer, length) == length;
    free(buffer);
    if (!ok) {
        PlatFileClose(file);
        return FileFailed(kWebpCreateErrorText, path);
    }
    return PlatFileCommit(file) ? 0 : FileFailed(kWebpCreateErrorText, path);
}
