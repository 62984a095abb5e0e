// The desktop's menus, notification-area icon, text dialogs, choosers, edit
// box, cursors, display modes and fullscreen windows (main thread only).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/common/internal.h"
#include "platform/common/shell_ui_internal.h"
#include "platform/cursor_shapes.h"
#include "platform/display_modes.h"
#include "platform/dialog.h"
#include "platform/gtk/gtk_native.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/user_dialogs.h"

namespace {

bool Alive(GtkNative* n) { return n != nullptr && g_setGtkNatives.count(n) != 0; }
gpointer HandleToPointer(uint64_t h) { return reinterpret_cast<gpointer>(static_cast<uintptr_t>(h)); }
uint64_t PointerToHandle(gpointer p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

// "&x" marks the mnemonic; "_" is shown as it is.
std::string MnemonicLabel(const std::string& sjis)
{
    const std::string utf8 = PlatSjisToUtf8(sjis.c_str());
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '_') out += "__";
        else if (utf8[i] == '&' && i + 1 < utf8.size() && utf8[i + 1] == '&') out += utf8[i++];
        else if (utf8[i] == '&') out += '_';
        else out += utf8[i];
    }
    return out;
}

// What an activated item reports: the window (bar) or the popup's answer.
struct ItemTarget {
    uint64_t mHwnd = 0;
    uint32_t* mChoice = nullptr;
};

void OnBarItem(GtkMenuItem* item, gpointer data)
{
    const uint32_t id = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), "kv-id"));
    PlatPostFromToolkit(PointerToHandle(data), WM_COMMAND, id & 0xFFFFu, 0);
}

void OnPopupItem(GtkMenuItem* item, gpointer data)
{
    *static_cast<uint32_t*>(data) = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), "kv-id"));
}

void FillMenu(GtkMenuShell* shell, PlatMenu menu, const ItemTarget& target, int32_t depth)
{
    if (depth > 64) return;
    for (int32_t i = 0, n = PlatGetMenuItemCount(menu); i < n; ++i) {
        PlatMenuItem item;
        if (!PlatGetMenuItem(menu, i, &item)) continue;
        GtkWidget* w = nullptr;
        if (item.mSeparator) {
            w = gtk_separator_menu_item_new();
        } else {
            const std::string label = MnemonicLabel(item.mText);
            if (item.mChecked) {
                w = gtk_check_menu_item_new_with_mnemonic(label.c_str());
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), TRUE);
            } else {
                w = gtk_menu_item_new_with_mnemonic(label.c_str());
            }
            g_object_set_data(G_OBJECT(w), "kv-id", GUINT_TO_POINTER(item.mId));
            g_object_set_data_full(G_OBJECT(w), "kv-label", g_strdup(PlatSjisToUtf8(item.mText.c_str()).c_str()), g_free);
            if (item.mSubmenu != 0) {
                GtkWidget* sub = gtk_menu_new();
                FillMenu(GTK_MENU_SHELL(sub), item.mSubmenu, target, depth + 1);
                gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), sub);
            } else if (target.mChoice != nullptr) {
                g_signal_connect(w, "activate", G_CALLBACK(OnPopupItem), target.mChoice);
            } else {
                g_signal_connect(w, "activate", G_CALLBACK(OnBarItem), HandleToPointer(target.mHwnd));
            }
        }
        if (item.mGrayed) gtk_widget_set_sensitive(w, FALSE);
        gtk_menu_shell_append(shell, w);
    }
}

gboolean QuitLoop(gpointer data)
{
    g_main_loop_quit(static_cast<GMainLoop*>(data));
    return G_SOURCE_REMOVE;
}

// The item activates after the menu is deactivated: quit on the next idle
// (which holds the loop, since a close from outside may end it first).
void OnPopupDone(GtkMenuShell*, gpointer data)
{
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, QuitLoop, g_main_loop_ref(static_cast<GMainLoop*>(data)),
                    reinterpret_cast<GDestroyNotify>(g_main_loop_unref));
}

// The popup menu being tracked and its loop (main thread).
GtkWidget* g_pTrackedPopup = nullptr;
GMainLoop* g_pTrackedLoop = nullptr;
// A copy of the user's last key or button event (main thread).
GdkEvent* g_pLastInputEvent = nullptr;

GtkWidget* FindItem(GtkWidget* shell, const std::string& path)
{
    const size_t slash = path.find('/');
    const std::string head = path.substr(0, slash);
    GList* kids = gtk_container_get_children(GTK_CONTAINER(shell));
    GtkWidget* found = nullptr;
    for (GList* k = kids; k != nullptr; k = k->next) {
        const char* label = static_cast<const char*>(g_object_get_data(G_OBJECT(k->data), "kv-label"));
        if (label != nullptr && head == label) {
            found = GTK_WIDGET(k->data);
            break;
        }
    }
    g_list_free(kids);
    if (found == nullptr || slash == std::string::npos) return found;
    GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(found));
    return sub != nullptr ? FindItem(sub, path.substr(slash + 1)) : nullptr;
}

// ---- tray -------------------------------------------------------------------
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
GtkStatusIcon* g_pStatusIcon = nullptr;
G_GNUC_END_IGNORE_DEPRECATIONS
uint64_t g_nTrayHwnd = 0;
uint32_t g_nTrayId = 0, g_nTrayMessage = 0;

gboolean OnTrayButton(GtkWidget*, GdkEventButton* ev, gpointer)
{
    uint32_t msg = 0;
    if (ev->type == GDK_BUTTON_PRESS && ev->button == 1) msg = WM_LBUTTONDOWN;
    else if (ev->type == GDK_2BUTTON_PRESS && ev->button == 1) msg = 0x0203;  // WM_LBUTTONDBLCLK
    else if (ev->type == GDK_BUTTON_RELEASE && ev->button == 3) msg = WM_RBUTTONUP;
    if (msg != 0) PlatPostFromToolkit(g_nTrayHwnd, g_nTrayMessage, g_nTrayId, msg);
    return TRUE;
}

GdkPixbuf* PixbufOfBgra(const uint8_t* bgra, int32_t w, int32_t h)
{
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, w, h);
    if (pb == nullptr) return nullptr;
    guchar* dst = gdk_pixbuf_get_pixels(pb);
    const int stride = gdk_pixbuf_get_rowstride(pb);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* s = bgra + (static_cast<size_t>(y) * w + x) * 4;
            guchar* d = dst + y * stride + x * 4;
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            d[3] = s[3];
        }
    }
    return pb;
}

// ---- dialogs ----------------------------------------------------------------
gboolean RefuseDelete(GtkWidget*, GdkEvent*, gpointer) { return TRUE; }

GtkWindow* OwnerOf(void* ownerNative) { return GtkDialogParent(ownerNative); }

GtkWidget* NewDialog(void* ownerNative, const std::string& title)
{
    GtkWidget* d = gtk_dialog_new();
    gtk_window_set_title(GTK_WINDOW(d), title.c_str());
    gtk_window_set_modal(GTK_WINDOW(d), TRUE);
    GtkWindow* owner = OwnerOf(ownerNative);
    if (owner != nullptr) gtk_window_set_transient_for(GTK_WINDOW(d), owner);
    gtk_window_set_position(GTK_WINDOW(d), owner != nullptr ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    gtk_window_set_deletable(GTK_WINDOW(d), FALSE);
    g_signal_connect(d, "delete-event", G_CALLBACK(RefuseDelete), nullptr);
    return d;
}

// Escape presses the dialog's cancel button (its close box stays refused).
void EscapeCancels(GtkDialog* d, gpointer)
{
    g_signal_stop_emission_by_name(d, "close");
    gtk_dialog_response(d, GTK_RESPONSE_CANCEL);
}

// Keeps an entry's text within a CP932 byte limit.
void ClipEntry(GtkEditable* e, gpointer data)
{
    const int32_t limit = GPOINTER_TO_INT(data);
    if (limit <= 0) return;
    const std::string sjis = PlatUtf8ToSjis(gtk_entry_get_text(GTK_ENTRY(e)));
    if (sjis.size() <= static_cast<size_t>(limit)) return;
    const std::string clipped = PlatSjisToUtf8(PlatClipSjis(sjis, limit).c_str());
    gtk_entry_set_text(GTK_ENTRY(e), clipped.c_str());
    gtk_editable_set_position(e, -1);
}

void ClipBuffer(GtkTextBuffer* b, gpointer data)
{
    const int32_t limit = GPOINTER_TO_INT(data);
    GtkTextIter s, e;
    gtk_text_buffer_get_bounds(b, &s, &e);
    gchar* t = gtk_text_buffer_get_text(b, &s, &e, FALSE);
    const std::string sjis = PlatUtf8ToSjis(t);
    g_free(t);
    // A line break counts as the two bytes CR LF.
    size_t bytes = sjis.size() + static_cast<size_t>(std::count(sjis.begin(), sjis.end(), '\n'));
    if (limit <= 0 || bytes <= static_cast<size_t>(limit)) return;
    std::string keep;
    size_t used = 0;
    for (size_t i = 0; i < sjis.size();) {
        const size_t step = IsSjisLead(static_cast<uint8_t>(sjis[i])) && i + 1 < sjis.size() ? 2 : 1;
        const size_t cost = sjis[i] == '\n' ? 2 : step;
        if (used + cost > static_cast<size_t>(limit)) break;
        keep.append(sjis, i, step);
        used += cost;
        i += step;
    }
    gtk_text_buffer_set_text(b, PlatSjisToUtf8(keep.c_str()).c_str(), -1);
}

// ---- edit box ---------------------------------------------------------------
void OnBoxChanged(GtkEditable* e, gpointer data)
{
    const uint64_t box = PointerToHandle(data);
    ClipEntry(e, GINT_TO_POINTER(PlatEditBoxLimit(box)));
    PlatNoteEditBoxEvent(box, EN_CHANGE);
}
gboolean OnBoxFocusIn(GtkWidget*, GdkEvent*, gpointer data)
{
    PlatNoteEditBoxEvent(PointerToHandle(data), EN_SETFOCUS);
    return FALSE;
}
gboolean OnBoxFocusOut(GtkWidget*, GdkEvent*, gpointer data)
{
    PlatNoteEditBoxEvent(PointerToHandle(data), EN_KILLFOCUS);
    return FALSE;
}

}  // namespace

// ---- menus --------------------------------------------------------------------

void PlatGtkShowMenuBar(void* native, PlatWnd hwnd, PlatMenu menu)
{
    GtkNative* n = static_cast<GtkNative*>(native);
    if (!Alive(n)) return;
    GtkWidget* old = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(n->mWindow), "kv-menubar"));
    if (old != nullptr) {
        g_object_set_data(G_OBJECT(n->mWindow), "kv-menubar", nullptr);
        gtk_widget_destroy(old);
    }
    if (menu == 0) return;
    GtkWidget* bar = gtk_menu_bar_new();
    ItemTarget t;
    t.mHwnd = hwnd;
    FillMenu(GTK_MENU_SHELL(bar), menu, t, 0);
    gtk_box_pack_start(GTK_BOX(n->mBox), bar, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(n->mBox), bar, 0);
    gtk_widget_show_all(bar);
    g_object_set_data(G_OBJECT(n->mWindow), "kv-menubar", bar);
}

uint32_t PlatGtkTrackPopup(PlatMenu menu, int32_t x, int32_t y)
{
    uint32_t choice = 0;
    if (PlatClosingFromOutside()) {
        PlatRunModalCloseHook();
        return 0;
    }
    GtkWidget* popup = gtk_menu_new();
    ItemTarget t;
    t.mChoice = &choice;
    FillMenu(GTK_MENU_SHELL(popup), menu, t, 0);
    gtk_widget_show_all(popup);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_signal_connect(popup, "deactivate", G_CALLBACK(OnPopupDone), loop);
    GdkWindow* root = gdk_get_default_root_window();
    GdkRectangle r{x, y, 1, 1};
    GdkEvent* trigger = GtkMakeTriggerEvent();
    gtk_menu_popup_at_rect(GTK_MENU(popup), root, &r, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
    gdk_event_free(trigger);
    if (gtk_widget_get_visible(popup) && !PlatClosingFromOutside()) {
        GtkWidget* outerPopup = g_pTrackedPopup;
        GMainLoop* outerLoop = g_pTrackedLoop;
        g_pTrackedPopup = popup;
        g_pTrackedLoop = loop;
        g_main_loop_run(loop);
        g_pTrackedPopup = outerPopup;
        g_pTrackedLoop = outerLoop;
    }
    // Destroying the menu deactivates it once more: the loop is gone by then.
    g_signal_handlers_disconnect_by_func(popup, reinterpret_cast<gpointer>(OnPopupDone), loop);
    g_main_loop_unref(loop);
    gtk_widget_destroy(popup);
    return choice;
}

// The menu comes a frame (or more) after the press or release that asked
// for it: that event starts it, dated now, since other grabs may have come
// between. A menu no input asked for (a script's, one the desktop's icon
// posted) starts from the keyboard, as one opened by a key.
GdkEvent* GtkMakeTriggerEvent()
{
    GdkEvent* ev = g_pLastInputEvent != nullptr ? gdk_event_copy(g_pLastInputEvent) : nullptr;
    if (ev == nullptr) {
        ev = gdk_event_new(GDK_KEY_PRESS);
        ev->key.window = GDK_WINDOW(g_object_ref(gdk_get_default_root_window()));
        ev->key.send_event = TRUE;
        GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
        GdkDevice* keyboard = seat != nullptr ? gdk_seat_get_keyboard(seat) : nullptr;
        if (keyboard != nullptr) {
            gdk_event_set_device(ev, keyboard);
            gdk_event_set_source_device(ev, keyboard);
        }
    }
    if (ev->type == GDK_BUTTON_PRESS || ev->type == GDK_BUTTON_RELEASE) ev->button.time = GDK_CURRENT_TIME;
    else ev->key.time = GDK_CURRENT_TIME;
    return ev;
}

namespace {
// An input-only window of the runtime's own that the toolkit hands the
// events of GtkInsideTriggerEvent to (made on first use).
GtkWidget* g_pTriggerCarrier = nullptr;
const std::function<void()>* g_pTriggerCall = nullptr;

gboolean OnCarriedEvent(GtkWidget*, GdkEvent*, gpointer)
{
    if (g_pTriggerCall != nullptr) (*g_pTriggerCall)();
    return TRUE;
}
}  // namespace

void GtkInsideTriggerEvent(const std::function<void()>& fn)
{
    if (g_pTriggerCarrier == nullptr) {
        g_pTriggerCarrier = gtk_invisible_new();
        g_signal_connect(g_pTriggerCarrier, "property-notify-event", G_CALLBACK(OnCarriedEvent), nullptr);
        gtk_widget_realize(g_pTriggerCarrier);
    }
    GdkWindow* carrier = gtk_widget_get_window(g_pTriggerCarrier);
    if (carrier == nullptr) {
        fn();
        return;
    }
    // An event that goes to its window whatever grab holds the input, and
    // that carries the device and time of the one the menu stands for.
    GdkEvent* trigger = GtkMakeTriggerEvent();
    GdkEvent* ev = gdk_event_new(GDK_PROPERTY_NOTIFY);
    ev->property.window = GDK_WINDOW(g_object_ref(carrier));
    ev->property.send_event = TRUE;
    ev->property.time = GDK_CURRENT_TIME;
    ev->property.state = GDK_PROPERTY_NEW_VALUE;
    if (GdkDevice* device = gdk_event_get_device(trigger)) gdk_event_set_device(ev, device);
    if (GdkDevice* source = gdk_event_get_source_device(trigger)) gdk_event_set_source_device(ev, source);
    gdk_event_free(trigger);
    const std::function<void()>* outer = g_pTriggerCall;
    g_pTriggerCall = &fn;
    gtk_main_do_event(ev);
    g_pTriggerCall = outer;
    gdk_event_free(ev);
}

void GtkNoteInputEvent(const GdkEvent* ev)
{
    const GdkEventType t = ev->type;
    if (t != GDK_BUTTON_PRESS && t != GDK_BUTTON_RELEASE && t != GDK_KEY_PRESS && t != GDK_KEY_RELEASE) return;
    GtkForgetInputEvent();
    g_pLastInputEvent = gdk_event_copy(ev);
}

void GtkForgetInputEvent()
{
    if (g_pLastInputEvent != nullptr) gdk_event_free(g_pLastInputEvent);
    g_pLastInputEvent = nullptr;
    if (g_pTriggerCarrier != nullptr) gtk_widget_destroy(g_pTriggerCarrier);
    g_pTriggerCarrier = nullptr;
}

bool GtkEndPopupMenus()
{
    if (g_pTrackedPopup == nullptr) return false;
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(g_pTrackedPopup));
    g_main_loop_quit(g_pTrackedLoop);
    return true;
}

bool PlatGtkActivateMenuItem(void* native, const std::string& utf8Path)
{
    GtkNative* n = static_cast<GtkNative*>(native);
    if (!Alive(n)) return false;
    GtkWidget* bar = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(n->mWindow), "kv-menubar"));
    GtkWidget* item = bar != nullptr ? FindItem(bar, utf8Path) : nullptr;
    if (item == nullptr || !gtk_widget_is_sensitive(item)) return false;
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    return true;
}

bool PlatGtkOpenBarItem(void* native, bool strip, int32_t index)
{
    GtkNative* n = static_cast<GtkNative*>(native);
    if (!Alive(n) || index < 0) return false;
    GtkWidget* bar = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(n->mWindow), strip ? "kv-strip" : "kv-menubar"));
    if (bar == nullptr || !gtk_widget_get_mapped(bar)) return false;
    GList* kids = gtk_container_get_children(GTK_CONTAINER(bar));
    GtkWidget* item = static_cast<GtkWidget*>(g_list_nth_data(kids, static_cast<guint>(index)));
    g_list_free(kids);
    if (item == nullptr || !GTK_IS_MENU_ITEM(item) || !gtk_widget_is_sensitive(item)) return false;
    // A row shown just now has no place yet: it is laid out now, so that
    // its drop-down opens under the item.
    if (gtk_widget_get_allocated_width(item) <= 1) gtk_container_check_resize(GTK_CONTAINER(n->mWindow));
    // The toolkit drops the item's menu down for the event it is handling.
    GtkInsideTriggerEvent([item] { gtk_widget_mnemonic_activate(item, FALSE); });
    return true;
}

void PlatGtkTray(PlatTrayOp op, PlatWnd hwnd, uint32_t id, uint32_t callbackMessage, const std::vector<uint8_t>& pixels,
                 const std::string& utf8Tip)
{
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (op == PlatTrayOp::Delete) {
        if (g_pStatusIcon != nullptr) {
            gtk_status_icon_set_visible(g_pStatusIcon, FALSE);
            g_object_unref(g_pStatusIcon);
            g_pStatusIcon = nullptr;
        }
        return;
    }
    g_nTrayHwnd = hwnd;
    g_nTrayId = id;
    g_nTrayMessage = callbackMessage;
    if (g_pStatusIcon == nullptr) {
        g_pStatusIcon = gtk_status_icon_new();
        g_signal_connect(g_pStatusIcon, "button-press-event", G_CALLBACK(OnTrayButton), nullptr);
        g_signal_connect(g_pStatusIcon, "button-release-event", G_CALLBACK(OnTrayButton), nullptr);
    }
    if (pixels.size() >= 16 * 16 * 4) {
        GdkPixbuf* pb = PixbufOfBgra(pixels.data(), 16, 16);
        if (pb != nullptr) {
            gtk_status_icon_set_from_pixbuf(g_pStatusIcon, pb);
            g_object_unref(pb);
        }
    } else {
        gtk_status_icon_set_from_icon_name(g_pStatusIcon, "application-x-executable");
    }
    gtk_status_icon_set_tooltip_text(g_pStatusIcon, utf8Tip.c_str());
    gtk_status_icon_set_visible(g_pStatusIcon, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

// ---- dialogs ------------------------------------------------------------------

int32_t PlatGtkTextInputDialog(void* ownerNative, const std::string& title, const std::string& prompt,
                               const std::string& defaultText, int32_t limit, std::string* text)
{
    GtkWidget* d = NewDialog(ownerNative, title);
    GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(d));
    GtkWidget* label = gtk_label_new(prompt.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), defaultText.c_str());
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    g_signal_connect(entry, "changed", G_CALLBACK(ClipEntry), GINT_TO_POINTER(limit));
    ClipEntry(GTK_EDITABLE(entry), GINT_TO_POINTER(limit));
    gtk_box_pack_start(GTK_BOX(content), label, FALSE, FALSE, 6);
    gtk_box_pack_start(GTK_BOX(content), entry, FALSE, FALSE, 6);
    gtk_dialog_add_button(GTK_DIALOG(d), "OK", GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
    GtkKeepDialogWhole(d);
    gtk_widget_show_all(d);
    gtk_widget_grab_focus(entry);
    // Only OK closes it: Escape and the close box are refused. A close of
    // the process from outside ends it without an answer.
    int32_t r = 0;
    while ((r = GtkRunDialog(GTK_DIALOG(d))) != GTK_RESPONSE_OK && r != kGtkResponseClosing) {
    }
    *text = gtk_entry_get_text(GTK_ENTRY(entry));
    gtk_widget_destroy(d);
    return r == GTK_RESPONSE_OK ? 1 : -1;
}

int32_t PlatGtkEditTextDialog(void* ownerNative, const std::string& text, int32_t limit, std::string* result)
{
    // "編集"
    GtkWidget* d = NewDialog(ownerNative, "\xE7\xB7\xA8\xE9\x9B\x86");
    gtk_window_set_default_size(GTK_WINDOW(d), 420, 200);
    GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(d));
    GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_AUTOMATIC, GTK_POLICY_ALWAYS);
    GtkWidget* view = gtk_text_view_new();
    // Tab moves on to the buttons, as in any dialog; Enter breaks the line.
    gtk_text_view_set_accepts_tab(GTK_TEXT_VIEW(view), FALSE);
    GtkTextBuffer* buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    std::string shown;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) shown += text[i];
    gtk_text_buffer_set_text(buf, shown.c_str(), -1);
    g_signal_connect(buf, "changed", G_CALLBACK(ClipBuffer), GINT_TO_POINTER(limit));
    ClipBuffer(buf, GINT_TO_POINTER(limit));
    gtk_container_add(GTK_CONTAINER(scroll), view);
    gtk_box_pack_start(GTK_BOX(content), scroll, TRUE, TRUE, 6);
    gtk_dialog_add_button(GTK_DIALOG(d), "OK", GTK_RESPONSE_OK);
    // "ｷｬﾝｾﾙ"
    gtk_dialog_add_button(GTK_DIALOG(d), "\xEF\xBD\xB7\xEF\xBD\xAC\xEF\xBE\x9D\xEF\xBD\xBE\xEF\xBE\x99", GTK_RESPONSE_CANCEL);
    g_signal_connect(d, "close", G_CALLBACK(EscapeCancels), nullptr);
    GtkKeepDialogWhole(d);
    gtk_widget_show_all(d);
    gtk_widget_grab_focus(view);
    int32_t r = 0;
    for (;;) {
        r = GtkRunDialog(GTK_DIALOG(d));
        if (r == GTK_RESPONSE_OK || r == GTK_RESPONSE_CANCEL || r == kGtkResponseClosing) break;
    }
    if (r == GTK_RESPONSE_OK) {
        GtkTextIter s, e;
        gtk_text_buffer_get_bounds(buf, &s, &e);
        gchar* t = gtk_text_buffer_get_text(buf, &s, &e, FALSE);
        result->clear();
        for (const char* p = t; *p != '\0'; ++p) {
            if (*p == '\n') *result += "\r\n";
            else *result += *p;
        }
        g_free(t);
    }
    gtk_widget_destroy(d);
    return r == GTK_RESPONSE_OK ? 1 : 0;
}

bool PlatGtkSaveFileDialog(void* ownerNative, const std::string& title, const std::string& filterName,
                           const std::string& pattern, const std::string& startRealPath, std::string* realPath)
{
    GtkWidget* d = gtk_file_chooser_dialog_new(title.c_str(), OwnerOf(ownerNative), GTK_FILE_CHOOSER_ACTION_SAVE,
                                               "_Cancel", GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* fc = GTK_FILE_CHOOSER(d);
    gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, filterName.c_str());
    gtk_file_filter_add_pattern(filter, pattern.c_str());
    gtk_file_chooser_add_filter(fc, filter);
    if (!startRealPath.empty()) {
        gchar* dir = g_path_get_dirname(startRealPath.c_str());
        gchar* base = g_path_get_basename(startRealPath.c_str());
        if (g_file_test(dir, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(fc, dir);
        gtk_file_chooser_set_current_name(fc, base);
        g_free(dir);
        g_free(base);
    }
    const bool ok = GtkRunDialog(GTK_DIALOG(d)) == GTK_RESPONSE_ACCEPT;
    if (ok) {
        gchar* f = gtk_file_chooser_get_filename(fc);
        if (f != nullptr) {
            *realPath = f;
            g_free(f);
        }
    }
    gtk_widget_destroy(d);
    return ok && !realPath->empty();
}

bool PlatGtkBrowseForFolder(void* ownerNative, const std::string& title, const std::string& startRealPath,
                            std::string* realPath)
{
    GtkWidget* d = gtk_file_chooser_dialog_new(title.c_str(), OwnerOf(ownerNative), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                               "_Cancel", GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_ACCEPT, nullptr);
    if (!startRealPath.empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(d), startRealPath.c_str());
    const bool ok = GtkRunDialog(GTK_DIALOG(d)) == GTK_RESPONSE_ACCEPT;
    if (ok) {
        gchar* f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
        if (f != nullptr) {
            *realPath = f;
            g_free(f);
        }
    }
    gtk_widget_destroy(d);
    return ok && !realPath->empty();
}

// ---- edit box -------------------------------------------------------------------

void* PlatGtkCreateEditBox(void* ownerNative, int32_t x, int32_t y, int32_t width, int32_t height,
                           const std::string& text, uint64_t box)
{
    GtkNative* n = static_cast<GtkNative*>(ownerNative);
    if (!Alive(n)) return nullptr;
    GtkWidget* e = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(e), text.c_str());
    gtk_widget_set_halign(e, GTK_ALIGN_START);
    gtk_widget_set_valign(e, GTK_ALIGN_START);
    gtk_widget_set_margin_start(e, std::max(0, x));
    gtk_widget_set_margin_top(e, std::max(0, y));
    gtk_widget_set_size_request(e, std::max(1, width), std::max(1, height));
    g_signal_connect(e, "changed", G_CALLBACK(OnBoxChanged), HandleToPointer(box));
    g_signal_connect(e, "focus-in-event", G_CALLBACK(OnBoxFocusIn), HandleToPointer(box));
    g_signal_connect(e, "focus-out-event", G_CALLBACK(OnBoxFocusOut), HandleToPointer(box));
    gtk_overlay_add_overlay(GTK_OVERLAY(n->mOverlay), e);
    gtk_widget_show(e);
    g_object_ref(e);
    return e;
}

void PlatGtkDestroyEditBox(void* widget)
{
    GtkWidget* e = static_cast<GtkWidget*>(widget);
    gtk_widget_destroy(e);
    g_object_unref(e);
}

void PlatGtkSetEditBoxText(void* widget, const std::string& text)
{
    gtk_entry_set_text(GTK_ENTRY(widget), text.c_str());
}

std::string PlatGtkGetEditBoxText(void* widget) { return gtk_entry_get_text(GTK_ENTRY(widget)); }

void PlatGtkFocusEditBox(void* widget, bool focus)
{
    GtkWidget* e = static_cast<GtkWidget*>(widget);
    if (focus) {
        gtk_widget_grab_focus(e);
    } else {
        GtkWidget* top = gtk_widget_get_toplevel(e);
        if (GTK_IS_WINDOW(top)) gtk_window_set_focus(GTK_WINDOW(top), nullptr);
    }
}

// ---- cursors --------------------------------------------------------------------

void* PlatGtkMakeCursor(int32_t shape, const uint8_t* bgra, int32_t width, int32_t height, int32_t hotX, int32_t hotY)
{
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return nullptr;
    if (shape >= 0) {
        static const GdkCursorType kTypes[kPlatCursorShapes] = {
            GDK_LEFT_PTR, GDK_XTERM, GDK_WATCH, GDK_CROSSHAIR, GDK_SB_UP_ARROW, GDK_BOTTOM_RIGHT_CORNER,
            GDK_BOTTOM_LEFT_CORNER, GDK_SB_H_DOUBLE_ARROW, GDK_SB_V_DOUBLE_ARROW, GDK_FLEUR, GDK_X_CURSOR, GDK_HAND2,
            GDK_WATCH, GDK_QUESTION_ARROW};
        return gdk_cursor_new_for_display(display, kTypes[std::min(shape, kPlatCursorShapes - 1)]);
    }
    GdkPixbuf* pb = PixbufOfBgra(bgra, width, height);
    if (pb == nullptr) return nullptr;
    GdkCursor* c = gdk_cursor_new_from_pixbuf(display, pb, hotX, hotY);
    g_object_unref(pb);
    return c;
}

void PlatGtkFreeCursor(void* cursor)
{
    if (cursor != nullptr) g_object_unref(cursor);
}

void PlatGtkRefreshCursors()
{
    for (GtkNative* n : g_setGtkNatives) GtkApplyCursor(n);
}

// ---- display modes ----------------------------------------------------------------

bool PlatGtkQueryDisplayModes(const PlatRect& monitor, std::vector<PlatDisplayMode>& out)
{
    GdkDisplay* gd = gdk_display_get_default();
    if (gd == nullptr || !GDK_IS_X11_DISPLAY(gd)) return false;
    Display* dpy = gdk_x11_display_get_xdisplay(gd);
    int evBase = 0, errBase = 0;
    if (!XRRQueryExtension(dpy, &evBase, &errBase)) return false;
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(dpy, DefaultRootWindow(dpy));
    if (res == nullptr) return false;
    const int scale = std::max(1, gdk_monitor_get_scale_factor(gdk_display_get_primary_monitor(gd)));
    for (int c = 0; c < res->ncrtc && out.empty(); ++c) {
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(dpy, res, res->crtcs[c]);
        if (crtc == nullptr) continue;
        const bool match = crtc->noutput > 0 && crtc->x / scale == monitor.mLeft && crtc->y / scale == monitor.mTop &&
                           static_cast<int32_t>(crtc->width) / scale == monitor.mRight - monitor.mLeft;
        if (match) {
            XRROutputInfo* o = XRRGetOutputInfo(dpy, res, crtc->outputs[0]);
            for (int m = 0; o != nullptr && m < o->nmode; ++m) {
                for (int k = 0; k < res->nmode; ++k) {
                    const XRRModeInfo& mi = res->modes[k];
                    if (mi.id != o->modes[m]) continue;
                    PlatDisplayMode d;
                    d.mWidth = static_cast<int32_t>(mi.width);
                    d.mHeight = static_cast<int32_t>(mi.height);
                    d.mRefresh = (mi.hTotal != 0 && mi.vTotal != 0)
                                     ? static_cast<int32_t>(mi.dotClock / (double(mi.hTotal) * mi.vTotal) + 0.5) : 60;
                    bool dup = false;
                    for (const PlatDisplayMode& e : out)
                        dup = dup || (e.mWidth == d.mWidth && e.mHeight == d.mHeight);
                    if (!dup) out.push_back(d);
                }
            }
            if (o != nullptr) XRRFreeOutputInfo(o);
        }
        XRRFreeCrtcInfo(crtc);
    }
    XRRFreeScreenResources(res);
    return !out.empty();
}

bool PlatGtkCompositionEnabled()
{
    GdkScreen* s = gdk_screen_get_default();
    return s != nullptr && gdk_screen_is_composited(s);
}

void PlatGtkBypassCompositor(bool on)
{
    GdkDisplay* gd = gdk_display_get_default();
    if (gd == nullptr || !GDK_IS_X11_DISPLAY(gd)) return;
    Display* dpy = gdk_x11_display_get_xdisplay(gd);
    const Atom atom = XInternAtom(dpy, "_NET_WM_BYPASS_COMPOSITOR", False);
    for (GtkNative* n : g_setGtkNatives) {
        GdkWindow* gw = gtk_widget_get_window(n->mWindow);
        if (gw == nullptr || !GDK_IS_X11_WINDOW(gw)) continue;
        const unsigned long value = on ? 1 : 0;
        XChangeProperty(dpy, GDK_WINDOW_XID(gw), atom, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
    }
}

void PlatGtkFullscreenOn(void* native, int32_t monitor, const PlatRect& rect, int32_t emuW, int32_t emuH)
{
    GtkNative* n = static_cast<GtkNative*>(native);
    if (!Alive(n)) return;
    GtkWindow* win = GTK_WINDOW(n->mWindow);
    g_object_set_data(G_OBJECT(n->mWindow), "kv-emu-w", GINT_TO_POINTER(monitor >= 0 ? emuW : 0));
    g_object_set_data(G_OBJECT(n->mWindow), "kv-emu-h", GINT_TO_POINTER(monitor >= 0 ? emuH : 0));
    if (monitor < 0) {
        GdkWindow* gw = gtk_widget_get_window(n->mWindow);
        if (gw != nullptr && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_FULLSCREEN) != 0) {
            n->mLeavingFullscreen = true;
            n->mLeavingFullscreenUntil = g_get_monotonic_time() + 5000000;
        }
        gtk_window_unfullscreen(win);
        return;
    }
    // Placed and sized here too, so no window manager is needed.
    gtk_window_move(win, rect.mLeft, rect.mTop);
    gtk_window_resize(win, std::max(1, rect.mRight - rect.mLeft), std::max(1, rect.mBottom - rect.mTop));
    gtk_window_fullscreen_on_monitor(win, gtk_widget_get_screen(n->mWindow), monitor);
}

void PlatGtkShowStrip(void* ownerNative, PlatWnd strip, PlatMenu menu, bool shown)
{
    GtkNative* n = static_cast<GtkNative*>(ownerNative);
    if (!Alive(n)) return;
    GtkWidget* old = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(n->mWindow), "kv-strip"));
    if (old != nullptr) {
        g_object_set_data(G_OBJECT(n->mWindow), "kv-strip", nullptr);
        gtk_widget_destroy(old);
    }
    if (menu == 0 || !shown) return;
    GtkWidget* bar = gtk_menu_bar_new();
    ItemTarget t;
    t.mHwnd = strip;
    FillMenu(GTK_MENU_SHELL(bar), menu, t, 0);
    gtk_widget_set_halign(bar, GTK_ALIGN_FILL);
    gtk_widget_set_valign(bar, GTK_ALIGN_START);
    gtk_overlay_add_overlay(GTK_OVERLAY(n->mOverlay), bar);
    gtk_widget_show_all(bar);
    g_object_set_data(G_OBJECT(n->mWindow), "kv-strip", bar);
}

namespace {
// The item of the owner's strip whose drop-down is open (null: none).
GtkWidget* OpenStripItem(void* ownerNative)
{
    GtkNative* n = static_cast<GtkNative*>(ownerNative);
    if (!Alive(n)) return nullptr;
    GtkWidget* bar = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(n->mWindow), "kv-strip"));
    return bar != nullptr ? gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(bar)) : nullptr;
}
}  // namespace

bool PlatGtkStripMenuOpen(void* ownerNative) { return OpenStripItem(ownerNative) != nullptr; }

bool PlatGtkStripDropDownRect(void* ownerNative, PlatRect* rect)
{
    GtkWidget* item = OpenStripItem(ownerNative);
    GtkWidget* sub = GTK_IS_MENU_ITEM(item) ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)) : nullptr;
    GtkWidget* top = sub != nullptr ? gtk_widget_get_toplevel(sub) : nullptr;
    GdkWindow* gw = top != nullptr && gtk_widget_get_mapped(top) ? gtk_widget_get_window(top) : nullptr;
    if (gw == nullptr) return false;
    gint x = 0, y = 0;
    gdk_window_get_origin(gw, &x, &y);
    *rect = PlatRect{x, y, x + gdk_window_get_width(gw), y + gdk_window_get_height(gw)};
    return true;
}

bool PlatGtkMenuShown()
{
    bool shown = false;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l != nullptr && !shown; l = l->next) {
        GtkWidget* w = GTK_WIDGET(l->data);
        GtkWidget* child = GTK_IS_BIN(w) ? gtk_bin_get_child(GTK_BIN(w)) : nullptr;
        shown = gtk_widget_get_mapped(w) && child != nullptr && GTK_IS_MENU(child);
    }
    g_list_free(all);
    return shown;
}
