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
bool PlatShellOpen(const char* file, const char* parameters);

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
// it with PlatTakeCloseSignal (true once per recorded request) and closes
// its main window the usual way. Removing restores the default actions.
void PlatInstallCloseSignals();
void PlatRemoveCloseSignals();
bool PlatTakeCloseSignal();
