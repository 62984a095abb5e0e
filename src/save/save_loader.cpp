// The load command (54): reads one record by DNO from a ".sd" file or a
// memory slot and puts it back into a variable, a layer, every variable of a
// group, or the memory slots.
//
// Files and slot images are outside data (a slot may have come from a file
// through DNO 1024): one bounded reader serves both, and every offset, size
// and count is tested against the data before anything is allocated or
// changed.
#include <cstdlib>
#include <cstring>

#include "include/command_args.h"
#include "include/command_handlers.h"
#include "include/engine_state.h"
#include "include/object_node.h"
#include "include/safe_math.h"
#include "include/script_variable.h"
#include "objects/object_tree.h"
#include "platform/file.h"
#include "save/save_data.h"
#include "save/save_paths.h"
#include "save/save_texts.h"
#include "shell/frame.h"
#include "shell/messages.h"
#include "vm/command_args.h"
#include "vm/flow_commands.h"

namespace {

constexpr int32_t kLoadCommand = 54;
// The stdio buffer of save files, allocated once for the run.
constexpr int64_t kLoadFileBufferBytes = 16384;
uint8_t g_abLoadFileBuffer[kLoadFileBufferBytes];

// A save file or a slot image.
struct SaveSource {
    PlatFile* mFile = nullptr;
    int32_t mSlot = -1;
    int64_t mSize = 0;
    const char* mName = "";
};

// Reads count bytes at pos; false when they do not lie inside the source or
// the file cannot be read.
bool ReadAt(SaveSource& s, int64_t pos, void* out, int64_t count)
{
    if (pos < 0 || count < 0 || !RangeInside(static_cast<uint64_t>(pos), static_cast<uint64_t>(count),
                                              static_cast<uint64_t>(s.mSize)))
        return false;
    if (count == 0) return true;
    if (!s.mFile) {
        g_anMemSlotPos[s.mSlot] = static_cast<int32_t>(pos);
        SlotReadBytes(s.mSlot, out, count);
        return true;
    }
    if (PlatFileSeek(s.mFile, pos, PlatSeek::Begin) != pos) return false;
    for (int64_t got = 0; got < count;) {
        const int64_t n = PlatFileRead(s.mFile, static_cast<uint8_t*>(out) + got, count - got);
        if (n <= 0) return false;
        got += n;
    }
    return true;
}

bool ReadU32At(SaveSource& s, int64_t pos, uint32_t* v)
{
    uint8_t b[4];
    if (!ReadAt(s, pos, b, 4)) return false;
    *v = ReadLe32(b);
    return true;
}

// What LoadFromSource gives for a group record that loaded: the turn ends.
constexpr int32_t kGroupLoaded = 1;

// The memory box of the load command (a slot's names the DNO and the sizes); -1.
int32_t ReportLoadNoMemory(const SaveSource& s, int64_t dno, uint32_t stored, uint32_t raw)
{
    if (s.mFile) ShowMessageBox(nullptr, kTextLoadNoMemory);
    else ShowMessageBox(nullptr, kTextLoadNoMemoryId, static_cast<int32_t>(dno), stored, raw);
    return -1;
}

// The command that defines variables of a type (for message 102120).
int32_t DefinitionCommand(uint8_t type) { return type == kVarInt ? 50 : type == kVarReal ? 25 : 92; }

// DNO 1024 read from a file: the 500 slot images, all decoded into new
// buffers before any slot is replaced.
int32_t RestoreMemorySlots(SaveSource& s, int64_t pos)
{
    uint32_t stored = 0;
    if (!ReadU32At(s, pos + 4, &stored)) return ReportInvalidSave(s.mName);
    const int64_t end = pos + kRecordHeadBytes + stored;
    if (end > s.mSize) return ReportInvalidSave(s.mName);
    pos += kRecordHeadBytes;
    uint8_t* images[kMemSlotCount] = {};
    int32_t sizes[kMemSlotCount] = {};
    uint8_t* packed = nullptr;
    int32_t result = 0;
    const int32_t method = SlotBlockMethod();
    for (int32_t k = 0; k < kMemSlotCount && result == 0; ++k) {
        uint32_t raw = 0;
        uint32_t length = 0;
        if (pos + 8 > end || !ReadU32At(s, pos, &raw) || !ReadU32At(s, pos + 4, &length)) {
            result = ReportInvalidSave(s.mName);
            break;
        }
        pos += 8;
        if (raw == 0) continue;
        if (raw > INT32_MAX || !RawSizeFits(raw, INT32_MAX, method, length) || pos + length > end) {
            result = ReportInvalidSave(s.mName);
            break;
        }
        uint8_t* grown = static_cast<uint8_t*>(std::realloc(packed, length > 0 ? length : 1));
        if (!grown) {
            ShowMessageBox(nullptr, kTextLoadNoMemory);
            result = -1;
            break;
        }
        packed = grown;
        if (!ReadAt(s, pos, packed, length)) {
            result = ReportInvalidSave(s.mName);
            break;
        }
        // The image is allocated only for a size that the stream can give.
        const bool possible = StreamCanProduce(method, packed, length, raw);
        images[k] = possible ? static_cast<uint8_t*>(std::malloc(raw)) : nullptr;
        if (possible && !images[k]) {
            ShowMessageBox(nullptr, kTextLoadNoMemory);
            result = -1;
            break;
        }
        if (!possible || UncompressBytes(method, packed, length, images[k], raw) != 0) {
            ShowMessageBox(nullptr, method == kMethodZlib ? "Load Error." : "Uncompress Status Error 4.");
            result = -1;
            break;
        }
        sizes[k] = static_cast<int32_t>(raw);
        pos += length;
    }
    std::free(packed);
    if (result != 0) {
        for (uint8_t* p : images) std::free(p);
        return result;
    }
    for (int32_t k = 0; k < kMemSlotCount; ++k) {
        g_anMemSlotPos[k] = 0;
        if (!images[k]) {
            g_anMemSlotSize[k] = 0;   // an empty slot keeps its buffer
            continue;
        }
        std::free(g_apMemSlot[k]);
        g_apMemSlot[k] = images[k];
        g_anMemSlotCapacity[k] = g_anMemSlotSize[k] = sizes[k];
    }
    return 0;
}

// A group record: every item restored as a whole variable. The items' heads
// and stored bytes are tested first, so a record that runs past its end
// changes nothing.
int32_t RestoreGroup(const uint8_t* stored, int64_t length, const char* sourceName)
{
    const int32_t method = RecordMethod(kRecordGroup);
    for (int64_t p = 0; p < length;) {
        if (!RangeInside(p, kRecordHeadBytes, length)) return ReportInvalidSave(sourceName);
        const int64_t itemStored = ReadLe32(stored + p + 4);
        const int64_t itemRaw = ReadLe32(stored + p + 8);
        if (!RangeInside(p + kRecordHeadBytes, itemStored, length) ||
            !RawSizeFits(itemRaw, kMaxVariablePayload, method, itemStored))
            return ReportInvalidSave(sourceName);
        p += kRecordHeadBytes + itemStored;
    }
    // An item that cannot decompress to its size fails before any variable
    // changes or any room is taken for it.
    for (int64_t p = 0; p < length;) {
        const uint32_t itemStored = ReadLe32(stored + p + 4);
        if (!StreamCanProduce(method, stored + p + kRecordHeadBytes, itemStored, ReadLe32(stored + p + 8)))
            return ReportUncompressFailure(method);
        p += kRecordHeadBytes + itemStored;
    }
    uint8_t* raw = nullptr;
    int32_t result = 0;
    for (int64_t p = 0; p < length && result == 0;) {
        const int32_t id = ReadLe16(stored + p + 2);
        const uint32_t itemStored = ReadLe32(stored + p + 4);
        const uint32_t itemRaw = ReadLe32(stored + p + 8);
        uint8_t* grown = static_cast<uint8_t*>(std::realloc(raw, itemRaw > 0 ? itemRaw : 1));
        if (!grown) {
            ShowMessageBox(nullptr, kTextLoadNoMemory);
            result = -1;
            break;
        }
        raw = grown;
        result = DecompressRecord(stored + p + kRecordHeadBytes, itemStored, raw, itemRaw, method);
        if (result == 0) result = RestoreVariable(id, 1, raw, itemRaw, 0, sourceName);
        p += kRecordHeadBytes + itemStored;
    }
    std::free(raw);
    return result;
}

// A decompressed variable or image record put back into the target.
int32_t RestoreRecord(uint8_t kind, const LoadTarget& t, const uint8_t* raw, uint32_t length, const char* sourceName)
{
    if (!t.mWithLayer) {
        if (kind == kRecordVariable) return RestoreVariable(t.mVarId, t.mWhole, raw, length, t.mIndex, sourceName);
        ReportScriptErrorText(108050, 1);
        return -1;
    }
    if (kind == kRecordVariable) {
        ReportScriptErrorText(108100, 1);
        return -1;
    }
    const int32_t result = RestoreLayerImage(t.mLayer, t.mLayerPath, raw, length);
    ResetFrameClock();
    return result;
}

// What the load command does once the source is open.
int32_t LoadFromSource(SaveSource& s, int64_t dno, const LoadTarget& t)
{
    uint32_t magic = 0;
    uint32_t version = 0;
    if (!ReadU32At(s, 0, &magic) || magic != kSaveMagic) {
        ReportScriptErrorText(108030, 1);
        return -1;
    }
    if (!ReadU32At(s, 4, &version) || version != kSaveVersion) {
        ReportScriptErrorText(108040, 1);
        return -1;
    }
    if (s.mSize < kSaveHeaderBytes) return ReportInvalidSave(s.mName);
    uint32_t entry = 0;
    ReadU32At(s, 12 + 4 * dno, &entry);
    const int64_t offset = entry;
    if (offset == 0) {
        ReportScriptError(102110, 1, CommandName(kLoadCommand), CommandParamName(kLoadCommand, 2));
        return 0;
    }
    uint8_t head[kRecordHeadBytes];
    if (offset < kSaveHeaderBytes || !ReadAt(s, offset + 4, head, kRecordHeadBytes)) return ReportInvalidSave(s.mName);
    if (s.mFile && dno == kSlotsDno) return RestoreMemorySlots(s, offset + 4);
    const uint8_t kind = head[0];
    const uint32_t stored = ReadLe32(head + 4);
    const uint32_t raw = ReadLe32(head + 8);
    const int64_t storedAt = offset + 4 + kRecordHeadBytes;
    if (!RangeInside(storedAt, stored, s.mSize) || kind > kRecordGroup) return ReportInvalidSave(s.mName);
    const int32_t method = RecordMethod(kind);
    if (kind != kRecordGroup &&
        !RawSizeFits(raw, kind == kRecordImage ? kMaxImagePayload : kMaxVariablePayload, method, stored))
        return ReportInvalidSave(s.mName);
    // The stored bytes lie inside the source, so they are read first; room
    // for the payload is taken only for a size that they can give.
    uint8_t* storedBytes = static_cast<uint8_t*>(std::malloc(stored > 0 ? stored : 1));
    if (!storedBytes) return ReportLoadNoMemory(s, dno, stored, raw);
    if (!ReadAt(s, storedAt, storedBytes, stored)) {
        std::free(storedBytes);
        return ReportInvalidSave(s.mName);
    }
    if (kind == kRecordGroup) {
        const int32_t result = RestoreGroup(storedBytes, stored, s.mName);
        std::free(storedBytes);
        // A group load ends the task's turn, whatever came of it.
        return result != 0 ? result : kGroupLoaded;
    }
    if (!StreamCanProduce(method, storedBytes, stored, raw)) {
        std::free(storedBytes);
        return ReportUncompressFailure(method);
    }
    uint8_t* rawBytes = static_cast<uint8_t*>(std::malloc(raw > 0 ? raw : 1));
    if (!rawBytes) {
        std::free(storedBytes);
        return ReportLoadNoMemory(s, dno, stored, raw);
    }
    int32_t result = DecompressRecord(storedBytes, stored, rawBytes, raw, method);
    std::free(storedBytes);
    if (result == 0) result = RestoreRecord(kind, t, rawBytes, raw, s.mName);
    std::free(rawBytes);
    return result;
}

}  // namespace

int32_t ReportInvalidSave(const char* sourceName)
{
    ShowMessageBox(nullptr, kTextInvalidSave, sourceName ? sourceName : "");
    return -1;
}

int32_t RestoreVariable(int32_t id, uint8_t whole, const uint8_t* payload, int64_t length, int64_t index,
                        const char* sourceName)
{
    ScriptVariable* v = id >= kFirstUserVariable ? VarRecord(id) : nullptr;
    if (!v || v->mType == kVarNone) {
        ReportScriptErrorText(900000, 1);
        return -1;
    }
    if (length < 8) return ReportInvalidSave(sourceName);
    const uint32_t type = ReadLe32(payload);
    if (type < kVarInt || type > kVarString) {
        ReportScriptErrorText(900000, 1);
        return -1;
    }
    if (type != v->mType) {
        ReportScriptError(102120, 1, CommandName(kLoadCommand), CommandName(DefinitionCommand(v->mType)));
        return -1;
    }
    const uint32_t dims = ReadLe32(payload + 4);
    if (dims > kMaxVarDims) {
        ReportScriptErrorText(900000, 1);
        return -1;
    }
    const int64_t dataAt = 12 + 4 * static_cast<int64_t>(dims);
    if (length < dataAt) return ReportInvalidSave(sourceName);
    const int64_t dataBytes = ReadLe32(payload + dataAt - 4);
    if (dataBytes > kMaxVarDataBytes) {
        ReportScriptErrorText(108070, 1);
        return -1;
    }
    if (whole ? dims != v->mDimCount : dims != 0) {
        ReportScriptErrorText(108080, 1);
        return -1;
    }
    for (uint32_t d = 0; whole && d < dims; ++d) {
        if (ReadLe32(payload + 8 + 4 * d) != v->mDims[d]) {
            ReportScriptErrorText(108090, 1);
            return -1;
        }
    }
    if (!RangeInside(dataAt, dataBytes, length)) return ReportInvalidSave(sourceName);
    const uint8_t* data = payload + dataAt;
    const int64_t count = whole ? v->mCount : 1;
    const int32_t element = static_cast<int32_t>(index);
    const bool inside = whole || (element >= 0 && element < v->mCount);
    if (type != kVarString) {
        if (dataBytes != 8 * count) return ReportInvalidSave(sourceName);
        for (int64_t i = 0; i < count && inside; ++i) {
            const uint64_t bits = ReadLe64(data + 8 * i);
            const int64_t at = whole ? i : element;
            if (type == kVarInt) {
                SetVarInt(id, at, static_cast<int64_t>(bits));
            } else {
                double d;
                std::memcpy(&d, &bits, sizeof d);
                SetVarReal(id, at, d);
            }
        }
        return 0;
    }
    // Every text is tested before the first one is stored.
    int64_t p = 0;
    for (int64_t i = 0; i < count; ++i) {
        if (!RangeInside(p, 4, dataBytes)) return ReportInvalidSave(sourceName);
        const uint32_t n = ReadLe32(data + p);
        if (n > kVarTextSize || !RangeInside(p + 4, n, dataBytes)) return ReportInvalidSave(sourceName);
        p += 4 + n;
    }
    p = 0;
    for (int64_t i = 0; i < count && inside; ++i) {
        const uint32_t n = ReadLe32(data + p);
        const char* text = reinterpret_cast<const char*>(data + p + 4);
        if (SetVarStringBytesChecked(id, whole ? i : element, text, n) != 0) return -1;
        p += 4 + n;
    }
    return 0;
}

int32_t LoadSaveRecord(int32_t slot, const char* path, int64_t dno, const LoadTarget& target)
{
    SaveSource s;
    int32_t result;
    if (slot >= 0) {
        s.mSlot = slot;
        s.mSize = g_apMemSlot[slot] ? g_anMemSlotSize[slot] : 0;
        s.mName = "(mem)";
        result = LoadFromSource(s, dno, target);
    } else {
        s.mFile = PlatFileOpen(path, PlatOpenMode::Read);
        if (!s.mFile) {
            ReportScriptError(102100, 1, CommandName(kLoadCommand), CommandParamName(kLoadCommand, 0), path);
            return -1;
        }
        PlatFileSetBuffer(s.mFile, g_abLoadFileBuffer, kLoadFileBufferBytes);
        s.mSize = PlatFileSize(s.mFile);
        s.mName = path;
        result = LoadFromSource(s, dno, target);
        PlatFileClose(s.mFile);
    }
    if (result == kGroupLoaded) return -1;
    // A load that failed after its box (damaged data, no memory) stops the
    // game as the numbered failures do: the script never goes on as if it
    // had loaded, with part of the save in place and part not.
    if (result != 0) StopForError();
    return result;
}

int32_t Load()
{
    if (FetchCommandArgs(kLoadCommand) != 0) return -1;
    char layerPath[kObjectPathBytes] = {};
    LoadTarget t;
    t.mWithLayer = ArgPresent(4);
    t.mLayerPath = layerPath;
    if (t.mWithLayer && FindSaveLayer(kLoadCommand, &t.mLayer, layerPath) != 0) return -1;
    const int32_t var = ArgSlot(3);
    t.mVarId = g_argVarId[var];
    t.mIndex = g_argVarIndex[var];
    t.mWhole = g_argVarFlag[var];
    const int64_t dno = ArgInt(2);
    if (CheckDnoNumber(kLoadCommand, dno) != 0) return -1;
    if (ArgPresent(1)) {
        const int64_t slot = ArgInt(1);
        if (CheckSlotNumber(kLoadCommand, slot) != 0) return -1;
        return LoadSaveRecord(static_cast<int32_t>(slot), nullptr, dno, t);
    }
    char path[kSavePathBytes];
    if (BuildSaveFilePath(kLoadCommand, ArgStr(0), path) != 0) return -1;
    return LoadSaveRecord(-1, path, dno, t);
}
