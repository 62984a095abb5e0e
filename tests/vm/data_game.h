// A fixture for the data commands: a game written in the source form is
// assembled into a temporary folder (project files loose), started headless
// and run frame by frame until it ends; the test then reads its variables
// (ids from 1000 in declaration order) and the reports.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "include/pixel_kernels.h"
#include "include/project_config.h"
#include "include/script_variable.h"
#include "vm/message_text.h"
#include "vm/script_game.h"

class DataGame : public GameFolderTest {
protected:
    DataGame() : GameFolderTest("kv_data_") {}
    void SetUp() override
    {
        GameFolderTest::SetUp();
        CreateMessageText();
        // The pixel kernels, as start-up chooses them: layer commands draw with them.
        SelectPixelKernels();
    }
    // Builds and starts the game; the script of "SYSTEM_START" is body (the
    // game ends through end_program after it). Returns false on a build or
    // start-up failure (reported by the test).
    bool Start(const std::string& decls, const std::string& body)
    {
        Write("project.kvp", "title = \"data\"\nwidth = 320\nheight = 240\nvisible = 0\n");
        Write("main.kvs", decls + "\n*SYSTEM_START\n" + body + "\n    end_program\n");
        if (!BuildGame()) return false;
        InitScrambleTables();
        if (LoadProjectConfig() != 0) return false;
        if (!UseOwnTaskTree()) return false;
        if (StartScripts() != 0) {
            ADD_FAILURE() << g_szErrorText;
            return false;
        }
        // Each report names its number.
        static const int32_t kNumbers[] = {100010, 101100, 101110, 101140, 101150, 101450, 102000, 102030,
                                           104010, 104060, 108010, 108200, 108210, 108220, 108230, 120010,
                                           120020, 120110, 120120, 901040, 900070};
        static std::string s_texts[sizeof kNumbers / sizeof kNumbers[0]];
        ResetMessageTable();
        for (size_t i = 0; i < sizeof kNumbers / sizeof kNumbers[0]; ++i) {
            s_texts[i] = "#" + std::to_string(kNumbers[i]);
            AddMessageTableEntry(kNumbers[i], s_texts[i].c_str());
        }
        return true;
    }
    // Runs frames until the game ends (at most maxFrames); the frames run.
    int32_t Run(int32_t maxFrames = 20) { return RunFrames(maxFrames); }
    bool RunGame(const std::string& decls, const std::string& body)
    {
        if (!Start(decls, body)) return false;
        return Run() > 0;
    }
    // The first report's number ("" when none): reports after the first
    // keep the first text, so the first one is what a test sees.
    static std::string Report() { return g_szErrorText; }
    static bool Reported(int32_t number)
    {
        return std::string(g_szErrorText).find("#" + std::to_string(number)) != std::string::npos;
    }
    static std::string Str(int32_t id, int64_t index = 0)
    {
        const char* s = GetVarString(id, index);
        return s ? s : "<null>";
    }
    static int64_t Int(int32_t id, int64_t index = 0) { return GetVarInt(id, index); }
    static double Real(int32_t id, int64_t index = 0) { return GetVarReal(id, index); }
};
