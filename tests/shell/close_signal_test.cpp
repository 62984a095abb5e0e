// The runtime as its own process on the headless back end: a termination or
// interrupt signal ends it through the usual shutdown with status 0 at every
// moment: during start-up, while boxes come, while a script runs on without
// ever waiting, and while the game saves (the save file stays whole, old or
// new).
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "images/image_files.h"
#include "shell_fixture.h"
#include "support/file_text.h"
#include "support/own_files.h"
#include "support/runtime_process.h"
#include "support/wait_until.h"

namespace {

// Generous: a loaded machine under the sanitizers. The goal is a second.
constexpr int kExitLimitMs = 20000;
constexpr int kEventLimitMs = 60000;

class CloseSignal : public ShellTest {
protected:
    void TearDown() override
    {
        std::error_code ec;
        for (const std::filesystem::path& p : mRounds) std::filesystem::remove_all(p, ec);
        ShellTest::TearDown();
    }
    // A fresh folder for one round; removed with the test.
    std::filesystem::path NewRound()
    {
        mRounds.push_back(MakeTempDir("round"));
        return mRounds.back();
    }
    // A fresh copy of the test's game folder for one round.
    std::filesystem::path CopyOfGame()
    {
        const std::filesystem::path dir = NewRound();
        std::filesystem::copy(mGameDir, dir, std::filesystem::copy_options::recursive);
        return dir;
    }
    static bool StartRuntime(RuntimeProcess* game, const std::filesystem::path& gameDir,
                             const std::filesystem::path& callLog, bool quiet = true)
    {
        return game->Start(RuntimeBinary(),
                           {"KAVREN_PLATFORM=headless", "KAVREN_GAME_DIR=" + gameDir.string(),
                            "KAVREN_CALL_LOG=" + callLog.string()},
                           {"KAVREN_FRAMES", "KAVREN_AUDIO_WAV"}, quiet);
    }
    // Waits (up to a minute) until the file holds the text.
    static bool WaitForText(const std::filesystem::path& file, const std::string& part)
    {
        return WaitUntil([&] { return ReadFileText(file).find(part) != std::string::npos; }, kEventLimitMs, 1);
    }
    // Signals the process and checks that it ended by itself, with status 0,
    // through the shutdown order (its movie step is in the call log).
    static void ExpectUsualEnd(RuntimeProcess* game, int signo, const std::filesystem::path& callLog,
                               const std::string& what)
    {
        const int64_t ms = game->SignalAndTimeExit(signo, kExitLimitMs);
        ASSERT_GE(ms, 0) << what << ": still running " << kExitLimitMs / 1000 << " s after signal " << signo;
        std::printf("[ figure ] headless, %s, signal %d: ended %lld ms after it\n", what.c_str(), signo,
                    static_cast<long long>(ms));
        EXPECT_TRUE(game->ExitedNormally()) << what << ": ended by the signal itself";
        EXPECT_EQ(game->ExitCode(), 0) << what;
        EXPECT_NE(ReadFileText(callLog).find("Mci.SendString(close kvmcimovie)"), std::string::npos)
            << what << ": the shutdown order did not run";
    }
    std::vector<std::filesystem::path> mRounds;
};

uint32_t U32(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// A save file is whole when its header, directory and records agree and the
// records end exactly where the file ends. Empty when whole, else what is wrong.
std::string SaveFileFault(const std::vector<uint8_t>& b)
{
    if (b.size() < 4112) return "shorter than its header";
    if (!(b[0] == 'K' && b[1] == 'V' && b[2] == 'S' && b[3] == 'D')) return "no magic";
    if (U32(b, 4) != 480 || U32(b, 12) != 1024) return "bad version or directory size";
    size_t at = 4112;
    uint32_t records = 0;
    while (at < b.size()) {
        if (at + 16 > b.size()) return "a record head runs past the end";
        const uint32_t dno = U32(b, at);
        if (dno < 1 || dno > 1024) return "a record with DNO " + std::to_string(dno);
        if (U32(b, 16 + (dno - 1) * 4) != at) return "the directory misses the record of DNO " + std::to_string(dno);
        const uint64_t stored = U32(b, at + 8);
        if (at + 16 + stored > b.size()) return "the record of DNO " + std::to_string(dno) + " runs past the end";
        at += 16 + stored;
        ++records;
    }
    if (records != U32(b, 8)) return "the header counts " + std::to_string(U32(b, 8)) + " records, the file holds " +
                                      std::to_string(records);
    return std::string();
}

// Files that a start left half made in the game folder ("ini*.tmp" of the
// writable test, the own file beside a save).
std::vector<std::string> LeftTemporaries(const std::filesystem::path& dir)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        if (e.path().extension() == ".tmp" || IsOwnFileName(name)) out.push_back(name);
    }
    return out;
}

// True while the program's own new file of a save stands beside it.
bool SaveBeingWritten(const std::filesystem::path& file)
{
    const std::string prefix = "." + file.filename().string() + ".";
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(file.parent_path(), ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && IsOwnFileName(name)) return true;
    }
    return false;
}

TEST_F(CloseSignal, EndsThroughTheUsualShutdownWhileBoxesComeFrameAfterFrame)
{
    if (RuntimeBinary().empty()) GTEST_SKIP() << "the runtime was not built beside the tests";
    ASSERT_TRUE(WriteGame("int r = 0\n*SYSTEM_START\nloop\n"
                          "    message_box caption = \"sigbox\", text = \"again\", yes_no = 1, result_out = r\n"
                          "    wait frames = 1\nendloop\n"));
    struct Case {
        const char* mName;
        int mSignal;
        bool mTwiceAtOnce;  // as `timeout` sends it: to the process, then to its group
    };
    const Case kCases[] = {
        {"boxes frame after frame", SIGTERM, false},
        {"boxes frame after frame", SIGINT, false},
        {"boxes frame after frame, the signal sent twice at once", SIGTERM, true},
    };
    for (const Case& c : kCases) {
        const std::filesystem::path log = NewRound() / "calls.log";
        RuntimeProcess game;
        ASSERT_TRUE(StartRuntime(&game, mGameDir, log));
        ASSERT_TRUE(WaitForText(log, "MessageBox(caption=\"sigbox\""));
        if (c.mTwiceAtOnce) {
            ASSERT_TRUE(game.Signal(c.mSignal));
        }
        ExpectUsualEnd(&game, c.mSignal, log, c.mName);
    }
}

// However far start-up has come (the handlers are in place before its first
// step; each event below is a step of it), a signal ends it at its next step
// and the process leaves through the release path of a start-up that ended
// early.
TEST_F(CloseSignal, StartUpEndsAtItsNextStepWhateverTheMoment)
{
    if (RuntimeBinary().empty()) GTEST_SKIP() << "the runtime was not built beside the tests";
    struct Moment {
        const char* mName;
        const char* mLogText;  // null: as soon as the signal is caught
        int mSignal;
    };
    const Moment kMoments[] = {
        {"before the back end starts", nullptr, SIGTERM},
        {"the companion libraries", "LoadLibrary(KVZLB.DLL)", SIGINT},
        {"after the main window and the sound", "LoadLibrary(vevevadored.dll)", SIGTERM},
        {"the last libraries", "LoadLibrary(KVWBP.DLL)", SIGINT},
    };
    for (const Moment& m : kMoments) {
        const std::filesystem::path log = NewRound() / "calls.log";
        RuntimeProcess game;
        ASSERT_TRUE(StartRuntime(&game, mGameDir, log));
        if (m.mLogText == nullptr) {
            ASSERT_TRUE(game.WaitUntilCatching(m.mSignal, kEventLimitMs)) << m.mName;
        } else {
            ASSERT_TRUE(WaitForText(log, m.mLogText)) << m.mName;
        }
        ExpectUsualEnd(&game, m.mSignal, log, std::string("start-up, ") + m.mName);
        EXPECT_EQ(LeftTemporaries(mGameDir), std::vector<std::string>()) << m.mName;
    }
}

// A script that loops without ever waiting never ends its frame: the close
// request is taken where the loop jumps back, on either frame thread, by
// either form of loop.
TEST_F(CloseSignal, AScriptThatNeverWaitsStillEnds)
{
    if (RuntimeBinary().empty()) GTEST_SKIP() << "the runtime was not built beside the tests";
    const std::string start =
        "int idle = 0\nint r = 0\nstring mark = \"spinning\"\n*SYSTEM_START\n"
        "    wait frames = 2\n"
        "    system_service service = 52, str1 = mark, out = r\n";
    const std::string loop = start + "    loop\n        idle += 1\n    endloop\n";
    const std::string jump = start + "*AGAIN\n    idle += 1\n    goto AGAIN\n";
    struct Case {
        const char* mName;
        const char* mProjectExtra;
        int mSignal;
        const std::string* mScript;
    };
    const Case kCases[] = {
        {"frames on the main thread", "", SIGTERM, &loop},
        {"frames on the main thread", "", SIGINT, &loop},
        {"frames on the game thread", "game_thread = 1\n", SIGTERM, &loop},
        {"frames on the game thread", "game_thread = 1\n", SIGINT, &loop},
        {"a jump back, frames on the main thread", "", SIGTERM, &jump},
        {"a jump back, frames on the game thread", "game_thread = 1\n", SIGINT, &jump},
    };
    for (const Case& c : kCases) {
        ASSERT_TRUE(WriteGame(*c.mScript, std::string(kDefaultProject) + c.mProjectExtra));
        const std::filesystem::path dir = CopyOfGame();
        const std::filesystem::path log = NewRound() / "calls.log";
        RuntimeProcess game;
        ASSERT_TRUE(StartRuntime(&game, dir, log));
        ASSERT_TRUE(WaitForText(dir / "debuglog.txt", "spinning")) << c.mName;
        ExpectUsualEnd(&game, c.mSignal, log, std::string("a script that never waits, ") + c.mName);
    }
}

// Waits that can last end on the request as well: a started program that
// the script waits for (left running, as when the game ends while it runs),
// and a named pipe in place of a file, which is not waited on at all (the
// script goes past it).
TEST_F(CloseSignal, WaitsThatCanLastEndOnTheRequest)
{
    if (RuntimeBinary().empty()) GTEST_SKIP() << "the runtime was not built beside the tests";
    const std::string waitForProgram = "*SYSTEM_START\n"
                                       "    wait frames = 2\n"
                                       "    file_op file = \"waiter.sh\", run_wait = 1\n"
                                       "    loop\n        wait frames = 1\n    endloop\n";
    const std::string copyFromPipe = "int r = 0\nstring mark = \"past the pipe\"\n*SYSTEM_START\n"
                                     "    wait frames = 2\n"
                                     "    file_op file = \"pipe.dat\", dest = \"copy.dat\", copy = 1\n"
                                     "    file_op file = \"data.kpf\", dest = \"pipe.dat\", copy = 1\n"
                                     "    system_service service = 52, str1 = mark, out = r\n"
                                     "    loop\n        wait frames = 1\n    endloop\n";
    struct Case {
        const char* mName;
        const std::string* mScript;
        const char* mProjectExtra;
        bool mProgram;  // the game waits for waiter.sh (else: it passes a named pipe)
        int mSignal;
    };
    const Case kCases[] = {
        {"a started program, frames on the main thread", &waitForProgram, "", true, SIGTERM},
        {"a started program, frames on the main thread", &waitForProgram, "", true, SIGINT},
        {"a started program, frames on the game thread", &waitForProgram, "game_thread = 1\n", true, SIGTERM},
        {"a started program, frames on the game thread", &waitForProgram, "game_thread = 1\n", true, SIGINT},
        {"a named pipe copied from and to", &copyFromPipe, "", false, SIGTERM},
        {"a named pipe copied from and to, frames on the game thread", &copyFromPipe, "game_thread = 1\n", false,
         SIGTERM},
    };
    for (const Case& c : kCases) {
        ASSERT_TRUE(WriteGame(*c.mScript, std::string(kDefaultProject) + c.mProjectExtra));
        const std::filesystem::path dir = CopyOfGame();
        const std::filesystem::path pidFile = dir / "waiter.pid";
        if (c.mProgram) {
            // The program tells its process number once it runs, and then
            // runs far longer than any test.
            const std::filesystem::path script = dir / "waiter.sh";
            std::ofstream(script) << "#!/bin/sh\necho $$ > '" << pidFile.string() << ".tmp'\nmv '" << pidFile.string()
                                  << ".tmp' '" << pidFile.string() << "'\nexec sleep 30\n";
            std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        } else {
            ASSERT_EQ(mkfifo((dir / "pipe.dat").c_str(), 0600), 0);
        }
        const std::filesystem::path log = NewRound() / "calls.log";
        RuntimeProcess game;
        ASSERT_TRUE(game.Start(RuntimeBinary(),
                               {"KAVREN_PLATFORM=headless", "KAVREN_GAME_DIR=" + dir.string(),
                                "KAVREN_CALL_LOG=" + log.string(), "KAVREN_REAL_PROCESSES=1"},
                               {"KAVREN_FRAMES", "KAVREN_AUDIO_WAV"}, true));
        pid_t waiter = -1;
        if (c.mProgram) {
            ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(pidFile); }, kEventLimitMs, 1)) << c.mName;
            waiter = static_cast<pid_t>(std::stol(ReadFileText(pidFile)));
            ASSERT_GT(waiter, 1) << c.mName;
        } else {
            ASSERT_TRUE(WaitForText(dir / "debuglog.txt", "past the pipe")) << c.mName << ": the pipe held the script";
        }
        ExpectUsualEnd(&game, c.mSignal, log, std::string("waiting for ") + c.mName);
        if (c.mProgram) {
            EXPECT_EQ(kill(waiter, 0), 0) << c.mName << ": the started program did not outlive the game";
            kill(waiter, SIGKILL);
        } else {
            EXPECT_FALSE(std::filesystem::exists(dir / "copy.dat")) << c.mName;
            EXPECT_EQ(std::filesystem::status(dir / "pipe.dat").type(), std::filesystem::file_type::fifo) << c.mName;
        }
    }
}

// A SIGALRM that the runtime did not arm for does nothing: the game goes on
// (frames keep coming), and a termination signal later still ends it through
// its shutdown.
TEST_F(CloseSignal, AStrayAlarmSignalDoesNothing)
{
    if (RuntimeBinary().empty()) GTEST_SKIP() << "the runtime was not built beside the tests";
    ASSERT_TRUE(WriteGame("int r = 0\nstring mark = \"tick\"\n*SYSTEM_START\n"
                          "loop\n"
                          "    system_service service = 52, str1 = mark, out = r\n"
                          "    wait frames = 2\n"
                          "endloop\n"));
    const std::filesystem::path dir = CopyOfGame();
    const std::filesystem::path log = NewRound() / "calls.log";
    RuntimeProcess game;
    ASSERT_TRUE(StartRuntime(&game, dir, log));
    const std::filesystem::path debugLog = dir / "debuglog.txt";
    ASSERT_TRUE(WaitForText(debugLog, "tick"));
    ASSERT_TRUE(game.Signal(SIGALRM));
    // Three more passes: the signal has long been delivered by then.
    const size_t before = ReadFileText(debugLog).size();
    ASSERT_TRUE(WaitUntil([&] { return ReadFileText(debugLog).size() >= before + 15 || !game.Running(); },
                          kEventLimitMs, 1));
    ASSERT_TRUE(game.Running()) << "a stray SIGALRM ended the game";
    ExpectUsualEnd(&game, SIGTERM, log, "after a stray SIGALRM");
}

// The game saves a layer of noise (slow to compress) and a counter into one
// file again and again, after a frame's wait or without ever waiting; a
// signal sent while the new file is being written, or between two saves,
// never leaves that file half written, nor its temporary beside it.
TEST_F(CloseSignal, ASignalDuringASaveLeavesTheSaveFileWhole)
{
    if (RuntimeBinary().empty()) GTEST_SKIP() << "the runtime was not built beside the tests";
    RgbaImage noise;
    noise.mWidth = 1024;
    noise.mHeight = 768;
    std::mt19937 random(24);
    for (int32_t i = 0; i < noise.mWidth * noise.mHeight; ++i) noise.mPixels.push_back(random() | 0xFF000000u);
    WriteFile("noise.bmp", WriteBmp(noise.mWidth, noise.mHeight, noise.mPixels));
    struct Round {
        const char* mName;
        const char* mBetweenSaves;  // the script's lines after each save
        bool mDuringWrite;          // signalled while the temporary file is there
    };
    const Round kRounds[] = {
        {"a save each frame, while it is written", "    wait frames = 1\n", true},
        {"a save each frame, after one landed", "    wait frames = 1\n", false},
        {"saves without a wait, while one is written", "", true},
        {"saves without a wait, after one landed", "", false},
    };
    for (const Round& r : kRounds) {
        ASSERT_TRUE(WriteGame(std::string("int n = 0\n*SYSTEM_START\n"
                                          "layer name = \"pic\", image = \"noise.bmp\", visible = 0, order = 1\n"
                                          "loop\n"
                                          "    n += 1\n"
                                          "    save_data dno = 1, var = n\n"
                                          "    save_data dno = 2, layer = \"pic\"\n"
                                          "    save_data file = \"big\"\n") +
                              r.mBetweenSaves + "endloop\n"));
        // Each round in a folder of its own: the saves it waits for are its own.
        const std::filesystem::path dir = CopyOfGame();
        const std::filesystem::path file = dir / "save" / "big.sd";
        RuntimeProcess game;
        ASSERT_TRUE(StartRuntime(&game, dir, NewRound() / "calls.log"));
        if (r.mDuringWrite) {
            ASSERT_TRUE(WaitUntil([&] { return SaveBeingWritten(file); }, kEventLimitMs, 1)) << r.mName;
        } else {
            ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(file) && !SaveBeingWritten(file); },
                                  kEventLimitMs, 1))
                << r.mName;
        }
        const int64_t ms = game.SignalAndTimeExit(SIGTERM, kExitLimitMs);
        ASSERT_GE(ms, 0) << r.mName << ": still running " << kExitLimitMs / 1000 << " s after the signal";
        std::printf("[ figure ] headless, %s: ended %lld ms after the signal\n", r.mName, static_cast<long long>(ms));
        EXPECT_TRUE(game.ExitedNormally()) << r.mName;
        EXPECT_EQ(game.ExitCode(), 0) << r.mName;
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(SaveFileFault(bytes), "") << r.mName;
        EXPECT_EQ(LeftTemporaries(dir), std::vector<std::string>()) << r.mName;
    }
}

}  // namespace
