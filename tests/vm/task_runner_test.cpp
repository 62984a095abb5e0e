#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "include/game_window.h"
#include "include/object_node.h"
#include "include/script_file.h"
#include "include/task_record.h"
#include "objects/object_tree.h"
#include "platform/clock.h"
#include "platform/dialog.h"
#include "platform/headless.h"
#include "platform/process.h"
#include "vm/project_files.h"
#include "vm/report_capture.h"
#include "vm/script_builders.h"
#include "vm/script_game.h"
#include "vm/task_runner.h"
#include "windows/play_clocks.h"

namespace {

std::vector<std::string> s_log;
int32_t s_waitFrames = 0;
uint32_t s_waitMs = 0;
ObjectNode* s_root = nullptr;
int64_t s_startKey = 0;
int32_t s_startRerun = 0;

std::string CurName() { return g_pCurTaskNode && g_pCurTaskNode->mName ? g_pCurTaskNode->mName : "?"; }

// Command 16: note the task and end its turn.
int32_t CmdTestMark()
{
    s_log.push_back(CurName());
    return -1;
}
// Command 17: note the task, start a wait and end the turn.
int32_t CmdTestWait()
{
    s_log.push_back(CurName());
    g_pCurTask->mWaitFrames = s_waitFrames;
    if (s_waitMs) g_pCurTask->mWaitUntil = PlatTimeGetTime() + s_waitMs;
    return -1;
}
TaskRecord* NewTask(const char* path, int64_t key, uint8_t group = 0, uint16_t file = 0);
// Command 18: note the task and start a task "new" at s_startKey, as the
// task-start command does.
int32_t CmdTestStart()
{
    s_log.push_back(CurName());
    NewTask("new", s_startKey, 0, 1);
    if (s_startRerun) {
        g_nRunAgain = 1;
        g_rerunFromKey = s_startKey;
    }
    return -1;
}
// Command 19: note the task and go on within the turn.
int32_t CmdTestGoOn()
{
    s_log.push_back(CurName() + "+");
    return 0;
}

TaskRecord* NewTask(const char* path, int64_t key, uint8_t group, uint16_t file)
{
    ObjectNode* n = CreateObjectNode(s_root, path, group, key);
    if (!n) return nullptr;
    TaskRecord* t = CreateTaskRecord(n);
    EnterScriptFile(t, file);
    return t;
}

class RunnerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetProjectTables();
        InstallTestMessages();
        ClearReports();
        Bytes list = BuildListFile({{0, "run.kvs"}, {1, "marks.kvs"}});
        ASSERT_EQ(ParseScriptFileList(ToMalloc(list), list.size()), 0);
        BindCommandHandlers();
        g_commandHandlers[16] = CmdTestMark;
        g_commandHandlers[17] = CmdTestWait;
        g_commandHandlers[18] = CmdTestStart;
        g_commandHandlers[19] = CmdTestGoOn;
        s_root = static_cast<ObjectNode*>(std::calloc(1, sizeof(ObjectNode)));
        s_root->mPayload = std::calloc(1, sizeof(TaskRecord));
        s_log.clear();
        s_waitFrames = 0;
        s_waitMs = 0;
        s_startRerun = 0;
        g_taskPassCount = 0;
        g_nRunAgain = 0;
        g_rerunFromKey = 0;
        g_bEnginePaused = 0;
        g_bRunInBackground = 0;
        PlatUseVirtualClock(true, 1000);
    }
    void TearDown() override
    {
        BindCommandHandlers();
        g_pCurTask = nullptr;
        g_pCurTaskNode = nullptr;
        g_apWindows[0] = nullptr;
        g_bEnginePaused = 0;
        PlatUseVirtualClock(false);
        ResetProjectTables();
        ResetMessageTable();
        ClearReports();
        FreeTaskTree(s_root);
        s_root = nullptr;
    }
    void LoadScript(const std::vector<uint8_t>& commands, int32_t file = 0)
    {
        std::vector<InstrSpec> ins;
        for (uint8_t c : commands) ins.push_back({c, {}});
        Bytes f = BuildScriptFile(ins);
        ASSERT_EQ(LoadScriptFileFromImage(file, ToMalloc(f), f.size()), 1);
    }
    // One frame: passes while a re-run is asked for.
    void Frame() { RunFramePasses(s_root); }
    std::string Log()
    {
        std::string s;
        for (auto& e : s_log) s += (s.empty() ? "" : " ") + e;
        s_log.clear();
        return s;
    }
};

TEST_F(RunnerTest, OrderAndGroups)
{
    LoadScript(std::vector<uint8_t>(20, 16));
    NewTask("a", 1);
    NewTask("c", 30);
    NewTask("g", 20, 1);
    NewTask("g/x", 5);
    NewTask("g/y", 9);
    NewTask("b", 10);
    Frame();
    EXPECT_EQ(Log(), "c y x b a");
    // A disabled task and a disabled group are skipped.
    static_cast<TaskRecord*>(FindObject(s_root, "b", FindLeaf)->mPayload)->mEnabled[1] = 0;
    static_cast<TaskRecord*>(FindObject(s_root, "g", FindGroup)->mPayload)->mEnabled[0] = 0;
    Frame();
    EXPECT_EQ(Log(), "c a");
}

TEST_F(RunnerTest, TurnRunsUntilAHandlerEndsIt)
{
    LoadScript({19, 19, 16, 19, 16});
    NewTask("t", 1);
    Frame();
    EXPECT_EQ(Log(), "t+ t+ t");
    Frame();
    EXPECT_EQ(Log(), "t+ t");
}

TEST_F(RunnerTest, FrameWaits)
{
    LoadScript(std::vector<uint8_t>(10, 17));
    NewTask("t", 1);
    s_waitFrames = 3;
    Frame();
    EXPECT_EQ(Log(), "t");
    Frame();
    Frame();
    EXPECT_EQ(Log(), "");
    s_waitFrames = 1;
    Frame();
    EXPECT_EQ(Log(), "t");   // 3 skips two passes and runs in the third
    Frame();
    EXPECT_EQ(Log(), "t");   // 1 runs in the next pass
}

TEST_F(RunnerTest, MillisecondWaitsAcrossTheClockWrap)
{
    PlatUseVirtualClock(true, 0xFFFFFFF0u);
    LoadScript(std::vector<uint8_t>(10, 17));
    NewTask("t", 1);
    s_waitMs = 40;   // deadline 0x18, after the wrap
    Frame();
    EXPECT_EQ(Log(), "t");
    PlatAdvanceVirtualClock(20);
    Frame();
    EXPECT_EQ(Log(), "");
    PlatAdvanceVirtualClock(20);
    Frame();
    EXPECT_EQ(Log(), "t");
}

TEST_F(RunnerTest, RerunPassRunsTheNewTaskOnce)
{
    LoadScript(std::vector<uint8_t>{18, 16, 16, 16, 16});
    LoadScript(std::vector<uint8_t>(10, 16), 1);
    NewTask("hi", 50);
    NewTask("lo", 1, 0, 1);
    // "hi" starts "new" at key 20 with a re-run request: "new" runs below
    // "hi" in the same pass, and the repeated pass resumes at "new" and goes
    // on below it; "hi", above the key, does not run twice.
    s_startKey = 20;
    s_startRerun = 1;
    Frame();
    EXPECT_EQ(Log(), "hi new lo new lo");
}

TEST_F(RunnerTest, StartingTasksDuringAPass)
{
    // A task started below the current one moves the others up: none runs
    // twice or is missed.
    LoadScript(std::vector<uint8_t>{18, 16, 16, 16});
    LoadScript(std::vector<uint8_t>(10, 16), 1);
    NewTask("a", 10, 0, 1);
    NewTask("b", 20, 0, 1);
    NewTask("c", 30, 0, 0);
    s_startKey = 5;
    Frame();
    EXPECT_EQ(Log(), "c b a new");
    Frame();
    EXPECT_EQ(Log(), "c b a new");
}

TEST_F(RunnerTest, InstructionPointerOutsideTheFileIsReported)
{
    LoadScript({19});
    NewTask("t", 1);
    Frame();
    EXPECT_EQ(Log(), "t+");
    EXPECT_NE(LastReport().find("#900050"), std::string::npos);
    EXPECT_EQ(g_bQuitRequested.load(), 1);
}

TEST_F(RunnerTest, UnknownCommandEndsTheTurnWithAReport)
{
    LoadScript({30, 16});
    NewTask("t", 1);
    Frame();
    EXPECT_EQ(Log(), "");
    EXPECT_NE(LastReport().find("#900050"), std::string::npos);
}

TEST_F(RunnerTest, PauseGateAndClockBases)
{
    LoadScript(std::vector<uint8_t>(5, 16));
    NewTask("t", 1);
    GameWindow main;
    main.mActive = 0;
    g_apWindows[0] = &main;
    g_abPlayClockOn[0] = 1;
    g_abPlayClockOn[1] = 0;
    g_adwPlayClockBase[0] = 500;
    g_adwPlayClockBase[1] = 500;
    UpdateInactivePause();
    EXPECT_EQ(g_bEnginePaused, 1);
    PlatAdvanceVirtualClock(300);
    main.mActive = 1;   // the gate's own check ends the pause and runs the handler
    Frame();
    EXPECT_EQ(Log(), "t");
    EXPECT_EQ(g_bEnginePaused, 0);
    EXPECT_EQ(g_adwPlayClockBase[0], 800u);
    EXPECT_EQ(g_adwPlayClockBase[1], 500u);
    // With the quit requested the gate gives 1 and the handler does not run.
    main.mActive = 0;
    UpdateInactivePause();
    g_bQuitRequested = 1;
    g_pCurTask = static_cast<TaskRecord*>(FindObject(s_root, "t", FindLeaf)->mPayload);
    g_curIp = 1;
    EXPECT_EQ(PauseGate(), 1);
    EXPECT_EQ(Log(), "");
    // A close from outside (a termination signal) while paused is a quit:
    // the main loop that takes such closes is not reached meanwhile.
    g_bQuitRequested = 0;
    PlatInstallCloseSignals();
    PlatNoteOutsideClose();
    EXPECT_EQ(PauseGate(), 1);
    EXPECT_EQ(g_bQuitRequested, 1);
    EXPECT_EQ(Log(), "");
    PlatRemoveCloseSignals();
    // Running in the background never pauses.
    g_bRunInBackground = 1;
    UpdateInactivePause();
    EXPECT_EQ(g_bEnginePaused, 0);
    g_bRunInBackground = 0;
    g_abPlayClockOn[0] = 0;
}

TEST_F(RunnerTest, FourCornerEscape)
{
    PlatClearDialogAnswers();
    g_nCornerHits = 0;
    CheckCornerEscape(0, 0, 1024, 768);
    CheckCornerEscape(1015, 759, 1024, 768);
    CheckCornerEscape(500, 400, 1024, 768);
    EXPECT_EQ(g_nCornerHits, 1 | 8);
    CheckCornerEscape(3, 760, 1024, 768);
    PlatPushDialogAnswer(IDNO);
    CheckCornerEscape(1020, 2, 1024, 768);
    EXPECT_EQ(g_nCornerHits, 0);
    EXPECT_EQ(g_bQuitRequested.load(), 0);
    for (auto xy : {std::pair{0, 0}, {0, 767}, {1023, 0}}) CheckCornerEscape(xy.first, xy.second, 1024, 768);
    PlatPushDialogAnswer(IDYES);
    CheckCornerEscape(1023, 767, 1024, 768);
    EXPECT_EQ(g_bQuitRequested.load(), 1);
}

TEST_F(RunnerTest, CreateTaskRecordDefaults)
{
    TaskRecord* t = CreateTaskRecord(nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->mEnabled[0], 1);
    EXPECT_EQ(t->mEnabled[1], 1);
    EXPECT_NE(t->mBlocks[0], nullptr);
    EXPECT_NE(t->mFrames[0], nullptr);
    EXPECT_NE(t->mLoops[0], nullptr);
    EXPECT_EQ(t->mFrames[1], nullptr);
    FreeTaskRecord(t);
}

}  // namespace
