// Comma-separated text files: the load command splits them into the elements
// of a string array, the count command counts their fields.
//
// Reading rules shared by both: a two-byte character is taken whole; a
// double quote toggles the double-quote state and a single quote the
// single-quote state (the quotes stay in the data); a comma outside both is a
// separator; CR LF, a lone CR and a lone LF end a line whatever the quote
// states; a line end clears the double-quote state while the single-quote
// state carries over.
#include <cstdlib>
#include <cstring>

#include "include/command_args.h"
#include "include/command_handlers.h"
#include "include/script_variable.h"
#include "include/sjis.h"
#include "resources/packs.h"
#include "shell/messages.h"
#include "vm/data_commands.h"
#include "vm/project_files.h"

namespace {

bool IsBlank(uint8_t b) { return b == ' ' || b == '\t'; }

// The walk over the data; calls onSeparator / onLineEnd with the state of
// the line. End: whether the data ends with a virtual CR LF.
struct CsvWalker {
    const uint8_t* mData;
    size_t mSize;
    bool mDouble = false;
    bool mSingle = false;

    // Length of the line end at pos (0 when none).
    size_t LineEnd(size_t pos) const
    {
        if (mData[pos] == '\n') return 1;
        if (mData[pos] == '\r') return (pos + 1 < mSize && mData[pos + 1] == '\n') ? 2 : 1;
        return 0;
    }
};

struct CsvSplitState {
    size_t mMaxField;
    CsvFieldSink mSink;
    void* mCtx;
    int64_t mFields = 0;
};

void EmitField(CsvSplitState& st, const uint8_t* data, size_t begin, size_t end)
{
    size_t len = end > begin ? end - begin : 0;
    // A field longer than a slot keeps what fits, never splitting a character.
    if (len > st.mMaxField) {
        size_t cut = 0;
        while (cut < len) {
            size_t step = (IsSjisLead(data[begin + cut]) && cut + 1 < len) ? 2 : 1;
            if (cut + step > st.mMaxField) break;
            cut += step;
        }
        len = cut;
    }
    if (st.mSink) st.mSink(st.mCtx, reinterpret_cast<const char*>(data + begin), len);
    ++st.mFields;
}

// Name of a comma-separated file as the lookup wants it.
void DataFileName(char* name, size_t capacity, const char* text)
{
    ClipSjisCopy(name, capacity, text);
    LowerCaseSjis(name);
    for (char* s = name; *s; ++s) {
        if (IsSjisLead(static_cast<uint8_t>(*s)) && s[1]) ++s;
        else if (*s == '/') *s = '\\';
    }
}

constexpr size_t kPathLimit = 260;

struct StoreCtx {
    int32_t mId;
    int64_t mNext;
};
void StoreField(void* ctx, const char* bytes, size_t length)
{
    StoreCtx* c = static_cast<StoreCtx*>(ctx);
    if (c->mId) SetVarStringBytesChecked(c->mId, c->mNext, bytes, length);
    ++c->mNext;
}

}  // namespace

int64_t SplitCsvFields(const uint8_t* input, size_t inputSize, size_t maxField, CsvFieldSink field, void* ctx)
{
    // The data is read with CR LF appended.
    uint8_t* data = static_cast<uint8_t*>(std::malloc(inputSize + 2));
    if (!data) return 0;
    if (inputSize) std::memcpy(data, input, inputSize);
    data[inputSize] = '\r';
    data[inputSize + 1] = '\n';
    size_t size = inputSize + 2;
    CsvWalker w{data, size};
    CsvSplitState st{maxField, field, ctx};
    size_t fieldBegin = 0;
    bool started = false;      // the field has a byte other than blanks and quotes
    bool lineSeparator = false;
    bool lineContent = false;  // the line has a byte other than blanks and quotes
    size_t pos = 0;
    while (pos < size) {
        uint8_t b = data[pos];
        size_t end = w.LineEnd(pos);
        if (end) {
            if (lineSeparator) EmitField(st, data, fieldBegin, pos);
            else if (!lineContent) EmitField(st, data, pos, pos);
            pos += end;
            w.mDouble = false;
            fieldBegin = pos;
            started = false;
            lineSeparator = false;
            lineContent = false;
            continue;
        }
        if (IsSjisLead(b) && pos + 1 < size) {
            started = true;
            lineContent = true;
            pos += 2;
            continue;
        }
        if (b == '"') {
            w.mDouble = !w.mDouble;
        } else if (b == '\'') {
            w.mSingle = !w.mSingle;
        } else if (b == ',' && !w.mDouble && !w.mSingle) {
            EmitField(st, data, fieldBegin, pos);
            lineSeparator = true;
            fieldBegin = pos + 1;
            started = false;
            ++pos;
            continue;
        } else if (IsBlank(b)) {
            // Leading blanks (and a quote before such a blank) are dropped.
            if (!started) fieldBegin = pos + 1;
        } else {
            started = true;
            lineContent = true;
        }
        ++pos;
    }
    std::free(data);
    return st.mFields;
}

int64_t StoreCsvFields(const uint8_t* data, size_t size, int32_t id)
{
    StoreCtx ctx{id, 0};
    return SplitCsvFields(data, size, kVarTextSize - 1, StoreField, &ctx);
}

int64_t CountCsvFields(const uint8_t* data, size_t size)
{
    CsvWalker w{data, size};
    int64_t count = 0;
    bool lineSeparator = false;
    bool lineContent = false;
    size_t pos = 0;
    while (pos < size) {
        uint8_t b = data[pos];
        size_t end = w.LineEnd(pos);
        if (end) {
            if (lineSeparator || lineContent) ++count;
            pos += end;
            w.mDouble = false;
            lineSeparator = false;
            lineContent = false;
            continue;
        }
        if (IsSjisLead(b) && pos + 1 < size) {
            lineContent = true;
            pos += 2;
            continue;
        }
        if (b == '"') w.mDouble = !w.mDouble;
        else if (b == '\'') w.mSingle = !w.mSingle;
        else if (b == ',' && !w.mDouble && !w.mSingle) {
            ++count;
            lineSeparator = true;
        } else if (!IsBlank(b)) {
            lineContent = true;
        }
        ++pos;
    }
    return count;
}

// Command 7.
int32_t CmdCsvLoad()
{
    if (FetchCommandArgs(7) != 0) return -1;
    if (!ArgPresent(0)) return 0;
    int32_t id = 0;
    if (ArgPresent(1)) {
        id = g_argVarId[ArgSlot(1)];
        const ScriptVariable* v = VarRecord(id);
        if (!v || v->mType != kVarString) {
            ReportScriptErrorText(101140, 1);
            return -1;
        }
    }
    char name[kPathLimit];
    DataFileName(name, sizeof name, ArgStr(0));
    uint8_t* data = nullptr;
    size_t size = 0;
    if (ReadProjectFile(name, &data, &size, false) != 0) return -1;
    StoreCsvFields(data, size, id);
    std::free(data);
    return 0;
}

// Command 8.
int32_t CmdCsvCount()
{
    if (FetchCommandArgs(8) != 0) return -1;
    if (!ArgPresent(0) || !ArgPresent(1)) return 0;
    char name[kPathLimit];
    DataFileName(name, sizeof name, ArgStr(0));
    uint8_t* data = nullptr;
    size_t size = 0;
    if (ReadProjectFile(name, &data, &size, false) != 0) return -1;
    int64_t count = CountCsvFields(data, size);
    std::free(data);
    if (ArgPresent(2)) SetVarInt(g_argVarId[ArgSlot(2)], g_argVarIndex[ArgSlot(2)], count);
    return 0;
}
