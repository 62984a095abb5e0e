// A fixture for the data commands: a game written in the source form is
// assembled into a temporary folder (project files loose), started headless
// and run frame by frame until it ends; the test then reads its variables
// (ids from 1000 in declaration order) and the reports.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "asm/game_builder.h"
#include "include/engine_state.h"
#include "include/object_node.h"
#include "include/project_config.h"
#include "include/script_variable.h"
#include "include/task_record.h"
#include "objects/object_tree.h"
#include "objects/roots.h"
#include "platform/file.h"
#include "platform/text.h"
#include "resources/packs.h"
#include "shell/messages.h"
#include "vm/machine.h"
#include "vm/message_text.h"
#include "vm/project_files.h"

class DataGame : public ::testing::Test {
protected:
    void SetUp() override
    {
        mRoot = std::filesystem::temp_directory_path() /
                (std::string("kv_data_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(mRoot);
        std::filesystem::create_directories(mRoot / "src");
        std::filesystem::create_directories(mRoot / "game");
        mSavedDir = PlatGetCurrentDirectory();
        ResetProjectTables();
        ResetReportState();
        g_bQuitRequested = 0;
        CreateMessageText();
    }
    void TearDown() override
    {
        if (mOwnTree) {
            FreeTree(g_pTaskRoot);
            g_pTaskRoot = mSavedTaskRoot;
            mOwnTree = false;
        }
        g_pCurTask = nullptr;
        g_pCurTaskNode = nullptr;
        PlatSetCurrentDirectory(mSavedDir.c_str());
        ResetProjectTables();
        ResetReportState();
        g_bQuitRequested = 0;
        g_bRelaunch = 0;
        std::filesystem::remove_all(mRoot);
    }
    // A loose file of the game folder (bytes as given).
    void GameFile(const std::string& name, const std::string& bytes)
    {
        std::ofstream(mRoot / "game" / name, std::ios::binary) << bytes;
    }
    // Builds and starts the game; the script of "SYSTEM_START" is body (the
    // game ends through end_program after it). Returns false on a build or
    // start-up failure (reported by the test).
    bool Start(const std::string& decls, const std::string& body)
    {
        std::ofstream(mRoot / "src" / "project.kvp", std::ios::binary)
            << "title = \"data\"\nwidth = 320\nheight = 240\nvisible = 0\n";
        std::ofstream(mRoot / "src" / "main.kvs", std::ios::binary)
            << decls << "\n*SYSTEM_START\n" << body << "\n    end_program\n";
        GameBuildOptions opt;
        opt.mLooseKvbin = true;
        std::vector<AsmDiagnostic> diags;
        if (!BuildGameFolder((mRoot / "src").string(), (mRoot / "game").string(), opt, diags)) {
            std::string all;
            for (const auto& d : diags) all += d.Format() + "\n";
            ADD_FAILURE() << all;
            return false;
        }
        if (!PlatSetCurrentDirectory(PlatToEnginePath((mRoot / "game").string().c_str()).c_str())) return false;
        InitScrambleTables();
        if (LoadProjectConfig() != 0) return false;
        // A task tree of this test's own: the root and the task "SYSTEM".
        mSavedTaskRoot = g_pTaskRoot;
        g_pTaskRoot = static_cast<ObjectNode*>(std::calloc(1, sizeof(ObjectNode)));
        mOwnTree = true;
        g_pTaskRoot->mIsGroup = 1;
        g_pTaskRoot->mPayload = std::calloc(1, sizeof(TaskRecord));
        ObjectNode* system = CreateObjectNode(g_pTaskRoot, "SYSTEM", 0, 100);
        if (!system || !CreateTaskRecord(system)) return false;
        static_cast<TaskRecord*>(system->mPayload)->mIsSystem = 1;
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
    int32_t Run(int32_t maxFrames = 20)
    {
        for (int32_t f = 0; f < maxFrames; ++f) {
            ++g_llFrameCount;
            do {
                g_nRunAgain = 0;
                ++g_taskPassCount;
                RunTaskTree(g_pTaskRoot);
                if (g_bQuitRequested) return f + 1;
            } while (g_nRunAgain != 0);
        }
        return -1;
    }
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

    static void FreeTree(ObjectNode* node)
    {
        while (node->mFirstChild) {
            ObjectNode* c = node->mFirstChild;
            DetachObjectNode(c);
            FreeTree(c);
        }
        FreeTaskRecord(static_cast<TaskRecord*>(node->mPayload));
        FreeObjectNode(node);
    }

    std::filesystem::path mRoot;
    std::string mSavedDir;
    ObjectNode* mSavedTaskRoot = nullptr;
    bool mOwnTree = false;
};
