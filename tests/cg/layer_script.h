// Scripts on layers: the script machine of ScriptGame with a layer tree of
// the test's own; each run is a fresh program whose task "SYSTEM" runs the
// given lines for one frame.
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "cg/cg_fixture.h"
#include "vm/script_game.h"

class LayerScriptTest : public ScriptGame, public CgLayerTree {
protected:
    static void SetUpTestSuite() { PrepareCgSuite(); }
    void SetUp() override
    {
        ScriptGame::SetUp();
        PlatClearCallLog();
        MakeTree();
    }
    void TearDown() override
    {
        FreeTree();
        ScriptGame::TearDown();
    }
    // main.kvs: the globals (the first integer is variable 1000), then the
    // lines at "SYSTEM_START" and an endless wait. Each report number gets
    // the text "#<number>" and its argument format.
    void RunLines(const std::string& globals, const std::string& lines,
                  const std::vector<std::pair<int32_t, const char*>>& texts)
    {
        DropProgram();
        ClearReports();
        Load({{"main.kvs", globals + "*SYSTEM_START\n" + lines + "\n    loop\n        wait frames = 1\n    endloop\n"}});
        static std::deque<std::string> s_texts;
        ResetMessageTable();
        for (const auto& [number, format] : texts) {
            s_texts.push_back("#" + std::to_string(number) + format);
            AddMessageTableEntry(number, s_texts.back().c_str());
        }
        ASSERT_NE(Start("SYSTEM", "SYSTEM_START", 100, true), nullptr);
        Frame();
    }
    static int64_t R() { return GetVarInt(1000, 0); }
    static bool Reported(const std::string& text) { return LastReport().find(text) != std::string::npos; }
    static ObjectNode* Leaf(const char* path) { return FindObject(g_pLayerRoot, path, FindLeaf); }
};
