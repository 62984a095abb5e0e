// The headless back end: windows are the framebuffers kept by the window
// table, dialogs take scripted answers, nothing reaches a display.
#include <png.h>

#include <cstdio>

#include "platform/common/internal.h"
#include "platform/headless.h"

namespace {

bool HeadlessInit() { return true; }
void HeadlessShutdown() {}
void* HeadlessCreateNative(PlatWnd, const PlatWindowDesc&) { return nullptr; }
void HeadlessDestroyNative(void*) {}
void HeadlessShowNative(void*, int32_t) {}
void HeadlessSetTitleNative(void*, const std::string&) {}
void HeadlessSetPosNative(void*, int32_t, int32_t, int32_t, int32_t, bool, bool) {}
void HeadlessRaiseNative(void*) {}
void HeadlessBeginMoveNative(void*, int32_t, int32_t) {}
void HeadlessQueueRedraw(PlatWnd) {}
void HeadlessPumpEvents() {}
void HeadlessWaitEvents() {}
void HeadlessWakeMain() {}

int32_t HeadlessMessageBox(void*, const char* caption, const std::string& text, uint32_t flags)
{
    // Nobody sees a box here: its words go to standard error.
    const std::string line = std::string("[") + (caption != nullptr ? caption : "Error") + "] " + text + "\n";
    PlatWriteStandardError(line.data(), line.size());
    bool had = false;
    int32_t a = PlatPopDialogAnswer(&had);
    if (had) return a;
    const uint32_t kind = flags & 0xFu;
    return (kind == MB_YESNO || kind == 0x3u) ? IDYES : IDOK;
}

int32_t HeadlessErrorDialog(void*, const std::string& caption, const std::string& text, PlatEditButton editMode,
                            void (*onEdit)(void* ctx), void* ctx)
{
    const std::string line = "[" + caption + "] " + text + "\n";
    PlatWriteStandardError(line.data(), line.size());
    int32_t presses = PlatPopErrorDialogEdits();
    // A disabled or absent button cannot be pressed.
    if (editMode == PlatEditButton::Enabled && onEdit != nullptr)
        for (int32_t i = 0; i < presses; ++i) onEdit(ctx);
    return 1034;
}

}  // namespace

void PlatHeadlessPrintDialog(const std::string& caption, const std::string& text, const std::string& answer)
{
    // One write, so that lines of other threads do not come between.
    const std::string lines = "[" + caption + "] " + text + "\n[" + caption + "] -> " + answer + "\n";
    PlatWriteStandardError(lines.data(), lines.size());
}

const PlatBackendOps g_platHeadlessOps = {
    "headless",
    HeadlessInit,
    HeadlessShutdown,
    HeadlessCreateNative,
    HeadlessDestroyNative,
    HeadlessShowNative,
    HeadlessSetTitleNative,
    HeadlessSetPosNative,
    HeadlessRaiseNative,
    HeadlessBeginMoveNative,
    HeadlessQueueRedraw,
    HeadlessPumpEvents,
    HeadlessWaitEvents,
    HeadlessWakeMain,
    HeadlessMessageBox,
    HeadlessErrorDialog,
};

bool PlatSaveWindowPng(uint64_t hwnd, const char* realPath)
{
    std::vector<uint32_t> px;
    int32_t w = 0, h = 0;
    if (realPath == nullptr || !PlatCopyFramebuffer(hwnd, px, &w, &h) || w <= 0 || h <= 0) return false;
    FILE* f = std::fopen(realPath, "wbe");
    if (f == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
    // libpng reports errors by longjmp: nothing with a destructor lives
    // between here and the end of the writing.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < h; ++y) {
        const uint32_t* src = &px[static_cast<size_t>(y) * w];
        for (int32_t x = 0; x < w; ++x) {
            uint32_t p = src[x];
            row[x * 3 + 0] = static_cast<uint8_t>(p >> 16);
            row[x * 3 + 1] = static_cast<uint8_t>(p >> 8);
            row[x * 3 + 2] = static_cast<uint8_t>(p);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}
