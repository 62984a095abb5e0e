// The fixture of the shell tests: the headless back end, a private runtime
// folder for the named locks, fresh shell globals and a temporary game folder.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "asm/game_builder.h"
#include "include/engine_state.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "shell/entry.h"
#include "support/runtime_binary.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"

class ShellTest : public ::testing::Test {
protected:
    static std::filesystem::path MakeTempDir(const char* tag)
    {
        return MakeTempFolder(std::string("kvshell_") + tag + "_");
    }

    static void SetUpTestSuite()
    {
        setenv("KAVREN_PLATFORM", "headless", 1);
        // Locks and the instance channel live in a runtime folder of this test process.
        static std::filesystem::path runtime = MakeTempDir("run");
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        PlatInit("kavren");
    }

    void SetUp() override
    {
        ResetShellState();
        PlatClearCallLog();
        PlatClearDialogAnswers();
        mGameDir = MakeTempDir("game");
        setenv("KAVREN_GAME_DIR", mGameDir.c_str(), 1);
        // Every run starts a real game: by default one of 800 x 600 whose
        // task "SYSTEM" waits frame after frame until the window closes.
        ASSERT_TRUE(WriteGame(kRunUntilClosed));
    }

    static constexpr const char kRunUntilClosed[] =
        "*SYSTEM_START\n"
        "loop\n"
        "    wait frames = 1\n"
        "endloop\n";
    static constexpr const char kDefaultProject[] = "width = 800\nheight = 600\nvisible = 1\n";

    // Assembles a game of one script file into the game folder (a pack
    // holding the compiled project files, or loose "kvbin" files).
    bool WriteGame(const std::string& script, const std::string& project = kDefaultProject, bool loose = false) const
    {
        const std::filesystem::path source = MakeTempDir("src");
        {
            std::ofstream(source / "project.kvp") << project;
            std::ofstream(source / "main.kvs") << script;
        }
        std::error_code ec;
        std::filesystem::remove(mGameDir / "data.kpf", ec);
        std::filesystem::remove_all(mGameDir / "kvbin", ec);
        GameBuildOptions options;
        options.mLooseKvbin = loose;
        std::vector<AsmDiagnostic> diags;
        const bool ok = BuildGameFolder(source.string(), mGameDir.string(), options, diags);
        for (const AsmDiagnostic& d : diags) std::fprintf(stderr, "%s\n", d.Format().c_str());
        std::filesystem::remove_all(source, ec);
        return ok;
    }

    void TearDown() override
    {
        ResetShellState();
        PlatUseVirtualClock(false);
        unsetenv("KAVREN_GAME_DIR");
        std::error_code ec;
        std::filesystem::remove_all(mGameDir, ec);
    }

    // The game folder in engine form, ending in "\".
    std::string EngineGameDir() const
    {
        std::string d = PlatToEnginePath(mGameDir.c_str());
        if (d.empty() || d.back() != '\\') d += '\\';
        return d;
    }

    void WriteFile(const char* name, const std::vector<uint8_t>& bytes) const
    {
        std::ofstream f(mGameDir / name, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    static std::vector<uint8_t> Options(const std::vector<std::pair<int, int32_t>>& set, size_t bytes = 128)
    {
        std::vector<uint8_t> out(128, 0);
        for (auto [i, v] : set) {
            for (int k = 0; k < 4; ++k) out[static_cast<size_t>(i) * 4 + k] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k));
        }
        out.resize(bytes);
        return out;
    }

    // Runs the process entry in this process, as main would. A run that does
    // not end within the run limit aborts the test program instead of hanging it.
    static int32_t RunEntry(std::vector<std::string> args = {"kavren"})
    {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::mutex mx;
        std::condition_variable cv;
        bool finished = false;
        std::thread watchdog([&] {
            std::unique_lock<std::mutex> lk(mx);
            if (!cv.wait_for(lk, std::chrono::milliseconds(kRunLimitMs), [&] { return finished; })) {
                std::fprintf(stderr, "the process entry did not end within %d s\n", kRunLimitMs / 1000);
                std::abort();
            }
        });
        const int32_t rc = KavrenMain(static_cast<int>(args.size()), argv.data());
        {
            std::lock_guard<std::mutex> lk(mx);
            finished = true;
        }
        cv.notify_all();
        watchdog.join();
        return rc;
    }

    static bool LogHas(const std::string& part)
    {
        for (const std::string& line : PlatGetCallLog()) {
            if (line.find(part) != std::string::npos) return true;
        }
        return false;
    }
    static int LogCount(const std::string& prefix)
    {
        int n = 0;
        for (const std::string& line : PlatGetCallLog()) {
            if (line.rfind(prefix, 0) == 0) ++n;
        }
        return n;
    }

    std::filesystem::path mGameDir;
};
