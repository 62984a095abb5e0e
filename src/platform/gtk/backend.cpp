// The desktop back end: GTK 3 on X11. One GtkWindow per engine window,
// holding a GtkBox (room for a menu bar above) with a GtkOverlay whose
// drawing area paints the window's framebuffer. GDK events become the
// engine's messages on the window's queue.
#include <gdk/gdkkeysyms.h>
#include <gio/gdesktopappinfo.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <utility>
#include <vector>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <set>
#include <string>

#include "platform/common/desktop_internal.h"
#include "platform/common/internal.h"
#include "platform/common/shell_ui_internal.h"
#include "platform/desktop.h"
#include "platform/gtk/child_area.h"
#include "platform/gtk/gtk_native.h"
#include "platform/gtk/toolkit_drags.h"
#include "platform/input.h"
#include "platform/menus.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/window.h"

uint32_t PlatGtkKeyvalToVk(guint kv);

namespace {

std::set<GtkNative*>& g_setNatives = g_setGtkNatives;
std::vector<GtkNative*> g_aNativesMade;  // the live natives, oldest first (main thread only)
std::vector<GtkDialog*> g_aOpenDialogs;  // main thread only, innermost last
bool g_bAppActive = false;
uint8_t g_abKeyDown[256] = {};
std::atomic<bool> g_bServeQueued{false};

gpointer HandleToPointer(PlatWnd h) { return reinterpret_cast<gpointer>(static_cast<uintptr_t>(h)); }
PlatWnd PointerToHandle(gpointer p) { return static_cast<PlatWnd>(reinterpret_cast<uintptr_t>(p)); }

int64_t PointParam(double x, double y)
{
    int32_t ix = static_cast<int32_t>(x), iy = static_cast<int32_t>(y);
    return static_cast<int64_t>((static_cast<uint32_t>(ix) & 0xFFFFu) | ((static_cast<uint32_t>(iy) & 0xFFFFu) << 16));
}

uint64_t MouseKeys(guint state)
{
    uint64_t k = 0;
    if (state & GDK_BUTTON1_MASK) k |= 0x0001;  // MK_LBUTTON
    if (state & GDK_BUTTON3_MASK) k |= 0x0002;  // MK_RBUTTON
    if (state & GDK_SHIFT_MASK) k |= 0x0004;    // MK_SHIFT
    if (state & GDK_CONTROL_MASK) k |= 0x0008;  // MK_CONTROL
    if (state & GDK_BUTTON2_MASK) k |= 0x0010;  // MK_MBUTTON
    return k;
}

// ---- signal handlers -----------------------------------------------------------

// The close box is the system's close command; the window procedure decides.
gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data)
{
    GtkNative* n = static_cast<GtkNative*>(data);
    PlatPostFromToolkit(n->mHwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    return TRUE;
}

bool LeavingFullscreen(GtkNative* n)
{
    if (n->mLeavingFullscreen && g_get_monotonic_time() >= n->mLeavingFullscreenUntil) n->mLeavingFullscreen = false;
    return n->mLeavingFullscreen;
}

gboolean OnConfigure(GtkWidget* w, GdkEventConfigure* ev, gpointer data)
{
    GtkNative* n = static_cast<GtkNative*>(data);
    if (ev->width == n->mTopAskedW && ev->height == n->mTopAskedH) n->mTopAskedUntil = 0;
    if (LeavingFullscreen(n)) return FALSE;
    gint x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(w), &x, &y);
    if (n->mMovePending && g_get_monotonic_time() < n->mMovePendingUntil) {
        if (x == n->mPendX && y == n->mPendY) n->mMovePending = false;
        return FALSE;
    }
    n->mMovePending = false;
    PlatNoteWindowPos(n->mHwnd, x, y);
    return FALSE;
}

gboolean PlaceAfterFullscreen(gpointer data);

gboolean OnWindowState(GtkWidget* w, GdkEventWindowState* ev, gpointer data)
{
    GtkNative* n = static_cast<GtkNative*>(data);
    GdkWindowState s = ev->new_window_state;
    // Out of fullscreen: the window is placed again where the engine has it,
    // once the toolkit has taken the new state (after this handler): a place
    // given while the window was still fullscreen was given without the
    // room around its frame.
    if ((ev->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) != 0 && (s & GDK_WINDOW_STATE_FULLSCREEN) == 0 &&
        LeavingFullscreen(n))
        g_idle_add(PlaceAfterFullscreen, HandleToPointer(n->mHwnd));
    bool visible = gtk_widget_get_visible(w) && (s & GDK_WINDOW_STATE_WITHDRAWN) == 0;
    PlatNoteShowState(n->mHwnd, visible, (s & GDK_WINDOW_STATE_ICONIFIED) != 0,
                      (s & GDK_WINDOW_STATE_MAXIMIZED) != 0);
    return FALSE;
}

gboolean CheckAppInactive(gpointer data)
{
    PlatWnd hwnd = PointerToHandle(data);
    bool any = false;
    for (GtkNative* n : g_setNatives) any = any || n->mActive;
    if (!any && g_bAppActive) {
        g_bAppActive = false;
        PlatPostFromToolkit(hwnd, WM_ACTIVATEAPP, 0, 0);
    }
    return G_SOURCE_REMOVE;
}

// Without a window manager the focus can only be given to a window that is
// on the screen: an activation asked for earlier is done once it is mapped.
gboolean OnMap(GtkWidget* w, GdkEvent*, gpointer data)
{
    GtkNative* n = static_cast<GtkNative*>(data);
    if (n->mActivateOnMap) {
        n->mActivateOnMap = false;
        gtk_window_present(GTK_WINDOW(w));
    }
    return FALSE;
}

gboolean OnFocusIn(GtkWidget*, GdkEventFocus*, gpointer data)
{
    GtkNative* n = static_cast<GtkNative*>(data);
    n->mActive = true;
    gtk_window_set_urgency_hint(GTK_WINDOW(n->mWindow), FALSE);
    PlatNoteForeground(n->mHwnd, true);
    if (!g_bAppActive) {
        g_bAppActive = true;
        PlatPostFromToolkit(n->mHwnd, WM_ACTIVATEAPP, 1, 0);
    }
    PlatPostFromToolkit(n->mHwnd, WM_ACTIVATE, 1, 0);  // WA_ACTIVE
    return FALSE;
}

gboolean OnFocusOut(GtkWidget*, GdkEventFocus*, gpointer data)
{
    GtkNative* n = static_cast<GtkNative*>(data);
    n->mActive = false;
    PlatNoteForeground(n->mHwnd, false);
    std::memset(g_abKeyDown, 0, sizeof(g_abKeyDown));
    PlatClearKeyStates();
    PlatPostFromToolkit(n->mHwnd, WM_ACTIVATE, 0, 0);  // WA_INACTIVE
    // The application is inactive when no window of ours takes the focus.
    g_timeout_add(50, CheckAppInactive, HandleToPointer(n->mHwnd));
    return FALSE;
}

gboolean OnKey(GtkWidget*, GdkEventKey* ev, gpointer data)
{
    GtkNative* n = static_cast<GtkNative*>(data);
    bool down = ev->type == GDK_KEY_PRESS;
    // The virtual key follows the key itself, not the shift level.
    guint base = ev->keyval;
    GdkKeymap* km = gdk_keymap_get_for_display(gdk_display_get_default());
    guint kv = 0;
    if (gdk_keymap_translate_keyboard_state(km, ev->hardware_keycode, static_cast<GdkModifierType>(0), ev->group, &kv,
                                            nullptr, nullptr, nullptr))
        base = kv;
    uint32_t vk = PlatGtkKeyvalToVk(base);
    if (vk == 0) vk = PlatGtkKeyvalToVk(ev->keyval);
    if (vk == 0) return FALSE;
    uint32_t scan = ev->hardware_keycode >= 8 ? (ev->hardware_keycode - 8u) & 0xFFu : 0u;
    bool extended = base == GDK_KEY_Right || base == GDK_KEY_Left || base == GDK_KEY_Up || base == GDK_KEY_Down ||
                    base == GDK_KEY_Insert || base == GDK_KEY_Delete || base == GDK_KEY_Home ||
                    base == GDK_KEY_End || base == GDK_KEY_Page_Up || base == GDK_KEY_Page_Down ||
                    base == GDK_KEY_Control_R || base == GDK_KEY_Alt_R || base == GDK_KEY_KP_Enter ||
                    base == GDK_KEY_KP_Divide;
    bool wasDown = g_abKeyDown[vk & 0xFF] != 0;
    g_abKeyDown[vk & 0xFF] = down ? 1 : 0;
    PlatNoteKeyState(vk, down);
    // The keyboard state also knows the left and right shift, control and alt keys.
    uint32_t side = 0;
    switch (base) {
    case GDK_KEY_Shift_L: side = 0xA0; break;
    case GDK_KEY_Shift_R: side = 0xA1; break;
    case GDK_KEY_Control_L: side = 0xA2; break;
    case GDK_KEY_Control_R: side = 0xA3; break;
    case GDK_KEY_Alt_L: case GDK_KEY_Meta_L: side = 0xA4; break;
    case GDK_KEY_Alt_R: case GDK_KEY_Meta_R: case GDK_KEY_ISO_Level3_Shift: side = 0xA5; break;
    default: break;
    }
    if (side != 0) PlatNoteKeyState(side, down);
    uint64_t lp = 1u | (static_cast<uint64_t>(scan) << 16) | (extended ? (1ull << 24) : 0);
    if (down && wasDown) lp |= 1ull << 30;
    if (!down) lp |= (1ull << 30) | (1ull << 31);
    bool alt = (ev->state & GDK_MOD1_MASK) != 0 || vk == 0x12 || vk == 0x79;  // Alt held, Alt, F10
    uint32_t msg = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
    if (down) {
        gunichar uc = gdk_keyval_to_unicode(ev->keyval);
        std::string text;
        if (uc != 0) {
            char utf8[8] = {};
            g_unichar_to_utf8(uc, utf8);
            text = PlatUtf8ToSjis(utf8);
        }
        PlatNoteKeyChar(scan, text);
    }
    PlatPostFromToolkit(n->mHwnd, msg, vk, static_cast<int64_t>(lp));
    return TRUE;
}

// An emulated display mode: the engine sees its size, the monitor shows the
// image scaled to the drawing area. False when none is emulated.
bool EmulatedSize(GtkNative* n, int32_t* w, int32_t* h)
{
    *w = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(n->mWindow), "kv-emu-w"));
    *h = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(n->mWindow), "kv-emu-h"));
    return *w > 0 && *h > 0;
}

// A point of the drawing area in the engine's client pixels.
int64_t ClientPoint(GtkNative* n, double x, double y)
{
    int32_t ew = 0, eh = 0;
    const int32_t aw = gtk_widget_get_allocated_width(n->mArea), ah = gtk_widget_get_allocated_height(n->mArea);
    if (EmulatedSize(n, &ew, &eh) && aw > 0 && ah > 0) {
        x = x * ew / aw;
        y = y * eh / ah;
    }
    return PointParam(x, y);
}

gboolean OnMotion(GtkWidget*, GdkEventMotion* ev, gpointer data)
{
    GtkNative* n = static_cast<GtkNative*>(data);
    PlatPostFromToolkit(n->mHwnd, WM_MOUSEMOVE, MouseKeys(ev->state), ClientPoint(n, ev->x, ev->y));
    return TRUE;
}

gboolean OnButton(GtkWidget* w, GdkEventButton* ev, gpointer data)
{
    GtkNative* n = static_cast<GtkNative*>(data);
    if (ev->type != GDK_BUTTON_PRESS && ev->type != GDK_BUTTON_RELEASE) return TRUE;  // double clicks come as presses
    bool down = ev->type == GDK_BUTTON_PRESS;
    uint32_t msg = 0;
    guint state = ev->state;
    uint32_t vk = 0;
    uint64_t extra = 0;
    switch (ev->button) {
    case 1: msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; state = down ? state | GDK_BUTTON1_MASK : state & ~GDK_BUTTON1_MASK; vk = VK_LBUTTON; break;
    case 2: msg = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; state = down ? state | GDK_BUTTON2_MASK : state & ~GDK_BUTTON2_MASK; vk = VK_MBUTTON; break;
    case 3: msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; state = down ? state | GDK_BUTTON3_MASK : state & ~GDK_BUTTON3_MASK; vk = VK_RBUTTON; break;
    case 8: msg = down ? WM_XBUTTONDOWN : WM_XBUTTONUP; vk = VK_XBUTTON1; extra = 1ull << 16; break;
    case 9: msg = down ? WM_XBUTTONDOWN : WM_XBUTTONUP; vk = VK_XBUTTON2; extra = 2ull << 16; break;
    default: return TRUE;
    }
    PlatNoteKeyState(vk, down);
    if (down) gtk_widget_grab_focus(w);
    PlatPostFromToolkit(n->mHwnd, msg, MouseKeys(state) | extra, ClientPoint(n, ev->x, ev->y));
    return TRUE;
}

gboolean OnScroll(GtkWidget*, GdkEventScroll* ev, gpointer data)
{
    GtkNative* n = static_cast<GtkNative*>(data);
    int32_t delta = 0;
    if (ev->direction == GDK_SCROLL_UP) delta = 120;
    else if (ev->direction == GDK_SCROLL_DOWN) delta = -120;
    else if (ev->direction == GDK_SCROLL_SMOOTH) delta = static_cast<int32_t>(-ev->delta_y * 120.0);
    if (delta == 0) return TRUE;
    uint64_t wp = (static_cast<uint64_t>(static_cast<uint16_t>(static_cast<int16_t>(delta))) << 16) | MouseKeys(ev->state);
    PlatPostFromToolkit(n->mHwnd, WM_MOUSEWHEEL, wp, PointParam(ev->x_root, ev->y_root));
    return TRUE;
}

constexpr uint32_t kSideLeft = 1, kSideRight = 2, kSideTop = 4, kSideBottom = 8;

bool PrimaryButtonHeld(GtkNative* n)
{
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    GdkWindow* gw = gtk_widget_get_window(n->mWindow);
    GdkModifierType mask = static_cast<GdkModifierType>(0);
    if (pointer != nullptr && gw != nullptr) gdk_device_get_state(pointer, gw, nullptr, &mask);
    return (mask & GDK_BUTTON1_MASK) != 0;
}

// Gives the toplevel a size, unless that very size was asked for already and
// has not arrived yet: asked again it changes nothing on the server, so no
// configure event answers it, and the toolkit, which counts the answers it
// waits for, would wait for this one for ever (its own resize drags, where
// no desktop does them, then stall until the button is let go). A desktop
// may give another size than the one asked: after half a second the same
// size is asked again.
void ResizeToplevel(GtkNative* n, GdkWindow* top, int32_t w, int32_t h)
{
    const gint64 now = g_get_monotonic_time();
    if (w == n->mTopAskedW && h == n->mTopAskedH && now < n->mTopAskedUntil) return;
    n->mTopAskedUntil = now + 500000;
    n->mTopAskedW = w;
    n->mTopAskedH = h;
    gdk_window_resize(top, w, h);
}

// The user's sizing ends when the button has been let go (for two looks:
// the desktop's last size of the drag comes after the release) and the
// sizes have stopped coming: WM_EXITSIZEMOVE.
constexpr gint64 kSizingQuietUs = 250000, kSizingReleaseWaitUs = 5000000;
gboolean WatchSizeEnd(gpointer data)
{
    PlatWnd hwnd = PointerToHandle(data);
    GtkNative* n = static_cast<GtkNative*>(PlatNativeOf(hwnd));
    if (n == nullptr || g_setNatives.count(n) == 0) return G_SOURCE_REMOVE;
    if (PrimaryButtonHeld(n)) {
        n->mSizingReleased = false;
        n->mSizingUpSince = 0;
        return G_SOURCE_CONTINUE;
    }
    if (!n->mSizingReleased) {
        n->mSizingReleased = true;
        return G_SOURCE_CONTINUE;
    }
    // Where no desktop sizes windows the toolkit does, and it gives the
    // drag's last size only once it has read the release, which may be well
    // after the button went up: the drag goes on until then (at most a few
    // seconds). Either way it ends once no size has come for a while.
    const gint64 now = g_get_monotonic_time();
    gint64 releasedAt = 0;
    if (n->mSizingByToolkit && GtkButtonReleasesRead(&releasedAt) == n->mSizingReleases) {
        if (n->mSizingUpSince == 0) n->mSizingUpSince = now;
        if (now - n->mSizingUpSince < kSizingReleaseWaitUs) return G_SOURCE_CONTINUE;
    }
    if (now - std::max(n->mSizingLastSize, releasedAt) < kSizingQuietUs) return G_SOURCE_CONTINUE;
    n->mUserSizing = false;
    n->mSizingEcho = false;
    // A desktop that sizes the window itself keeps to the user's drag
    // meanwhile: the window takes the size the procedure left now (the
    // same size again when the window is on its way there already).
    int32_t ew = 0, eh = 0;
    GdkWindow* top = gtk_widget_get_window(n->mWindow);
    const int32_t aw = gtk_widget_get_allocated_width(n->mArea), ah = gtk_widget_get_allocated_height(n->mArea);
    if (top != nullptr && PlatGetClientSize(hwnd, &ew, &eh) && ew > 0 && eh > 0 && (ew != aw || eh != ah))
        ResizeToplevel(n, top, ew + gtk_widget_get_allocated_width(n->mWindow) - aw,
                       eh + gtk_widget_get_allocated_height(n->mWindow) - ah);
    PlatPostFromToolkit(hwnd, WM_EXITSIZEMOVE, 0, 0);
    return G_SOURCE_REMOVE;
}

// A client size the user is dragging the window to: the window procedure
// sees the outer rectangle as WM_SIZING, with the edge that moves, at the
// next dispatch of its messages (never from inside the toolkit's handling),
// and the size it leaves there is the one the window takes
// (PlatGtkApplyUserSizing). The edge is every side that has moved since the
// drag began. False when there is nothing to ask (the size stands).
bool UserSizing(GtkNative* n, int32_t w, int32_t h)
{
    int32_t l = 0, t = 0, r = 0, b = 0;
    if (!PlatOwnsWindow(n->mHwnd) || !PlatWindowFrame(n->mHwnd, &l, &t, &r, &b)) return false;
    if (!n->mUserSizing) {
        PlatRect was;
        if (!PlatGetWindowRect(n->mHwnd, &was)) return false;
        n->mUserSizing = true;
        n->mSizingStart = was;
        n->mSizingSides = 0;
        n->mSizingReleased = false;
        n->mSizingEcho = false;
        n->mSizingByToolkit = GtkToolkitSizesWindows();
        n->mSizingReleases = GtkButtonReleasesRead(nullptr);
        n->mSizingUpSince = 0;
        PlatPostFromToolkit(n->mHwnd, WM_ENTERSIZEMOVE, 0, 0);
        g_timeout_add(30, WatchSizeEnd, HandleToPointer(n->mHwnd));
    }
    n->mSizingLastSize = g_get_monotonic_time();
    // The size the procedure asked for last time: the sides it moved are
    // not the user's, and the procedure has had its say on it.
    if (n->mSizingEcho && w == n->mSizingEchoW && h == n->mSizingEchoH) {
        n->mSizingEcho = false;
        return false;
    }
    gint x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(n->mWindow), &x, &y);
    PlatRect rc{x, y, x + w + l + r, y + h + t + b};
    const PlatRect& s0 = n->mSizingStart;
    if (rc.mLeft != s0.mLeft) n->mSizingSides |= kSideLeft;
    else if (rc.mRight != s0.mRight) n->mSizingSides |= kSideRight;
    if (rc.mTop != s0.mTop) n->mSizingSides |= kSideTop;
    else if (rc.mBottom != s0.mBottom) n->mSizingSides |= kSideBottom;
    const uint32_t sides = n->mSizingSides;
    uint64_t edge = 0;
    if ((sides & kSideLeft) != 0) edge = (sides & kSideTop) ? WMSZ_TOPLEFT : (sides & kSideBottom) ? WMSZ_BOTTOMLEFT : WMSZ_LEFT;
    else if ((sides & kSideRight) != 0) edge = (sides & kSideTop) ? WMSZ_TOPRIGHT : (sides & kSideBottom) ? WMSZ_BOTTOMRIGHT : WMSZ_RIGHT;
    else if ((sides & kSideTop) != 0) edge = WMSZ_TOP;
    else if ((sides & kSideBottom) != 0) edge = WMSZ_BOTTOM;
    if (edge == 0) return false;
    PlatQueueUserSizing(n->mHwnd, edge, rc);
    return true;
}

void OnSizeAllocate(GtkWidget*, GdkRectangle* a, gpointer data)
{
    GtkNative* n = static_cast<GtkNative*>(data);
    // While the user sizes the window every other size is one of the drag's;
    // otherwise sizes before the one the engine set are stale.
    const bool userSizing = n->mResizable && (n->mUserSizing || PrimaryButtonHeld(n));
    if (n->mSizePending && g_get_monotonic_time() < n->mSizePendingUntil) {
        const bool arrived = a->width == n->mPendW && a->height == n->mPendH;
        if (arrived) n->mSizePending = false;
        if (arrived || !userSizing) return;
    }
    n->mSizePending = false;
    int32_t ew = 0, eh = 0;
    if (EmulatedSize(n, &ew, &eh)) {
        PlatNoteClientSize(n->mHwnd, ew, eh);
        return;
    }
    // A size of the user's drag is noted once the procedure has answered.
    if (userSizing && UserSizing(n, a->width, a->height)) return;
    PlatNoteClientSize(n->mHwnd, a->width, a->height);
}

gboolean OnDraw(GtkWidget* w, cairo_t* cr, gpointer data)
{
    GtkNative* n = static_cast<GtkNative*>(data);
    // An emulated mode's image fills the real monitor.
    int32_t ew = 0, eh = 0;
    if (EmulatedSize(n, &ew, &eh)) {
        cairo_scale(cr, static_cast<double>(gtk_widget_get_allocated_width(w)) / ew,
                    static_cast<double>(gtk_widget_get_allocated_height(w)) / eh);
    }
    GtkPaintFramebuffer(cr, n->mHwnd);
    // A redraw the engine asked for by presenting needs no paint message;
    // an exposure by the desktop does.
    if (n->mPresentPending) n->mPresentPending = false;
    else PlatNoteExposed(n->mHwnd);
    return TRUE;
}

// ---- the title bar ---------------------------------------------------------------
// A framed window's caption is a header bar of the runtime's own: presses on
// it reach the window procedure as the caption messages (WM_NCLBUTTONDOWN,
// whose default starts the move, WM_NCLBUTTONDBLCLK, WM_NCLBUTTONUP), and the
// button at its left or a right click opens the window's system menu, whose
// items send WM_SYSCOMMAND.

void OnWindowMenuItem(GtkMenuItem* item, gpointer data)
{
    const uintptr_t command = reinterpret_cast<uintptr_t>(g_object_get_data(G_OBJECT(item), "kv-command"));
    PlatPostFromToolkit(PointerToHandle(data), WM_SYSCOMMAND, static_cast<uint64_t>(command), 0);
}

void AddWindowMenuItem(GtkWidget* menu, PlatWnd hwnd, const std::string& utf8, uint64_t command, bool sensitive)
{
    GtkWidget* item = gtk_menu_item_new_with_label(utf8.c_str());
    g_object_set_data(G_OBJECT(item), "kv-command", reinterpret_cast<gpointer>(static_cast<uintptr_t>(command)));
    g_signal_connect(item, "activate", G_CALLBACK(OnWindowMenuItem), HandleToPointer(hwnd));
    gtk_widget_set_sensitive(item, sensitive ? TRUE : FALSE);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
}

// The window's own items first, then the desktop's commands.
GtkWidget* BuildWindowMenu(GtkNative* n)
{
    if (n->mWindowMenu != nullptr) gtk_widget_destroy(n->mWindowMenu);
    GtkWidget* menu = gtk_menu_new();
    n->mWindowMenu = menu;
    gtk_menu_attach_to_widget(GTK_MENU(menu), n->mTitleBox, nullptr);
    const PlatWnd hwnd = n->mHwnd;
    bool endsWithSeparator = true;
    for (const PlatMenuItem& item : PlatGetSystemMenuItems(hwnd)) {
        endsWithSeparator = item.mSeparator;
        if (item.mSeparator) gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
        else AddWindowMenuItem(menu, hwnd, PlatSjisToUtf8(item.mText.c_str()), item.mId, !item.mGrayed);
    }
    if (!endsWithSeparator) gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
    const uint32_t style = PlatGetWindowStyle(hwnd);
    const bool zoomed = PlatIsZoomed(hwnd);
    AddWindowMenuItem(menu, hwnd, "元のサイズに戻す", SC_RESTORE, zoomed);
    AddWindowMenuItem(menu, hwnd, "最小化", SC_MINIMIZE, (style & WS_MINIMIZEBOX) != 0);
    AddWindowMenuItem(menu, hwnd, "最大化", SC_MAXIMIZE, !zoomed && (style & WS_MAXIMIZEBOX) != 0);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
    AddWindowMenuItem(menu, hwnd, "閉じる", SC_CLOSE, true);
    gtk_widget_show_all(menu);
    return menu;
}

void OnWindowMenuButton(GtkButton* button, gpointer data)
{
    GtkNative* n = static_cast<GtkNative*>(data);
    gtk_menu_popup_at_widget(GTK_MENU(BuildWindowMenu(n)), GTK_WIDGET(button), GDK_GRAVITY_SOUTH_WEST,
                             GDK_GRAVITY_NORTH_WEST, nullptr);
}

// The window menu from the keyboard (the window's system key, Alt+Space):
// under the menu button, or the title bar's corner where the button gave
// way, with its first item chosen so that arrows and Enter work at once.
bool OpenWindowMenuByKey(GtkNative* n)
{
    if (n->mTitleBox == nullptr || !gtk_widget_get_mapped(n->mTitleBox)) return false;
    GtkWidget* menu = BuildWindowMenu(n);
    GtkWidget* anchor = gtk_widget_get_mapped(n->mMenuButton) ? n->mMenuButton : n->mTitleBox;
    GdkEvent* trigger = GtkMakeTriggerEvent();
    gtk_menu_popup_at_widget(GTK_MENU(menu), anchor, GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
    gdk_event_free(trigger);
    if (!gtk_widget_get_visible(menu)) return false;
    gtk_menu_shell_select_first(GTK_MENU_SHELL(menu), TRUE);
    return true;
}

gboolean OnCaptionButton(GtkWidget*, GdkEventButton* ev, gpointer data)
{
    GtkNative* n = static_cast<GtkNative*>(data);
    const int64_t at = PointParam(ev->x_root, ev->y_root);
    if (ev->button == 3 && ev->type == GDK_BUTTON_PRESS) {
        gtk_menu_popup_at_pointer(GTK_MENU(BuildWindowMenu(n)), reinterpret_cast<GdkEvent*>(ev));
    } else if (ev->button == 1) {
        if (ev->type == GDK_BUTTON_PRESS) PlatPostFromToolkit(n->mHwnd, WM_NCLBUTTONDOWN, HTCAPTION, at);
        else if (ev->type == GDK_2BUTTON_PRESS) PlatPostFromToolkit(n->mHwnd, WM_NCLBUTTONDBLCLK, HTCAPTION, at);
        else if (ev->type == GDK_BUTTON_RELEASE) PlatPostFromToolkit(n->mHwnd, WM_NCLBUTTONUP, HTCAPTION, at);
    }
    return TRUE;
}

gboolean RefuseScroll(GtkWidget*, GdkEvent*, gpointer) { return TRUE; }

// A window narrower than its title bar: the title gives way first (down to
// its ellipsis, then wholly), then the maximise and minimise buttons, then
// the menu button; the close button stays whole and usable. Levels in that
// order.
constexpr int32_t kTitleFull = 0, kTitleNoTitle = 1, kTitleNoMaximize = 2, kTitleNoMinimize = 3,
                  kTitleNoMenuButton = 4;
static_assert(kTitleNoMenuButton + 1 == kTitleLevels, "every level has a name");

// The buttons of the bar at a level, as its decoration layout.
std::string TitleLayout(uint32_t style, int32_t level)
{
    std::string layout = ":";
    if (level < kTitleNoMinimize && (style & WS_MINIMIZEBOX) != 0) layout += "minimize,";
    if (level < kTitleNoMaximize && (style & WS_MAXIMIZEBOX) != 0) layout += "maximize,";
    return layout + "close";
}

// Shows a level on a bar: a new layout makes the buttons anew, so it is set
// only when it changes.
void ShowTitleLevel(GtkWidget* header, GtkWidget* label, GtkWidget* menuButton, uint32_t style, int32_t level)
{
    const std::string layout = TitleLayout(style, level);
    const gchar* was = gtk_header_bar_get_decoration_layout(GTK_HEADER_BAR(header));
    if (was == nullptr || layout != was) gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(header), layout.c_str());
    gtk_widget_set_visible(label, level < kTitleNoTitle ? TRUE : FALSE);
    gtk_widget_set_visible(menuButton, level < kTitleNoMenuButton ? TRUE : FALSE);
}

void ApplyTitleLevel(GtkNative* n, int32_t level)
{
    ShowTitleLevel(n->mHeader, n->mTitleLabel, n->mMenuButton, n->mTitleStyle, level);
    n->mTitleLevel = level;
}

// The title bar's pieces: the title (ellipsized down to its ellipsis) and
// the menu button at the start of a header bar that shows the window's
// buttons.
struct TitlePieces {
    GtkWidget* mHeader = nullptr;
    GtkWidget* mLabel = nullptr;
    GtkWidget* mMenuButton = nullptr;
};

TitlePieces MakeTitlePieces(const std::string& utf8Title)
{
    TitlePieces p;
    p.mHeader = gtk_header_bar_new();
    GtkHeaderBar* bar = GTK_HEADER_BAR(p.mHeader);
    gtk_header_bar_set_show_close_button(bar, TRUE);
    p.mLabel = gtk_label_new(utf8Title.c_str());
    gtk_style_context_add_class(gtk_widget_get_style_context(p.mLabel), GTK_STYLE_CLASS_TITLE);
    gtk_label_set_single_line_mode(GTK_LABEL(p.mLabel), TRUE);
    gtk_label_set_ellipsize(GTK_LABEL(p.mLabel), PANGO_ELLIPSIZE_END);
    gtk_label_set_width_chars(GTK_LABEL(p.mLabel), 1);
    gtk_header_bar_set_custom_title(bar, p.mLabel);
    p.mMenuButton = gtk_button_new_from_icon_name("open-menu-symbolic", GTK_ICON_SIZE_MENU);
    gtk_widget_set_can_focus(p.mMenuButton, FALSE);
    gtk_header_bar_pack_start(bar, p.mMenuButton);
    return p;
}

// The bar's widths are measured on a twin of it in a window that is never
// on the screen (a header bar lays out a window's buttons only inside a
// window), so measuring leaves the live bar and its buttons alone. One twin
// serves every window; it goes with the back end.
GtkWidget* g_pTitleTwinWindow = nullptr;
TitlePieces g_titleTwin;

void DestroyTitleTwin()
{
    if (g_pTitleTwinWindow != nullptr) gtk_widget_destroy(g_pTitleTwinWindow);
    g_pTitleTwinWindow = nullptr;
    g_titleTwin = TitlePieces();
}

// The least width of a bar like the window's at a level, measured on the twin.
int32_t TwinTitleWidth(GtkNative* n, int32_t level)
{
    if (g_pTitleTwinWindow == nullptr) {
        g_pTitleTwinWindow = gtk_offscreen_window_new();
        g_titleTwin = MakeTitlePieces("");
        GtkWidget* box = gtk_event_box_new();
        gtk_style_context_add_class(gtk_widget_get_style_context(box), GTK_STYLE_CLASS_TITLEBAR);
        gtk_container_add(GTK_CONTAINER(box), g_titleTwin.mHeader);
        gtk_container_add(GTK_CONTAINER(g_pTitleTwinWindow), box);
        gtk_widget_show_all(g_pTitleTwinWindow);
    }
    // The window's buttons follow the window as they do on the live bar; a
    // layout set again makes them anew.
    GtkWindow* live = GTK_WINDOW(n->mWindow);
    GtkWindow* twin = GTK_WINDOW(g_pTitleTwinWindow);
    gtk_window_set_resizable(twin, gtk_window_get_resizable(live));
    gtk_window_set_deletable(twin, gtk_window_get_deletable(live));
    gtk_label_set_text(GTK_LABEL(g_titleTwin.mLabel), gtk_label_get_text(GTK_LABEL(n->mTitleLabel)));
    gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(g_titleTwin.mHeader), nullptr);
    ShowTitleLevel(g_titleTwin.mHeader, g_titleTwin.mLabel, g_titleTwin.mMenuButton, n->mTitleStyle, level);
    gint minW = 0;
    gtk_widget_get_preferred_width(g_titleTwin.mHeader, &minW, nullptr);
    return minW;
}

// The least width of the bar at a level, measured once per style: the level
// the live bar shows on the bar as it stands, the others on the twin, set
// off by what the two measure at the shown level (the live bar's place in
// its window styles its own edges a little differently).
int32_t TitleNeed(GtkNative* n, int32_t level)
{
    int32_t* needs = n->mTitleNeeds;
    if (needs[level] > 0) return needs[level];
    const int32_t shown = n->mTitleLevel;
    if (needs[shown] <= 0) {
        gint minW = 0;
        gtk_widget_get_preferred_width(n->mHeader, &minW, nullptr);
        needs[shown] = std::max(1, static_cast<int32_t>(minW));
    }
    if (level != shown)
        needs[level] = std::max(1, TwinTitleWidth(n, level) + needs[shown] - TwinTitleWidth(n, shown));
    return needs[level];
}

gboolean FitTitleBar(gpointer data)
{
    GtkNative* n = static_cast<GtkNative*>(data);
    n->mTitleFitSource = 0;
    const int32_t width = gtk_widget_get_allocated_width(n->mTitleBox);
    if (!gtk_widget_get_visible(n->mTitleBox) || width <= 1) return G_SOURCE_REMOVE;
    n->mTitleFitWidth = width;
    int32_t level = kTitleFull;
    while (level + 1 < kTitleLevels && TitleNeed(n, level) > width) ++level;
    ApplyTitleLevel(n, level);
    return G_SOURCE_REMOVE;
}

// Fitted after the allocation, never inside it.
void QueueTitleFit(GtkNative* n)
{
    if (n->mTitleFitSource == 0) n->mTitleFitSource = g_idle_add(FitTitleBar, n);
}

void OnTitleAllocate(GtkWidget*, GdkRectangle* a, gpointer data)
{
    GtkNative* n = static_cast<GtkNative*>(data);
    if (a->width != n->mTitleFitWidth) QueueTitleFit(n);
    // A bar that still does not fit shows its end, where the close button is.
    GtkAdjustment* h = gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(n->mTitleClip));
    if (h == nullptr) return;
    const double end = std::max(0.0, gtk_adjustment_get_upper(h) - gtk_adjustment_get_page_size(h));
    if (gtk_adjustment_get_value(h) != end) gtk_adjustment_set_value(h, end);
}

void CreateTitleBar(GtkNative* n, const std::string& utf8Title)
{
    const TitlePieces pieces = MakeTitlePieces(utf8Title);
    n->mHeader = pieces.mHeader;
    n->mTitleLabel = pieces.mLabel;
    n->mMenuButton = pieces.mMenuButton;
    g_signal_connect(n->mMenuButton, "clicked", G_CALLBACK(OnWindowMenuButton), n);
    // The bar takes the window's width and never sets it: a window narrower
    // than the bar shows the part that fits, so the client area keeps the
    // game's size whatever the title.
    GtkWidget* clip = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(clip), GTK_POLICY_EXTERNAL, GTK_POLICY_NEVER);
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(clip), TRUE);
    g_signal_connect(clip, "scroll-event", G_CALLBACK(RefuseScroll), nullptr);
    gtk_container_add(GTK_CONTAINER(clip), n->mHeader);
    n->mTitleClip = clip;
    if (GtkWidget* viewport = gtk_bin_get_child(GTK_BIN(clip)); GTK_IS_VIEWPORT(viewport))
        gtk_viewport_set_shadow_type(GTK_VIEWPORT(viewport), GTK_SHADOW_NONE);
    // The presses on the bar itself come to an event box around it.
    n->mTitleBox = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(n->mTitleBox), clip);
    gtk_widget_add_events(n->mTitleBox, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    g_signal_connect(n->mTitleBox, "button-press-event", G_CALLBACK(OnCaptionButton), n);
    g_signal_connect(n->mTitleBox, "button-release-event", G_CALLBACK(OnCaptionButton), n);
    g_signal_connect(n->mTitleBox, "size-allocate", G_CALLBACK(OnTitleAllocate), n);
    gtk_widget_show_all(n->mTitleBox);
    gtk_window_set_titlebar(GTK_WINDOW(n->mWindow), n->mTitleBox);
}

// ---- the table ------------------------------------------------------------------

// The fullscreen menu strip lies over the game picture: it gets the bar and
// text colours of the windowed menu bar, which takes them from the window
// behind it.
constexpr const char kStyleSheet[] =
    "overlay > menubar { background-color: @theme_bg_color; color: @theme_fg_color; }\n";

bool GtkInit()
{
    setenv("GDK_BACKEND", "x11", 1);
    if (gtk_init_check(nullptr, nullptr) == FALSE) return false;
    GtkWatchCloseRequests();
    static bool styled = false;
    GdkScreen* screen = gdk_screen_get_default();
    if (!styled && screen != nullptr) {
        styled = true;
        GtkCssProvider* css = gtk_css_provider_new();
        gtk_css_provider_load_from_data(css, kStyleSheet, -1, nullptr);
        gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(css),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(css);
    }
    return true;
}

void GtkShutdown()
{
    g_bAppActive = false;
    g_bGtkCursorHidden = false;
    DestroyTitleTwin();
    GtkUnwatchCloseRequests();
    GtkForgetInputEvent();
    PlatSdlJoyShutdown();
    for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
}

void* GtkCreateNative(PlatWnd hwnd, const PlatWindowDesc& desc)
{
    if ((desc.mStyle & WS_CHILD) != 0 && desc.mParent != kNullWnd) return GtkCreateChildArea(hwnd, desc);
    GtkNative* n = new GtkNative;
    n->mHwnd = hwnd;
    n->mWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* win = GTK_WINDOW(n->mWindow);
    const std::string utf8Title = PlatSjisToUtf8(desc.mTitle.c_str());
    gtk_window_set_title(win, utf8Title.c_str());
    bool popup = (desc.mStyle & WS_POPUP) != 0 || (desc.mStyle & WS_CAPTION) != WS_CAPTION;
    gtk_window_set_decorated(win, popup ? FALSE : TRUE);
    if (!popup) {
        CreateTitleBar(n, utf8Title);
        GtkApplyTitleBarStyle(n, desc.mStyle, true);
    }
    n->mResizable = (desc.mStyle & WS_THICKFRAME) != 0;
    gtk_window_set_resizable(win, n->mResizable ? TRUE : FALSE);
    n->mBox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    n->mOverlay = gtk_overlay_new();
    n->mArea = gtk_drawing_area_new();
    gtk_container_add(GTK_CONTAINER(n->mOverlay), n->mArea);
    gtk_box_pack_end(GTK_BOX(n->mBox), n->mOverlay, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(n->mWindow), n->mBox);
    int32_t w = std::clamp(desc.mClientWidth, 1, 16384), h = std::clamp(desc.mClientHeight, 1, 16384);
    if (n->mResizable) gtk_window_set_default_size(win, w, h);
    else gtk_widget_set_size_request(n->mArea, w, h);
    if (desc.mX != kPlatDefaultPos && desc.mY != kPlatDefaultPos) gtk_window_move(win, desc.mX, desc.mY);
    gtk_widget_set_can_focus(n->mArea, TRUE);
    gtk_widget_add_events(n->mArea, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                        GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_KEY_PRESS_MASK |
                                        GDK_KEY_RELEASE_MASK);
    g_signal_connect(n->mWindow, "delete-event", G_CALLBACK(OnDelete), n);
    g_signal_connect(n->mWindow, "configure-event", G_CALLBACK(OnConfigure), n);
    g_signal_connect(n->mWindow, "window-state-event", G_CALLBACK(OnWindowState), n);
    g_signal_connect(n->mWindow, "map-event", G_CALLBACK(OnMap), n);
    g_signal_connect(n->mWindow, "focus-in-event", G_CALLBACK(OnFocusIn), n);
    g_signal_connect(n->mWindow, "focus-out-event", G_CALLBACK(OnFocusOut), n);
    g_signal_connect(n->mWindow, "key-press-event", G_CALLBACK(OnKey), n);
    g_signal_connect(n->mWindow, "key-release-event", G_CALLBACK(OnKey), n);
    g_signal_connect(n->mArea, "motion-notify-event", G_CALLBACK(OnMotion), n);
    g_signal_connect(n->mArea, "button-press-event", G_CALLBACK(OnButton), n);
    g_signal_connect(n->mArea, "button-release-event", G_CALLBACK(OnButton), n);
    g_signal_connect(n->mArea, "scroll-event", G_CALLBACK(OnScroll), n);
    g_signal_connect(n->mArea, "size-allocate", G_CALLBACK(OnSizeAllocate), n);
    g_signal_connect(n->mArea, "draw", G_CALLBACK(OnDraw), n);
    // A topmost window is kept above from its first showing, where and as
    // large as it was made: the manager shrinks no window of the user's to
    // its work area.
    if ((desc.mExStyle & WS_EX_TOPMOST) != 0) {
        gtk_window_set_keep_above(win, TRUE);
        n->mPlacedByUser = true;
        GdkGeometry g = {};
        gtk_window_set_geometry_hints(win, nullptr, &g,
                                      static_cast<GdkWindowHints>(GDK_HINT_USER_POS | GDK_HINT_USER_SIZE));
    }
    gtk_widget_show_all(n->mBox);
    g_setNatives.insert(n);
    g_aNativesMade.push_back(n);
    GtkDesktopNativeCreated(n);
    return n;
}

void GtkDestroyNative(void* native)
{
    if (GtkIsChildArea(native)) return GtkDestroyChildArea(native);
    GtkNative* n = static_cast<GtkNative*>(native);
    g_setNatives.erase(n);
    g_aNativesMade.erase(std::remove(g_aNativesMade.begin(), g_aNativesMade.end(), n), g_aNativesMade.end());
    bool anyActive = false;
    for (GtkNative* o : g_setNatives) anyActive = anyActive || o->mActive;
    if (!anyActive) g_bAppActive = false;
    g_signal_handlers_disconnect_matched(n->mWindow, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, n);
    g_signal_handlers_disconnect_matched(n->mArea, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, n);
    if (n->mTitleBox != nullptr)
        g_signal_handlers_disconnect_matched(n->mTitleBox, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, n);
    if (n->mTitleFitSource != 0) g_source_remove(n->mTitleFitSource);
    gtk_widget_destroy(n->mWindow);
    delete n;
}

void GtkShowNative(void* native, int32_t cmd)
{
    if (GtkIsChildArea(native)) return GtkShowChildArea(native, cmd);
    GtkNative* n = static_cast<GtkNative*>(native);
    GtkWindow* win = GTK_WINDOW(n->mWindow);
    GdkWindow* gw = gtk_widget_get_window(n->mWindow);
    GdkWindowState st = gw != nullptr ? gdk_window_get_state(gw) : static_cast<GdkWindowState>(0);
    switch (cmd) {
    case SW_HIDE: gtk_widget_hide(n->mWindow); break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
        gtk_widget_show(n->mWindow);
        gtk_window_iconify(win);
        break;
    case SW_SHOWMAXIMIZED:
        gtk_widget_show(n->mWindow);
        gtk_window_deiconify(win);
        gtk_window_maximize(win);
        break;
    case SW_RESTORE:
        gtk_widget_show(n->mWindow);
        if (st & GDK_WINDOW_STATE_ICONIFIED) gtk_window_deiconify(win);
        else gtk_window_unmaximize(win);
        break;
    case SW_SHOWNORMAL:
        gtk_widget_show(n->mWindow);
        gtk_window_deiconify(win);
        gtk_window_unmaximize(win);
        break;
    default: gtk_widget_show(n->mWindow); break;
    }
    // Showing a top-level window activates it.
    if (cmd == SW_SHOW || cmd == SW_SHOWNORMAL || cmd == SW_SHOWMAXIMIZED || cmd == SW_RESTORE) {
        n->mActivateOnMap = !gtk_widget_get_mapped(n->mWindow);
        gtk_window_present(win);
    }
}

void GtkSetTitleNative(void* native, const std::string& utf8)
{
    if (GtkIsChildArea(native)) return;
    GtkNative* n = static_cast<GtkNative*>(native);
    gtk_window_set_title(GTK_WINDOW(n->mWindow), utf8.c_str());
    if (n->mTitleLabel != nullptr) gtk_label_set_text(GTK_LABEL(n->mTitleLabel), utf8.c_str());
}

void GtkSetPosNative(void* native, int32_t x, int32_t y, int32_t w, int32_t h, bool move, bool size)
{
    if (GtkIsChildArea(native)) return GtkSetPosChildArea(native, x, y, w, h, move, size);
    GtkNative* n = static_cast<GtkNative*>(native);
    GtkWindow* win = GTK_WINDOW(n->mWindow);
    // What the toolkit reports before it has this geometry is stale.
    const gint64 until = g_get_monotonic_time() + 500000;
    if (move) {
        n->mMovePending = true;
        n->mPendX = x;
        n->mPendY = y;
        n->mMovePendingUntil = until;
        gtk_window_move(win, x, y);
    }
    if (size) {
        n->mSizePending = true;
        n->mPendW = std::clamp(w, 1, 16384);
        n->mPendH = std::clamp(h, 1, 16384);
        n->mSizePendingUntil = until;
        w = std::clamp(w, 1, 16384);
        h = std::clamp(h, 1, 16384);
        // Room taken above the drawing area (a menu bar) stays on top of the client size.
        if (!n->mResizable) gtk_widget_set_size_request(n->mArea, w, h);
        gtk_window_resize(win, w, h + GtkRoomAbove(n));
    }
}

gboolean PlaceAfterFullscreen(gpointer data)
{
    const PlatWnd hwnd = PointerToHandle(data);
    GtkNative* n = static_cast<GtkNative*>(PlatNativeOf(hwnd));
    if (n == nullptr || g_setNatives.count(n) == 0 || !n->mLeavingFullscreen) return G_SOURCE_REMOVE;
    n->mLeavingFullscreen = false;
    PlatRect rc;
    if (PlatGetWindowRect(hwnd, &rc)) GtkSetPosNative(n, rc.mLeft, rc.mTop, 0, 0, true, false);
    return G_SOURCE_REMOVE;
}

void GtkRaiseNative(void* native)
{
    if (!GtkIsChildArea(native)) gtk_window_present(GTK_WINDOW(static_cast<GtkNative*>(native)->mWindow));
}

void GtkBeginMoveNative(void* native, int32_t, int32_t)
{
    if (GtkIsChildArea(native)) return;
    // The drag starts where the pointer is (whatever point the message carried).
    GtkNative* n = static_cast<GtkNative*>(native);
    const PlatWnd hwnd = n->mHwnd;
    int32_t x = 0, y = 0;
    PlatGtkGetCursorPos(&x, &y);
    PlatPostFromToolkit(hwnd, WM_ENTERSIZEMOVE, 0, 0);
    // A click that has ended already moves nothing.
    if (PrimaryButtonHeld(n)) {
        gtk_window_begin_move_drag(GTK_WINDOW(n->mWindow), 1, x, y, GDK_CURRENT_TIME);
        // The move is modal, as the desktop's own move loop is: the toolkit
        // runs (and calls from other threads are served) but the caller waits
        // until the button is let go, the window goes or the process is
        // closed from outside.
        while (PlatNativeOf(hwnd) == native && g_setNatives.count(n) != 0 && PrimaryButtonHeld(n) &&
               !PlatClosingFromOutside()) {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            g_usleep(5000);
        }
    }
    PlatPostFromToolkit(hwnd, WM_EXITSIZEMOVE, 0, 0);
}

gboolean RedrawIdle(gpointer data)
{
    GtkNative* n = static_cast<GtkNative*>(PlatNativeOf(PointerToHandle(data)));
    if (n != nullptr && g_setNatives.count(n) != 0) {
        n->mPresentPending = true;
        gtk_widget_queue_draw(n->mArea);
    } else if (GtkIsChildArea(n)) {
        GtkQueueChildRedraw(n);
    }
    return G_SOURCE_REMOVE;
}

void GtkQueueRedraw(PlatWnd hwnd)
{
    g_idle_add_full(G_PRIORITY_DEFAULT, RedrawIdle, HandleToPointer(hwnd), nullptr);
}

void GtkPumpEvents()
{
    for (int i = 0; i < 256 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
}

void GtkWaitEvents() { g_main_context_iteration(nullptr, TRUE); }

gboolean ServeIdle(gpointer)
{
    g_bServeQueued.store(false);
    PlatServePending(true);
    return G_SOURCE_REMOVE;
}

void GtkWakeMain()
{
    // The idle source serves pending calls and sends inside any loop the main
    // thread runs (our pump, a modal dialog); the wake-up ends a blocking wait.
    if (!g_bServeQueued.exchange(true)) g_idle_add_full(G_PRIORITY_DEFAULT, ServeIdle, nullptr, nullptr);
    g_main_context_wakeup(nullptr);
}

GtkWindow* OwnerWindow(void* ownerNative)
{
    GtkNative* n = static_cast<GtkNative*>(ownerNative);
    if (n == nullptr || g_setNatives.count(n) == 0) return nullptr;
    return GTK_WINDOW(n->mWindow);
}

// A window on the screen and not minimised.
bool OnScreen(GtkNative* n)
{
    GdkWindow* gw = gtk_widget_get_window(n->mWindow);
    return gw != nullptr && gtk_widget_get_mapped(n->mWindow) &&
           (gdk_window_get_state(gw) & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN)) == 0;
}

// A window shown, on the screen or minimised (not hidden).
bool Shown(GtkNative* n)
{
    GdkWindow* gw = gtk_widget_get_window(n->mWindow);
    return gw != nullptr && gtk_widget_get_visible(n->mWindow) &&
           (gdk_window_get_state(gw) & GDK_WINDOW_STATE_WITHDRAWN) == 0;
}

// A box follows the window it stands over: one that comes while that window
// is minimised is minimised with it and comes back with it (the desktop
// brings back a window and what stands over it together); one minimised
// on its own (a desktop may offer it whatever the box asks for) comes back
// at once, since the game waits for its answer. Looked at a moment after a
// change, once both windows' states have come.
bool Iconified(GtkWindow* w)
{
    GdkWindow* gw = w != nullptr ? gtk_widget_get_window(GTK_WIDGET(w)) : nullptr;
    return gw != nullptr && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

gboolean FollowParent(gpointer data)
{
    GtkWindow* box = GTK_WINDOW(data);
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(box));
    if (gtk_widget_get_mapped(GTK_WIDGET(box)) && gw != nullptr) {
        const bool parentDown = Iconified(gtk_window_get_transient_for(box));
        // Meanwhile the desktop is not told that the box is modal: it would
        // bring back the box alone when the player brings back the window.
        // The box holds the input all the same.
        gdk_window_set_modal_hint(gw, !parentDown && gtk_window_get_modal(box));
        if (parentDown && !Iconified(box)) gtk_window_iconify(box);
        else if (!parentDown && Iconified(box)) gtk_window_deiconify(box);
    }
    g_object_unref(box);
    return G_SOURCE_REMOVE;
}

void QueueFollowParent(GtkWidget* w) { g_timeout_add(150, FollowParent, g_object_ref(w)); }

gboolean OnBoxMapped(GtkWidget* w, GdkEvent*, gpointer)
{
    QueueFollowParent(w);
    return FALSE;
}

gboolean OnBoxState(GtkWidget* w, GdkEventWindowState* ev, gpointer)
{
    if ((ev->changed_mask & GDK_WINDOW_STATE_ICONIFIED) != 0) QueueFollowParent(w);
    return FALSE;
}

// A box or dialog is a dialog window of its owner's, which the desktop lets
// the user move and, when it has a close box, close: never minimise, maximise
// or size on its own (a box minimised alone would leave the game waiting
// with nothing on the screen). Called once its properties are set, before it
// shows (the toolkit sets the desktop's functions when it realizes it).
void KeepDialogWhole(GtkWidget* d)
{
    g_signal_connect(d, "map-event", G_CALLBACK(OnBoxMapped), nullptr);
    g_signal_connect(d, "window-state-event", G_CALLBACK(OnBoxState), nullptr);
    gtk_window_set_type_hint(GTK_WINDOW(d), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_widget_realize(d);
    GdkWindow* gw = gtk_widget_get_window(d);
    if (gw == nullptr) return;
    const bool closes = gtk_window_get_deletable(GTK_WINDOW(d)) != FALSE;
    gdk_window_set_functions(gw, static_cast<GdkWMFunction>(GDK_FUNC_MOVE | (closes ? GDK_FUNC_CLOSE : 0)));
    gdk_window_set_decorations(gw, static_cast<GdkWMDecoration>(GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_MENU));
}

int32_t RunDialog(GtkDialog* d)
{
    // Once the process is closed from outside no dialog waits for an answer
    // (and the engine stops before it goes on with the script).
    if (PlatClosingFromOutside()) {
        PlatRunModalCloseHook();
        return kGtkResponseClosing;
    }
    g_aOpenDialogs.push_back(d);
    int32_t r = gtk_dialog_run(d);
    g_aOpenDialogs.erase(std::remove(g_aOpenDialogs.begin(), g_aOpenDialogs.end(), d), g_aOpenDialogs.end());
    return PlatClosingFromOutside() ? kGtkResponseClosing : r;
}

int32_t GtkMessageBox(void* ownerNative, const char* caption, const std::string& text, uint32_t flags)
{
    GtkMessageType type = GTK_MESSAGE_OTHER;
    switch (flags & 0xF0u) {
    case MB_ICONERROR: type = GTK_MESSAGE_ERROR; break;
    case MB_ICONQUESTION: type = GTK_MESSAGE_QUESTION; break;
    case MB_ICONWARNING: type = GTK_MESSAGE_WARNING; break;
    case MB_ICONINFORMATION: type = GTK_MESSAGE_INFO; break;
    default: break;
    }
    GtkWindow* parent = GtkDialogParent(ownerNative);
    GtkWidget* d = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s", text.c_str());
    // The toolkit shows no picture for the kind of message: the box shows
    // the desktop's icon for it.
    const char* icon = type == GTK_MESSAGE_ERROR      ? "dialog-error"
                       : type == GTK_MESSAGE_QUESTION ? "dialog-question"
                       : type == GTK_MESSAGE_WARNING  ? "dialog-warning"
                       : type == GTK_MESSAGE_INFO     ? "dialog-information"
                                                      : nullptr;
    if (icon != nullptr) {
        GtkWidget* image = gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_DIALOG);
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(d), image);
        G_GNUC_END_IGNORE_DEPRECATIONS
        gtk_widget_show(image);
    }
    const uint32_t kind = flags & 0xFu;
    // The buttons of the set in order; the default by MB_DEFBUTTON2/3.
    std::vector<std::pair<const char*, int32_t>> buttons;
    if (kind == MB_YESNO) buttons = {{"_Yes", GTK_RESPONSE_YES}, {"_No", GTK_RESPONSE_NO}};
    else if (kind == 0x3u) buttons = {{"_Yes", GTK_RESPONSE_YES}, {"_No", GTK_RESPONSE_NO}, {"_Cancel", GTK_RESPONSE_CANCEL}};
    else if (kind == MB_OKCANCEL) buttons = {{"_OK", GTK_RESPONSE_OK}, {"_Cancel", GTK_RESPONSE_CANCEL}};
    else buttons = {{"_OK", GTK_RESPONSE_OK}};
    for (const auto& b : buttons) gtk_dialog_add_button(GTK_DIALOG(d), b.first, b.second);
    size_t def = (flags & 0x300u) == 0x200u ? 2 : (flags & 0x300u) == 0x100u ? 1 : 0;
    if (def >= buttons.size()) def = 0;
    gtk_dialog_set_default_response(GTK_DIALOG(d), buttons[def].second);
    gtk_window_set_title(GTK_WINDOW(d), caption != nullptr ? caption : "Error");
    if (flags & MB_SYSTEMMODAL) gtk_window_set_keep_above(GTK_WINDOW(d), TRUE);
    gtk_window_set_position(GTK_WINDOW(d), parent != nullptr ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    if (kind == MB_YESNO) gtk_window_set_deletable(GTK_WINDOW(d), FALSE);
    KeepDialogWhole(d);
    int32_t r = 0;
    for (;;) {
        r = RunDialog(GTK_DIALOG(d));
        // Escape or the close box: Cancel where there is one, OK for OK
        // alone; Yes/No needs a choice, except that a close of the process
        // from outside answers No.
        const bool closing = r == kGtkResponseClosing;
        if (!closing && r != GTK_RESPONSE_DELETE_EVENT && r != GTK_RESPONSE_NONE) break;
        if (kind == MB_YESNO && !closing) continue;
        r = kind == MB_YESNO ? GTK_RESPONSE_NO
            : (kind == MB_OKCANCEL || kind == 0x3u) ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_OK;
        break;
    }
    gtk_widget_destroy(d);
    switch (r) {
    case GTK_RESPONSE_YES: return IDYES;
    case GTK_RESPONSE_NO: return IDNO;
    case GTK_RESPONSE_CANCEL: return IDCANCEL;
    default: return IDOK;
    }
}

gboolean RefuseDelete(GtkWidget*, GdkEvent*, gpointer) { return TRUE; }

int32_t GtkErrorDialog(void* ownerNative, const std::string& caption, const std::string& text,
                       PlatEditButton editMode, void (*onEdit)(void* ctx), void* ctx)
{
    GtkWidget* d = gtk_dialog_new();
    GtkWindow* win = GTK_WINDOW(d);
    gtk_window_set_title(win, caption.c_str());
    gtk_window_set_modal(win, TRUE);
    GtkWindow* parent = GtkDialogParent(ownerNative);
    if (parent != nullptr) gtk_window_set_transient_for(win, parent);
    gtk_window_set_position(win, parent != nullptr ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    gtk_window_set_default_size(win, 300, 300);
    gtk_window_set_deletable(win, FALSE);
    g_signal_connect(d, "delete-event", G_CALLBACK(RefuseDelete), nullptr);

    std::string shown;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') continue;
            shown += '\n';
            continue;
        }
        shown += text[i];
    }
    GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_AUTOMATIC, GTK_POLICY_ALWAYS);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroll), GTK_SHADOW_IN);
    GtkWidget* view = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), shown.c_str(), -1);
    gtk_container_add(GTK_CONTAINER(scroll), view);
    GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(d));
    gtk_container_set_border_width(GTK_CONTAINER(content), 6);
    gtk_box_pack_start(GTK_BOX(content), scroll, TRUE, TRUE, 0);

    GtkWidget* edit = nullptr;
    if (editMode != PlatEditButton::Absent) {
        edit = gtk_dialog_add_button(GTK_DIALOG(d), "編集(_E)", 1033);
        gtk_widget_set_sensitive(edit, editMode == PlatEditButton::Enabled);
    }
    GtkWidget* quit = gtk_dialog_add_button(GTK_DIALOG(d), "終了(_X)", 1034);
    GtkWidget* def = editMode == PlatEditButton::Enabled ? edit : quit;
    gtk_dialog_set_default_response(GTK_DIALOG(d), editMode == PlatEditButton::Enabled ? 1033 : 1034);
    KeepDialogWhole(d);
    gtk_widget_show_all(d);
    gtk_widget_grab_focus(def);
    for (;;) {
        int32_t r = RunDialog(GTK_DIALOG(d));
        if (r == 1034 || r == kGtkResponseClosing) break;
        if (r == 1033 && editMode == PlatEditButton::Enabled && onEdit != nullptr) onEdit(ctx);
        // Anything else (a close from the desktop) keeps the dialog open.
    }
    gtk_widget_destroy(d);
    return 1034;
}

}  // namespace

// A box or dialog stands over its owner. One opened with none (by the
// runtime itself: a sound, movie or library failure) stands over the main
// window, the first of the engine's windows, while that is shown (minimised
// too: the box is centred where the window comes back, and comes back with
// it), or else over the engine window that is active and on the screen: the
// desktop keeps it above that window in every state the window is in
// (fullscreen too) and centres it there. Null when no engine window is
// shown.
GtkWindow* GtkDialogParent(void* ownerNative)
{
    if (GtkWindow* owner = OwnerWindow(ownerNative)) return owner;
    if (!g_aNativesMade.empty() && Shown(g_aNativesMade.front())) return GTK_WINDOW(g_aNativesMade.front()->mWindow);
    for (GtkNative* n : g_aNativesMade)
        if (n->mActive && OnScreen(n)) return GTK_WINDOW(n->mWindow);
    return nullptr;
}

void PlatGtkApplyUserSizing(void* native, int32_t clientWidth, int32_t clientHeight)
{
    GtkNative* n = static_cast<GtkNative*>(native);
    if (n == nullptr || g_setNatives.count(n) == 0) return;
    const int32_t aw = gtk_widget_get_allocated_width(n->mArea), ah = gtk_widget_get_allocated_height(n->mArea);
    GdkWindow* top = gtk_widget_get_window(n->mWindow);
    // The procedure changed the size: the window takes it, as the desktop's
    // own sizing does, around the same frame. That size comes back as an
    // allocation, which is not the user's. What lies around the client area
    // is taken from the same allocation as the client area: the toplevel's
    // own size may already be the drag's next one.
    if ((clientWidth != aw || clientHeight != ah) && top != nullptr) {
        n->mSizingEcho = true;
        n->mSizingEchoW = clientWidth;
        n->mSizingEchoH = clientHeight;
        ResizeToplevel(n, top, clientWidth + gtk_widget_get_allocated_width(n->mWindow) - aw,
                       clientHeight + gtk_widget_get_allocated_height(n->mWindow) - ah);
    }
}

void GtkPaintFramebuffer(cairo_t* cr, PlatWnd hwnd)
{
    std::vector<uint32_t> px;
    int32_t fw = 0, fh = 0;
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    if (PlatCopyFramebuffer(hwnd, px, &fw, &fh) && fw > 0 && fh > 0 &&
        cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, fw) == fw * 4) {
        cairo_surface_t* s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(px.data()),
                                                                 CAIRO_FORMAT_RGB24, fw, fh, fw * 4);
        cairo_set_source_surface(cr, s, 0, 0);
        cairo_paint(cr);
        cairo_surface_destroy(s);
    }
}

GtkWidget* GtkToplevelOverlay(void* native)
{
    GtkNative* n = static_cast<GtkNative*>(native);
    return n != nullptr && g_setNatives.count(n) != 0 ? n->mOverlay : nullptr;
}

const PlatBackendOps g_platGtkOps = {
    "gtk",
    GtkInit,
    GtkShutdown,
    GtkCreateNative,
    GtkDestroyNative,
    GtkShowNative,
    GtkSetTitleNative,
    GtkSetPosNative,
    GtkRaiseNative,
    GtkBeginMoveNative,
    GtkQueueRedraw,
    GtkPumpEvents,
    GtkWaitEvents,
    GtkWakeMain,
    GtkMessageBox,
    GtkErrorDialog,
};

// ---- test hooks (main thread) ----------------------------------------------------

bool PlatGtkFindToplevel(const std::string& utf8Title)
{
    bool found = false;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l != nullptr; l = l->next) {
        GtkWindow* w = GTK_WINDOW(l->data);
        const char* t = gtk_window_get_title(w);
        if (t != nullptr && utf8Title == t && gtk_widget_get_mapped(GTK_WIDGET(w))) found = true;
    }
    g_list_free(all);
    return found;
}

bool PlatGtkPressDialogButton(int32_t id)
{
    if (g_aOpenDialogs.empty()) return false;
    // Message boxes answer with the usual button ids; the error dialog's
    // buttons carry their own ids.
    int32_t response = id;
    switch (id) {
    case IDOK: response = GTK_RESPONSE_OK; break;
    case IDCANCEL: response = GTK_RESPONSE_CANCEL; break;
    case IDYES: response = GTK_RESPONSE_YES; break;
    case IDNO: response = GTK_RESPONSE_NO; break;
    default: break;
    }
    GtkWidget* b = gtk_dialog_get_widget_for_response(g_aOpenDialogs.back(), response);
    if (b == nullptr || !gtk_widget_is_sensitive(b) || !gtk_widget_get_visible(b)) return false;
    gtk_button_clicked(GTK_BUTTON(b));
    return true;
}

std::string PlatGtkDialogIcon()
{
    if (g_aOpenDialogs.empty() || !GTK_IS_MESSAGE_DIALOG(g_aOpenDialogs.back())) return std::string();
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkWidget* image = gtk_message_dialog_get_image(GTK_MESSAGE_DIALOG(g_aOpenDialogs.back()));
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (!GTK_IS_IMAGE(image) || !gtk_widget_get_mapped(image) || gtk_image_get_storage_type(GTK_IMAGE(image)) != GTK_IMAGE_ICON_NAME)
        return std::string();
    const gchar* name = nullptr;
    gtk_image_get_icon_name(GTK_IMAGE(image), &name, nullptr);
    // Only an icon the desktop's theme has is seen.
    if (name == nullptr || !gtk_icon_theme_has_icon(gtk_icon_theme_get_for_screen(gtk_widget_get_screen(image)), name))
        return std::string();
    return name;
}

bool PlatGtkDialogKey(const std::string& keyName)
{
    guint kv = gdk_keyval_from_name(keyName.c_str());
    if (g_aOpenDialogs.empty() || kv == GDK_KEY_VoidSymbol) return false;
    GtkWidget* d = GTK_WIDGET(g_aOpenDialogs.back());
    GdkWindow* gw = gtk_widget_get_mapped(d) ? gtk_widget_get_window(d) : nullptr;
    if (gw == nullptr) return false;
    bool ok = gdk_test_simulate_key(gw, -1, -1, kv, static_cast<GdkModifierType>(0), GDK_KEY_PRESS) != FALSE;
    ok = gdk_test_simulate_key(gw, -1, -1, kv, static_cast<GdkModifierType>(0), GDK_KEY_RELEASE) != FALSE && ok;
    return ok;
}

bool PlatGtkCaptureWindow(PlatWnd hwnd, std::vector<uint8_t>& pixels, int32_t* w, int32_t* h)
{
    GtkNative* n = static_cast<GtkNative*>(PlatNativeOf(hwnd));
    if (n == nullptr || g_setNatives.count(n) == 0) return false;
    GdkWindow* gw = gtk_widget_get_window(n->mArea);
    if (gw == nullptr || !gtk_widget_get_mapped(n->mArea)) return false;
    GtkAllocation a;
    gtk_widget_get_allocation(n->mArea, &a);
    int32_t ox = gtk_widget_get_has_window(n->mArea) ? 0 : a.x, oy = gtk_widget_get_has_window(n->mArea) ? 0 : a.y;
    GdkPixbuf* pb = gdk_pixbuf_get_from_window(gw, ox, oy, a.width, a.height);
    if (pb == nullptr) return false;
    int32_t pw = gdk_pixbuf_get_width(pb), ph = gdk_pixbuf_get_height(pb);
    int32_t rs = gdk_pixbuf_get_rowstride(pb), nc = gdk_pixbuf_get_n_channels(pb);
    const guchar* src = gdk_pixbuf_read_pixels(pb);
    pixels.assign(static_cast<size_t>(pw) * ph * 4, 0);
    for (int32_t y = 0; y < ph; ++y)
        for (int32_t x = 0; x < pw; ++x) {
            const guchar* p = src + static_cast<size_t>(y) * rs + static_cast<size_t>(x) * nc;
            uint8_t* o = &pixels[(static_cast<size_t>(y) * pw + x) * 4];
            o[0] = p[2];
            o[1] = p[1];
            o[2] = p[0];
            o[3] = 0xFF;
        }
    g_object_unref(pb);
    *w = pw;
    *h = ph;
    return true;
}

bool PlatGtkCloseToplevel(const std::string& utf8Title)
{
    bool found = false;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l != nullptr && !found; l = l->next) {
        GtkWindow* w = GTK_WINDOW(l->data);
        const char* t = gtk_window_get_title(w);
        if (t == nullptr || utf8Title != t || !gtk_widget_get_mapped(GTK_WIDGET(w))) continue;
        // What a close box does: a delete event, which the window may refuse.
        GdkEvent* ev = gdk_event_new(GDK_DELETE);
        ev->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(w))));
        ev->any.send_event = TRUE;
        GtkDispatchEvent(ev);
        gdk_event_free(ev);
        found = true;
    }
    g_list_free(all);
    return found;
}

bool PlatGtkClick(PlatWnd hwnd, int32_t x, int32_t y, int32_t button)
{
    GtkNative* n = static_cast<GtkNative*>(PlatNativeOf(hwnd));
    if (n == nullptr || g_setNatives.count(n) == 0 || !gtk_widget_get_mapped(n->mArea)) return false;
    GdkWindow* gw = gtk_widget_get_window(n->mArea);
    // The pointer is where the click happens, as with a real mouse.
    int32_t ox = 0, oy = 0;
    if (PlatGtkClientOrigin(n, &ox, &oy)) PlatGtkSetCursorPos(ox + x, oy + y);
    bool ok = gdk_test_simulate_button(gw, x, y, static_cast<guint>(button), static_cast<GdkModifierType>(0),
                                       GDK_BUTTON_PRESS) != FALSE;
    ok = gdk_test_simulate_button(gw, x, y, static_cast<guint>(button), static_cast<GdkModifierType>(0),
                                  GDK_BUTTON_RELEASE) != FALSE && ok;
    return ok;
}

bool PlatGtkKey(PlatWnd hwnd, const std::string& keyName)
{
    GtkNative* n = static_cast<GtkNative*>(PlatNativeOf(hwnd));
    guint kv = gdk_keyval_from_name(keyName.c_str());
    if (n == nullptr || g_setNatives.count(n) == 0 || kv == GDK_KEY_VoidSymbol || !gtk_widget_get_mapped(n->mArea))
        return false;
    GdkWindow* gw = gtk_widget_get_window(n->mArea);
    bool ok = gdk_test_simulate_key(gw, -1, -1, kv, static_cast<GdkModifierType>(0), GDK_KEY_PRESS) != FALSE;
    ok = gdk_test_simulate_key(gw, -1, -1, kv, static_cast<GdkModifierType>(0), GDK_KEY_RELEASE) != FALSE && ok;
    return ok;
}

// The program associated with a file's type as GIO knows it (the same
// mimeapps.list and desktop entries that xdg-mime reads). Empty when none.
std::string PlatGioAssociatedProgram(const std::string& realPath, bool* terminal)
{
    std::string out;
    *terminal = false;
    GFile* file = g_file_new_for_path(realPath.c_str());
    GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE,
                                        nullptr, nullptr);
    if (info != nullptr) {
        const char* type = g_file_info_get_content_type(info);
        GAppInfo* app = type != nullptr ? g_app_info_get_default_for_type(type, FALSE) : nullptr;
        if (app != nullptr) {
            if (G_IS_DESKTOP_APP_INFO(app))
                *terminal = g_desktop_app_info_get_boolean(G_DESKTOP_APP_INFO(app), "Terminal") != FALSE;
            const char* exe = g_app_info_get_executable(app);
            if (exe != nullptr && exe[0] != '\0') {
                if (exe[0] == '/') {
                    out = exe;
                } else if (gchar* found = g_find_program_in_path(exe)) {
                    out = found;
                    g_free(found);
                }
            }
            g_object_unref(app);
        }
        g_object_unref(info);
    }
    g_object_unref(file);
    return out;
}

int32_t GtkRunDialog(GtkDialog* d) { return RunDialog(d); }

void GtkKeepDialogWhole(GtkWidget* d) { KeepDialogWhole(d); }

bool PlatGtkOpenWindowMenu(void* native)
{
    GtkNative* n = static_cast<GtkNative*>(native);
    return n != nullptr && g_setNatives.count(n) != 0 && OpenWindowMenuByKey(n);
}

void GtkApplyTitleBarStyle(GtkNative* n, uint32_t style, bool framed)
{
    if (n == nullptr || n->mTitleBox == nullptr) return;
    // The buttons follow the style; what gives way is measured again.
    n->mTitleStyle = style;
    std::fill(std::begin(n->mTitleNeeds), std::end(n->mTitleNeeds), 0);
    ApplyTitleLevel(n, n->mTitleLevel);
    gtk_widget_set_visible(n->mTitleBox, framed ? TRUE : FALSE);
    n->mTitleFitWidth = -1;
    QueueTitleFit(n);
}

int32_t GtkRoomAbove(GtkNative* n)
{
    GtkAllocation boxA, areaA;
    gtk_widget_get_allocation(n->mBox, &boxA);
    gtk_widget_get_allocation(n->mOverlay, &areaA);
    int32_t extra = boxA.height > areaA.height && areaA.height > 1 ? boxA.height - areaA.height : 0;
    // A bar just attached has no allocation yet: its own height counts.
    if (GtkWidget* bar = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(n->mWindow), "kv-menubar"))) {
        gint minH = 0, natH = 0;
        gtk_widget_get_preferred_height(bar, &minH, &natH);
        extra = std::max(extra, static_cast<int32_t>(natH));
    }
    return extra;
}
