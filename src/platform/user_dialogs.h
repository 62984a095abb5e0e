// The text dialogs, the file and folder choosers and the one-line edit box.
// Texts and paths are CP932 (paths engine paths); limits count CP932 bytes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window.h"

// Message-box button sets, default buttons and the third answer.
constexpr uint32_t MB_YESNOCANCEL = 0x0003;
constexpr uint32_t MB_DEFBUTTON2 = 0x0100;
constexpr uint32_t MB_DEFBUTTON3 = 0x0200;

// "IDD_KVI": a title, a prompt and a one-line entry holding the default
// text; closed only by OK. 1 with the text, -1 when it cannot be shown.
// limit above 0 caps the text in bytes.
int32_t PlatTextInputDialog(PlatWnd owner, const char* title, const char* prompt, const char* defaultText,
                            int32_t limit, std::string* text);
// "IDD_KVC" ("編集"): a multi-line text (CR LF breaks) with OK and Cancel;
// closed by those only. 1 OK with the text, 0 Cancel, -1 when it cannot be
// shown.
int32_t PlatEditTextDialog(PlatWnd owner, const char* text, int32_t limit, std::string* result);
// The save-file chooser: one filter, the start name, asks before replacing
// a file. False when cancelled.
bool PlatSaveFileDialog(PlatWnd owner, const char* title, const char* filterName, const char* pattern,
                        const char* startName, std::string* path);
// The folder browser, starting in a folder. False when cancelled.
bool PlatBrowseForFolder(PlatWnd owner, const char* title, const char* startFolder, std::string* path);

// The one-line edit box on a window's client area (one per window): its
// changes and focus changes are posted to the window as WM_COMMAND with the
// control id in the low word and the notification in the high word.
constexpr uint32_t EN_SETFOCUS = 0x0100;
constexpr uint32_t EN_KILLFOCUS = 0x0200;
constexpr uint32_t EN_CHANGE = 0x0300;
using PlatEditBox = uint64_t;
PlatEditBox PlatCreateEditBox(PlatWnd owner, uint32_t controlId, int32_t x, int32_t y, int32_t width, int32_t height,
                              const char* text, int32_t limit);
bool PlatDestroyEditBox(PlatEditBox box);
bool PlatSetEditBoxText(PlatEditBox box, const char* text);
bool PlatGetEditBoxText(PlatEditBox box, std::string* text);
bool PlatFocusEditBox(PlatEditBox box, bool focus);

// ---- testing (headless) ----------------------------------------------------
// Texts and paths the next dialogs answer, consumed in order (button answers
// come from PlatPushDialogAnswer). Without one a dialog keeps its default.
void PlatPushDialogText(const std::string& sjis);
// Typing into the live edit box of a window: its text becomes this (a
// change is posted). False without one.
bool PlatTestTypeInEditBox(PlatWnd owner, const std::string& sjis);
