#include "platform/gtk/toolkit_drags.h"

#include <X11/Xlib.h>
#include <X11/extensions/XI2.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace {

uint64_t g_nReleases = 0;   // main thread only
gint64 g_tLastRelease = 0;

// Sees every event of the display before the toolkit handles it (the
// toolkit's own drag takes its release without passing it on).
GdkFilterReturn NoteRelease(GdkXEvent* xev, GdkEvent*, gpointer)
{
    const XEvent* e = static_cast<const XEvent*>(xev);
    if (e->type == ButtonRelease || (e->type == GenericEvent && e->xcookie.evtype == XI_ButtonRelease)) {
        ++g_nReleases;
        g_tLastRelease = g_get_monotonic_time();
    }
    return GDK_FILTER_CONTINUE;
}

}  // namespace

bool GtkToolkitSizesWindows()
{
    GdkScreen* screen = gdk_screen_get_default();
    return screen != nullptr && GDK_IS_X11_SCREEN(screen) &&
           !gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_MOVERESIZE"));
}

uint64_t GtkButtonReleasesRead(gint64* lastAt)
{
    static bool watching = false;
    if (!watching) {
        watching = true;
        gdk_window_add_filter(nullptr, NoteRelease, nullptr);
    }
    if (lastAt != nullptr) *lastAt = g_tLastRelease;
    return g_nReleases;
}
