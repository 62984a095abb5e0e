// The screen-saver command line and the preview window.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "include/engine_state.h"
#include "platform/file.h"
#include "platform/foreign_child.h"
#include "platform/window.h"
#include "shell/entry.h"
#include "shell/messages.h"
#include "shell/single_file.h"

// HandleScreenSaverCommandLine must store this handle before CreateScreenSaverPreview runs, which
// measures the window and makes the child in it.
uint64_t g_hPreviewParent = 0;
uint64_t g_hPreviewWnd = 0;

namespace {

// "情報", "スクリーンセーバー\n\nVersion 1.00"
constexpr const char kInfoCaption[] = "\x8F\xEE\x95\xF1";
// A hex escape takes in every hex digit that follows, so a trail byte may stand as a plain
// character, like X or [, only when it is no hex digit. The text is passed as a format, so a
// percent sign would have to be doubled.
constexpr const char kVersionText[] = "\x83X\x83N\x83\x8A\x81[\x83\x93\x83Z\x81[\x83o\x81[\n\nVersion 1.00";
constexpr const char kPreviewClass[] = "KAVRENScreenSaver";
constexpr uint32_t kWsClipSiblings = 0x04000000u;
constexpr uint32_t kWsClipChildren = 0x02000000u;
// The 14-byte file header plus the 40-byte info header of a BMP; pixel rows are read from here on.
constexpr size_t kBmpHeaderBytes = 54;

// The preview picture as the presenter takes it.
std::vector<uint8_t> g_abPreviewPixels;
// Set together with the pixels; an empty pixel buffer means there is nothing to paint.
int32_t g_nPreviewWidth = 0;
int32_t g_nPreviewHeight = 0;

// Little-endian whatever the host. The bytes are joined unsigned, so the top byte never shifts
// into a sign bit; FF FF FF FF gives -1.
int32_t ReadI32(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

// The switch letter of an argument ("/p", "-P", "/c:1234"), lower-cased, or 0
// when it is no switch.
char SwitchOf(const std::string& arg)
{
    // Only the second character counts, so "/c:1234" gives 'c', while a lone "/" gives 0.
    if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) return 0;
    const char c = arg[1];
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

void FreePreview()
{
    // clear alone would keep the memory allocated; shrink_to_fit asks for its release.
    g_abPreviewPixels.clear();
    g_abPreviewPixels.shrink_to_fit();
    g_nPreviewWidth = 0;
    g_nPreviewHeight = 0;
}

}  // namespace

int32_t DecodePreviewBitmap(const uint8_t* bmp, size_t size, std::vector<uint8_t>* pixels, int32_t* width,
                            int32_t* height)
{
    // Must come before the field reads at 18, 22 and 28, and keeps the size subtraction below from
    // wrapping.
    if (bmp == nullptr || size < kBmpHeaderBytes) return -1;
    const int32_t w = ReadI32(bmp + 18);
    const int32_t h = ReadI32(bmp + 22);
    const uint16_t bits = static_cast<uint16_t>(bmp[28] | (bmp[29] << 8));
    if (bits != 24 || w <= 0 || h <= 0) return -1;
    const uint64_t rowBytes = static_cast<uint64_t>(w) * 3;
    // Computed in 64 bits so that huge sides cannot wrap. A 100 x 50 picture needs 15000 bytes, so
    // size must be at least 15054.
    if (rowBytes * static_cast<uint64_t>(h) > size - kBmpHeaderBytes) return -1;
    std::vector<uint8_t> out(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
    // Rows are stored bottom-up without padding.
    for (int32_t y = 0; y < h; ++y) {
        // Flips the picture: with h = 3, output row 0 comes from stored row 2.
        const uint8_t* src = bmp + kBmpHeaderBytes + static_cast<size_t>(h - 1 - y) * rowBytes;
        uint8_t* dst = &out[static_cast<size_t>(y) * static_cast<size_t>(w) * 4];
        for (int32_t x = 0; x < w; ++x) {
            dst[4 * x] = src[3 * x];
            dst[4 * x + 1] = src[3 * x + 1];
            dst[4 * x + 2] = src[3 * x + 2];
        }
    }
    // The outputs change only after every check has passed, so a rejected bitmap leaves the
    // caller's values as they were.
    if (pixels != nullptr) pixels->swap(out);
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
    return 0;
}

uint8_t* LoadPreviewBitmap(uint32_t* size)
{
    if (size != nullptr) *size = 0;
    PlatFile* f = PlatFileOpen(g_szExePath, PlatOpenMode::Read);
    if (f == nullptr) return nullptr;
    const int64_t fileSize = PlatFileSize(f);
    uint8_t sizeBytes[4] = {};
    uint8_t* block = nullptr;
    uint32_t n = 0;
    // The size field is at offset 8 of the overlay. The offset is widened before adding, so the
    // sum cannot wrap at 32 bits.
    if (PlatFileSeek(f, static_cast<int64_t>(g_dwOverlayOffset) + 8, PlatSeek::Begin) >= 0 &&
        PlatFileRead(f, sizeBytes, 4) == 4) {
        n = static_cast<uint32_t>(ReadI32(sizeBytes));
        // The picture must lie within the file.
        const int64_t start = static_cast<int64_t>(g_dwOverlayOffset) + 16;
        // The start is compared first so the difference is never negative. With an overlay at 1000
        // in a 5000-byte file, start is 1016 and n may be at most 3984; this also bounds the
        // allocation.
        if (n != 0 && fileSize >= start && static_cast<uint64_t>(fileSize - start) >= n) {
            block = static_cast<uint8_t*>(std::malloc(n));
            if (block != nullptr && (PlatFileSeek(f, start, PlatSeek::Begin) < 0 ||
                                     PlatFileRead(f, block, n) != static_cast<int64_t>(n))) {
                std::free(block);
                block = nullptr;
            }
        }
    }
    PlatFileClose(f);
    if (block != nullptr && size != nullptr) *size = n;
    return block;
}

int64_t ScreenSaverPreviewProc(uint64_t hwnd, uint32_t msg, uint64_t wParam, int64_t lParam)
{
    switch (msg) {
    case WM_CREATE: {
        FreePreview();
        uint32_t size = 0;
        uint8_t* bmp = LoadPreviewBitmap(&size);
        // A picture that does not hold is not shown.
        if (bmp != nullptr &&
            DecodePreviewBitmap(bmp, size, &g_abPreviewPixels, &g_nPreviewWidth, &g_nPreviewHeight) != 0) {
            FreePreview();
        }
        // The decoded pixels are a separate buffer, so the file block can go now; free accepts
        // null.
        std::free(bmp);
        return 0;
    }
    case WM_PAINT:
        if (!g_abPreviewPixels.empty()) {
            PlatPresentImage(hwnd, g_abPreviewPixels.data(), g_nPreviewWidth, g_nPreviewHeight, g_nPreviewWidth * 4,
                             0, 0, g_nPreviewWidth, g_nPreviewHeight);
        }
        return 0;
    case WM_DESTROY:
        // Ends the message loop in HandleScreenSaverCommandLine, which then cleans up.
        PlatPostQuitMessage(0);
        return 0;
    default: return PlatDefWindowProc(hwnd, msg, wParam, lParam);
    }
}

int32_t CreateScreenSaverPreview()
{
    int32_t w = 0, h = 0;
    if (!PlatGetForeignWindowSize(g_hPreviewParent, &w, &h)) return 1;
    PlatWindowDesc desc;
    desc.mClassName = kPreviewClass;
    desc.mTitle = kPreviewClass;
    desc.mStyle = WS_CHILD | WS_VISIBLE | kWsClipSiblings | kWsClipChildren;
    // Each side as a signed 16-bit value.
    desc.mClientWidth = static_cast<int16_t>(w);
    desc.mClientHeight = static_cast<int16_t>(h);
    desc.mProc = ScreenSaverPreviewProc;
    g_hPreviewWnd = PlatCreateForeignChildWindow(g_hPreviewParent, desc);
    return g_hPreviewWnd == kNullWnd ? 1 : 0;
}

int32_t HandleScreenSaverCommandLine()
{
    const std::vector<std::string>& all = GetProcessCommandLine();
    // Drops the program name; a list of one or no entries gives an empty range instead of stepping
    // past the end.
    const std::vector<std::string> args(all.size() > 1 ? all.begin() + 1 : all.end(), all.end());
    const char first = args.empty() ? 0 : SwitchOf(args[0]);
    if (args.size() == 2 && first == 'p') {
        // Read as decimal; text that does not start with a number gives 0.
        g_hPreviewParent = std::strtoull(args[1].c_str(), nullptr, 10);
        // A preview that cannot be made has nothing to wait for: the process ends.
        if (CreateScreenSaverPreview() == 0) {
            PlatMsg msg;
            while (PlatGetMessage(&msg)) {
                PlatTranslateMessage(&msg);
                PlatDispatchMessage(&msg);
            }
        }
        // Done after the loop, since WM_PAINT uses these pixels while the window lives.
        FreePreview();
        g_hPreviewWnd = 0;
        ReleaseLockMutexes();
        return 1;
    }
    if (args.size() == 2 && first == 'a') {
        ReleaseLockMutexes();
        return 1;
    }
    // "/c:1234" is one argument and lands here; "/c 1234" is two and falls through to the game.
    if (args.empty() || (args.size() == 1 && first == 'c')) {
        ShowMessageBox(kInfoCaption, kVersionText);
        ReleaseLockMutexes();
        return 1;
    }
    // Any other command line starts the game, so the lock mutexes stay held.
    return 0;
}
