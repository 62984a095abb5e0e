// The executable, the user's folders, other processes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The executable's path as the engine sees it (GetModuleFileNameA): the path
// the process was started by (argv[0] made absolute, links not resolved), so
// a link to the runtime placed in a game folder makes that folder the game
// folder. KAVREN_GAME_DIR, when set, names the game folder instead (the path
// is then that folder followed by the executable's file name). Engine form.
std::string PlatGetModuleFileName();
// True when the folder of that path has a name whose bytes are not UTF-8
// text: its engine form then holds "?" for them and names no folder. shown
// then names the folder (real path) as far as its bytes are text, each other
// byte written as \xNN; empty when the name is text.
bool PlatModuleFolderNotText(std::string* shown);
// The folder holding the runtime's own files (the real executable's folder,
// links resolved): where companion libraries are looked for. Real path.
std::string PlatGetRuntimeDir();

enum class PlatFolder : int32_t {
    AppData = 0,    // CSIDL_APPDATA: the XDG data folder
    Documents = 1,  // CSIDL_PERSONAL: the XDG documents folder
    Temp = 2,       // the temporary folder
};
// Engine form, without a trailing "\". Empty when unknown.
std::string PlatGetSpecialFolder(PlatFolder which);

// Environment (outside input: callers treat the value as data).
bool PlatGetEnv(const char* name, std::string& out);

// Writes one line on standard error, "kavren: " followed by text (UTF-8:
// ASCII words and real paths), for whoever started the program from a shell.
void PlatPrintDiagnostic(const std::string& text);

// Starts a program with an argument vector (no shell is involved). program is
// an engine path or a bare name looked up on PATH. Nothing waits for it.
// Returns false when it could not be started.
bool PlatSpawnProcess(const char* program, const std::vector<std::string>& args);
// Starts a program from a Windows-style command line (CreateProcessA with no
// application name): the first word, quoted or not, names the program, the
// rest is split into arguments by the usual quoting rules.
bool PlatLaunchCommandLine(const char* commandLine);
// Splits a Windows-style command line into words.
std::vector<std::string> PlatSplitCommandLine(const char* commandLine);

// FindExecutableA: the program associated with a file's type (xdg-mime).
// Engine form; empty when none.
std::string PlatFindAssociatedProgram(const char* enginePath);
// ShellExecuteA "open" of a document or a program with parameters (xdg-open
// for documents; a program is spawned with its parameters split into words).
// A program whose desktop entry asks for a terminal starts in the desktop's
// terminal; with no terminal it is not started (false).
bool PlatShellOpen(const char* file, const char* parameters);

// The editor of the error dialog's edit button: the program that the
// environment variable VISUAL names (a path, or a name on PATH; words after it
// are passed to it first), else the program associated with the file's type
// (PlatFindAssociatedProgram). Engine form; empty when none.
std::string PlatFindEditorProgram(const char* enginePath);
enum class PlatEditorStart : int32_t {
    Started,
    NotStarted,  // no such program, or it could not be started
    NoTerminal,  // it runs in a terminal and no terminal program was found
};
// Starts an editor (an engine path or a name on PATH): with parameters, a
// command line made by the engine (split like PlatShellOpen's), or, when
// parameters is null, on the engine path file at line in the editor's own line
// form: "+N FILE" (vi, vim, nvim, nano, micro, joe, mcedit, kak, gvim, emacs,
// emacsclient, gedit, pluma, xed, geany, featherpad), "-l N FILE" (kate,
// kwrite, mousepad), "--goto FILE:N" (code, codium, code-oss), "FILE:N"
// (subl, hx, helix); any other program gets the file alone. An editor that
// runs in a terminal (the console editors of that list, or one whose desktop
// entry asks for a terminal) starts in the desktop's terminal
// (xdg-terminal-exec, x-terminal-emulator, gnome-terminal, konsole,
// xfce4-terminal, mate-terminal, xterm: the first on PATH); without one it is
// not started.
PlatEditorStart PlatStartEditor(const char* program, const char* parameters, const char* file, int32_t line);

// A started program that can be polled and waited for (the process handle of
// CreateProcessA and ShellExecuteExA with SEE_MASK_NOCLOSEPROCESS). A program
// is always reaped when it ends, whether or not a handle is still held. With
// the headless back end (real processes off) the start is only logged and the
// handle reports a program that has ended with exit code 0.
struct PlatProcess;
// ShellExecuteExA: a program is started with the parameters split into words
// by the Windows rules; a document (a file that exists or not, never an
// address) goes to xdg-open as its real path, and the handle is that of
// xdg-open itself (its end, not the viewer's). A program that runs in a
// terminal is started as PlatShellOpen starts it. Null when nothing started.
PlatProcess* PlatShellExecute(const char* file, const char* parameters);
// A web or mail address: a name that starts with "http:", "https:" or
// "mailto:" (ignoring case) and goes on after the ":". The desktop opener
// also resolves other schemes to local files and starts the handlers of
// programs, so no other name is opened as an address.
bool PlatIsWebAddress(const char* name);
// ShellExecuteExA of a web or mail address (PlatIsWebAddress): the desktop
// opener gets it unchanged as its one argument; nothing is looked up on the
// file system and no shell is involved. Null when nothing started, and for
// any other name.
PlatProcess* PlatOpenAddress(const char* address);
// CreateProcessA with a command line and no application name (see
// PlatLaunchCommandLine). Null when the program could not be started.
PlatProcess* PlatCreateProcess(const char* commandLine);
// GetExitCodeProcess == STILL_ACTIVE.
bool PlatProcessRunning(PlatProcess* process);
// Waits up to timeoutMs of real time (kPlatInfinite: no limit); true when the
// program has ended.
bool PlatWaitProcess(PlatProcess* process, uint32_t timeoutMs);
// The exit code of an ended program (128 + the signal when a signal ended
// it); -1 while it runs.
int32_t PlatProcessExitCode(PlatProcess* process);
// CloseHandle: forgets the handle (a running program goes on and is reaped).
void PlatCloseProcess(PlatProcess* process);

// The instance channel: the running copy of a game listens under its instance
// key; a second start asks it to come to the front (restored when minimised).
// PlatListenInstanceChannel registers the window that is to come forward; the
// request is served by the message pump of the thread that listens.
bool PlatListenInstanceChannel(const char* key, uint64_t hwnd);
void PlatCloseInstanceChannel();
// Returns true when a running copy answered under that key.
bool PlatActivateInstance(const char* key);

// Close requests from outside the process (termination and interrupt
// signals). While installed, such a signal is only recorded; the engine takes
// it with PlatTakeCloseSignal (true once per recorded request) or sees it
// with PlatClosingFromOutside, and ends through its own shutdown. A second
// signal, or a process still running 5 s after the first, ends at once: one
// line on standard error and the status 128 + the first signal's number.
// That clock is started by the first request only; a SIGALRM from anywhere
// else does nothing. Removing restores the default actions (and stops that
// clock).
void PlatInstallCloseSignals();
void PlatRemoveCloseSignals();
bool PlatTakeCloseSignal();
// From the first close request from outside until the next install or the
// remove: modal loops (boxes, dialogs, choosers, popup menus) end and no new
// one opens, and a message loop that waits (PlatGetMessage) ends as on the
// quit message.
bool PlatClosingFromOutside();
// A close from outside noticed by the toolkit (the close box of an engine
// window pressed while a modal dialog holds the input): taken like a signal.
void PlatNoteOutsideClose();
// The read end of the pipe that each close request writes one byte into
// (-1 when no pipe could be made), for loops that wait on descriptors; and
// the emptying of it once woken.
int PlatCloseSignalFd();
void PlatDrainCloseSignalFd();
// The engine's routine run on the main thread when a close from outside has
// ended a modal loop or kept one from opening, so that the engine stops
// before going on with the script that opened it.
void PlatSetModalCloseHook(void (*hook)());
void PlatRunModalCloseHook();
