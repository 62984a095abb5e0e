/*
 * Puts child windows on screen as widgets inside their parent's overlay. Creation records each
 * area in a shared set, and the native handle is the record's own pointer, so the set tells areas
 * from other handles. Moves and resizes only store numbers and queue a layout pass; GTK then asks
 * the parent's position handler, which reads them back. Areas can nest, because an area's box is
 * itself an overlay.
 */
#include "platform/gtk/child_area.h"

#include <algorithm>
#include <set>

#include "platform/common/internal.h"
#include "platform/common/movie_internal.h"

namespace {

struct ChildArea {
    PlatWnd mHwnd = kNullWnd;
    GtkWidget* mBox = nullptr;      // a GtkOverlay: the area and what it holds
    GtkWidget* mArea = nullptr;     // paints the window's framebuffer
    GtkWidget* mParent = nullptr;   // the parent's overlay
    int32_t mX = 0, mY = 0, mW = 0, mH = 0;
};

std::set<ChildArea*> g_setAreas;

ChildArea* AreaOfWidget(GtkWidget* w)
{
    for (ChildArea* a : g_setAreas)
        if (a->mBox == w) return a;
    return nullptr;
}

// The parent overlay places our areas where their windows are.
gboolean OnChildPosition(GtkOverlay*, GtkWidget* widget, GdkRectangle* alloc, gpointer)
{
    ChildArea* a = AreaOfWidget(widget);
    // FALSE leaves any overlay child that isn't ours to GTK's default placement.
    if (a == nullptr) return FALSE;
    alloc->x = a->mX;
    alloc->y = a->mY;
    // A window of 0 by 0 is allocated 1 by 1, while the stored size stays 0.
    alloc->width = std::max(1, a->mW);
    alloc->height = std::max(1, a->mH);
    return TRUE;
}

gboolean OnAreaDraw(GtkWidget*, cairo_t* cr, gpointer data)
{
    GtkPaintFramebuffer(cr, static_cast<ChildArea*>(data)->mHwnd);
    return TRUE;
}

}  // namespace

// The cast pointer is only compared, never dereferenced, so other kinds of native handle can be
// passed.
bool GtkIsChildArea(void* native) { return native != nullptr && g_setAreas.count(static_cast<ChildArea*>(native)) != 0; }

void* GtkCreateChildArea(PlatWnd hwnd, const PlatWindowDesc& desc)
{
    GtkWidget* parent = GtkOverlayOfNative(PlatNativeOf(desc.mParent));
    if (parent == nullptr) return nullptr;
    ChildArea* a = new ChildArea;
    a->mHwnd = hwnd;
    a->mParent = parent;
    a->mX = desc.mX == kPlatDefaultPos ? 0 : desc.mX;
    a->mY = desc.mY == kPlatDefaultPos ? 0 : desc.mY;
    a->mW = desc.mClientWidth;
    a->mH = desc.mClientHeight;
    a->mBox = gtk_overlay_new();
    // Held by us as well, so the area can go after its parent has.
    g_object_ref_sink(a->mBox);
    a->mArea = gtk_drawing_area_new();
    gtk_container_add(GTK_CONTAINER(a->mBox), a->mArea);
    g_signal_connect(a->mArea, "draw", G_CALLBACK(OnAreaDraw), a);
    // The mark keeps the handler to one connection per parent; it finds the area by widget, so one
    // serves all siblings.
    if (g_object_get_data(G_OBJECT(parent), "kv-child-areas") == nullptr) {
        g_object_set_data(G_OBJECT(parent), "kv-child-areas", GINT_TO_POINTER(1));
        g_signal_connect(parent, "get-child-position", G_CALLBACK(OnChildPosition), nullptr);
    }
    // A show-all on an ancestor skips the box, which stays hidden until GtkShowChildArea shows it.
    gtk_widget_set_no_show_all(a->mBox, TRUE);
    gtk_widget_show(a->mArea);
    g_setAreas.insert(a);
    gtk_overlay_add_overlay(GTK_OVERLAY(parent), a->mBox);
    return a;
}

void GtkDestroyChildArea(void* native)
{
    ChildArea* a = static_cast<ChildArea*>(native);
    g_setAreas.erase(a);
    g_signal_handlers_disconnect_matched(a->mArea, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, a);
    gtk_widget_destroy(a->mBox);
    g_object_unref(a->mBox);
    delete a;
}

void GtkShowChildArea(void* native, int32_t cmd)
{
    ChildArea* a = static_cast<ChildArea*>(native);
    if (cmd == SW_HIDE) gtk_widget_hide(a->mBox);
    else gtk_widget_show(a->mBox);
}

void GtkSetPosChildArea(void* native, int32_t x, int32_t y, int32_t w, int32_t h, bool move, bool size)
{
    ChildArea* a = static_cast<ChildArea*>(native);
    // Each flag guards its own pair: with move alone, w and h are ignored and the old size stays.
    if (move) {
        a->mX = x;
        a->mY = y;
    }
    if (size) {
        a->mW = w;
        a->mH = h;
    }
    gtk_widget_queue_resize(a->mBox);
    // The toplevel reports no geometry for its children: the window table
    // already holds what was set.
}

void GtkQueueChildRedraw(void* native) { gtk_widget_queue_draw(static_cast<ChildArea*>(native)->mArea); }

GtkWidget* GtkOverlayOfNative(void* native)
{
    if (GtkIsChildArea(native)) return static_cast<ChildArea*>(native)->mBox;
    return GtkToplevelOverlay(native);
}

void* PlatGtkChildContainer(PlatWnd child)
{
    void* native = PlatNativeOf(child);
    // Unlike GtkOverlayOfNative, this gives null for a top-level window.
    return GtkIsChildArea(native) ? static_cast<ChildArea*>(native)->mBox : nullptr;
}
