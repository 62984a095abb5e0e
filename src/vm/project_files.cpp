// The project files of "kvbin": settings, messages, command definitions,
// variable count and definitions, script-file list and labels.
#include "vm/project_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "include/engine_state.h"
#include "include/file_lookup.h"
#include "include/game_window.h"
#include "include/project_config.h"
#include "include/safe_math.h"
#include "include/script_file.h"
#include "include/script_variable.h"
#include "objects/object_tree.h"
#include "objects/roots.h"
#include "resources/file_locate.h"
#include "resources/file_readers.h"
#include "shell/messages.h"
#include "vm/arg_plans.h"
#include "vm/expr.h"

// Loads the project's data files into the global tables that scripts run on, then places the first
// task at its start label. For each file a Load function reads the whole image and hands it to a
// Parse function, which takes ownership: it frees the image, or keeps it when the tables point
// into it. Parsing mostly goes through ByteReader, which checks bounds and remembers a failure.
// StartScripts runs the loads in the order their data needs, and ResetProjectTables releases
// everything again.
const char* g_ppCmdNames[121];
const char** g_pppCmdParamNames[121];
const uint8_t* g_ppCmdParamKinds[121];
const uint8_t* g_ppCmdParamChecks[121];
int32_t g_anCmdParamCount[121];
uint32_t g_nCmdTableStamp = 0;
const char* g_errnoTexts[kErrnoTextCount];
uint8_t g_keyMap[kKeyMapSize];
int32_t g_nVariableFileValue = 0;
uint8_t* g_pVarDefs = nullptr;
size_t g_nVarDefsSize = 0;

ScriptFile** g_ppScriptFiles = nullptr;
int32_t g_nScriptFiles = 0;
char** g_ppScriptFileNames = nullptr;
int32_t* g_anScriptFileValue = nullptr;
LabelEntry* g_pLabels = nullptr;
int32_t g_nLabels = 0;
int32_t g_labelBuckets[256];

namespace {

// Images that stay loaded: texts of the tables point into them.
uint8_t* s_messageImage = nullptr;
uint8_t* s_commandImage = nullptr;
// Per-command parameter tables of the command definitions (one block).
uint8_t* s_commandTables = nullptr;

constexpr const char kMessageFile[] = "kvbin\\kve.kbn";
constexpr const char kCommandFile[] = "kvbin\\kvc.kbn";
constexpr const char kVariableFile[] = "kvbin\\kvt.kbn";
constexpr const char kListFile[] = "kvbin\\kvt_list.kbn";
constexpr const char kDefinitionFile[] = "kvbin\\kvv.kbn";
constexpr const char kLabelFile[] = "kvbin\\kvl.kbn";

// A project file whose counts, lengths or offsets do not fit its size is
// taken as unreadable.
int32_t BadProjectFile(const char* name)
{
    ReportError(104010, 1, name);
    return -1;
}

// A reader of a file image that never steps outside it.
struct ByteReader {
    const uint8_t* mData;
    size_t mSize;
    size_t mPos;
    // Once set it stays set, and later reads return 0 or null without moving mPos. A caller can
    // therefore read several fields and test once afterwards.
    bool mFailed = false;

    // Only a test: unlike Skip and the reading methods, it does not mark the reader as failed.
    bool Have(size_t n) const { return !mFailed && RangeInside(mPos, n, mSize); }
    uint8_t U8()
    {
        if (!Have(1)) { mFailed = true; return 0; }
        return mData[mPos++];
    }
    uint16_t U16()
    {
        if (!Have(2)) { mFailed = true; return 0; }
        uint16_t v = ReadLe16(mData + mPos);
        mPos += 2;
        return v;
    }
    int32_t I32()
    {
        if (!Have(4)) { mFailed = true; return 0; }
        int32_t v = static_cast<int32_t>(ReadLe32(mData + mPos));
        mPos += 4;
        return v;
    }
    // A zero-terminated text inside the image; null when it runs off the end.
    const char* Text()
    {
        if (mFailed || mPos >= mSize) { mFailed = true; return nullptr; }
        const void* z = std::memchr(mData + mPos, 0, mSize - mPos);
        if (!z) { mFailed = true; return nullptr; }
        const char* s = reinterpret_cast<const char*>(mData + mPos);
        // The next read starts just behind the zero, so an empty text still takes one byte.
        mPos = static_cast<size_t>(static_cast<const uint8_t*>(z) - mData) + 1;
        return s;
    }
    bool Skip(size_t n)
    {
        if (!Have(n)) { mFailed = true; return false; }
        mPos += n;
        return true;
    }
};

}  // namespace

// Reads a whole file into memory. On success the caller owns *data and releases it with std::free;
// on failure *data is null, *size is 0 and the result is -1.
int32_t ReadProjectFile(const char* name, uint8_t** data, size_t* size, bool quietWhenMissing)
{
    *data = nullptr;
    *size = 0;
    FileLookup lookup;
    int32_t r = LocateFile(&lookup, name, 0);
    // This result has its own error, which is reported even when quietWhenMissing is set; the flag
    // silences only the other results of zero or less.
    if (r == -2) {
        ReportError(901040, 1, name);
        return -1;
    }
    if (r <= 0) {
        if (!quietWhenMissing) ReportError(104060, 1, name);
        return -1;
    }
    // A failed read may still have left a buffer, so it is freed here; std::free accepts null as
    // well.
    if (ReadFoundFile(&lookup, name) < 0 || !lookup.mpData) {
        std::free(lookup.mpData);
        return -1;
    }
    *data = lookup.mpData;
    *size = lookup.mSize;
    return 0;
}

// ---------------------------------------------------------------------------
// "kvbin\kve.kbn"

int32_t ParseMessageTable(uint8_t* image, size_t size)
{
    // The count is at byte 8 and four skipped bytes follow it, so the records start at byte 16.
    ByteReader r{image, size, 8};
    int32_t count = r.I32();
    if (r.mFailed || count < 0 || !r.Skip(4)) {
        std::free(image);
        return BadProjectFile(kMessageFile);
    }
    // A bad header returns before this point and leaves the old table in place; a bad record found
    // later leaves the table empty.
    ResetMessageTable();
    // The table has 256 places; further records are not read.
    if (count > kMessageTableSize) count = kMessageTableSize;
    for (int32_t j = 0; j < count; ++j) {
        int32_t number = r.I32();
        const char* text = r.Text();
        if (r.mFailed) {
            // Entries added so far point into this image, so the table is emptied before the image
            // is freed.
            ResetMessageTable();
            std::free(image);
            return BadProjectFile(kMessageFile);
        }
        AddMessageTableEntry(number, text);
    }
    // The old image can go now because the reset above dropped the entries that pointed into it.
    // The new image must stay for as long as its entries do.
    std::free(s_messageImage);
    s_messageImage = image;
    return 0;
}

int32_t LoadMessageTable()
{
    uint8_t* data;
    size_t size;
    if (ReadProjectFile(kMessageFile, &data, &size, false) != 0) return -1;
    return ParseMessageTable(data, size);
}

// ---------------------------------------------------------------------------
// "kvbin\kvc.kbn"

namespace {

void ClearCommandTables()
{
    // What was taken from the old definitions (argument plans) is stale now.
    ++g_nCmdTableStamp;
    for (int32_t c = 0; c < kCommandCount; ++c) {
        g_ppCmdNames[c] = nullptr;
        g_pppCmdParamNames[c] = nullptr;
        g_ppCmdParamKinds[c] = nullptr;
        g_ppCmdParamChecks[c] = nullptr;
        g_anCmdParamCount[c] = 0;
    }
    // Unset error texts are empty strings rather than null; ParseCommandTable keeps to the same
    // rule.
    for (auto& t : g_errnoTexts) t = "";
    std::memset(g_keyMap, 0, sizeof g_keyMap);
    // The pointers into this block were cleared in the loop above, so none is left dangling.
    std::free(s_commandTables);
    s_commandTables = nullptr;
}

}  // namespace

int32_t ParseCommandTable(uint8_t* image, size_t size)
{
    // The tables are cleared before the header is checked, so a refused file leaves no command
    // definitions, not the earlier ones.
    ClearCommandTables();
    ByteReader r{image, size, 8};
    int32_t count = r.I32();
    if (r.mFailed || count < 0 || !r.Skip(4)) {
        std::free(image);
        return BadProjectFile(kCommandFile);
    }
    // Each command takes at least 2 bytes: a count beyond the file is refused
    // before anything is allocated.
    if (static_cast<uint64_t>(count) * 2 > size) {
        std::free(image);
        return BadProjectFile(kCommandFile);
    }
    // First walk: sizes of the parameter tables of the commands kept (at most 121).
    size_t total = 0;
    {
        // Walks a copy, so r still stands at the first command for the second walk. Once this walk
        // has passed, the second one reads the same bytes and needs no failure checks for the
        // commands.
        ByteReader w = r;
        for (int32_t c = 0; c < count && !w.mFailed; ++c) {
            w.Text();
            uint8_t n = w.U8();
            if (c < kCommandCount) total += n;
            for (uint8_t k = 0; k < n && !w.mFailed; ++k) {
                w.Text();
                w.Skip(2);
            }
        }
        if (w.mFailed) {
            std::free(image);
            return BadProjectFile(kCommandFile);
        }
    }
    // One block holds the name pointers, then the kinds, then the checks. With 10 parameters and
    // 8-byte pointers the kinds start at byte 80 and the checks at byte 90. The pointers come
    // first to stay aligned, and the extra byte avoids a malloc of size 0, which may return null.
    s_commandTables = static_cast<uint8_t*>(std::malloc(total * (sizeof(const char*) + 2) + 1));
    if (!s_commandTables) {
        std::free(image);
        ReportErrorText(100010, 1);
        return -1;
    }
    const char** names = reinterpret_cast<const char**>(s_commandTables);
    uint8_t* kinds = s_commandTables + total * sizeof(const char*);
    uint8_t* checks = kinds + total;
    for (int32_t c = 0; c < count; ++c) {
        const char* name = r.Text();
        uint8_t n = r.U8();
        bool keep = c < kCommandCount;   // definitions beyond 121 commands are not kept
        if (keep) {
            g_ppCmdNames[c] = name;
            g_anCmdParamCount[c] = n;
            // A command without parameters gets the same table addresses as the command after it,
            // so the count, not the pointer, tells whether it has any.
            g_pppCmdParamNames[c] = names;
            g_ppCmdParamKinds[c] = kinds;
            g_ppCmdParamChecks[c] = checks;
        }
        // Parameters of commands that are not kept must still be read, because the error texts
        // follow the last command.
        for (uint8_t k = 0; k < n; ++k) {
            const char* pn = r.Text();
            uint8_t kind = r.U8();
            uint8_t check = r.U8();
            if (keep) {
                *names++ = pn;
                *kinds++ = kind;
                *checks++ = check;
            }
        }
    }
    for (int32_t e = 0; e < kErrnoTextCount; ++e) {
        const char* t = r.Text();
        g_errnoTexts[e] = t ? t : "";
    }
    // An error text that ran off the end has already marked r as failed, so this test covers those
    // texts as well as the key map.
    if (!r.Have(kKeyMapSize)) {
        // The tables already point into the image and must be cleared before it is freed.
        ClearCommandTables();
        std::free(image);
        return BadProjectFile(kCommandFile);
    }
    std::memcpy(g_keyMap, image + r.mPos, kKeyMapSize);
    // Nothing refers to the old image any more: its names were dropped by the clearing at the top.
    std::free(s_commandImage);
    s_commandImage = image;
    return 0;
}

int32_t LoadCommandTable()
{
    uint8_t* data;
    size_t size;
    if (ReadProjectFile(kCommandFile, &data, &size, false) != 0) return -1;
    if (ParseCommandTable(data, size) != 0) return -1;
    BindCommandHandlers();
    return 0;
}

// ---------------------------------------------------------------------------
// "kvbin\kvt.kbn"

namespace {

void FreeVariables()
{
    if (g_ppVariables) {
        for (int32_t i = 0; i < g_nVariables; ++i) {
            // A slot can be null when an allocation failed part way.
            if (!g_ppVariables[i]) continue;
            FreeVarElements(g_ppVariables[i]);
            std::free(g_ppVariables[i]);
        }
    }
    std::free(g_ppVariables);
    g_ppVariables = nullptr;
    g_nVariables = 0;
}

// Variable ids are 16-bit in the compiled code and the definitions: more
// slots could never be named.
constexpr int32_t kMaxVariableSlots = 65536;

}  // namespace

int32_t ParseVariableCount(uint8_t* image, size_t size)
{
    if (size < 16) {
        std::free(image);
        return BadProjectFile(kVariableFile);
    }
    int32_t version = static_cast<int32_t>(ReadLe32(image + 4));
    int32_t count = static_cast<int32_t>(ReadLe32(image + 8));
    int32_t value = static_cast<int32_t>(ReadLe32(image + 12));
    // The three header values have been copied out, so the image is freed once here and the later
    // exits need not care about it.
    std::free(image);
    if (version != kVariableFileVersion) {
        ReportErrorText(105000, 1);
        return -1;
    }
    if (count < 0) return BadProjectFile(kVariableFile);
    // The version and the count have passed by now, so a refused file leaves the existing
    // variables untouched.
    FreeVariables();
    // One slot more than the count, up to the cap: 10 gives 11, while 65535 and anything above
    // give 65536. Comparing before adding keeps count + 1 from overflowing.
    int32_t slots = count >= kMaxVariableSlots ? kMaxVariableSlots : count + 1;
    g_ppVariables = static_cast<ScriptVariable**>(std::calloc(static_cast<size_t>(slots), sizeof(ScriptVariable*)));
    if (!g_ppVariables) {
        ReportErrorText(100010, 1);
        return -1;
    }
    for (int32_t i = 0; i < slots; ++i) {
        g_ppVariables[i] = static_cast<ScriptVariable*>(std::calloc(1, sizeof(ScriptVariable)));
        if (!g_ppVariables[i]) {
            // Only the slots before i exist, so this count lets FreeVariables release exactly
            // those.
            g_nVariables = i;
            ReportErrorText(100010, 1);
            return -1;
        }
    }
    g_nVariables = slots;
    g_nVariableFileValue = value;
    return 0;
}

int32_t LoadVariableCount()
{
    uint8_t* data;
    size_t size;
    if (ReadProjectFile(kVariableFile, &data, &size, false) != 0) return -1;
    return ParseVariableCount(data, size);
}

// ---------------------------------------------------------------------------
// "kvbin\kvt_list.kbn"

namespace {

void FreeScriptFileList()
{
    if (g_ppScriptFileNames) {
        for (int32_t i = 0; i < g_nScriptFiles; ++i) std::free(g_ppScriptFileNames[i]);
    }
    std::free(g_ppScriptFileNames);
    std::free(g_anScriptFileValue);
    g_ppScriptFileNames = nullptr;
    g_anScriptFileValue = nullptr;
    if (g_ppScriptFiles) {
        for (int32_t i = 0; i < g_nScriptFiles; ++i) {
            ScriptFile* f = g_ppScriptFiles[i];
            if (!f) continue;
            FreeScriptFile(f);
        }
    }
    std::free(g_ppScriptFiles);
    g_ppScriptFiles = nullptr;
    // Both loops above run up to this count, so it is reset only after them.
    g_nScriptFiles = 0;
}

// Script file indexes are 16-bit in labels, tasks and call frames.
constexpr int32_t kMaxScriptFiles = 65536;

}  // namespace

// Needs g_nScriptFiles to be set already. It frees the pointer array alone, not the script files
// in it, so those must be released first, as ParseScriptFileList does through FreeScriptFileList.
// The one extra entry keeps the allocation from having size 0.
int32_t AllocScriptFiles()
{
    std::free(g_ppScriptFiles);
    g_ppScriptFiles = static_cast<ScriptFile**>(std::calloc(static_cast<size_t>(g_nScriptFiles) + 1, sizeof(ScriptFile*)));
    if (!g_ppScriptFiles) {
        ReportErrorText(100010, 1);
        return -1;
    }
    return 0;
}

int32_t ParseScriptFileList(uint8_t* image, size_t size)
{
    FreeScriptFileList();
    ByteReader r{image, size, 8};
    int32_t count = r.I32();
    // Each record takes at least 28 bytes.
    if (r.mFailed || count < 0 || count > kMaxScriptFiles || static_cast<uint64_t>(count) * 28 > size - r.mPos) {
        std::free(image);
        return BadProjectFile(kListFile);
    }
    g_ppScriptFileNames = static_cast<char**>(std::calloc(static_cast<size_t>(count) + 1, sizeof(char*)));
    g_anScriptFileValue = static_cast<int32_t*>(std::calloc(static_cast<size_t>(count) + 1, sizeof(int32_t)));
    if (!g_ppScriptFileNames || !g_anScriptFileValue) {
        std::free(image);
        FreeScriptFileList();
        ReportErrorText(100010, 1);
        return -1;
    }
    // Set before the loop: the arrays are zeroed, so FreeScriptFileList can run over the full
    // count even when only some names are filled in.
    g_nScriptFiles = count;
    for (int32_t j = 0; j < count; ++j) {
        int32_t index = r.I32();
        int32_t len = r.I32();
        // Behind the name come 16 skipped bytes and a 4-byte value, hence 20. Together with the
        // index and the length that makes the 28-byte minimum used above.
        if (r.mFailed || len < 0 || !r.Have(static_cast<size_t>(len) + 20)) {
            std::free(image);
            FreeScriptFileList();
            return BadProjectFile(kListFile);
        }
        if (index < 0 || index >= count) {
            std::free(image);
            FreeScriptFileList();
            ReportErrorText(901030, 1);
            return -1;
        }
        char* name = static_cast<char*>(std::malloc(static_cast<size_t>(len) + 1));
        if (!name) {
            std::free(image);
            FreeScriptFileList();
            ReportErrorText(100010, 1);
            return -1;
        }
        std::memcpy(name, image + r.mPos, static_cast<size_t>(len));
        name[len] = '\0';
        // If an index occurs twice, the later name replaces the earlier one. An index that never
        // occurs keeps a null name.
        std::free(g_ppScriptFileNames[index]);
        g_ppScriptFileNames[index] = name;
        r.Skip(static_cast<size_t>(len) + 16);
        g_anScriptFileValue[j] = r.I32();
    }
    std::free(image);
    return AllocScriptFiles();
}

int32_t LoadScriptFileList()
{
    uint8_t* data;
    size_t size;
    if (ReadProjectFile(kListFile, &data, &size, false) != 0) return -1;
    return ParseScriptFileList(data, size);
}

// ---------------------------------------------------------------------------
// "kvbin\kvv.kbn"

namespace {

// One variable definition, read from the kept image.
struct VarDefinition {
    uint8_t mScope;
    uint8_t mGroup;
    uint16_t mFile;
    uint16_t mId;
    uint8_t mType;
    uint8_t mDimCount;
    uint32_t mDims[kMaxVarDims];
    // For a number, mInt and mReal are two readings of the same eight bytes; mType tells which one
    // counts.
    int64_t mInt;
    double mReal;
    // Points into the file image and is not owned, so it is valid only while that image is kept.
    const uint8_t* mCode;
    uint16_t mCodeLen;
};

// Reads one record; false when it does not fit or is not well formed.
bool ReadVarDefinition(ByteReader& r, VarDefinition* d)
{
    d->mScope = r.U8();
    d->mGroup = r.U8();
    d->mFile = r.U16();
    d->mId = r.U16();
    d->mType = r.U8();
    d->mDimCount = r.U8();
    // Must come before the loop, because mDims has room for just kMaxVarDims entries.
    if (r.mFailed || d->mDimCount > kMaxVarDims) return false;
    for (int32_t j = 0; j < d->mDimCount; ++j) d->mDims[j] = static_cast<uint32_t>(r.I32());
    d->mInt = 0;
    d->mReal = 0.0;
    d->mCode = nullptr;
    d->mCodeLen = 0;
    switch (d->mType) {
    case kVarInt:
    case kVarReal:
        if (!r.Have(8)) return false;
        d->mInt = static_cast<int64_t>(ReadLe64(r.mData + r.mPos));
        {
            uint64_t bits = ReadLe64(r.mData + r.mPos);
            // Copying the bits gives the double with the same representation, without a conversion
            // and without breaking the aliasing rules.
            std::memcpy(&d->mReal, &bits, sizeof(double));
        }
        r.Skip(8);
        break;
    case kVarString:
        d->mCodeLen = r.U16();
        if (!r.Have(d->mCodeLen)) return false;
        d->mCode = r.mData + r.mPos;
        r.Skip(d->mCodeLen);
        break;
    default:
        // The size of the value depends on the type, so with an unknown type the start of the next
        // record cannot be found.
        return false;
    }
    return !r.mFailed;
}

}  // namespace

int32_t ParseVariableDefinitions(uint8_t* image, size_t size)
{
    // The whole file is walked once here so that InitVariables can trust it.
    ByteReader r{image, size, 8};
    uint16_t count = r.U16();
    VarDefinition d;
    for (uint32_t j = 0; j < count && !r.mFailed; ++j) {
        // One malformed record refuses the whole file; setting the reader's own flag also ends the
        // loop.
        if (!ReadVarDefinition(r, &d)) r.mFailed = true;
    }
    if (r.mFailed) {
        std::free(image);
        return BadProjectFile(kDefinitionFile);
    }
    // The earlier definitions are replaced only after the full walk has passed, so a refused file
    // leaves them usable.
    std::free(g_pVarDefs);
    g_pVarDefs = image;
    g_nVarDefsSize = size;
    return 0;
}

int32_t LoadVariableDefinitions()
{
    uint8_t* data;
    size_t size;
    if (ReadProjectFile(kDefinitionFile, &data, &size, false) != 0) return -1;
    return ParseVariableDefinitions(data, size);
}

// Gives variables their dimensions and start values. Key -1 applies the definitions of scope 1 and
// 3; any other key applies those of scope 2 whose mFile equals it, so key 3 sets up the scope 2
// variables of file 3. Without loaded definitions it succeeds and does nothing.
int32_t InitVariables(int32_t key)
{
    if (!g_pVarDefs) return 0;
    char* scratch = static_cast<char*>(std::malloc(kVarTextSize));
    if (!scratch) {
        ReportErrorText(100010, 1);
        return -1;
    }
    ByteReader r{g_pVarDefs, g_nVarDefsSize, 8};
    uint16_t count = r.U16();
    int32_t result = 0;
    VarDefinition d;
    for (uint32_t j = 0; j < count; ++j) {
        if (!ReadVarDefinition(r, &d)) break;
        // The id is checked before the scope, so a bad id fails the call even in a definition that
        // would not be applied. Definitions already applied stay in effect.
        if (d.mId >= g_nVariables) {
            ReportErrorText(900070, 1);
            result = -1;
            break;
        }
        bool apply = (key == -1 && (d.mScope == 1 || d.mScope == 3)) || (key == d.mFile && d.mScope == 2);
        if (!apply) continue;
        ScriptVariable* v = g_ppVariables[d.mId];
        v->mGroup = d.mGroup;
        v->mDimCount = d.mDimCount;
        // Unused dimensions are zeroed so that none remain from an earlier use. This is done
        // before the Alloc calls, which are passed just the id and the start value.
        for (int32_t k = 0; k < kMaxVarDims; ++k) v->mDims[k] = k < d.mDimCount ? d.mDims[k] : 0;
        int32_t rc;
        if (d.mType == kVarInt) rc = AllocVarInts(d.mId, d.mInt);
        else if (d.mType == kVarReal) rc = AllocVarReals(d.mId, d.mReal);
        else {
            // A string's start value is stored as expression code, so it is evaluated into the
            // scratch buffer first.
            int32_t n = EvalExprString(scratch, d.mCode, d.mCodeLen);
            rc = AllocVarStrings(d.mId, scratch, static_cast<size_t>(n));
        }
        if (rc != 0) {
            result = -1;
            break;
        }
    }
    std::free(scratch);
    return result;
}

// ---------------------------------------------------------------------------
// "kvbin\kvl.kbn"

namespace {

// Frees names only up to g_nLabels, so ParseLabels keeps that count equal to the entries that own
// a name, also when it stops half way.
void FreeLabels()
{
    if (g_pLabels) {
        for (int32_t i = 0; i < g_nLabels; ++i) std::free(g_pLabels[i].mName);
    }
    std::free(g_pLabels);
    g_pLabels = nullptr;
    g_nLabels = 0;
    std::memset(g_labelBuckets, 0, sizeof g_labelBuckets);
}

}  // namespace

int32_t ParseLabels(uint8_t* image, size_t size)
{
    FreeLabels();
    ByteReader r{image, size, 8};
    int32_t count = r.I32();
    // The 1036 bytes are 8 at the front, the 4-byte count and 1024 for the buckets. Have(1024) is
    // tested first, so the subtraction cannot wrap. A label takes at least 13 bytes: its length
    // byte and 12 of fixed fields.
    if (r.mFailed || count < 0 || !r.Have(1024) || static_cast<uint64_t>(count) * 13 > size - 1036) {
        std::free(image);
        return BadProjectFile(kLabelFile);
    }
    for (int32_t b = 0; b < 256; ++b) g_labelBuckets[b] = r.I32();
    // The file's value for bucket 0 is read just to keep the position right and is then replaced.
    g_labelBuckets[0] = 0;
    g_pLabels = static_cast<LabelEntry*>(std::calloc(static_cast<size_t>(count) + 1, sizeof(LabelEntry)));
    if (!g_pLabels) {
        std::free(image);
        ReportErrorText(100010, 1);
        return -1;
    }
    for (int32_t j = 0; j < count; ++j) {
        uint8_t len = r.U8();
        // The 12 bytes are the hash and the position with 4 each, the file with 2 and the two
        // depths with 1 each. After this test the reads below cannot fail.
        if (!r.Have(static_cast<size_t>(len) + 12)) {
            g_nLabels = j;
            FreeLabels();
            std::free(image);
            return BadProjectFile(kLabelFile);
        }
        char* name = static_cast<char*>(std::malloc(static_cast<size_t>(len) + 1));
        if (!name) {
            g_nLabels = j;
            FreeLabels();
            std::free(image);
            ReportErrorText(100010, 1);
            return -1;
        }
        std::memcpy(name, image + r.mPos, len);
        name[len] = '\0';
        r.Skip(len);
        LabelEntry& e = g_pLabels[j];
        e.mName = name;
        e.mHash = static_cast<uint32_t>(r.I32());
        e.mIp = r.I32();
        e.mFile = r.U16();
        e.mBlockDepth = r.U8();
        e.mLoopDepth = r.U8();
        g_nLabels = j + 1;
    }
    std::free(image);
    return 0;
}

int32_t LoadLabels()
{
    uint8_t* data;
    size_t size;
    if (ReadProjectFile(kLabelFile, &data, &size, false) != 0) return -1;
    return ParseLabels(data, size);
}

// ---------------------------------------------------------------------------

int32_t StartScripts()
{
    // The order matters: InitVariables needs the slots from LoadVariableCount as well as the
    // definitions, and the label lookup needs LoadLabels.
    if (LoadMessageTable() != 0) return 1;
    if (LoadCommandTable() != 0) return 1;
    if (LoadVariableCount() != 0) return 1;
    if (LoadScriptFileList() != 0) return 1;
    if (LoadVariableDefinitions() != 0) return 1;
    if (InitVariables(-1) != 0) return 1;
    if (LoadLabels() != 0) return 1;
    static const char kStart[] = "SYSTEM_START";
    // The length passed leaves out the terminating zero: 12 for this name.
    int32_t label = FindLabel(kStart, sizeof kStart - 1);
    if (label < 0) {
        ReportError(108180, 1, kStart);
        return 1;
    }
    ObjectNode* node = g_pTaskRoot ? FindObject(g_pTaskRoot, "SYSTEM", FindLeaf) : nullptr;
    TaskRecord* task = node ? static_cast<TaskRecord*>(node->mPayload) : nullptr;
    // A missing task returns -1 and reports nothing here; the other failures in this function
    // return 1.
    if (!task) return -1;
    const LabelEntry& e = g_pLabels[label];
    if (LoadScriptFile(e.mFile) != 1) {
        char name[32];
        // The name is built only for the error: file 7 gives "kvbin\kvt00007.kbn".
        std::snprintf(name, sizeof name, "kvbin\\kvt%05d.kbn", static_cast<int32_t>(e.mFile));
        ReportError(104060, 1, name);
        return 1;
    }
    EnterScriptFile(task, e.mFile);
    // Position and depths are set after EnterScriptFile, so the label's values are the ones the
    // task starts with.
    task->mIp = e.mIp;
    task->mBlockDepth = e.mBlockDepth;
    task->mLoopDepth = e.mLoopDepth;
    return 0;
}

void ResetProjectTables()
{
    // The tables are emptied before the images they point into are freed. Freed pointers go back
    // to null, so a second call or a later load finds nothing stale to free.
    ResetMessageTable();
    std::free(s_messageImage);
    s_messageImage = nullptr;
    ClearCommandTables();
    std::free(s_commandImage);
    s_commandImage = nullptr;
    FreeVariables();
    FreeScriptFileList();
    std::free(g_pVarDefs);
    g_pVarDefs = nullptr;
    g_nVarDefsSize = 0;
    FreeLabels();
}
