// The window records, window creation, the screen layer, window shapes, the
// drag map and the thin wrappers of the window calls.
#include <cstdlib>
#include <new>

#include "include/engine_state.h"
#include "include/layer_record.h"
#include "include/project_config.h"
#include "include/sjis.h"
#include "objects/layer_records.h"
#include "platform/menus.h"
#include "platform/platform.h"
#include "shell/messages.h"
#include "shell/single_file.h"
#include "windows/screen_modes.h"
#include "windows/window_calls.h"
#include "windows/window_proc.h"

GameWindow* g_apWindows[kWindowCount] = {};
int32_t g_anWindowSlot[kWindowCount] = {-1, -1, -1, -1};
uint8_t g_bFullscreen = 0;
uint8_t g_bMaximized = 0;
// Owned here: the record comes from new and its pixels from malloc, and DeleteShapeBitmap releases
// each in its own way.
ShapeBitmap* g_hShapeBitmap = nullptr;
uint8_t g_bDragMapSet = 0;
// This pointer and the node below are borrowed; they are dropped without freeing anything.
LayerRecord* g_pDragMapLayer = nullptr;
ObjectNode* g_pDragMapNode = nullptr;

namespace {

// "ＣＧサイズが大きすぎます。X=%d, Y=%d"
constexpr const char kImageTooLarge[] =
    "\x82" "b\x82" "f\x83T\x83" "C\x83Y\x82\xAA\x91\xE5\x82\xAB\x82\xB7\x82\xAC\x82\xDC\x82\xB7\x81" "BX=%d, Y=%d";

constexpr uint32_t kFramedStyle = 0x02CB0000u;   // caption, system menu, minimise and maximise boxes, clip children
constexpr uint32_t kPopupStyle = 0x82000000u;    // popup, clip children
constexpr int32_t kMaxRegionRects = 2000;        // the 2000th rectangle is refused

// Taken by reference so the owner's pointer is cleared too. The pixels are freed through
// mOwnedPixels, not mPixels, and the record with free because it came from calloc.
void FreeScreenLayer(LayerRecord*& layer)
{
    if (layer == nullptr) return;
    std::free(layer->mOwnedPixels);
    std::free(layer);
    layer = nullptr;
}

}  // namespace

void FreeWindowScreenLayer(GameWindow* window)
{
    if (window != nullptr) FreeScreenLayer(window->mScreenLayer);
}

int32_t CreateGameWindows()
{
    for (int32_t i = 0; i < kWindowCount; ++i) {
        g_anWindowSlot[i] = -1;
        // A record that exists is reset in place and not replaced, so its address, which
        // CreateEngineWindow stores in the window's user data, stays valid.
        if (g_apWindows[i] == nullptr) {
            g_apWindows[i] = new (std::nothrow) GameWindow();
            if (g_apWindows[i] == nullptr) return -1;
        }
        // Must come before the record is overwritten below, or the only pointer to the layer would
        // be lost.
        FreeScreenLayer(g_apWindows[i]->mScreenLayer);
        *g_apWindows[i] = GameWindow();
        g_apWindows[i]->mIndex = i;
    }
    g_bMouseMoved = 0;
    g_nWheelDelta = 0;
    return 0;
}

int32_t InitGameWindow(GameWindow* window, const char* title)
{
    window->mBitmapInfo = WindowBitmapInfo();
    // Takes the game size from the record, so that has to be set before this call.
    window->mBitmapInfo.mWidth = window->mGameWidth;
    window->mBitmapInfo.mHeight = window->mGameHeight;
    ClipSjisCopy(window->mTitle, sizeof(window->mTitle), title != nullptr ? title : "");
    // Only the windows after the main one are marked visible here; the main window's flag is left
    // as it is.
    if (window->mIndex > 0) window->mVisible = 1;
    window->mAlpha = 256;
    window->mCloseMode = 1;
    window->mAllowMinimize = 1;
    window->mAllowMaximize = window->mIndex == 0 ? 1 : 0;
    window->mCursorOnMove = 1;
    window->mCursorOnButton = 1;
    window->mCursorOnWheel = 1;
    return 0;
}

// Returns 1 on success and 0 on failure, the reverse of CreateWindowScreenLayer, whose result is
// turned round at the end.
int32_t CreateEngineWindow(GameWindow* window, uint64_t, int32_t, const char* className, const char* title)
{
    if (window == nullptr) return 0;
    // 1. The class: our windows carry their class name themselves.
    window->mClassRegistered = 1;
    // 2. Style by the window and the project settings.
    const bool main = window->mIndex == 0;
    uint32_t style = kFramedStyle;
    uint32_t exStyle = 0;
    if (main && g_bFramedWindow == 0) {
        style = kPopupStyle;
        exStyle = WS_EX_TOOLWINDOW;
    } else {
        if (main && g_bResizableFrame != 0) style |= WS_THICKFRAME;
        if (g_bScreenSaver != 0) exStyle |= WS_EX_TOPMOST;
    }
    // Replaces whichever style was chosen above, while the extended style built so far stays.
    if (g_bStartFullscreen != 0) style = WS_POPUP | WS_CLIPCHILDREN;
    if (g_bLayeredWindow != 0) exStyle |= WS_EX_LAYERED;
    // 3. The client area, clamped to the work area and centred on it.
    int32_t width = window->mGameWidth, height = window->mGameHeight;
    int32_t x = 0, y = 0;
    PlatRect work;
    // A further window in framed mode skips this and opens at 0, 0 with its full game size.
    if ((main || g_bFramedWindow == 0) && PlatGetWorkArea(&work)) {
        const int32_t ww = work.mRight - work.mLeft, wh = work.mBottom - work.mTop;
        if (width > ww) width = ww;
        if (height > wh) height = wh;
        // With a work area from 0 to 1920 and a width of 1280, x is 960 - 640 = 320.
        x = work.mLeft + ww / 2 - width / 2;
        y = work.mTop + wh / 2 - height / 2;
    }
    // 4.
    PlatWindowDesc desc;
    desc.mClassName = className != nullptr ? className : "";
    desc.mTitle = title != nullptr ? title : "";
    desc.mStyle = style;
    desc.mExStyle = exStyle;
    // A position left of or above the screen origin is moved to 0.
    desc.mX = x > 0 ? x : 0;
    desc.mY = y > 0 ? y : 0;
    desc.mClientWidth = width;
    desc.mClientHeight = height;
    desc.mProc = EngineWndProc;
    desc.mLabel = "w" + std::to_string(window->mIndex);
    const PlatWnd hwnd = PlatCreateWindow(desc);
    // 6. The procedure finds the record in the window's user data.
    if (hwnd == kNullWnd) return 0;
    window->mHwnd = hwnd;
    // Until this line the new window has no record attached, so the procedure cannot find one for
    // a message that arrives earlier.
    PlatSetWindowUserData(hwnd, reinterpret_cast<int64_t>(window));
    // 7. The main window's system menu starts with the window-size item.
    if (main) {
        PlatMenuItem item;
        item.mText = kResetSizeItem;
        item.mId = kResetSizeCommand;
        // Inserted at positions 0 and 1, so the item and its separator stand above the standard
        // entries.
        PlatInsertSystemMenuItem(hwnd, 0, item);
        PlatMenuItem separator;
        separator.mSeparator = true;
        PlatInsertSystemMenuItem(hwnd, 1, separator);
    }
    // 8. Z-order.
    if (main && g_bFramedWindow == 0) {
        // The zeros for position and size are ignored because of SWP_NOMOVE and SWP_NOSIZE; the
        // call changes the z-order and has the frame recalculated.
        PlatSetWindowPosEx(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0,
                           SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    } else {
        PlatSetWindowPosEx(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
    // 9.
    PlatDragAcceptFiles(hwnd, true);
    // 10.
    return CreateWindowScreenLayer(window->mIndex, window->mGameWidth, window->mGameHeight) == 0 ? 1 : 0;
}

// Returns 0 on success and 1 on failure. CreateEngineWindow passes the full game size, even where
// the client area was limited to the work area.
int32_t CreateWindowScreenLayer(int32_t index, int32_t width, int32_t height)
{
    if (index < 0 || index >= kWindowCount || g_apWindows[index] == nullptr) return 1;
    GameWindow* window = g_apWindows[index];
    // The old layer goes first, so after any failure below the window has no screen layer and
    // mScreenLayer is null.
    FreeScreenLayer(window->mScreenLayer);
    // A side that no image may have is refused before anything is allocated.
    if (width > 8192 || height > 8192 || width < 0 || height < 0) {
        ShowMessageBox("", kImageTooLarge, width, height);
        ReportErrorText(100010, 1);
        return 1;
    }
    LayerRecord* layer = static_cast<LayerRecord*>(std::calloc(1, sizeof(LayerRecord)));
    if (layer == nullptr) {
        ReportErrorText(100010, 1);
        return 1;
    }
    layer->mWidth = layer->mBufferWidth = width;
    layer->mHeight = layer->mBufferHeight = height;
    layer->mVisible = 1;
    layer->mOpacity = 256;
    layer->mRuleProgress = 256;
    layer->mSaturation = 128;
    layer->mTone = 0x808080;
    layer->mDirtyRect = kEmptyRect;
    const uint64_t w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
    // Room for one extra row and one extra pixel: 640 by 480 takes 1228800 + 2560 + 4 = 1231364
    // bytes. The last 4 also keep the request above zero for an empty layer. The product is formed
    // in 64 bits.
    uint32_t* pixels = static_cast<uint32_t*>(std::calloc(static_cast<size_t>(w * 4 * h + w * 4 + 4), 1));
    if (pixels == nullptr) {
        std::free(layer);
        ReportError(104030, 1, "");
        return 1;
    }
    // Both pointers name the same buffer; only mOwnedPixels is used to free it.
    layer->mOwnedPixels = layer->mPixels = pixels;
    window->mScreenLayer = layer;
    return 0;
}

// ---- shapes -----------------------------------------------------------------

void DeleteShapeBitmap()
{
    if (g_hShapeBitmap == nullptr) return;
    std::free(g_hShapeBitmap->mPixels);
    delete g_hShapeBitmap;
    g_hShapeBitmap = nullptr;
}

bool BuildRegionFromLayer(const ShapeBitmap* bitmap, std::vector<PlatRect>* rects)
{
    if (bitmap == nullptr || rects == nullptr || bitmap->mPixels == nullptr || bitmap->mWidth < 0 || bitmap->mHeight < 0)
        return false;
    rects->clear();
    const int32_t w = bitmap->mWidth;
    for (int32_t r = 0; r < bitmap->mHeight; ++r) {
        const uint32_t* row = bitmap->mPixels + static_cast<size_t>(r) * static_cast<size_t>(w);
        int32_t x = 0;
        while (x < w) {
            // Every run of pixels that are not opaque black is one rectangle.
            if (row[x] == 0xFF000000u) {
                ++x;
                continue;
            }
            // The right and bottom edges are exclusive: if only pixels 1 and 2 of row 5 are not
            // black, the rectangle runs from 1, 5 to 3, 6. Runs in neighbouring rows are not
            // merged, so a tall shape needs at least one per row.
            const int32_t start = x;
            while (x < w && row[x] != 0xFF000000u) ++x;
            if (static_cast<int32_t>(rects->size()) + 1 >= kMaxRegionRects) {
                // Emptied so that the caller is not left with part of a shape.
                rects->clear();
                return false;
            }
            rects->push_back(PlatRect{start, r, x, r + 1});
        }
    }
    return true;
}

int32_t SetWindowShapeFromLayer(PlatWnd hwnd, const LayerRecord* layer)
{
    if (layer == nullptr || layer->mPixels == nullptr || layer->mWidth < 0 || layer->mHeight < 0) return -1;
    // 1.-2. The shape bitmap: the layer's colours made opaque, the engine's own copy.
    DeleteShapeBitmap();
    const uint64_t count = static_cast<uint64_t>(layer->mWidth) * static_cast<uint64_t>(layer->mHeight);
    ShapeBitmap* bmp = new (std::nothrow) ShapeBitmap();
    // The extra 4 bytes keep the request above zero for a layer without area.
    uint32_t* pixels = bmp != nullptr ? static_cast<uint32_t*>(std::malloc(static_cast<size_t>(count) * 4 + 4)) : nullptr;
    if (pixels == nullptr) {
        delete bmp;
        return -1;
    }
    // BuildRegionFromLayer compares all 32 bits with opaque black, so the alpha has to be uniform:
    // 0x00000000 becomes 0xFF000000 and is left out of the shape, 0x00123456 becomes 0xFF123456
    // and stays in.
    for (uint64_t i = 0; i < count; ++i) pixels[i] = (layer->mPixels[i] & 0x00FFFFFFu) | 0xFF000000u;
    bmp->mWidth = layer->mWidth;
    bmp->mHeight = layer->mHeight;
    bmp->mPixels = pixels;
    g_hShapeBitmap = bmp;
    // 3.
    std::vector<PlatRect> rects;
    // On a refusal the window keeps the region it had, while the new bitmap stays in
    // g_hShapeBitmap until the next DeleteShapeBitmap.
    if (!BuildRegionFromLayer(bmp, &rects)) return -1;
    // 4.
    PlatSetWindowRegion(hwnd, rects.data(), static_cast<int32_t>(rects.size()), true);
    return 0;
}

// Drops the drag map if it belongs to this node, so that neither pointer outlives it; any other
// node changes nothing.
void ForgetDragMapNode(const ObjectNode* node)
{
    if (node == nullptr || node != g_pDragMapNode) return;
    g_bDragMapSet = 0;
    g_pDragMapLayer = nullptr;
    g_pDragMapNode = nullptr;
}

// ---- wrappers -----------------------------------------------------------------

bool MoveWindowTo(PlatWnd hwnd, int32_t x, int32_t y)
{
    // SWP_NOZORDER makes the system ignore HWND_TOP, and SWP_NOSIZE the zero size.
    return PlatSetWindowPosEx(hwnd, HWND_TOP, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

uint32_t GetWindowStyle(PlatWnd hwnd) { return PlatGetWindowStyle(hwnd); }

void SetWindowStyle(PlatWnd hwnd, uint32_t style)
{
    PlatSetWindowStyle(hwnd, style);
    // Windows keeps cached frame data, so a changed style takes full effect only after a call with
    // SWP_FRAMECHANGED.
    PlatSetWindowPosEx(hwnd, HWND_TOP, 0, 0, 0, 0,
                       SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
}

bool PlaceWindowAfter(PlatWnd hwnd, PlatWnd after)
{
    // SWP_NOZORDER is left out on purpose here: the place in the z-order is what changes.
    return PlatSetWindowPosEx(hwnd, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

int32_t FlashWindowCaption(PlatWnd hwnd, uint32_t count, uint32_t timeoutMs)
{
    return PlatFlashWindow(hwnd, count, timeoutMs) ? 0 : -1;
}

// The window records and their screen layers are not touched; CreateGameWindows resets those.
void ResetEngineWindowState()
{
    DeleteShapeBitmap();
    g_bDragMapSet = 0;
    g_pDragMapLayer = nullptr;
    g_pDragMapNode = nullptr;
    g_bFullscreen = 0;
    g_bMaximized = 0;
}
