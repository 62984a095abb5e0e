// Task commands run from assembled scripts, and the task-state text: its
// round trip and every refusal of the decoder.
#include <cstring>
#include <string>

#include "vm/script_game.h"
#include "vm/task_commands.h"

namespace {

// RunMain appends the shared worker labels to a test's own script, so a test can start tasks at
// WORKER, IDLE or PARK without defining them. Tests that need variables, several files or more
// than one starting task call Load and Start themselves.
class TaskTest : public ScriptGame {
protected:
    // WORKER notes what it received; the real is multiplied by 10 so that 3 is logged as the whole
    // number 30. The very long waits keep a task alive and silent, so a test can still look it up
    // afterwards. IDLE logs a 7 for every frame it is allowed to run, which makes a held frame
    // visible as a missing 7.
    static constexpr const char* kWorkers = R"(
*WORKER
    note 2, sys_task_arg_int[1], sys_task_arg_int[10], sys_task_arg_real[2] * 10, sys_task_name == "w"
    wait frames = 100000
*IDLE
    loop
        note 7
        wait frames = 1
    endloop
*PARK
    wait frames = 100000
)";
    // Starts "t" at MAIN with order key 10 and runs the frames. A task started without an order
    // gets key 1, and higher keys run first, so such a task has its turn after "t" in the same
    // frame. The ASSERT leaves only this helper on failure, not the calling test.
    void RunMain(const std::string& text, int32_t frames = 1)
    {
        Load({{"main.kvs", "*SYSTEM_START\n    wait frames = 100000\n" + text + kWorkers}});
        ASSERT_NE(Start("t", "MAIN", 10), nullptr);
        Frames(frames);
    }
};

TEST_F(TaskTest, StartAtALabelWithArguments)
{
    RunMain(R"(
*MAIN
    task_start path = "w", label = "WORKER", i1 = 5, i10 = 9, r2 = 3
    note 1
    wait frames = 100000
)");
    // The new task (order key 1) runs in the same pass, after the starter.
    EXPECT_EQ(TakeLog(), "1 2:5:9:30:1");
    ObjectNode* w = FindObject(g_pTaskRoot, "w", FindLeaf);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->mOrderKey, 1);
    // i2 is not given in the script, so the third integer argument reads 0.
    TaskRecord* t = Task("w");
    EXPECT_EQ(t->mEnabled[0], 1);
    EXPECT_EQ(t->mEnabled[1], 1);
    EXPECT_EQ(t->mArgInt[2], 0);
    EXPECT_EQ(LastReport(), "");
}

TEST_F(TaskTest, StartFailures)
{
    // Each pair is a command and the part of the report it must cause: no label for a task that
    // does not exist, a path that ends in a slash, and a label that is in no file. The last label
    // is joined from two strings, and the report shows the joined name.
    const char* kCases[][2] = {
        {"task_start path = \"w\"", "#101400 task_start|w"},
        {"task_start path = \"g/\", label = \"PARK\"", "#101293 task_start|g"},
        {"task_start path = \"w\", label = \"NOWH\" + \"ERE\"", "#108180 NOWHERE"},
    };
    for (auto& c : kCases) {
        SCOPED_TRACE(c[0]);
        // Tearing down first and setting up again gives every case a fresh game and keeps the
        // calls paired with the SetUp before the test and the TearDown after it.
        TearDown();
        SetUp();
        RunMain(std::string("*MAIN\n    ") + c[0] + "\n    note 1\n");
        // The note behind the failing command is missing from the log because the failure ends the
        // turn.
        EXPECT_EQ(TakeLog(), "");
        EXPECT_NE(LastReport().find(c[1]), std::string::npos) << LastReport();
        EXPECT_EQ(Task("w"), nullptr);
    }
}

TEST_F(TaskTest, OrderKeyArithmetic)
{
    struct Case {
        const char* mOrder;
        int64_t mKey;
    };
    // Every case starts from key 5. 5 - 7 and 5 * 0 both end at key 1, yet adding -10 keeps the
    // negative key -5. Dividing by 0 leaves 5, and 5 / 2 drops the remainder to give 2.
    const Case kCases[] = {
        {"order -= 7", 1}, {"order *= 0", 1}, {"order /= 0", 5}, {"order += -10", -5},
        {"order = 42", 42}, {"order /= 2", 2}, {"order *= 3", 15},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mOrder);
        TearDown();
        SetUp();
        Load({{"main.kvs", std::string("*SYSTEM_START\n*MAIN\n    task_start path = \"w\", ") + c.mOrder +
                               "\n    task_start path = \"n\", label = \"PARK\", order = -1\n    note 1\n"
                               "    wait frames = 100000\n" + kWorkers}});
        // "w" must exist before MAIN runs, since the command gives no label and can only change a
        // task that is already there. PARK logs nothing, so the log holds only the starter's 1.
        Start("w", "PARK", 5);
        Start("t", "MAIN", 10);
        Frame();
        EXPECT_EQ(TakeLog(), "1");
        EXPECT_EQ(FindObject(g_pTaskRoot, "w", FindLeaf)->mOrderKey, c.mKey);
        EXPECT_EQ(FindObject(g_pTaskRoot, "n", FindLeaf)->mOrderKey, 1);   // -1 makes a new task's key 1
    }
}

TEST_F(TaskTest, EnableFlagsHoldATask)
{
    // The later task_start commands carry no label, so "w" stays in its loop and only its flag
    // changes. It logs 7 in frame 1, is held in frame 2, and logs again in frames 3 and 4 once the
    // flag is 1: three sevens in four frames.
    RunMain(R"(
*MAIN
    task_start path = "w", label = "IDLE"
    wait frames = 1
    task_start path = "w", enable2 = 256
    wait frames = 1
    task_start path = "w", enable2 = 1
    wait frames = 100000
)", 4);
    // 256 keeps only its low byte, 0: the task rests for a frame.
    EXPECT_EQ(TakeLog(), "7 7 7");
}

TEST_F(TaskTest, RerunKeyResumesAtTheStartedTaskAndEndsWithItsPass)
{
    Load({{"main.kvs", R"(
*SYSTEM_START
*MAIN
    note 1
    task_start path = "n", label = "N", order = 300
    task_start path = "n", order = 300, rerun = 1
    wait frames = 1
    note 2
    task_start rerun = 1, order = 5
    wait frames = 1
    note 3
    wait frames = 100000
*N
    note 4
    wait frames = 100000
*Z
    loop
        note 5
        wait frames = 1
    endloop
)"}});
    // The keys 500 and 10 lie on either side of the 300 used for the re-run, so one task is above
    // the point of resumption and one below it.
    Start("z", "Z", 500);
    Start("t", "MAIN", 10);
    Frame();
    // "n" (300) runs in the repeated pass of the same frame, and so does "t"
    // below it, whose one-pass wait ends there; "z" (500) does not run twice.
    EXPECT_EQ(TakeLog(), "5 1 4 2");
    // The key 5 that no task reached does not hold the tasks above it.
    Frame();
    EXPECT_EQ(TakeLog(), "5 3");
    Frame();
    EXPECT_EQ(TakeLog(), "5");
    // The key is back at 0 after the frames, so an old request cannot restrict a later pass.
    EXPECT_EQ(g_rerunFromKey, 0);
}

TEST_F(TaskTest, EndingTasks)
{
    // MAIN spreads over three frames. Ending "g/t" stops its first turn and the unknown task
    // "nobody" stops its second, and each time the next frame goes on behind that command. "w" is
    // ended before its turn comes, so no 7 is logged.
    Load({{"main.kvs", std::string(R"(
*SYSTEM_START
*MAIN
    task_start path = "w", label = "IDLE"
    task_end path = "w"
    note 1
    task_end path = "g/t"
    note 2
    task_end path = "nobody"
    note 3
    wait frames = 100000
*SELF
    note 4
    task_end
    note 5
*SYS
    task_end path = "SYSTEM"
*SYS2
    task_end
)") + kWorkers}});
    // The group is built by hand, with its own task record, because "g/t" needs a parent node. The
    // child's last path part matches the caller's name "t" although it is a different task.
    ObjectNode* g = CreateObjectNode(g_pTaskRoot, "g", 1, 50);
    ASSERT_NE(CreateTaskRecord(g), nullptr);
    Start("g/t", "PARK", 1);
    Start("t", "MAIN", 10);
    Frame();
    // Ending another task lets the caller go on; ending one whose last path
    // part is the caller's name ends the caller's turn as ending itself does.
    EXPECT_EQ(TakeLog(), "1");
    EXPECT_EQ(Task("w"), nullptr);
    EXPECT_EQ(FindObject(g_pTaskRoot, "g/t", FindLeaf), nullptr);
    EXPECT_NE(Task("t"), nullptr);
    Frame();
    EXPECT_EQ(TakeLog(), "2");
    EXPECT_NE(LastReport().find("#101400 task_end|nobody"), std::string::npos) << LastReport();

    ClearReports();
    TaskRecord* self = Start("self", "SELF", 20);
    Frame();
    EXPECT_EQ(TakeLog(), "4 3");   // the rest of its turn does not run; "t" goes on
    EXPECT_EQ(Task("self"), nullptr);
    // The pointer is only compared, not read, because the task it belonged to has ended. The
    // current-task pointer must not keep pointing at it.
    EXPECT_NE(g_pCurTask, self);

    // The SYSTEM task refuses to be ended both by its path and by itself without a path, and it is
    // still in the tree after each attempt.
    for (const char* label : {"SYS", "SYS2"}) {
        SCOPED_TRACE(label);
        ClearReports();
        // A SYSTEM task left in the tree is removed first so that each label gets a new one. The
        // node is detached before anything is freed, and it is freed last because its payload
        // pointer is still needed to free the record.
        ObjectNode* old = FindObject(g_pTaskRoot, "SYSTEM", FindLeaf);
        if (old) {
            DetachObjectNode(old);
            FreeTaskRecord(static_cast<TaskRecord*>(old->mPayload));
            FreeObjectNode(old);
        }
        Start("SYSTEM", label, 100, true);
        Frame();
        EXPECT_NE(LastReport().find("#101420 task_end"), std::string::npos) << LastReport();
        EXPECT_NE(Task("SYSTEM"), nullptr);
    }
}

TEST_F(TaskTest, TaskInformation)
{
    // The outputs start at -1, -1.0 and "x", so the zeros and the empty string expected for
    // "nobody" must have been written by the command. "w" is inspected in the second frame, while
    // it waits in SUB inside the if, the loop and the gosub of DEEP.
    RunMain(R"(
int i = -1
real r = -1.0
string s = "x"
*MAIN
    task_start path = "w", label = "DEEP"
    wait frames = 1
    task_info path = "w", out = i, q_exists = 1
    note 1, i
    task_info path = "w", out = r, q_exists = 1
    note 2, r * 10
    task_info path = "w", out = i, q_order = 1
    note 3, i
    task_info path = "w", out = i, q_block = 1
    note 4, i
    task_info path = "w", out = i, q_call = 1
    note 5, i
    task_info path = "w", out = i, q_loop = 1
    note 6, i
    task_info path = "w", out = i, q_file_index = 1
    note 7, i
    task_info path = "w", out = i, q_line = 1
    note 8, i
    task_info path = "w", out = i, q_base_line = 1
    note 9, i
    task_info path = "w", out = s, q_file = 1
    note 10, s == "main.kvs"
    task_info out = i, q_line = 1
    note 11, i
    task_info path = "nobody", out = i, q_order = 1
    task_info path = "nobody", out = r, q_order = 1
    task_info path = "nobody", out = s, q_file = 1
    note 12, i, r * 10, s == ""
    task_info path = "w", out = s, q_exists = 1
    note 13
*DEEP
    if 1
        loop 2
            gosub SUB
        endloop
    endif
*SUB
    loop
        wait frames = 1
    endloop
)", 2);
    EXPECT_EQ(TakeLog(), "1:1 2:10 3:1 4:1 5:1 6:2 7:0 8:46 9:41 10:1 11:30 12:0:0:1");
    EXPECT_TRUE(Reported(101140));   // "exists" into a string output
}

// ---------------------------------------------------------------------------
// The task-state text.

// Letters of a value: 'a' + nibble, high nibble first.
std::string L(uint32_t v, int32_t nibbles)
{
    std::string s;
    // For example, 200 in two letters is 0xC8, nibbles 12 and 8, and gives "mi". Bits above the
    // requested nibbles are dropped.
    for (int32_t i = nibbles - 1; i >= 0; --i) s.push_back(static_cast<char>('a' + ((v >> (4 * i)) & 15)));
    return s;
}

// Builds a state text field by field, independently of the encoder. The defaults form a valid
// state for the two files of TaskStateTest, with one entry on each stack, so a test can spoil a
// single field and know what caused the refusal.
struct StateBuilder {
    // These are eight raw bytes, not letters.
    std::string mHeader = std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    uint32_t mBlockDepth = 1;
    uint32_t mBlockLoop = 0, mOpen = 3, mClose = 9;
    uint32_t mCallDepth = 1;
    uint32_t mSavedBlock = 1, mSavedLoop = 0, mReturnIp = 5, mReturnFile = 0;
    uint32_t mLoopDepth = 1;
    // All bits set in the count come back as -1, which shows that the decoder extends the sign.
    uint32_t mLoopBlock = 0, mBody = 2, mEnd = 3, mCounter = 3, mCount = 0xFFFFFFFFu;
    uint32_t mMark = 77, mIp = 1;
    std::string mName = "sub.kvs";
    std::string Text() const
    {
        // Depths take two letters and all other numbers eight, so a block entry is 18 characters,
        // a call entry 20 and a loop entry 34. Each level repeats the same entry: raising a depth
        // also adds the entries for it, and the text stays complete with only the depth out of
        // range.
        std::string s = mHeader + L(mBlockDepth, 2);
        for (uint32_t d = 0; d < mBlockDepth; ++d) s += L(mBlockLoop, 2) + L(mOpen, 8) + L(mClose, 8);
        s += L(mCallDepth, 2);
        for (uint32_t d = 0; d < mCallDepth; ++d) s += L(mSavedBlock, 2) + L(mSavedLoop, 2) + L(mReturnIp, 8) + L(mReturnFile, 8);
        s += L(mLoopDepth, 2);
        for (uint32_t d = 0; d < mLoopDepth; ++d)
            s += L(mLoopBlock, 2) + L(mBody, 8) + L(mEnd, 8) + L(mCounter, 8) + L(mCount, 8);
        return s + L(mMark, 8) + L(mIp, 8) + L(static_cast<uint32_t>(mName.size()), 8) + mName;
    }
};

std::string EncodeText(const TaskRecord* t)
{
    // The buffer is reused by each call, so the result is copied into a string of exactly the
    // returned length. A failed encoding becomes "(none)", which differs from any real state text.
    static char s_buf[kTaskStateMaxSize];
    int32_t n = EncodeTaskState(s_buf, sizeof s_buf, t);
    return n < 0 ? std::string("(none)") : std::string(s_buf, static_cast<size_t>(n));
}

class TaskStateTest : public ScriptGame {
protected:
    void SetUp() override
    {
        // The project has main.kvs as file 0 with twelve notes and sub.kvs as file 1 with three.
        // The task starts in file 0 with empty stacks, so a decoded state that names sub.kvs has
        // to switch its file.
        ScriptGame::SetUp();
        std::string main = "*SYSTEM_START\n*MAIN\n";
        for (int32_t i = 0; i < 12; ++i) main += "    note " + std::to_string(i) + "\n";
        Load({{"main.kvs", main}, {"sub.kvs", "*SUB\n    note 1\n    note 2\n    note 3\n"}});
        mTask = Start("t", "MAIN", 1);
    }
    static std::string Encode(const TaskRecord* t) { return EncodeText(t); }
    TaskRecord* mTask = nullptr;
};

TEST_F(TaskStateTest, RoundTrip)
{
    StateBuilder spec;
    std::string text = spec.Text();
    // Success returns the number of characters used, so equality with the size shows that the
    // whole text was read.
    ASSERT_EQ(DecodeTaskState(text.data(), text.size(), mTask), static_cast<int32_t>(text.size())) << LastReport();
    EXPECT_EQ(mTask->mFile, 1);
    EXPECT_EQ(mTask->mInstrCount, 3);   // the tables of the decoded file
    EXPECT_EQ(mTask->mIp, 1);
    EXPECT_EQ(mTask->mTextMark[0], 77);
    EXPECT_EQ(mTask->mBlockDepth, 1);
    EXPECT_EQ(mTask->mBlocks[0]->mOpenIp, 3);
    EXPECT_EQ(mTask->mBlocks[0]->mCloseIp, 9);
    EXPECT_EQ(mTask->mCallDepth, 1);
    EXPECT_EQ(mTask->mFrames[0]->mReturnIp, 5);
    EXPECT_EQ(mTask->mFrames[0]->mBlockDepth, 1);
    EXPECT_NE(mTask->mFrames[1], nullptr);   // the frame of the current level exists
    EXPECT_EQ(mTask->mLoopDepth, 1);
    EXPECT_EQ(mTask->mLoops[0]->mCounter, 3);
    EXPECT_EQ(mTask->mLoops[0]->mCount, -1);   // sign-extended
    EXPECT_EQ(Encode(mTask), text);
    // The task resumes in the decoded file.
    Frame();
    // Instruction 1 is the second note of sub.kvs, so "note 1" is not logged.
    EXPECT_EQ(TakeLog(), "2 3");

    // A counter above 2^31 - 1 keeps only its low 32 bits.
    mTask->mLoops[0]->mCounter = 0x80000005LL;
    std::string big = Encode(mTask);
    TaskRecord* other = Start("u", "MAIN", 2);
    ASSERT_GT(DecodeTaskState(big.data(), big.size(), other), 0);
    EXPECT_EQ(other->mLoops[0]->mCounter, -2147483643LL);
}

TEST_F(TaskStateTest, EmptyStacksAndSmallBuffers)
{
    std::string text = Encode(mTask);
    // With empty stacks the text is the header, three two-letter depths, then the mark, the
    // instruction pointer and the name length at eight letters each: 38 characters before the
    // name.
    EXPECT_EQ(text.size(), 8u + 2 + 2 + 2 + 8 + 8 + 8 + std::strlen("main.kvs"));
    char small[16];
    // The fill pattern reveals a write past the stated size of 10, which has room for the header
    // and the block depth only.
    std::memset(small, '#', sizeof small);
    EXPECT_EQ(EncodeTaskState(small, 10, mTask), -1);
    EXPECT_EQ(small[10], '#');   // nothing beyond the buffer
    EXPECT_EQ(EncodeTaskState(nullptr, 10, mTask), -1);
    EXPECT_EQ(EncodeTaskState(small, sizeof small, nullptr), -1);
    // Deep stacks: every entry fits the largest text.
    for (int32_t d = 0; d < 127; ++d) {
        // Entries are created on request, so they must all exist before the depths are raised; the
        // encoder reads one entry for each level.
        BlockEntry* b = TaskBlockEntry(mTask, d);
        ASSERT_NE(b, nullptr);
    }
    for (int32_t d = 0; d < 63; ++d) {
        ASSERT_NE(TaskLoopEntry(mTask, d), nullptr);
        ASSERT_NE(TaskCallFrame(mTask, d), nullptr);
    }
    // These are the greatest depths the decoder accepts; 128 blocks, 64 calls or 64 loops are
    // refused in the next test.
    mTask->mBlockDepth = 127;
    mTask->mLoopDepth = 63;
    mTask->mCallDepth = 63;
    std::string deep = Encode(mTask);
    // 127 blocks of 18, 63 calls of 20 and 63 loops of 34 make 5688, and the 38 fixed characters
    // bring it to 5726.
    EXPECT_EQ(deep.size(), 5726u + std::strlen("main.kvs"));
    TaskRecord* other = Start("u", "MAIN", 2);
    EXPECT_EQ(DecodeTaskState(deep.data(), deep.size(), other), static_cast<int32_t>(deep.size())) << LastReport();
    EXPECT_EQ(Encode(other), deep);
}

TEST_F(TaskStateTest, HostileTextsLeaveTheTaskUnchanged)
{
    struct Case {
        const char* mWhat;
        std::string mText;
        int32_t mReport;
    };
    std::vector<Case> cases;
    // Changes one thing in an otherwise valid state and returns its text.
    auto with = [](auto change) {
        StateBuilder s;
        change(s);
        return s.Text();
    };
    std::string good = StateBuilder().Text();
    cases.push_back({"empty", "", 900000});
    cases.push_back({"header", with([](StateBuilder& s) { s.mHeader[7] = 9; }), 900000});
    // Position 8 is the block depth, directly after the header. Only 'a' to 'p' stand for nibbles,
    // so 'q' is the first letter outside the range.
    cases.push_back({"letter", good.substr(0, 8) + "aq" + good.substr(10), 900000});
    cases.push_back({"upper-case letter", good.substr(0, 8) + "aB" + good.substr(10), 900000});
    // 30 characters are the header, the block depth with its one entry, and the call depth. The
    // text therefore promises a call entry that does not follow.
    cases.push_back({"cut in a field", good.substr(0, 30), 900000});
    // The length field still says 7 while 6 characters of the name remain.
    cases.push_back({"cut in the name", good.substr(0, good.size() - 1), 900000});
    cases.push_back({"block depth 128", with([](StateBuilder& s) { s.mBlockDepth = 128; }), 900000});
    cases.push_back({"call depth 64", with([](StateBuilder& s) { s.mCallDepth = 64; }), 900000});
    cases.push_back({"loop depth 64", with([](StateBuilder& s) { s.mLoopDepth = 64; }), 900000});
    // Depths stored inside the entries have the same limits as the depths of the stacks
    // themselves.
    cases.push_back({"saved block depth 128", with([](StateBuilder& s) { s.mSavedBlock = 128; }), 900000});
    cases.push_back({"saved loop depth 64", with([](StateBuilder& s) { s.mSavedLoop = 64; }), 900000});
    cases.push_back({"block's loop depth 64", with([](StateBuilder& s) { s.mBlockLoop = 64; }), 900000});
    cases.push_back({"loop's block depth 128", with([](StateBuilder& s) { s.mLoopBlock = 200; }), 900000});
    // The list holds files 0 and 1, so 2 is the first index outside it.
    cases.push_back({"return file outside the list", with([](StateBuilder& s) { s.mReturnFile = 2; }), 900000});
    // Cut to 16 bits, 0x10000 would become 0 and pass for main.kvs, so the full value has to be
    // checked.
    cases.push_back({"return file far outside", with([](StateBuilder& s) { s.mReturnFile = 0x10000; }), 900000});
    cases.push_back({"unknown file", with([](StateBuilder& s) { s.mName = "gone.kvs"; }), 102130});
    // An overlong name is reported like any unknown file, not as a malformed text.
    cases.push_back({"name longer than a path", with([](StateBuilder& s) { s.mName = std::string(300, 'x'); }), 102130});
    // The encoding taken before the loop is compared after every refusal: a text may fail at its
    // very last field, and even then nothing read earlier may have reached the task.
    std::string before = Encode(mTask);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        ClearReports();
        EXPECT_LT(DecodeTaskState(c.mText.data(), c.mText.size(), mTask), 0);
        EXPECT_TRUE(Reported(c.mReport)) << LastReport();
        EXPECT_EQ(Encode(mTask), before);
        EXPECT_EQ(mTask->mFile, 0);
        EXPECT_EQ(mTask->mBlockDepth, 0);
    }
    // Upper-case file names match ignoring case.
    ClearReports();
    std::string upper = with([](StateBuilder& s) { s.mName = "SUB.KVS"; });
    EXPECT_GT(DecodeTaskState(upper.data(), upper.size(), mTask), 0) << LastReport();
    EXPECT_EQ(mTask->mFile, 1);
}

TEST_F(TaskStateTest, InstructionIndexesAreCheckedWhereTheyAreUsed)
{
    // Any instruction index decodes and comes back unchanged.
    const std::pair<const char*, void (*)(StateBuilder&)> kCases[] = {
        {"instruction pointer beyond its file", [](StateBuilder& s) { s.mIp = 4; }},
        {"negative instruction pointer", [](StateBuilder& s) { s.mIp = 0xFFFFFFFFu; }},
        {"return beyond its file", [](StateBuilder& s) { s.mReturnIp = 13; }},
        {"block open and close beyond the file", [](StateBuilder& s) { s.mOpen = 40; s.mClose = 41; }},
        {"loop body and end beyond the file", [](StateBuilder& s) { s.mBody = 40; s.mEnd = 0x7FFFFFFF; }},
    };
    for (const auto& [what, change] : kCases) {
        SCOPED_TRACE(what);
        ClearReports();
        StateBuilder spec;
        change(spec);
        std::string text = spec.Text();
        TaskRecord* t = Start(what, "MAIN", 50);
        ASSERT_EQ(DecodeTaskState(text.data(), text.size(), t), static_cast<int32_t>(text.size())) << LastReport();
        EXPECT_EQ(Encode(t), text);
        EXPECT_EQ(LastReport(), "");
        // The task is removed before the next case. Left in the tree, those with a bad instruction
        // pointer would have a turn in the Frame call below and add reports of their own.
        ObjectNode* node = FindObject(g_pTaskRoot, what, FindLeaf);
        DetachObjectNode(node);
        FreeTaskRecord(t);
        FreeObjectNode(node);
    }
    // The runner refuses an instruction outside the file it runs in, without
    // a script location.
    StateBuilder beyond;
    beyond.mIp = 4;
    std::string text = beyond.Text();
    ASSERT_GT(DecodeTaskState(text.data(), text.size(), mTask), 0);
    Frame();
    EXPECT_EQ(TakeLog(), "");
    EXPECT_TRUE(Reported(900050)) << LastReport();
    // rfind with position 0 matches only at the start, so the report must begin with its number
    // and have no file or line before it.
    EXPECT_EQ(LastReport().rfind("#900050", 0), 0u) << LastReport();
}

TEST_F(TaskTest, StateTakenAfterAJumpIntoABlockOfAnotherFileRoundTrips)
{
    // The block opened at instruction 30 of "a.kvs" stays on the stack as a
    // stale entry when the task jumps into the block of "b.kvs".
    std::string a = "string state = \"\"\n*SYSTEM_START\n*MAIN\n";
    for (int32_t i = 0; i < 30; ++i) a += "    note " + std::to_string(i) + "\n";
    a += "    if 1\n";
    for (int32_t i = 0; i < 6; ++i) a += "        note 0\n";
    a += "        goto INB\n    endif\n    wait frames = 100000\n";
    Load({{"a.kvs", a},
          {"b.kvs", "*B\n    if 0\n*INB\n        task_info out = state, q_state = 1\n"
                    "        wait frames = 1\n    endif\n    note 77\n    wait frames = 100000\n"}});
    // The test depends on these counts: 30 notes, the if, 6 notes, the goto, the endif and the
    // wait make 40, while the second file is shorter than 30. The stale open index 30 is thus
    // valid in "a.kvs" but outside "b.kvs".
    ASSERT_EQ(g_ppScriptFiles[0]->mCount, 40);
    ASSERT_LT(g_ppScriptFiles[1]->mCount, 30);
    TaskRecord* t = Start("t", "MAIN", 10);
    Frame();
    // Drops the notes of the first frame so that the later check sees only what follows the jump.
    TakeLog();
    EXPECT_EQ(LastReport(), "");
    ASSERT_EQ(t->mFile, 1);
    ASSERT_EQ(t->mBlockDepth, 1);
    EXPECT_EQ(t->mBlocks[0]->mOpenIp, 30);
    // The text the script keeps restores a task by the task-start command's
    // decoder; the copy goes on where the task was.
    const std::string state = Str(1000);
    TaskRecord* copy = Start("copy", "MAIN", 5);
    ASSERT_EQ(DecodeTaskState(state.data(), state.size(), copy), static_cast<int32_t>(state.size())) << LastReport();
    EXPECT_EQ(EncodeText(copy), state);
    EXPECT_EQ(copy->mFile, 1);
    EXPECT_EQ(copy->mBlockDepth, 1);
    // "t" leaves its one-frame wait and notes 77 in the first of these frames. The copy still has
    // to go through that wait, so its 77 comes in the second.
    Frame();
    Frame();
    EXPECT_EQ(TakeLog(), "77 77");
    EXPECT_EQ(LastReport(), "");
}

TEST_F(TaskTest, KeptInAVariableAndRestoredByTaskStart)
{
    // "w" has turns in frames 1 and 2 and logs the loop counter each time. In frame 3 MAIN takes
    // its state and starts "copy" with both a label and that state; the state decides where the
    // copy stands, not PARK.
    Load({{"main.kvs", R"(
string state = ""
*SYSTEM_START
*MAIN
    task_start path = "w", label = "DEEP"
    wait frames = 2
    task_info path = "w", out = state, q_state = 1
    task_start path = "copy", label = "PARK", state = state
    task_start path = "copy", state = "broken"
    wait frames = 100000
*DEEP
    if 1
        loop 2
            gosub SUB
        endloop
    endif
*SUB
    loop
        note sys_loop_counter
        wait frames = 1
    endloop
*PARK
    wait frames = 100000
)"}});
    Start("t", "MAIN", 10);
    Frames(3);
    // The broken text in the third frame stops the run before "w" has its turn.
    EXPECT_EQ(TakeLog(), "1 2");
    TaskRecord* w = Task("w");
    TaskRecord* copy = Task("copy");
    ASSERT_NE(copy, nullptr);
    // "w" has not run since its text was taken, so both tasks must encode to the same text.
    EXPECT_EQ(EncodeText(copy), EncodeText(w));
    EXPECT_EQ(copy->mCallDepth, 1);
    EXPECT_EQ(copy->mLoopDepth, 2);
    EXPECT_EQ(copy->mBlockDepth, 1);
    EXPECT_TRUE(Reported(900000));   // the broken text changed nothing
}

TEST_F(TaskTest, ScriptInformation)
{
    // script_info numbers files from 1: 2 is "b.kvs" and 3 is past the end and gives an empty
    // string, whereas q_file_index of task_info gave 0 for the first file. The variable still
    // holds 2 before the q_value query, so the 0 in note 4 was written by that query.
    Load({{"a.kvs", R"(
int i = -1
string s = ""
*SYSTEM_START
*MAIN
    script_info q_count = 1, out = i
    note 1, i
    script_info q_path = 1, file = 2, out = s
    note 2, s == "b.kvs"
    script_info q_path = 1, file = 3, out = s
    note 3, s == ""
    script_info q_value = 1, file = 0, out = i
    note 4, i
    script_info q_emote = 1, out = i
    note 5, i
    script_info out = i
    note 6, i
)"}, {"b.kvs", "*B\n"}});
    Start("t", "MAIN", 1);
    Frame();
    EXPECT_EQ(TakeLog(), "1:2 2:1 3:1 4:0 5:0 6:0");
}

}  // namespace
