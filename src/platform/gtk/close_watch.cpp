// Closes from outside while the toolkit runs a loop of its own: the pipe that
// the termination signals write into is watched by the main context, which
// every loop of the main thread iterates (our pump, a dialog's run, a popup
// menu's loop); a signal ends every modal loop and the engine's quit road
// does the rest. The close box of an engine window does nothing while one of
// our boxes or menus holds the input, as an owner window is disabled while
// its box is open: the game's own question comes once the box is answered.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <vector>

#include "platform/gtk/gtk_native.h"
#include "platform/process.h"

namespace {

guint g_nCloseWatch = 0;

bool IsEngineToplevel(GdkWindow* w)
{
    for (GtkNative* n : g_setGtkNatives)
        if (n->mWindow != nullptr && gtk_widget_get_window(n->mWindow) == w) return true;
    return false;
}

// Answers every modal dialog on the screen, ours and those the toolkit runs
// inside ours (a chooser's overwrite question), so each run returns; pops a
// tracked popup menu down. True when anything was open.
bool EndModalLoops()
{
    std::vector<GtkDialog*> open;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l != nullptr; l = l->next) {
        GtkWindow* w = GTK_WINDOW(l->data);
        if (GTK_IS_DIALOG(w) && gtk_window_get_modal(w) && gtk_widget_get_visible(GTK_WIDGET(w))) {
            g_object_ref(w);
            open.push_back(GTK_DIALOG(w));
        }
    }
    g_list_free(all);
    for (GtkDialog* d : open) {
        gtk_dialog_response(d, GTK_RESPONSE_DELETE_EVENT);
        g_object_unref(d);
    }
    const bool popup = GtkEndPopupMenus();
    return !open.empty() || popup;
}

gboolean OnCloseRequest(gint, GIOCondition, gpointer)
{
    PlatDrainCloseSignalFd();
    if (PlatClosingFromOutside() && EndModalLoops()) PlatRunModalCloseHook();
    return G_SOURCE_CONTINUE;
}

void OnGdkEvent(GdkEvent* ev, gpointer)
{
    if (ev->type == GDK_DELETE && gtk_grab_get_current() != nullptr && IsEngineToplevel(ev->any.window)) return;
    GtkNoteInputEvent(ev);
    gtk_main_do_event(ev);
}

}  // namespace

void GtkWatchCloseRequests()
{
    gdk_event_handler_set(OnGdkEvent, nullptr, nullptr);
    const int fd = PlatCloseSignalFd();
    if (g_nCloseWatch == 0 && fd >= 0) g_nCloseWatch = g_unix_fd_add(fd, G_IO_IN, OnCloseRequest, nullptr);
}

void GtkUnwatchCloseRequests()
{
    if (g_nCloseWatch != 0) g_source_remove(g_nCloseWatch);
    g_nCloseWatch = 0;
}

void GtkDispatchEvent(GdkEvent* ev) { OnGdkEvent(ev, nullptr); }
