// Controls of the headless back end, for tests and batch runs.
//
// Windows are framebuffers, message boxes and dialogs take scripted answers,
// processes are recorded (and started only when asked), and every call that
// shows something or reaches outside is written to the call log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The call log: one line per call, "Name(arguments)" with texts in UTF-8,
// e.g. MessageBox(caption="エラー", text="...", flags=0x1000).
void PlatLogCall(const std::string& line);
std::vector<std::string> PlatGetCallLog();
void PlatClearCallLog();
// True when a line of the log starts with the prefix.
bool PlatCallLogHas(const std::string& prefix);

// Scripted answers for message boxes and dialogs, consumed in order; with
// none queued a box answers its first button (IDOK / IDYES).
void PlatPushDialogAnswer(int32_t answer);
void PlatClearDialogAnswers();
// Error dialog: the number of times the edit button is pressed before 1034.
void PlatPushErrorDialogEdits(int32_t presses);

// Processes: while off (the default in headless, unless the environment has
// KAVREN_REAL_PROCESSES=1), the calls that start programs only log
// "Spawn(program args...)" and report success.
void PlatAllowRealProcesses(bool on);
// The associated program that PlatFindAssociatedProgram reports (headless).
void PlatSetAssociatedProgram(const char* engineProgramPath);

// The last image presented to a window (B, G, R, x; client size).
bool PlatGetWindowFrame(uint64_t hwnd, std::vector<uint8_t>& pixels, int32_t* width, int32_t* height);
// Writes a window's client area as a PNG file (real path).
bool PlatSaveWindowPng(uint64_t hwnd, const char* realPath);

// Settable system facts.
void PlatSetProcessorCount(int32_t n);
// While on, the headless clipboard refuses every text it is given (as a
// clipboard held open by another program does).
void PlatSetClipboardRefuses(bool on);

// Files (either back end): after n more bytes written through PlatFileWrite,
// every write fails with "no space left" (ENOSPC) until the control is
// cleared with -1.
void PlatSetWriteFailAfter(int64_t n);
// Files (either back end): while not 0, forcing a folder entry to the disk
// after a rename fails with that error number (as EINVAL on file systems
// that refuse to sync a folder).
void PlatSetFolderSyncFailure(int32_t errorNumber);
// Files (either back end): while not 0, making a new file (the program's own
// file beside a destination, PlatOpenMode::CreateNew) fails with that error
// number, as EACCES in a folder that may not be written. Setting it lets
// each folder whose files are then written in place say so again on
// standard error.
void PlatSetFileCreateFailure(int32_t errorNumber);
// Files (either back end): while on, the varying part of the names of the
// program's own files beside a destination is "000000000000",
// "000000000001", ... (the names found taken for that file so far) in place
// of random letters, so a test can put something in the way of the first.
void PlatSetPredictableOwnNames(bool on);
// Files (either back end): while not 0, making a folder that is not there
// fails with that error number (as EACCES below a folder that may not be
// written).
void PlatSetFolderCreateFailure(int32_t errorNumber);

// Testing controls that work with either back end (GUI tests drive the gtk
// one with them). Each runs on the main thread, marshalled when called from
// another thread, so it is served while a modal dialog runs there.
// True when a shown top-level window has that caption (UTF-8); always false
// with the headless back end, whose dialogs answer at once.
bool PlatTestFindToplevel(const char* utf8Title);
// Presses the button with that id in the innermost open dialog; false when
// there is none or the button is absent or disabled.
bool PlatTestPressDialogButton(int32_t id);
// The desktop icon (its theme name, "dialog-question") that the innermost
// open message box shows; empty when it shows none or none is open.
std::string PlatTestDialogIcon();
// A press and release of a key (named as the toolkit names it, "Escape") in
// the innermost open dialog, as the desktop delivers keys to it; false when
// there is none.
bool PlatTestDialogKey(const char* keyName);
// The client area as it is on the screen (gtk: read back from the display;
// headless: the framebuffer). B, G, R, x.
bool PlatTestCaptureWindow(uint64_t hwnd, std::vector<uint8_t>& pixels, int32_t* width, int32_t* height);
// Asks the window with that caption to close as its close box would
// (a delete event); false when there is none (always with headless).
bool PlatTestCloseToplevel(const char* utf8Title);
// Input as the desktop would deliver it to a window's client area:
// a click of a button (1 left, 2 middle, 3 right) at client coordinates, and
// a press and release of a key named as the toolkit names it ("a", "Return").
// False with the headless back end.
bool PlatTestClick(uint64_t hwnd, int32_t x, int32_t y, int32_t button);
bool PlatTestKey(uint64_t hwnd, const char* keyName);
