// Internal seams of the menus, tray, dialogs and cursors: what the common
// code asks of the gtk back end (main thread only, marshalled by the caller).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/menus.h"

// Menus (gtk/shell_ui.cpp). menu 0 removes the window's bar.
void PlatGtkShowMenuBar(void* native, PlatWnd hwnd, PlatMenu menu);
uint32_t PlatGtkTrackPopup(PlatMenu menu, int32_t x, int32_t y);
bool PlatGtkActivateMenuItem(void* native, const std::string& utf8Path);
// Opens the item at that place of the window's bar (strip: of its fullscreen
// menu strip) as its mnemonic would: a drop-down opens, a plain item is chosen.
bool PlatGtkOpenBarItem(void* native, bool strip, int32_t index);
// Opens the title bar's window menu from the keyboard (gtk/backend.cpp), its
// first item chosen; false when the window shows no title bar.
bool PlatGtkOpenWindowMenu(void* native);
void PlatGtkTray(PlatTrayOp op, PlatWnd hwnd, uint32_t id, uint32_t callbackMessage, const std::vector<uint8_t>& pixels,
                 const std::string& utf8Tip);

// The window layer: the bar counts as frame from now on.
void PlatNoteWindowMenu(PlatWnd hwnd, bool hasMenu);

// Display modes (gtk/shell_ui.cpp): the modes of the monitor at this
// rectangle as XRandR reports them; false when it cannot tell.
struct PlatDisplayMode;
bool PlatGtkQueryDisplayModes(const PlatRect& monitor, std::vector<PlatDisplayMode>& out);
bool PlatGtkCompositionEnabled();
void PlatGtkBypassCompositor(bool on);
// A window goes fullscreen on a monitor (its real rectangle), placed and
// sized by us; index -1 leaves. emuW, emuH: the emulated mode's size (0: none).
void PlatGtkFullscreenOn(void* native, int32_t monitor, const PlatRect& rect, int32_t emuW, int32_t emuH);

// The monitors as the desktop has them, and the emulated modes applied.
std::vector<PlatMonitorInfo> PlatRealMonitorList();
void PlatApplyEmulatedModes(std::vector<PlatMonitorInfo>& list);
bool PlatCompositionBypassed();

// Back to the start-up state (PlatShutdown).
void PlatResetMenus();
void PlatResetUserDialogs();
void PlatResetDisplayModes();
void PlatResetCursors();
inline void PlatResetShellUi()
{
    PlatResetMenus();
    PlatResetUserDialogs();
    PlatResetDisplayModes();
    PlatResetCursors();
}

// Dialogs (gtk/shell_ui.cpp); texts UTF-8, limits in CP932 bytes.
int32_t PlatGtkTextInputDialog(void* ownerNative, const std::string& title, const std::string& prompt,
                               const std::string& defaultText, int32_t limit, std::string* text);
int32_t PlatGtkEditTextDialog(void* ownerNative, const std::string& text, int32_t limit, std::string* result);
bool PlatGtkSaveFileDialog(void* ownerNative, const std::string& title, const std::string& filterName,
                           const std::string& pattern, const std::string& startRealPath, std::string* realPath);
bool PlatGtkBrowseForFolder(void* ownerNative, const std::string& title, const std::string& startRealPath,
                            std::string* realPath);
// The edit box's widget in the window's overlay; the text changes come back
// through PlatNoteEditBoxChange.
void* PlatGtkCreateEditBox(void* ownerNative, int32_t x, int32_t y, int32_t width, int32_t height,
                           const std::string& text, uint64_t box);
void PlatGtkDestroyEditBox(void* widget);
void PlatGtkSetEditBoxText(void* widget, const std::string& text);
std::string PlatGtkGetEditBoxText(void* widget);
void PlatGtkFocusEditBox(void* widget, bool focus);
// The widget's text changed (or focus moved): posts the notification.
void PlatNoteEditBoxEvent(uint64_t box, uint32_t notification);
// The byte limit of a box (0: none).
int32_t PlatEditBoxLimit(uint64_t box);
// Cuts a CP932 text to limit bytes without splitting a character.
std::string PlatClipSjis(const std::string& sjis, int32_t limit);

// Cursors (gtk/shell_ui.cpp): a GdkCursor for a system shape (shape >= 0)
// or from pixels; applied to the windows of a class.
void* PlatGtkMakeCursor(int32_t shape, const uint8_t* bgra, int32_t width, int32_t height, int32_t hotX, int32_t hotY);
void PlatGtkFreeCursor(void* cursor);
// The cursor a native shows while the cursor is visible (null: the default).
void* PlatCursorOfNative(PlatWnd hwnd);
void PlatGtkRefreshCursors();

// The menu strip in the owner's overlay (gtk/shell_ui.cpp): rebuilt from the
// strip's menu (0: none) and shown or hidden.
void PlatGtkShowStrip(void* ownerNative, PlatWnd strip, PlatMenu menu, bool shown);
// Whether a drop-down of the owner's strip is open (the user is in its menu),
// and where it is on the screen.
bool PlatGtkStripMenuOpen(void* ownerNative);
bool PlatGtkStripDropDownRect(void* ownerNative, PlatRect* rect);
// Whether any menu of the process is on the screen.
bool PlatGtkMenuShown();
