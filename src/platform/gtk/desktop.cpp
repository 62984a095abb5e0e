// The desktop side of window geometry, styles, z-order, shapes, attention,
// dropped files, the cursor and the monitors (gtk back end, main thread).
#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <algorithm>

#include "platform/common/desktop_internal.h"
#include "platform/common/shell_ui_internal.h"
#include "platform/common/internal.h"
#include "platform/file.h"
#include "platform/gtk/gtk_native.h"

std::set<GtkNative*> g_setGtkNatives;
bool g_bGtkCursorHidden = false;

namespace {

bool Alive(GtkNative* n) { return n != nullptr && g_setGtkNatives.count(n) != 0; }

GdkDevice* Pointer()
{
    GdkDisplay* d = gdk_display_get_default();
    GdkSeat* seat = d != nullptr ? gdk_display_get_default_seat(d) : nullptr;
    return seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
}

void OnRealize(GtkWidget*, gpointer data) { GtkApplyCursor(static_cast<GtkNative*>(data)); }

void OnAreaAllocate(GtkWidget*, GdkRectangle*, gpointer data);

void OnDragDataReceived(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* sel, guint, guint, gpointer data)
{
    GtkNative* n = static_cast<GtkNative*>(data);
    if (!Alive(n) || !n->mAcceptDrops || sel == nullptr) return;
    gchar** uris = gtk_selection_data_get_uris(sel);
    if (uris == nullptr) return;
    std::vector<std::string> names;
    for (gchar** u = uris; *u != nullptr; ++u) {
        gchar* file = g_filename_from_uri(*u, nullptr, nullptr);
        if (file == nullptr) continue;
        names.push_back(PlatToEnginePath(file));
        g_free(file);
    }
    g_strfreev(uris);
    if (names.empty()) return;
    const PlatDrop drop = PlatNewDrop(names);
    if (!PlatPostFromToolkit(n->mHwnd, WM_DROPFILES, drop, 0)) PlatDragFinish(drop);
}

}  // namespace

void GtkApplyCursor(GtkNative* n)
{
    if (!Alive(n)) return;
    GdkWindow* gw = gtk_widget_get_window(n->mArea);
    if (gw == nullptr) return;
    if (g_bGtkCursorHidden) {
        GdkCursor* blank = gdk_cursor_new_for_display(gdk_window_get_display(gw), GDK_BLANK_CURSOR);
        gdk_window_set_cursor(gw, blank);
        if (blank != nullptr) g_object_unref(blank);
    } else {
        gdk_window_set_cursor(gw, static_cast<GdkCursor*>(PlatCursorOfNative(n->mHwnd)));
    }
}

void GtkDesktopNativeCreated(GtkNative* n)
{
    g_signal_connect(n->mArea, "realize", G_CALLBACK(OnRealize), n);
    g_signal_connect(n->mWindow, "drag-data-received", G_CALLBACK(OnDragDataReceived), n);
    g_signal_connect_after(n->mArea, "size-allocate", G_CALLBACK(OnAreaAllocate), n);
    GtkApplyCursor(n);
}

void PlatGtkApplyStyle(void* native, uint32_t style, uint32_t exStyle)
{
    GtkNative* n = static_cast<GtkNative*>(native);
    if (!Alive(n)) return;
    GtkWindow* win = GTK_WINDOW(n->mWindow);
    const bool popup = (style & WS_POPUP) != 0 || (style & WS_CAPTION) != WS_CAPTION;
    gtk_window_set_decorated(win, popup ? FALSE : TRUE);
    gtk_window_set_keep_above(win, (exStyle & WS_EX_TOPMOST) != 0 ? TRUE : FALSE);
    const bool resizable = (style & WS_THICKFRAME) != 0;
    if (resizable != n->mResizable) {
        n->mResizable = resizable;
        GtkAllocation a;
        gtk_widget_get_allocation(n->mArea, &a);
        const int32_t w = std::max(1, a.width), h = std::max(1, a.height);
        if (resizable) {
            gtk_widget_set_size_request(n->mArea, -1, -1);
            gtk_window_set_resizable(win, TRUE);
            gtk_window_resize(win, w, h);
        } else {
            gtk_widget_set_size_request(n->mArea, w, h);
            gtk_window_set_resizable(win, FALSE);
        }
    }
    // The title bar's buttons are laid out from the window as it is now
    // (the toolkit offers maximising only on a resizable window).
    GtkApplyTitleBarStyle(n, style, !popup);
}

void PlatGtkApplyZOrder(void* native, PlatWnd insertAfter, void* afterNative, bool topmost)
{
    GtkNative* n = static_cast<GtkNative*>(native);
    if (!Alive(n)) return;
    GtkWindow* win = GTK_WINDOW(n->mWindow);
    GdkWindow* gw = gtk_widget_get_window(n->mWindow);
    gtk_window_set_keep_above(win, topmost ? TRUE : FALSE);
    if (gw == nullptr) return;
    GtkNative* after = static_cast<GtkNative*>(afterNative);
    if (insertAfter == HWND_BOTTOM) {
        gdk_window_lower(gw);
    } else if (Alive(after) && gtk_widget_get_window(after->mWindow) != nullptr) {
        gdk_window_restack(gw, gtk_widget_get_window(after->mWindow), FALSE);
    } else {
        gdk_window_raise(gw);
    }
}

void PlatGtkApplyRegion(void* native, const std::vector<PlatRect>* rects, int32_t offsetX, int32_t offsetY)
{
    GtkNative* n = static_cast<GtkNative*>(native);
    if (!Alive(n)) return;
    if (rects == nullptr) {
        gtk_widget_shape_combine_region(n->mWindow, nullptr);
        gtk_widget_input_shape_combine_region(n->mWindow, nullptr);
        return;
    }
    cairo_region_t* region = cairo_region_create();
    for (const PlatRect& r : *rects) {
        cairo_rectangle_int_t c = {r.mLeft + offsetX, r.mTop + offsetY, r.mRight - r.mLeft, r.mBottom - r.mTop};
        if (c.width > 0 && c.height > 0) cairo_region_union_rectangle(region, &c);
    }
    gtk_widget_shape_combine_region(n->mWindow, region);
    gtk_widget_input_shape_combine_region(n->mWindow, region);
    cairo_region_destroy(region);
}

void PlatGtkSetUrgent(void* native, bool on)
{
    GtkNative* n = static_cast<GtkNative*>(native);
    if (Alive(n)) gtk_window_set_urgency_hint(GTK_WINDOW(n->mWindow), on ? TRUE : FALSE);
}

void PlatGtkAcceptDrops(void* native, bool on)
{
    GtkNative* n = static_cast<GtkNative*>(native);
    if (!Alive(n) || n->mAcceptDrops == on) return;
    n->mAcceptDrops = on;
    if (on) {
        static GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
        gtk_drag_dest_set(n->mWindow, GTK_DEST_DEFAULT_ALL, targets, 1, GDK_ACTION_COPY);
    } else {
        gtk_drag_dest_unset(n->mWindow);
    }
}

namespace {

// The room the toolkit's window holds beside the client area (the title bar,
// a menu bar, its borders); false until the window is laid out.
bool RoomAround(GtkNative* n, int32_t* w, int32_t* h)
{
    GtkAllocation wa, aa;
    gtk_widget_get_allocation(n->mWindow, &wa);
    gtk_widget_get_allocation(n->mArea, &aa);
    if (!gtk_widget_get_realized(n->mArea) || aa.width <= 1 || aa.height <= 1 || wa.width < aa.width ||
        wa.height < aa.height)
        return false;
    *w = wa.width - aa.width;
    *h = wa.height - aa.height;
    return true;
}

void ApplySizeHints(GtkNative* n)
{
    // The limits are the client area's; the largest size makes room for what
    // the window holds beside it (a client area as large as the screen is not
    // cut down). Until the window is laid out that room is not known, and the
    // largest size waits for it (the engine keeps its own sizes within it).
    int32_t roomW = 0, roomH = 0;
    const bool known = RoomAround(n, &roomW, &roomH);
    n->mHintRoomW = known ? roomW : -1;
    n->mHintRoomH = known ? roomH : -1;
    GdkGeometry g = {};
    g.min_width = std::clamp(n->mHintMinW, 1, 16384);
    g.min_height = std::clamp(n->mHintMinH, 1, 16384);
    g.max_width = known ? static_cast<gint>(std::clamp<int64_t>(int64_t(n->mHintMaxW) + roomW, g.min_width, 16384))
                        : 16384;
    g.max_height = known ? static_cast<gint>(std::clamp<int64_t>(int64_t(n->mHintMaxH) + roomH, g.min_height, 16384))
                         : 16384;
    uint32_t mask = GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE;
    if (n->mPlacedByUser) mask |= GDK_HINT_USER_POS | GDK_HINT_USER_SIZE;
    gtk_window_set_geometry_hints(GTK_WINDOW(n->mWindow), nullptr, &g, static_cast<GdkWindowHints>(mask));
}

// Once laid out, or when the room beside the client area changes, the
// engine learns that room (its largest window keeps it on the monitor) and
// the largest size is given again.
void OnAreaAllocate(GtkWidget*, GdkRectangle*, gpointer data)
{
    GtkNative* n = static_cast<GtkNative*>(data);
    if (!Alive(n)) return;
    int32_t roomW = 0, roomH = 0;
    const bool known = RoomAround(n, &roomW, &roomH);
    if (known) PlatNoteShownFrame(n->mHwnd, roomW, roomH);
    if (!n->mResizable || n->mHintMaxW == 0) return;
    if (known && (roomW != n->mHintRoomW || roomH != n->mHintRoomH)) ApplySizeHints(n);
}

}  // namespace

void PlatGtkSetSizeHints(void* native, int32_t minW, int32_t minH, int32_t maxW, int32_t maxH)
{
    GtkNative* n = static_cast<GtkNative*>(native);
    if (!Alive(n) || !n->mResizable) return;
    n->mHintMinW = minW;
    n->mHintMinH = minH;
    n->mHintMaxW = std::max(maxW, 1);
    n->mHintMaxH = std::max(maxH, 1);
    ApplySizeHints(n);
}

void PlatGtkApplyShowState(void* native, bool iconic, bool zoomed)
{
    GtkNative* n = static_cast<GtkNative*>(native);
    if (!Alive(n)) return;
    GtkWindow* win = GTK_WINDOW(n->mWindow);
    if (iconic) gtk_window_iconify(win);
    else gtk_window_deiconify(win);
    if (zoomed) gtk_window_maximize(win);
    else gtk_window_unmaximize(win);
}

bool PlatGtkGetCursorPos(int32_t* x, int32_t* y)
{
    GdkDevice* p = Pointer();
    if (p == nullptr) return false;
    gint gx = 0, gy = 0;
    gdk_device_get_position(p, nullptr, &gx, &gy);
    *x = gx;
    *y = gy;
    return true;
}

bool PlatGtkSetCursorPos(int32_t x, int32_t y)
{
    GdkDevice* p = Pointer();
    if (p == nullptr) return false;
    gdk_device_warp(p, gdk_screen_get_default(), x, y);
    return true;
}

bool PlatGtkClientOrigin(void* native, int32_t* x, int32_t* y)
{
    GtkNative* n = static_cast<GtkNative*>(native);
    if (!Alive(n)) return false;
    GdkWindow* top = gtk_widget_get_window(n->mWindow);
    if (top == nullptr) return false;
    gint ox = 0, oy = 0, wx = 0, wy = 0;
    gdk_window_get_origin(top, &ox, &oy);
    if (!gtk_widget_translate_coordinates(n->mArea, n->mWindow, 0, 0, &wx, &wy)) wx = wy = 0;
    *x = ox + wx;
    *y = oy + wy;
    return true;
}

void PlatGtkSetCursorVisible(bool visible)
{
    g_bGtkCursorHidden = !visible;
    for (GtkNative* n : g_setGtkNatives) GtkApplyCursor(n);
}

void PlatGtkQueryMonitors(std::vector<PlatMonitorInfo>& out)
{
    GdkDisplay* d = gdk_display_get_default();
    if (d == nullptr) return;
    GdkScreen* screen = gdk_screen_get_default();
    GdkVisual* visual = screen != nullptr ? gdk_screen_get_system_visual(screen) : nullptr;
    int32_t depth = visual != nullptr ? gdk_visual_get_depth(visual) : 24;
    // A 24-bit true-colour visual is stored in 32 bits per pixel.
    const int32_t bpp = depth == 24 ? 32 : depth;
    const int n = gdk_display_get_n_monitors(d);
    bool anyPrimary = false;
    for (int i = 0; i < n; ++i) {
        GdkMonitor* m = gdk_display_get_monitor(d, i);
        if (m == nullptr) continue;
        GdkRectangle g, w;
        gdk_monitor_get_geometry(m, &g);
        gdk_monitor_get_workarea(m, &w);
        PlatMonitorInfo info;
        info.mRect = PlatRect{g.x, g.y, g.x + g.width, g.y + g.height};
        info.mWork = PlatRect{w.x, w.y, w.x + w.width, w.y + w.height};
        info.mBitsPerPixel = bpp;
        const int refresh = gdk_monitor_get_refresh_rate(m);
        info.mRefresh = refresh > 0 ? (refresh + 500) / 1000 : 60;
        info.mPrimary = gdk_monitor_is_primary(m) != FALSE;
        anyPrimary = anyPrimary || info.mPrimary;
        out.push_back(info);
    }
    if (!anyPrimary && !out.empty()) out[0].mPrimary = true;
}

bool PlatGtkResizeFromOutside(void* native, int32_t w, int32_t h)
{
    GtkNative* n = static_cast<GtkNative*>(native);
    if (!Alive(n) || w < 1 || h < 1) return false;
    n->mSizePending = false;
    gtk_window_resize(GTK_WINDOW(n->mWindow), w, h + GtkRoomAbove(n));
    return true;
}

bool PlatGtkCaptionRect(void* native, PlatRect* rect)
{
    GtkNative* n = static_cast<GtkNative*>(native);
    if (!Alive(n) || n->mTitleBox == nullptr || !gtk_widget_get_mapped(n->mTitleBox)) return false;
    GdkWindow* top = gtk_widget_get_window(n->mWindow);
    if (top == nullptr) return false;
    gint ox = 0, oy = 0, wx = 0, wy = 0;
    gdk_window_get_origin(top, &ox, &oy);
    if (!gtk_widget_translate_coordinates(n->mTitleBox, n->mWindow, 0, 0, &wx, &wy)) return false;
    *rect = PlatRect{ox + wx, oy + wy, ox + wx + gtk_widget_get_allocated_width(n->mTitleBox),
                     oy + wy + gtk_widget_get_allocated_height(n->mTitleBox)};
    return true;
}

namespace {

// The first shown widget below w that carries the style class.
GtkWidget* FindStyled(GtkWidget* w, const char* styleClass)
{
    if (!gtk_widget_get_mapped(w)) return nullptr;
    if (gtk_style_context_has_class(gtk_widget_get_style_context(w), styleClass)) return w;
    if (!GTK_IS_CONTAINER(w)) return nullptr;
    struct Search {
        const char* mClass;
        GtkWidget* mFound;
    } search{styleClass, nullptr};
    gtk_container_forall(GTK_CONTAINER(w), [](GtkWidget* child, gpointer data) {
        Search* s = static_cast<Search*>(data);
        if (s->mFound == nullptr) s->mFound = FindStyled(child, s->mClass);
    }, &search);
    return search.mFound;
}

}  // namespace

bool PlatGtkTitleButtonRect(void* native, const std::string& name, PlatRect* rect)
{
    GtkNative* n = static_cast<GtkNative*>(native);
    if (!Alive(n) || n->mHeader == nullptr) return false;
    GtkWidget* button = FindStyled(n->mHeader, name.c_str());
    GdkWindow* top = gtk_widget_get_window(n->mWindow);
    gint ox = 0, oy = 0, wx = 0, wy = 0;
    // A button made just now has no place yet.
    if (button == nullptr || top == nullptr || gtk_widget_get_allocated_width(button) <= 1 ||
        !gtk_widget_translate_coordinates(button, n->mWindow, 0, 0, &wx, &wy))
        return false;
    gdk_window_get_origin(top, &ox, &oy);
    *rect = PlatRect{ox + wx, oy + wy, ox + wx + gtk_widget_get_allocated_width(button),
                     oy + wy + gtk_widget_get_allocated_height(button)};
    return true;
}
