// The desktop clipboard through GTK (called on the main thread).
#include <gtk/gtk.h>

#include <string>

bool PlatGtkSetClipboardText(const std::string& utf8)
{
    GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (cb == nullptr) return false;
    gtk_clipboard_set_text(cb, utf8.c_str(), static_cast<gint>(utf8.size()));
    // Let other programs read the text after this one is gone, where a
    // clipboard manager runs.
    gtk_clipboard_set_can_store(cb, nullptr, 0);
    return true;
}

bool PlatGtkGetClipboardText(std::string* utf8)
{
    GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (cb == nullptr) return false;
    gchar* text = gtk_clipboard_wait_for_text(cb);
    if (text == nullptr) return false;
    *utf8 = text;
    g_free(text);
    return true;
}
