// The toolkit's side of one engine window (gtk back end only).
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <set>

#include "platform/desktop.h"
#include "platform/window.h"

// What of a framed window's title bar gives way to a narrow window, level by
// level (backend.cpp): the number of levels.
constexpr int32_t kTitleLevels = 5;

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
    // The window stands where and as large as the engine made it (a topmost
    // window): the window manager is told so, and fits it to nothing.
    bool mPlacedByUser = false;
    // The client area's limits last given to the manager (max 0: none yet)
    // and the room around the client area they were given with (-1: not
    // known yet).
    int32_t mHintMinW = 0, mHintMinH = 0, mHintMaxW = 0, mHintMaxH = 0;
    int32_t mHintRoomW = -1, mHintRoomH = -1;
    // A geometry the engine set and the toolkit has not reported yet: reports
    // of other geometries until then are stale and dropped (for a while).
    bool mSizePending = false;
    int32_t mPendW = 0, mPendH = 0;
    gint64 mSizePendingUntil = 0;
    bool mMovePending = false;
    int32_t mPendX = 0, mPendY = 0;
    gint64 mMovePendingUntil = 0;
    // The window is leaving fullscreen (until the desktop says it has, for a
    // while at most): the places reported meanwhile are the fullscreen
    // window's, and the place the engine gives it is given again once it
    // has its frame back.
    bool mLeavingFullscreen = false;
    gint64 mLeavingFullscreenUntil = 0;
    // The title bar the runtime draws for a framed window (null: none).
    GtkWidget* mTitleBox = nullptr;
    GtkWidget* mHeader = nullptr;
    GtkWidget* mTitleLabel = nullptr;
    GtkWidget* mTitleClip = nullptr;
    GtkWidget* mMenuButton = nullptr;
    // What of the title bar gives way to a narrow window: the style its
    // buttons come from, the level applied (backend.cpp), the width each
    // level needs (0: not measured yet), the width last fitted to, and the
    // fitting waiting to run.
    uint32_t mTitleStyle = 0;
    int32_t mTitleLevel = 0;
    int32_t mTitleNeeds[kTitleLevels] = {};
    int32_t mTitleFitWidth = -1;
    guint mTitleFitSource = 0;
    GtkWidget* mWindowMenu = nullptr;   // the last menu shown from it
    // A sizing by the user in progress.
    bool mUserSizing = false;
    PlatRect mSizingStart;        // the outer rectangle when it began
    uint32_t mSizingSides = 0;    // the sides that have moved since
    bool mSizingReleased = false; // the button was seen let go
    gint64 mSizingLastSize = 0;   // when the last size of the drag came (monotonic µs)
    // The toolkit carries the drag out (no desktop does): it ends once a
    // release has been read since it began (mSizingReleases counted then);
    // mSizingUpSince is when the button was first seen up without one.
    bool mSizingByToolkit = false;
    uint64_t mSizingReleases = 0;
    gint64 mSizingUpSince = 0;
    // The client size the window was given for the procedure's WM_SIZING:
    // when it arrives, no side of it is the user's.
    bool mSizingEcho = false;
    int32_t mSizingEchoW = 0, mSizingEchoH = 0;
    // The size last asked of the toplevel, and until when it counts as on
    // its way (0 once a configure event has answered it).
    int32_t mTopAskedW = 0, mTopAskedH = 0;
    gint64 mTopAskedUntil = 0;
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
// Room the window takes above its drawing area (a menu bar).
int32_t GtkRoomAbove(GtkNative* n);
// Shows or hides the title bar by the window's style and sets its buttons.
void GtkApplyTitleBarStyle(GtkNative* n, uint32_t style, bool framed);
// The window a modal box or dialog is made transient for: its owner's, or
// for one without an owner the main window's (the first engine window made)
// while it is on the screen, or the active engine window's (null: none).
GtkWindow* GtkDialogParent(void* ownerNative);
// Runs a modal dialog so the testing controls can reach its buttons. Returns
// kGtkResponseClosing at once, or as soon as it happens, when the process is
// closed from outside (a signal, the close box of an engine window).
constexpr int32_t kGtkResponseClosing = -1000;
int32_t GtkRunDialog(GtkDialog* d);
// Makes a box or dialog one the desktop only moves and closes (no minimise,
// maximise or sizing of its own); called before it shows.
void GtkKeepDialogWhole(GtkWidget* d);
// Closes from outside seen by the toolkit's loops (close_watch.cpp): watched
// from the back end's start to its end; GtkDispatchEvent hands one event to
// the toolkit as the display would.
void GtkWatchCloseRequests();
void GtkUnwatchCloseRequests();
void GtkDispatchEvent(GdkEvent* ev);
// Pops down the popup menu being tracked, if any; true when one was open.
bool GtkEndPopupMenus();
// The user's last press or release of a key or button (shell_ui.cpp): a popup
// menu asked for later, by a frame, pops up for it. Forget drops it.
void GtkNoteInputEvent(const GdkEvent* ev);
void GtkForgetInputEvent();
// The event a menu opened now is given as the one that opened it (a copy of
// that last event, or a key press of the seat's keyboard when there was
// none), dated now; the caller frees it. GtkInsideTriggerEvent runs fn while
// the toolkit handles such an event, for the menus it opens itself (a menu
// bar's drop-down).
GdkEvent* GtkMakeTriggerEvent();
void GtkInsideTriggerEvent(const std::function<void()>& fn);
