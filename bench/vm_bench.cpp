// The script machine's speed: one task runs a script built in memory through
// the real loaders, handlers and evaluator. Each benchmark reports the
// instructions executed per second.
//   CountingLoop: a counted loop with integer arithmetic and a conditional block
//   CountingLoop_Lua: the same loop in Lua 5.4 with global variables (the
//                 machine's variables are global), the anchor of CountingLoop:
//                 compare their passes/s
//   CallReturn:   a call with one argument and a return with one result per pass
//   StringJoin:   a text set and two appends to a string variable per pass
//   ExprJoin:     the expression-level join of three texts, no command around it
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "include/command_args.h"
#include "include/engine_state.h"
#include "include/expr_code.h"
#include "include/object_node.h"
#include "include/script_file.h"
#include "include/script_variable.h"
#include "include/task_record.h"
#include "objects/object_tree.h"
#include "resources/packs.h"
#include "vm/expr.h"
#include "vm/project_files.h"
#include "vm/script_builders.h"

namespace {

constexpr int64_t kPasses = 100000;
constexpr uint16_t kVarI = 1000, kVarSum = 1001, kVarHits = 1002, kVarText = 1003;

// The hits of the counting loop, computed directly.
int64_t CountingLoopHits()
{
    int64_t sum = 0, hits = 0;
    for (int64_t i = 1; i <= kPasses; ++i) {
        sum += i * 3 + 1;
        if (sum % 7 == 0) ++hits;
    }
    return hits;
}

ParamSpec Code(uint8_t id, const Expr& e, uint8_t kind = kExprInt, uint8_t op = 0)
{
    return ParamSpec{id, kind, op, e.mCode};
}
// A jump target: the length field holds the instruction index, no code.
ParamSpec Target(uint8_t id, uint32_t ip)
{
    ParamSpec p{id, kExprInt, 0, {}};
    p.mCode.assign(ip, 0);   // BuildScriptFile writes the code size as the length
    return p;
}

struct Machine {
    ObjectNode* mRoot = nullptr;
    TaskRecord* mTask = nullptr;
};

// The project tables: command definitions, variables, one script file, labels.
Machine& Setup(const std::vector<InstrSpec>& script, int32_t subIp)
{
    static Machine m;
    ResetProjectTables();
    std::memset(g_abScriptKey, 0, 4);
    std::vector<CmdSpec> cmds(121, CmdSpec{"c", {}});
    auto params = [](std::initializer_list<uint8_t> kinds) {
        std::vector<CmdSpec::Param> v;
        for (uint8_t k : kinds) v.push_back({"p", k, 0});
        return v;
    };
    cmds[53].mParams = params({kArgCode, kArgCode});
    cmds[55].mParams = params({kArgCode, kArgCode});
    cmds[104].mParams = params({kArgNumber, kArgNumber});
    std::vector<CmdSpec::Param> call{{"label", kArgString, 0}};
    for (int i = 0; i < 16; ++i) call.push_back({"i", kArgNumber, 0});
    for (int i = 0; i < 16; ++i) call.push_back({"r", kArgCode, 0});
    for (int i = 0; i < 16; ++i) call.push_back({"s", kArgString, 0});
    cmds[43].mParams = call;
    cmds[79].mParams = std::vector<CmdSpec::Param>(call.begin() + 1, call.end());
    Bytes kvc = BuildCommandFile(cmds);
    ParseCommandTable(ToMalloc(kvc), kvc.size());
    Bytes kvt = BuildVariableCountFile(1010);
    ParseVariableCount(ToMalloc(kvt), kvt.size());
    Bytes list = BuildListFile({{0, "bench.kvs"}});
    ParseScriptFileList(ToMalloc(list), list.size());
    std::vector<VarDefSpec> vars{{1, 0, kVarI, 1, {}}, {1, 0, kVarSum, 1, {}}, {1, 0, kVarHits, 1, {}},
                                 {1, 0, kVarText, 3, {}, 0, 0.0, Expr().S("").mCode}};
    Bytes kvv = BuildVarDefFile(vars);
    ParseVariableDefinitions(ToMalloc(kvv), kvv.size());
    InstallExprOpcodes(1);
    InstallElementAssignOps();
    InitVariables(-1);
    // Label index 0 cannot be pre-resolved in a call: a second label keeps
    // "SUB" off index 0, as in any game with more than one label.
    for (int32_t k = 0;; ++k) {
        Bytes labels = BuildLabelFile({{"SUB", subIp, 0}, {"OTHER" + std::to_string(k), 0, 0}});
        ParseLabels(ToMalloc(labels), labels.size());
        if (FindLabel("SUB", 3) > 0) break;
    }
    BindCommandHandlers();
    Bytes file = BuildScriptFile(script, false);
    LoadScriptFileFromImage(0, ToMalloc(file), file.size());

    if (!m.mRoot) {
        m.mRoot = static_cast<ObjectNode*>(std::calloc(1, sizeof(ObjectNode)));
        m.mRoot->mIsGroup = 1;
        m.mRoot->mPayload = std::calloc(1, sizeof(TaskRecord));
        ObjectNode* n = CreateObjectNode(m.mRoot, "bench", 0, 1);
        m.mTask = CreateTaskRecord(n);
    }
    EnterScriptFile(m.mTask, 0);
    g_bRunInBackground = 1;
    return m;
}

// One turn from the first instruction to the closing wait.
void RunOnce(Machine& m)
{
    TaskRecord* t = m.mTask;
    t->mIp = 0;
    t->mWaitFrames = 0;
    t->mBlockDepth = t->mLoopDepth = t->mCallDepth = 0;
    g_nRunAgain = 0;
    ++g_taskPassCount;
    RunTaskTree(m.mRoot);
}

void Report(benchmark::State& state, int64_t instructions)
{
    state.counters["instr/s"] = benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
    state.counters["instr/run"] = benchmark::Counter(static_cast<double>(instructions) / state.iterations());
    if (g_bQuitRequested) state.SkipWithError("the script reported an error");
}

// i += 1; sum += i * 3 + 1; if sum % 7 == 0 { hits += 1 }
void BM_CountingLoop(benchmark::State& state)
{
    std::vector<InstrSpec> s = {
        {55, {Code(0, Expr().I(kPasses)), Target(1, 6)}},
        {53, {Code(0, Expr().H(kVarI), kExprInt, kArgOpAdd), Code(1, Expr().I8(1))}},
        {53, {Code(0, Expr().H(kVarSum), kExprInt, kArgOpAdd),
              Code(1, Expr().H(kVarI).I8(3).Op(kOpMul).I8(1).Op(kOpAdd))}},
        {44, {Code(0, Expr().H(kVarSum).I8(7).Op(kOpMod).I8(0).Op(kOpEqual)), Target(1, 0), Target(2, 5)}},
        {53, {Code(0, Expr().H(kVarHits), kExprInt, kArgOpAdd), Code(1, Expr().I8(1))}},
        {48, {}},
        {58, {}},
        {104, {Code(0, Expr().I8(1))}},
    };
    Machine& m = Setup(s, 0);
    int64_t instructions = 0;
    for (auto _ : state) {
        SetVarInt(kVarI, 0, 0);
        SetVarInt(kVarSum, 0, 0);
        SetVarInt(kVarHits, 0, 0);
        RunOnce(m);
        // loop start, 5 per pass, one more per hit, the wait
        instructions += 2 + 5 * kPasses + GetVarInt(kVarHits, 0);
    }
    if (GetVarInt(kVarI, 0) != kPasses || GetVarInt(kVarHits, 0) != CountingLoopHits()) state.SkipWithError("wrong counts");
    Report(state, instructions);
    state.counters["passes/s"] =
        benchmark::Counter(static_cast<double>(kPasses) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CountingLoop)->Unit(benchmark::kMillisecond);

// The anchor: the same loop in Lua 5.4, global variables, one chunk per run.
void BM_CountingLoop_Lua(benchmark::State& state)
{
    lua_State* L = luaL_newstate();
    const std::string chunk = "i = 0; sum = 0; hits = 0\n"
                              "for _ = 1, " + std::to_string(kPasses) + " do\n"
                              "  i = i + 1\n"
                              "  sum = sum + i * 3 + 1\n"
                              "  if sum % 7 == 0 then hits = hits + 1 end\n"
                              "end\n";
    if (luaL_loadstring(L, chunk.c_str()) != LUA_OK) {
        state.SkipWithError("the Lua chunk does not load");
        lua_close(L);
        return;
    }
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_call(L, 0, 0);
    }
    lua_getglobal(L, "hits");
    if (lua_tointeger(L, -1) != CountingLoopHits()) state.SkipWithError("wrong counts");
    lua_close(L);
    state.counters["passes/s"] =
        benchmark::Counter(static_cast<double>(kPasses) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CountingLoop_Lua)->Unit(benchmark::kMillisecond);

// call SUB, i1 = 5 / return i1 = 7
void BM_CallReturn(benchmark::State& state)
{
    std::vector<InstrSpec> s = {
        {55, {Code(0, Expr().I(kPasses)), Target(1, 2)}},
        {43, {Code(0, Expr().S("SUB"), kExprIntText), Code(1, Expr().I8(5))}, MakeExtraWord(1, 0, 0)},
        {58, {}},
        {104, {Code(0, Expr().I8(1))}},
        {79, {Code(0, Expr().I8(7))}, MakeExtraWord(1, 0, 0)},
    };
    Machine& m = Setup(s, 4);
    int64_t instructions = 0;
    for (auto _ : state) {
        RunOnce(m);
        instructions += 2 + 3 * kPasses;
    }
    Report(state, instructions);
}
BENCHMARK(BM_CallReturn)->Unit(benchmark::kMillisecond);

// text = "abcdef"; text += "ghijkl"; text += str(i)
void BM_StringJoin(benchmark::State& state)
{
    std::vector<InstrSpec> s = {
        {55, {Code(0, Expr().I(kPasses)), Target(1, 4)}},
        {53, {Code(0, Expr().H(kVarText)), Code(1, Expr().S("abcdef"), kExprIntText)}},
        {53, {Code(0, Expr().H(kVarText), kExprInt, kArgOpAdd), Code(1, Expr().S("ghijkl"), kExprIntText)}},
        {53, {Code(0, Expr().H(kVarText), kExprInt, kArgOpAdd),
              Code(1, Expr().Tok(kOpScalarVar, {'$', uint8_t(kVarI & 0xFF), uint8_t(kVarI >> 8)}).Op(kOpToString),
                   kExprIntText)}},
        {58, {}},
        {104, {Code(0, Expr().I8(1))}},
    };
    Machine& m = Setup(s, 0);
    int64_t instructions = 0;
    for (auto _ : state) {
        RunOnce(m);
        instructions += 2 + 4 * kPasses;
    }
    const char* text = GetVarString(kVarText, 0);
    if (!text || std::strcmp(text, "abcdefghijkl0") != 0) state.SkipWithError("the join gave another text");
    Report(state, instructions);
}
BENCHMARK(BM_StringJoin)->Unit(benchmark::kMillisecond);

// "abcdef" + "ghijkl" + str(12345) through the evaluator alone.
void BM_ExprJoin(benchmark::State& state)
{
    InstallExprOpcodes(1);
    Expr e;
    e.S("abcdef").S("ghijkl").Op(kOpAdd).I(12345).Op(kOpToString).Op(kOpAdd);
    static char s_out[kExprTextSize];
    int64_t evaluations = 0;
    for (auto _ : state) {
        int32_t n = EvalExprString(s_out, e.mCode.data(), static_cast<uint32_t>(e.mCode.size()));
        benchmark::DoNotOptimize(n);
        ++evaluations;
    }
    state.counters["joins/s"] = benchmark::Counter(static_cast<double>(evaluations), benchmark::Counter::kIsRate);
    if (std::strcmp(s_out, "abcdefghijkl12345") != 0) state.SkipWithError("the join gave another text");
}
BENCHMARK(BM_ExprJoin);

}  // namespace

BENCHMARK_MAIN();
