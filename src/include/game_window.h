// The engine windows: window 0 is the main window, 1 to 3 are sub windows.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/window.h"

struct ObjectNode;
struct LayerRecord;

// The header that GDI-style presentation hands over with a window's pixels
// (BITMAPINFOHEADER followed by one zero colour entry).
struct WindowBitmapInfo {
    uint32_t mSize = 40;
    int32_t mWidth = 0;
    int32_t mHeight = 0;        // positive
    uint16_t mPlanes = 1;
    uint16_t mBitCount = 32;
    uint32_t mCompression = 0;  // BI_RGB
    uint32_t mSizeImage = 0;
    int32_t mXPelsPerMeter = 0;
    int32_t mYPelsPerMeter = 0;
    uint32_t mClrUsed = 0;
    uint32_t mClrImportant = 0;
    uint32_t mColour0 = 0;
};

// A flag of a record that one thread writes while another reads it (the
// sound thread reads the main window's active flag): relaxed atomic loads
// and stores, copied like a plain byte.
struct SharedByte {
    std::atomic<int8_t> mValue{0};
    SharedByte() = default;
    SharedByte(const SharedByte& o) : mValue(o.mValue.load(std::memory_order_relaxed)) {}
    SharedByte& operator=(const SharedByte& o)
    {
        mValue.store(o.mValue.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }
    SharedByte& operator=(int8_t v)
    {
        mValue.store(v, std::memory_order_relaxed);
        return *this;
    }
    operator int8_t() const { return mValue.load(std::memory_order_relaxed); }
    // Stores v and gives the value it replaced, in one step.
    int8_t Exchange(int8_t v) { return mValue.exchange(v, std::memory_order_relaxed); }
};

// A picture's place in a client area of a size.
struct PicturePlace {
    int32_t mX = 0, mY = 0, mWidth = 0, mHeight = 0;
    int32_t mClientWidth = 0, mClientHeight = 0;
    bool operator==(const PicturePlace&) const = default;
};

struct GameWindow {
    int32_t mIndex = 0;               // 0 main window, 1-3 sub windows
    int32_t mPosX = 0, mPosY = 0;     // outer top-left corner in screen pixels
    int32_t mGameWidth = 0, mGameHeight = 0;  // size in game pixels
    int32_t mAlpha = 0;               // opacity 0-256
    int8_t mVisible = 0;              // the window is to be shown
    int8_t mClassRegistered = 0;
    int8_t mCloseMode = 0;            // 0-3: what the close box does
    int8_t mAllowMaximize = 0;
    int8_t mAllowMinimize = 0;
    char mTitle[263] = {};            // CP932
    ObjectNode* mShownSet = nullptr;  // the layer set shown (null: nothing)
    LayerRecord* mScreenLayer = nullptr;
    char mMenuPath[256] = {};         // menu node forming the menu bar ("" none)
    PlatWnd mHwnd = kNullWnd;
    SharedByte mActive;               // written by the window procedure, read by the sound thread
    int32_t mMouseX = 0, mMouseY = 0; // cursor in game pixels
    int8_t mOutside = 0;
    int8_t mFarOutside = 0;
    int8_t mCursorOnMove = 0, mCursorOnButton = 0, mCursorOnWheel = 0;
    int8_t mIdleTimerOn = 0;
    uint32_t mLastActivity = 0;
    WindowBitmapInfo mBitmapInfo;
    // The window's picture is to be presented again: set by whatever writes
    // the pixels of its set or changes how the window shows them (sizes,
    // mode, scaling, visibility), on any thread; taken by its presentation.
    SharedByte mRepaint;
    // The last composition found the window showing its set (frame thread).
    uint8_t mShowing = 0;
    // Where the last presentation put the picture in the client area, and
    // the client area's size then (what lies around it is black).
    PicturePlace mPictureAt;
};

// Marks the window's picture to be presented again (see mRepaint).
inline void MarkWindowPicture(GameWindow* window)
{
    if (window != nullptr) window->mRepaint = 1;
}

constexpr int32_t kWindowCount = 4;
// The four window records (null until CreateGameWindows) and their slot
// states (-1 not created or closed, 1 exists).
extern GameWindow* g_apWindows[kWindowCount];
extern int32_t g_anWindowSlot[kWindowCount];
