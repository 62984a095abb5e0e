// Message boxes and the error dialog.
#pragma once

#include <cstdint>

// MessageBoxA flags and results (the subset the engine uses).
constexpr uint32_t MB_OK = 0x0000;
constexpr uint32_t MB_OKCANCEL = 0x0001;
constexpr uint32_t MB_YESNO = 0x0004;
constexpr uint32_t MB_ICONERROR = 0x0010;
constexpr uint32_t MB_ICONQUESTION = 0x0020;
constexpr uint32_t MB_ICONWARNING = 0x0030;
constexpr uint32_t MB_ICONINFORMATION = 0x0040;
constexpr uint32_t MB_SYSTEMMODAL = 0x1000;
constexpr int32_t IDOK = 1;
constexpr int32_t IDCANCEL = 2;
constexpr int32_t IDYES = 6;
constexpr int32_t IDNO = 7;

// A modal message box. caption null gives the system's default caption
// ("Error"); texts are CP932. Returns the button chosen.
int32_t PlatMessageBox(uint64_t owner, const char* caption, const char* text, uint32_t flags);

// The error dialog "IDD_KVE": a caption, a read-only multi-line text
// (line feeds already turned into CR LF or not: both show as line breaks),
// the buttons "編集(&E)" (id 1033) and "終了(&X)" (id 1034). The edit
// button is absent, disabled or enabled as editMode says; pressing it calls
// onEdit and leaves the dialog open. The dialog cannot be closed from its
// caption. Returns 1034 when it ends.
enum class PlatEditButton : int32_t { Absent = 0, Disabled = 1, Enabled = 2 };
int32_t PlatErrorDialog(uint64_t owner, const char* caption, const char* text, PlatEditButton editMode,
                        void (*onEdit)(void* ctx), void* ctx);
