// Process entry, the main loop, the game thread, the quit request and shutdown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The process entry: the lock mutexes, the paths, start-up, the main loop and
// shutdown. Returns the process exit code: the code of the quit message, or
// kExitStoppedByError when an error message (or a start-up failure's box)
// stopped the game and the quit carried 0.
constexpr int32_t kExitStoppedByError = 1;
int32_t WinMain(uint64_t hInstance, uint64_t hPrevInstance, const char* lpCmdLine, int32_t nCmdShow);
// What main does: starts the platform, keeps the command line for start-up
// and runs WinMain.
int32_t KavrenMain(int argc, char** argv);
// Puts every shell global back to its state at process start (a new run in
// the same process).
void ResetShellState();

// The process paths from the module path (engine form). False, with the
// four path globals empty, when the program's path (and so its game folder)
// does not fit them: a path is never cut to one of its parent folders.
bool InitPaths();
bool InitPathsFrom(const char* modulePath);
// The folder of a path (its drive and folder part) as the user names it: the
// real path, without the separator that ends it.
std::string ShownFolderOf(const std::string& path);
// The one line that says the game folder of the module path is too long.
std::string DescribeGameFolderTooLong(const std::string& modulePath);
// The one line that says the game folder's name is not text; shown names it
// as far as its bytes allow (PlatModuleFolderNotText).
std::string DescribeGameFolderNotText(const std::string& shown);
// Length of a path's drive and folder part: up to and including the last
// separator ("\\" or "/", CP932 aware), or the drive letter alone when there
// is none.
size_t DriveAndFolderLength(const char* path);
// Brings the running copy's main window to the front. Returns 0.
int32_t ActivateRunningInstance(const char* className);
void ReleaseLockMutexes();

// Requests the quit and closes the main window without asking.
void RequestQuit();
void ShutdownEngine();
void LaunchProcess(const char* commandLine);
void StartGameThread();
uint32_t GameThreadProc(void* arg);
void RunFramesUntilQuit();
// The main loop (WinMain step 10). It takes the close requests from outside
// (termination signals, recorded since KavrenMain began) and closes the main
// window with them.
void RunMainLoop();
// Lets the windows be served during a frame that runs long: on the main
// thread the waiting messages are handled; the game thread waits a moment as
// in its pacing so that the main thread handles them.
void ServeWindowsDuringFrame();
// A wait of the frame's thread that can last (a started program to end):
// over(ctx, ms) looks whether the awaited event has come, waiting up to ms
// for it; between looks the windows are served as during a frame that runs
// long. A close request ends the wait early: one from outside (a termination
// signal; the quit is then raised), the quit itself (the close box in close
// modes 1 and 2, a quit message), or the close box pressed during the wait in
// close mode 0 (left for the scripts to take). True when the event came,
// false when a close request ended the wait.
constexpr uint32_t kWaitLookMs = 10;
bool WaitServingWindows(bool (*over)(void* ctx, uint32_t ms), void* ctx);
// Whether the main loop may dispatch posted messages now.
bool MainLoopPumpAllowed();

// The command line as the process got it (CP932): slot 0 the program.
void SetProcessCommandLine(const std::vector<std::string>& args);
const std::vector<std::string>& GetProcessCommandLine();

// A close asked from outside the engine (a termination signal, taken from the
// platform by the main loop): the main loop sends it to the main window,
// which takes the system's close road.
void RequestOutsideClose();

// Timer resolution raised for the run (start-up) and restored at shutdown.
int32_t BeginTimerResolution();
void EndTimerResolution();

// Command 13: parameter 0 (when present) sets or clears the relaunch; then
// the quit is requested.
int32_t CmdEndProgram();
