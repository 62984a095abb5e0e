// The toolkit's side of one engine window (gtk back end only).
#pragma once

#include <gtk/gtk.h>

#include <set>

#include "platform/window.h"

struct GtkNative {
    PlatWnd mHwnd = kNullWnd;
    GtkWidget* mWindow = nullptr;
    GtkWidget* mBox = nullptr;
    GtkWidget* mOverlay = nullptr;
    GtkWidget* mArea = nullptr;
    bool mResizable = true;
    bool mPresentPending = false;
    bool mActive = false;
    bool mActivateOnMap = false;  // activation asked for before the window was on the screen
    bool mAcceptDrops = false;
    // A geometry the engine set and the toolkit has not reported yet: reports
    // of other geometries until then are stale and dropped (for a while).
    bool mSizePending = false;
    int32_t mPendW = 0, mPendH = 0;
    gint64 mSizePendingUntil = 0;
    bool mMovePending = false;
    int32_t mPendX = 0, mPendY = 0;
    gint64 mMovePendingUntil = 0;
};

// Every live native of this process (main thread only).
extern std::set<GtkNative*> g_setGtkNatives;
// The cursor is hidden over our windows (ShowCursor count below 0).
extern bool g_bGtkCursorHidden;
// Applies the cursor visibility to one window's drawing area.
void GtkApplyCursor(GtkNative* n);
// Called when a native is made (drag targets, cursor) and destroyed.
void GtkDesktopNativeCreated(GtkNative* n);
// Joysticks: released when the back end shuts down.
void PlatSdlJoyShutdown();
// Runs a modal dialog so the testing controls can reach its buttons.
int32_t GtkRunDialog(GtkDialog* d);
