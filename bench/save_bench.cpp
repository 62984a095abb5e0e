// Saving and loading game data. The save command runs in the script machine
// as a game runs it: 10,000 variables of mixed types and shapes as group
// records (one per type), optionally two 1280 x 720 layers as image records,
// written into a new ".sd" file. The anchor does the same work with the
// libraries called directly: the same payloads flattened from the variable
// records, compressed by Snappy (variables) and zlib level 9 (images),
// written with fwrite into a temporary file, synced and renamed the same way.
//   SaveVariables / AnchorVariables:   the three group records alone
//   SaveWithLayers / AnchorWithLayers: plus the two image records
//   LoadWithLayers:                    the load command reading all five back
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <snappy-c.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "codecs/image_buffer.h"
#include "include/command_args.h"
#include "include/engine_state.h"
#include "include/expr_code.h"
#include "include/layer_record.h"
#include "include/object_node.h"
#include "include/safe_math.h"
#include "include/script_file.h"
#include "include/script_variable.h"
#include "include/task_record.h"
#include "objects/layer_records.h"
#include "objects/object_tree.h"
#include "objects/roots.h"
#include "platform/file.h"
#include "platform/platform.h"
#include "resources/packs.h"
#include "resources/zlib_link.h"
#include "save/save_data.h"
#include "shell/startup.h"
#include "support/snappy_binding.h"
#include "vm/expr.h"
#include "vm/project_files.h"
#include "vm/script_builders.h"
#include "vm/task_runner.h"

namespace {

// Measures saving and loading through the script machine against a hand-written save of the same
// data. A one-time setup builds the command table, variables, scripts and a task in memory; a
// benchmark then picks a script, rewinds the task and runs passes over the task tree. The anchor
// reads the same global variable and layer records, packs them into blocks and writes the file
// itself. Both sides delete their old file outside the timed part, and report the file size so
// that the outputs can be compared. Setup must come first, since everything else uses the globals
// it fills.
constexpr int32_t kVarCount = 10000;
constexpr int32_t kFirstId = 1000;
constexpr int32_t kLayerWidth = 1280;
constexpr int32_t kLayerHeight = 720;

// Arguments are expressions in the script format, so even a constant is wrapped as a small piece
// of expression code. The id is the parameter's position in the command definition.
ParamSpec Num(uint8_t id, int64_t v) { return ParamSpec{id, kExprInt, 0, Expr().I(v).mCode}; }
ParamSpec Text(uint8_t id, const std::string& s) { return ParamSpec{id, kExprIntText, 0, Expr().S(s).mCode}; }

// The task tree's root, its one task, and the folder that holds the save files. The layers hang
// from a separate root, g_pLayerRoot.
struct Machine {
    ObjectNode* mRoot = nullptr;
    TaskRecord* mTask = nullptr;
    std::string mDir;
};

// Groups: integers 1, reals 2, strings 3.
uint8_t TypeOf(int32_t k) { return static_cast<uint8_t>(1 + k % 3); }

// Declared ahead because Setup builds the script files from them.
std::vector<InstrSpec> SaveScript(bool layers);
std::vector<InstrSpec> LoadBackScript();

// The game: command definitions of the save and load commands, 10,000
// variables, two layers, a folder of its own as the current directory.
Machine& Setup()
{
    static Machine m;
    // mRoot is assigned near the end of the setup, so a non-null value marks it as done.
    if (m.mRoot) return m;
    setenv("KAVREN_PLATFORM", "headless", 1);
    PlatInit("kavren-bench");
    InitScrambleTables();
    LoadZlibCompanion();
    BindSnappyCompanion();

    m.mDir = (std::filesystem::temp_directory_path() / "kv_save_bench").string();
    // Removes what an earlier run left, so saving starts in an empty folder.
    std::filesystem::remove_all(m.mDir);
    std::filesystem::create_directories(m.mDir + "/save");
    PlatSetCurrentDirectory(PlatToEnginePath(m.mDir.c_str()).c_str());
    // Relative to the current directory set above, so the engine's file lands in mDir/save, where
    // EngineSave looks for it.
    std::strcpy(g_szSaveDir, "save\\");

    ResetProjectTables();
    std::memset(g_abScriptKey, 0, 4);
    // The index is the command number. Only 54 (load), 86 (save) and 104 (wait) get parameters;
    // the rest fill the table up to 120.
    std::vector<CmdSpec> cmds(121, CmdSpec{"c", {}});
    std::vector<CmdSpec::Param> save = {{"file", kArgString, 0}, {"slot", kArgNumber, 0}, {"dno", kArgNumber, 16},
                                        {"var", kArgNumber, 0},  {"layer", kArgString, 0}, {"number", kArgNumber, 0}};
    // Positions 6 to 17 give twelve group parameters; the save scripts use 6, 11 and 16.
    for (int i = 6; i <= 17; ++i) save.push_back({"group", kArgNumber, 0});
    cmds[86].mParams = save;
    // The load command takes the first six parameters only, without the groups, so the ids 0, 2
    // and 4 mean the same in both commands.
    cmds[54].mParams = std::vector<CmdSpec::Param>(save.begin(), save.begin() + 6);
    cmds[104].mParams = {{"frames", kArgNumber, 0}};
    Bytes kvc = BuildCommandFile(cmds);
    ParseCommandTable(ToMalloc(kvc), kvc.size());
    // A count of 11,000 covers the highest id in use, 1000 + 9999 = 10,999.
    Bytes kvt = BuildVariableCountFile(kFirstId + kVarCount);
    ParseVariableCount(ToMalloc(kvt), kvt.size());
    Bytes list = BuildListFile({{0, "vars.kvs"}, {1, "layers.kvs"}, {2, "load.kvs"}});
    ParseScriptFileList(ToMalloc(list), list.size());
    std::vector<VarDefSpec> defs;
    for (int32_t k = 0; k < kVarCount; ++k) {
        VarDefSpec d{1, 0, static_cast<uint16_t>(kFirstId + k), TypeOf(k), {}};
        // Three in ten variables get one dimension of 1 to 16 elements: k = 7 has 8, k = 18 has 3,
        // and k = 48 has just 1.
        if (k % 10 >= 7) d.mDims = {static_cast<uint32_t>(1 + k % 16)};
        if (d.mType == kVarString) d.mCode = Expr().S("").mCode;
        // Group equals type, so each group record holds one type: 3,334 integers, 3,333 reals and
        // 3,333 strings.
        d.mGroup = d.mType;
        defs.push_back(d);
    }
    Bytes kvv = BuildVarDefFile(defs);
    ParseVariableDefinitions(ToMalloc(kvv), kvv.size());
    InstallExprOpcodes(1);
    InstallElementAssignOps();
    InitVariables(-1);
    // Values of every kind: numbers of all sizes, texts of 4 to 40 bytes.
    for (int32_t k = 0; k < kVarCount; ++k) {
        const int32_t id = kFirstId + k;
        const ScriptVariable* v = g_ppVariables[id];
        for (int64_t i = 0; i < v->mCount; ++i) {
            // The first product wraps at 32 bits, which spreads the values while keeping them the
            // same on every run. For k = 1, i = 0 it is 2654435761, stored as the real 35761 / 7.
            const uint64_t x = static_cast<uint64_t>(k * 2654435761u) ^ static_cast<uint64_t>(i * 40503u);
            // Every fourth k gives a number below 100 and the others one below 1,000,000,007, so
            // small and large integers are mixed.
            if (v->mType == kVarInt) SetVarInt(id, i, static_cast<int64_t>(x % (k % 4 == 0 ? 100 : 1000000007)));
            else if (v->mType == kVarReal) SetVarReal(id, i, static_cast<double>(x % 100000) / 7.0);
            else {
                // The trailing run of one letter varies the length and gives the compressor
                // repeats. For k = 2, i = 0 the text is "name91cc".
                std::string s = "name" + std::to_string(x % 997) + std::string(static_cast<size_t>(k % 37), 'a' + k % 26);
                SetVarString(id, i, s.c_str());
            }
        }
    }
    BindCommandHandlers();
    // The order must match the file numbers passed to UseScript.
    const std::vector<InstrSpec> scripts[] = {SaveScript(false), SaveScript(true), LoadBackScript()};
    for (int32_t k = 0; k < 3; ++k) {
        Bytes file = BuildScriptFile(scripts[k], false);
        LoadScriptFileFromImage(k, ToMalloc(file), file.size());
    }

    g_pLayerRoot = static_cast<ObjectNode*>(std::calloc(1, sizeof(ObjectNode)));
    g_pLayerRoot->mIsGroup = 1;
    // The scripts name the layers L1 and L2 while the objects are W0/L1 and W0/L2; this path
    // stands for the W0 part.
    std::strcpy(g_szLayerPath, "W0");
    ObjectNode* w0 = CreateObjectNode(g_pLayerRoot, "W0", 1, 1);
    LayerRecord* set = CreateLayerRecord(w0);
    set->mWidth = set->mBufferWidth = kLayerWidth;
    set->mHeight = set->mBufferHeight = kLayerHeight;

    m.mRoot = static_cast<ObjectNode*>(std::calloc(1, sizeof(ObjectNode)));
    m.mRoot->mIsGroup = 1;
    m.mRoot->mPayload = std::calloc(1, sizeof(TaskRecord));
    m.mTask = CreateTaskRecord(CreateObjectNode(m.mRoot, "bench", 0, 1));
    g_bRunInBackground = 1;
    return m;
}

// The two layers: smooth gradients with some grain, as a game's pictures.
void MakeLayers()
{
    for (const char* name : {"W0/L1", "W0/L2"}) {
        // Later calls find the node, its record and its buffer again and only rewrite the pixels,
        // so repeated benchmarks do not allocate more.
        ObjectNode* n = FindObject(g_pLayerRoot, name, FindLeaf);
        if (!n) n = CreateObjectNode(g_pLayerRoot, name, 0, 2);
        LayerRecord* rec = static_cast<LayerRecord*>(n->mPayload);
        if (!rec) rec = CreateLayerRecord(n);
        rec->mWidth = rec->mBufferWidth = kLayerWidth;
        rec->mHeight = rec->mBufferHeight = kLayerHeight;
        if (!rec->mOwnedPixels) rec->mOwnedPixels = AllocImageBuffer(nullptr, kLayerWidth, kLayerHeight, nullptr);
        rec->mPixels = rec->mOwnedPixels;
        // Character 4 of the name is the layer's digit; the different seeds give the two layers
        // different grain.
        uint32_t noise = name[4] == '1' ? 7 : 11;
        for (int32_t y = 0; y < kLayerHeight; ++y)
            for (int32_t x = 0; x < kLayerWidth; ++x) {
                noise = noise * 1103515245u + 12345u;
                // Grain of 0 to 3 from the high bits, as the low bits of such a generator repeat
                // after short periods.
                const uint32_t g = (noise >> 28) & 3;
                // Each channel is masked to 8 bits, so a sum above 255 wraps instead of spilling
                // into the next channel: x = 1279 with g = 3 gives 258, stored as 2.
                rec->mPixels[y * kLayerWidth + x] =
                    0xFF000000u | ((x / 5 + g) & 0xFF) << 16 | ((y / 3 + g) & 0xFF) << 8 | ((x + y) / 8 & 0xFF);
            }
    }
}

// Script files: 0 saves the variables, 1 the variables and the layers, 2 loads them back.
void UseScript(int32_t file) { EnterScriptFile(Setup().mTask, static_cast<uint16_t>(file)); }

// Replays the current script from its first instruction in a single pass over the task tree. The
// wait must be cleared because the script's last command, 104, leaves the task waiting.
void RunOnce(Machine& m)
{
    TaskRecord* t = m.mTask;
    t->mIp = 0;
    t->mWaitFrames = 0;
    g_nRunAgain = 0;
    ++g_taskPassCount;
    RunTaskTree(m.mRoot);
}

std::vector<InstrSpec> SaveScript(bool layers)
{
    // Commands with a data number but no file name come first, one for each block; the closing one
    // with only the name "bench" completes the save. The load script asks for the same numbers, 1
    // to 5.
    std::vector<InstrSpec> s = {
        {86, {Num(2, 1), Num(6, 1)}},    // integers of group 1
        {86, {Num(2, 2), Num(11, 1)}},   // reals of group 2
        {86, {Num(2, 3), Num(16, 1)}},   // strings of group 3
    };
    if (layers) {
        s.push_back({86, {Num(2, 4), Text(4, "L1")}});
        s.push_back({86, {Num(2, 5), Text(4, "L2")}});
    }
    s.push_back({86, {Text(0, "bench")}});
    // A wait of one frame ends the pass, so one RunOnce covers exactly one save.
    s.push_back({104, {Num(0, 1)}});
    return s;
}

// A group load ends the turn: the three groups take a turn each, the two
// images one more.
std::vector<InstrSpec> LoadBackScript()
{
    return {
        {54, {Text(0, "bench"), Num(2, 1)}}, {54, {Text(0, "bench"), Num(2, 2)}},
        {54, {Text(0, "bench"), Num(2, 3)}}, {54, {Text(0, "bench"), Num(2, 4), Text(4, "L1")}},
        {54, {Text(0, "bench"), Num(2, 5), Text(4, "L2")}}, {104, {Num(0, 1)}},
    };
}

void EngineSave(benchmark::State& state, bool layers)
{
    Machine& m = Setup();
    if (layers) MakeLayers();
    UseScript(layers ? 1 : 0);
    const std::string path = m.mDir + "/save/bench.sd";
    for (auto _ : state) {
        state.PauseTiming();
        // Untimed, so that each pass creates a new file and none finds the previous one.
        std::filesystem::remove(path);
        state.ResumeTiming();
        RunOnce(m);
    }
    // The file was removed before the last pass, so finding it here shows that this pass wrote it.
    if (g_bQuitRequested || !std::filesystem::exists(path)) {
        state.SkipWithError("the save failed");
        return;
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
}

// ---------------------------------------------------------------------------
// The anchor: the same file from the same records, the libraries called directly.

void Put32(std::vector<uint8_t>& b, uint32_t v)
{
    uint8_t x[4];
    WriteLe32(x, v);
    b.insert(b.end(), x, x + 4);
}

// The VariablePayload of a whole variable, straight from its record.
void FlattenVariable(const ScriptVariable* v, std::vector<uint8_t>& out)
{
    // Clearing keeps the capacity, so one buffer serves all variables with few allocations.
    out.clear();
    Put32(out, v->mType);
    Put32(out, v->mDimCount);
    for (int d = 0; d < v->mDimCount; ++d) Put32(out, v->mDims[d]);
    // The data length is not known yet: four bytes are reserved here and filled in at the end. One
    // integer without dimensions takes 4 + 4 + 4 + 8 = 20 bytes, and the length written is 20 - 8
    // - 4 = 8.
    const size_t dataAt = out.size();
    Put32(out, 0);
    if (v->mType == kVarString) {
        for (int64_t i = 0; i < v->mCount; ++i) {
            // Strings are stored as a length and the bytes without the terminator, so "name91cc"
            // takes 4 + 8 = 12 bytes.
            const uint32_t n = static_cast<uint32_t>(std::strlen(v->mStrs[i]));
            Put32(out, n);
            out.insert(out.end(), v->mStrs[i], v->mStrs[i] + n);
        }
    } else {
        const size_t at = out.size();
        // Integers and reals are both 8 bytes wide, so either array is copied in one piece.
        out.resize(at + 8 * static_cast<size_t>(v->mCount));
        std::memcpy(&out[at], v->mType == kVarInt ? static_cast<const void*>(v->mInts) : v->mReals,
                    8 * static_cast<size_t>(v->mCount));
    }
    WriteLe32(&out[dataAt], static_cast<uint32_t>(out.size() - dataAt - 4));
}

// One record (head and compressed payload) appended to a block.
void AppendCompressed(std::vector<uint8_t>& block, uint8_t kind, uint16_t id, const std::vector<uint8_t>& raw, bool zlib)
{
    // Kept as an index because the resize may move the block's memory. The block grows to the
    // worst-case compressed size behind a 12-byte head and is cut back to the real size at the
    // end.
    const size_t head = block.size();
    const size_t room = zlib ? compressBound(raw.size()) : snappy_max_compressed_length(raw.size());
    block.resize(head + 12 + room);
    block[head] = kind;
    block[head + 1] = 1;
    WriteLe16(&block[head + 2], id);
    // Both libraries take the available room in this argument and return the compressed size
    // through it, so it has to start at room.
    size_t n = room;
    if (zlib) {
        uLongf z = room;
        compress2(&block[head + 12], &z, raw.data(), raw.size(), 9);
        n = z;
    } else {
        snappy_compress(reinterpret_cast<const char*>(raw.data()), raw.size(), reinterpret_cast<char*>(&block[head + 12]), &n);
    }
    WriteLe32(&block[head + 4], static_cast<uint32_t>(n));
    WriteLe32(&block[head + 8], static_cast<uint32_t>(raw.size()));
    block.resize(head + 12 + n);
}

void AnchorSave(benchmark::State& state, bool layers)
{
    Machine& m = Setup();
    if (layers) MakeLayers();
    const std::string path = m.mDir + "/save/anchor.sd";
    std::vector<uint8_t> raw;
    std::vector<std::vector<uint8_t>> blocks;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(path);
        state.ResumeTiming();
        blocks.assign(layers ? 5 : 3, {});
        for (uint8_t type = 1; type <= 3; ++type) {
            std::vector<uint8_t>& g = blocks[type - 1];
            // Reserves the group's own 12-byte head; its two sizes are filled in once all its
            // variables are appended.
            g.assign(12, 0);
            g[0] = kRecordGroup;
            g[1] = 1;
            uint32_t rawSum = 0;
            for (int32_t id = kFirstId; id < kFirstId + kVarCount; ++id) {
                const ScriptVariable* v = g_ppVariables[id];
                // The three passes each scan all the ids and keep one type, which matches the
                // groups because group equals type.
                if (v->mType != type) continue;
                FlattenVariable(v, raw);
                AppendCompressed(g, kRecordVariable, static_cast<uint16_t>(id), raw, false);
                // Sums what the records would take uncompressed, heads included: a 20-byte payload
                // adds 32. The size at offset 4 counts the compressed bytes instead.
                rawSum += static_cast<uint32_t>(raw.size()) + 12;
            }
            WriteLe32(&g[4], static_cast<uint32_t>(g.size() - 12));
            WriteLe32(&g[8], rawSum);
        }
        for (int k = 0; layers && k < 2; ++k) {
            const LayerRecord* rec =
                static_cast<LayerRecord*>(FindObject(g_pLayerRoot, k ? "W0/L2" : "W0/L1", FindLeaf)->mPayload);
            const size_t pixelBytes = static_cast<size_t>(rec->mWidth) * 4 * rec->mHeight;
            // Two 4-byte sizes, a 1,680-byte record and the pixels: 8 + 1680 + 3,686,400 =
            // 3,688,088 bytes. In the record only the width and height are set; the rest stays
            // zero.
            raw.assign(8 + 1680 + pixelBytes, 0);
            WriteLe32(&raw[0], 1680);
            WriteLe32(&raw[4], static_cast<uint32_t>(pixelBytes));
            WriteLe32(&raw[8 + 136], static_cast<uint32_t>(rec->mWidth));
            WriteLe32(&raw[8 + 140], static_cast<uint32_t>(rec->mHeight));
            std::memcpy(&raw[8 + 1680], rec->mPixels, pixelBytes);
            // Image blocks follow the three group blocks and hold a single record, with no group
            // head around it.
            AppendCompressed(blocks[3 + k], kRecordImage, 0, raw, true);
        }
        // 16 bytes of fields and a table of 1,024 four-byte offsets: 16 + 4096 = 4112, which is
        // also where the first block starts. Unused entries stay zero.
        uint8_t header[4112] = {};
        WriteLe32(header, kSaveMagic);
        WriteLe32(header + 4, kSaveVersion);
        WriteLe32(header + 8, static_cast<uint32_t>(blocks.size()));
        WriteLe32(header + 12, 1024);
        uint32_t pos = 4112;
        for (size_t b = 0; b < blocks.size(); ++b) {
            WriteLe32(header + 16 + 4 * b, pos);
            // The extra 4 bytes are the data number written ahead of each block, and the offset
            // points at that number. After a 100-byte first block the second would start at 4216.
            pos += 4 + static_cast<uint32_t>(blocks[b].size());
        }
        const std::string tmp = path + ".tmp";
        FILE* f = std::fopen(tmp.c_str(), "wb");
        std::fwrite(header, 1, sizeof header, f);
        for (size_t b = 0; b < blocks.size(); ++b) {
            uint8_t dno[4];
            WriteLe32(dno, static_cast<uint32_t>(b + 1));
            std::fwrite(dno, 1, 4, f);
            std::fwrite(blocks[b].data(), 1, blocks[b].size(), f);
        }
        // The order makes the save durable: fflush hands the buffered bytes to the system, fsync
        // puts them on disk, and only then does the rename give the file its final name. A crash
        // in between leaves the temporary file, not a partial one under the real name. Syncing the
        // folder afterwards makes the rename itself last.
        std::fflush(f);
        fsync(fileno(f));
        std::fclose(f);
        std::rename(tmp.c_str(), path.c_str());
        const int d = open((m.mDir + "/save").c_str(), O_RDONLY | O_DIRECTORY);
        fsync(d);
        close(d);
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
}

void BM_SaveVariables(benchmark::State& state) { EngineSave(state, false); }
void BM_AnchorVariables(benchmark::State& state) { AnchorSave(state, false); }
void BM_SaveWithLayers(benchmark::State& state) { EngineSave(state, true); }
void BM_AnchorWithLayers(benchmark::State& state) { AnchorSave(state, true); }
BENCHMARK(BM_SaveVariables)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnchorVariables)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveWithLayers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnchorWithLayers)->Unit(benchmark::kMillisecond);

// The five records read back by the load command (groups and images).
void BM_LoadWithLayers(benchmark::State& state)
{
    Machine& m = Setup();
    MakeLayers();
    UseScript(1);
    // Writes the file with all five blocks before timing starts, so the benchmark does not depend
    // on others having run.
    RunOnce(m);
    UseScript(2);
    for (auto _ : state) {
        // One pass for each group load, which ends the turn; the pass from instruction 3 loads
        // both images and stops at the wait. The position and the wait are set by hand before each
        // pass, so none starts out waiting.
        for (int32_t ip : {0, 1, 2, 3}) {
            m.mTask->mIp = ip;
            m.mTask->mWaitFrames = 0;
            g_nRunAgain = 0;
            ++g_taskPassCount;
            RunTaskTree(m.mRoot);
        }
    }
    if (g_bQuitRequested) state.SkipWithError("the load failed");
}
BENCHMARK(BM_LoadWithLayers)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
