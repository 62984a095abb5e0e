// The save command (86): builds records as pending data blocks and writes
// them into ".sd" files of the save folder or into memory slots.
//
// The whole new file goes to a new file of the program's own beside it
// (PlatFileCreateBeside), every write checked, is forced to the disk and
// then renamed over the old file, so an interrupted save leaves the previous
// file as it was (only a save folder that refuses new files has its file
// written in place). The pending blocks are freed only once the new file is
// in place.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "include/command_args.h"
#include "include/command_handlers.h"
#include "include/engine_state.h"
#include "include/layer_record.h"
#include "include/object_node.h"
#include "include/safe_math.h"
#include "include/script_variable.h"
#include "include/sjis.h"
#include "objects/object_tree.h"
#include "objects/roots.h"
#include "platform/file.h"
#include "resources/packs.h"
#include "save/save_data.h"
#include "save/save_paths.h"
#include "save/save_texts.h"
#include "shell/messages.h"
#include "shell/startup.h"
#include "vm/command_args.h"
#include "vm/flow_commands.h"
#include "vm/project_files.h"

namespace {

constexpr int32_t kSaveCommand = 86;
constexpr int32_t kImageLevel = 9;     // zlib level of image records
constexpr int32_t kRecordLevel = 9;    // zlib level of variable records when Snappy is off
constexpr int32_t kSlotLevel = 1;      // zlib level of the slot block
constexpr int64_t kMinScratchBytes = 1 << 20;

// The serialisation scratch buffer: at least 1 MB, grown as needed, kept.
uint8_t* g_pSaveScratch = nullptr;
int64_t g_llSaveScratchSize = 0;

// Appends little-endian values to the scratch buffer, growing it; mFailed
// once memory ran out.
struct ScratchWriter {
    int64_t mPos = 0;
    bool mFailed = false;

    bool Room(int64_t n)
    {
        if (mFailed) return false;
        if (mPos + n <= g_llSaveScratchSize) return true;
        int64_t want = g_llSaveScratchSize < kMinScratchBytes ? kMinScratchBytes : g_llSaveScratchSize;
        while (want < mPos + n) want *= 2;
        uint8_t* p = static_cast<uint8_t*>(std::realloc(g_pSaveScratch, static_cast<size_t>(want)));
        if (!p) {
            mFailed = true;
            return false;
        }
        g_pSaveScratch = p;
        g_llSaveScratchSize = want;
        return true;
    }
    void U32(uint32_t v)
    {
        if (!Room(4)) return;
        WriteLe32(g_pSaveScratch + mPos, v);
        mPos += 4;
    }
    void U64(uint64_t v)
    {
        if (!Room(8)) return;
        WriteLe64(g_pSaveScratch + mPos, v);
        mPos += 8;
    }
    void Bytes(const void* p, int64_t n)
    {
        if (n <= 0 || !Room(n)) return;
        std::memcpy(g_pSaveScratch + mPos, p, static_cast<size_t>(n));
        mPos += n;
    }
    void Zeros(int64_t n)
    {
        if (n <= 0 || !Room(n)) return;
        std::memset(g_pSaveScratch + mPos, 0, static_cast<size_t>(n));
        mPos += n;
    }
    void Patch32(int64_t at, uint32_t v)
    {
        if (!mFailed) WriteLe32(g_pSaveScratch + at, v);
    }
};

const char* SaveCommandName() { return CommandName(kSaveCommand); }

// One element into the writer, read by the accessors' rule: an index outside
// the variable gives 0, 0.0 or the empty text.
void PutElement(ScratchWriter& w, int32_t id, uint8_t type, int64_t index)
{
    switch (type) {
    case kVarInt: w.U64(static_cast<uint64_t>(GetVarInt(id, index))); break;
    case kVarReal: {
        double d = GetVarReal(id, index);
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        w.U64(bits);
        break;
    }
    case kVarString: {
        const char* s = GetVarString(id, index);
        size_t n = s ? std::strlen(s) : 0;
        w.U32(static_cast<uint32_t>(n));
        w.Bytes(s, static_cast<int64_t>(n));
        break;
    }
    default: break;   // an undefined variable has no data
    }
}

// The text of a game variable's element, read as GetVarString reads it.
const char* ElementText(const ScriptVariable* v, int64_t i)
{
    const char* t = v->mStrs ? v->mStrs[i] : nullptr;
    return t ? t : "";
}

// The elements of a whole game variable straight from its arrays: the values
// the accessors give, as every index is inside the variable. False when the
// variable has no arrays to read (the accessors then serve).
bool PutWholeElements(ScratchWriter& w, const ScriptVariable* v)
{
    const int64_t count = v->mCount;
    if (v->mType == kVarString) {
        if (!v->mStrs) return false;
        for (int64_t i = 0; i < count; ++i) {
            const char* t = ElementText(v, i);
            const size_t n = std::strlen(t);
            w.U32(static_cast<uint32_t>(n));
            w.Bytes(t, static_cast<int64_t>(n));
        }
        return true;
    }
    const bool ints = v->mType == kVarInt;
    if (ints ? !v->mInts : (v->mType != kVarReal || !v->mReals)) return false;
    if (count <= 0 || !w.Room(8 * count)) return true;
    uint8_t* out = g_pSaveScratch + w.mPos;
    for (int64_t i = 0; i < count; ++i) {
        uint64_t bits;
        if (ints) bits = static_cast<uint64_t>(v->mInts[i]);
        else std::memcpy(&bits, &v->mReals[i], sizeof bits);
        WriteLe64(out + 8 * i, bits);
    }
    w.mPos += 8 * count;
    return true;
}

// VariablePayload of a whole variable or of one element; its length, or -1
// when memory ran out or a count does not fit its 32-bit field.
int64_t SerializeVariable(int32_t id, int64_t element, uint8_t whole)
{
    const ScriptVariable* v = VarRecord(id);
    const uint8_t type = v ? v->mType : static_cast<uint8_t>(kVarNone);
    ScratchWriter w;
    w.U32(type);
    int64_t dataAt;
    if (whole) {
        const uint8_t n = v ? v->mDimCount : 0;
        w.U32(n);
        for (uint8_t d = 0; d < n && d < kMaxVarDims; ++d) w.U32(v->mDims[d]);
        dataAt = w.mPos;
        w.U32(0);
        const int64_t count = v ? v->mCount : 0;
        if (!(v && id >= kFirstUserVariable && PutWholeElements(w, v)))
            for (int64_t i = 0; i < count && !w.mFailed; ++i) PutElement(w, id, type, i);
    } else {
        w.U32(0);
        dataAt = w.mPos;
        w.U32(0);
        PutElement(w, id, type, element);
    }
    const int64_t data = w.mPos - dataAt - 4;
    if (w.mFailed || data > UINT32_MAX) return -1;
    w.Patch32(dataAt, static_cast<uint32_t>(data));
    return w.mPos;
}

// ImagePayload of a layer: the description carries only width and height.
int64_t SerializeLayerImage(const LayerRecord* layer)
{
    const int64_t width = layer->mWidth > 0 ? layer->mWidth : 0;
    const int64_t height = layer->mHeight > 0 ? layer->mHeight : 0;
    const int64_t pixelBytes = width * 4 * height;
    if (pixelBytes > UINT32_MAX) return -1;
    ScratchWriter w;
    w.U32(kImageDescBytes);
    w.U32(static_cast<uint32_t>(pixelBytes));
    const int64_t descAt = w.mPos;
    w.Zeros(kImageDescBytes);
    w.Patch32(descAt + kImageDescWidthAt, static_cast<uint32_t>(width));
    w.Patch32(descAt + kImageDescHeightAt, static_cast<uint32_t>(height));
    if (layer->mPixels) w.Bytes(layer->mPixels, pixelBytes);
    else w.Zeros(pixelBytes);
    return w.mFailed ? -1 : w.mPos;
}

// Frees a block whatever its state (a half-built block is not pending yet).
void DropBlock(int32_t block)
{
    std::free(g_apDataBlock[block]);
    g_apDataBlock[block] = nullptr;
    g_anDataBlockSize[block] = 0;
    g_allDataBlockRoom[block] = 0;
}

// The box of a failed compression road.
int32_t CompressionFailed()
{
    ShowMessageBox(nullptr, kTextCompressError);
    return -1;
}
int32_t OutOfMemory()
{
    ShowMessageBox(nullptr, kTextNoMemory);
    return -1;
}

// The compression room of raw bytes: >= 0, or -1 after the box (an unbound
// entry is a compression failure, a room beyond 32 bits a memory failure).
int64_t RoomOrBox(int32_t method, int64_t raw)
{
    if (raw < 0 || raw > UINT32_MAX) return OutOfMemory();
    const int64_t room = CompressionRoom(method, raw);
    if (room >= 0) return room;
    if (method == kMethodSnappy && !g_pfnSnpCompressedLength) return CompressionFailed();
    return OutOfMemory();
}

LayerRecord* RecordOfNode(ObjectNode* node) { return node ? static_cast<LayerRecord*>(node->mPayload) : nullptr; }

}  // namespace

int64_t MeasureRecordItem(uint8_t image, int32_t id, int64_t index, uint8_t whole, const LayerRecord* layer)
{
    if (image) {
        const int64_t w = layer && layer->mWidth > 0 ? layer->mWidth : 0;
        const int64_t h = layer && layer->mHeight > 0 ? layer->mHeight : 0;
        return w * 4 * h + 1700;
    }
    const ScriptVariable* v = VarRecord(id);
    const uint8_t type = v ? v->mType : static_cast<uint8_t>(kVarNone);
    auto stringBytes = [&](int64_t i) {
        const char* s = GetVarString(id, i);
        return static_cast<int64_t>(s ? std::strlen(s) : 0);
    };
    if (!whole) {
        if (type == kVarString) return stringBytes(index) + 28;
        return (type == kVarInt || type == kVarReal) ? 32 : 24;
    }
    const int64_t dims = v ? v->mDimCount : 0;
    const int64_t count = v ? v->mCount : 0;
    int64_t data = 0;
    if (type == kVarInt || type == kVarReal) {
        data = 8 * count;
    } else if (type == kVarString) {
        const bool direct = id >= kFirstUserVariable && v->mStrs;
        for (int64_t i = 0; i < count; ++i)
            data += (direct ? static_cast<int64_t>(std::strlen(ElementText(v, i))) : stringBytes(i)) + 4;
    }
    return 24 + 4 * dims + data;
}

int64_t BuildRecordItem(int32_t block, uint8_t image, int32_t id, int64_t element, uint8_t whole,
                        const LayerRecord* layer, int64_t measured)
{
    // The measured size sized the block; the payload as serialised decides.
    (void)measured;
    const int64_t raw = image ? SerializeLayerImage(layer) : SerializeVariable(id, element, whole);
    if (raw < 0 || raw > UINT32_MAX) return OutOfMemory();
    const int32_t method = RecordMethod(image ? kRecordImage : kRecordVariable);
    const int64_t room = RoomOrBox(method, raw);
    if (room < 0) return -1;
    const int64_t at = g_anDataBlockSize[block];
    const int64_t need = at + kRecordHeadBytes + room;
    if (need > INT32_MAX || !ReserveDataBlock(block, need)) return OutOfMemory();
    BlockAppendU8(block, image ? kRecordImage : kRecordVariable);
    BlockAppendU8(block, 1);
    BlockAppendU16(block, image ? 0 : static_cast<uint16_t>(id));
    BlockAppendU32(block, 0);
    BlockAppendU32(block, static_cast<uint32_t>(raw));
    uint32_t stored = 0;
    const int32_t level = image ? kImageLevel : kRecordLevel;
    if (CompressBytes(method, level, g_pSaveScratch, raw, g_apDataBlock[block] + g_anDataBlockSize[block], room,
                      &stored) != 0) {
        g_anDataBlockSize[block] = static_cast<int32_t>(at);
        return CompressionFailed();
    }
    PatchBlockU32(block, at + 4, stored);
    g_anDataBlockSize[block] += static_cast<int32_t>(stored);
    return static_cast<int64_t>(stored) + kRecordHeadBytes;
}

int32_t PackMemorySlots()
{
    const int32_t block = kSlotsDno - 1;
    const int32_t method = SlotBlockMethod();
    int64_t room = kRecordHeadBytes;
    int64_t raw = 0;
    for (int32_t s = 0; s < kMemSlotCount; ++s) {
        const int64_t r = RoomOrBox(method, g_anMemSlotSize[s]);
        if (r < 0) return -1;
        room += r + 8;
        raw += static_cast<int64_t>(g_anMemSlotSize[s]) + 8;
    }
    DropBlock(block);
    if (room > INT32_MAX || raw > UINT32_MAX || !ReserveDataBlock(block, room)) return OutOfMemory();
    BlockAppendU8(block, kRecordVariable);
    BlockAppendU8(block, 1);
    BlockAppendU16(block, 0);
    BlockAppendU32(block, 0);
    BlockAppendU32(block, static_cast<uint32_t>(raw));
    for (int32_t s = 0; s < kMemSlotCount; ++s) {
        const int32_t size = g_anMemSlotSize[s];
        if (size <= 0 || !g_apMemSlot[s]) {
            BlockAppendU32(block, 0);
            BlockAppendU32(block, 0);
            continue;
        }
        BlockAppendU32(block, static_cast<uint32_t>(size));
        const int32_t storedAt = BlockGetSize(block);
        BlockAppendU32(block, 0);
        uint32_t stored = 0;
        uint8_t* out = g_apDataBlock[block] + BlockGetSize(block);
        if (CompressBytes(method, kSlotLevel, g_apMemSlot[s], size, out, CompressionRoom(method, size), &stored) != 0) {
            DropBlock(block);
            return CompressionFailed();
        }
        PatchBlockU32(block, storedAt, stored);
        g_anDataBlockSize[block] += static_cast<int32_t>(stored);
    }
    PatchBlockU32(block, 4, static_cast<uint32_t>(BlockGetSize(block) - kRecordHeadBytes));
    return 0;
}

int32_t CreateSaveFolder(const char* folder)
{
    // Mode 0 lies below the data folder, which exists; the absolute folders
    // of the other modes are made level by level from their root.
    std::string full;
    size_t from = 0;
    if (g_nSaveFolderMode == 0) {
        full = g_szDataDir;
        from = full.size();
    }
    full += folder;
    return CreateFolderLevels(full.c_str(), from);
}

namespace {

// Step 5: the pending block of a DNO, one item or a group.
int32_t BuildPendingBlock(int64_t dno, ObjectNode* layerNode)
{
    const int32_t block = static_cast<int32_t>(dno - 1);
    if (g_anDataBlockSize[block] > 0) {
        ReportScriptError(102170, 1, SaveCommandName(), CommandParamName(kSaveCommand, 2), dno);
        return -1;
    }
    int32_t group = 0;
    int32_t type = 0;
    for (int32_t id = 6; id <= 17; ++id) {
        if (!ArgPresent(id)) continue;
        const int32_t g = (id - 6) % 4 + 1;
        const int32_t t = (id - 6) / 4 + 1;
        if (g > group) group = g;
        if (t > type) type = t;
    }
    if (group == 0) {
        const uint8_t image = layerNode != nullptr;
        const LayerRecord* layer = RecordOfNode(layerNode);
        const int32_t slot = ArgSlot(3);
        const int32_t id = g_argVarId[slot];
        const int64_t element = g_argVarIndex[slot];
        const uint8_t whole = g_argVarFlag[slot];
        const int64_t measured = MeasureRecordItem(image, id, element, whole, layer);
        const int64_t room = RoomOrBox(RecordMethod(image ? kRecordImage : kRecordVariable), measured - kRecordHeadBytes);
        if (room < 0) return -1;
        if (room + kRecordHeadBytes > INT32_MAX || !ReserveDataBlock(block, room + kRecordHeadBytes))
            return OutOfMemory();
        g_anDataBlockSize[block] = 0;
        if (BuildRecordItem(block, image, id, element, whole, layer, measured) < 0) {
            DropBlock(block);
            return -1;
        }
        return 0;
    }
    // Every variable of that group and type, whole. The room covers the
    // group head and each item's head and worst-case compressed payload.
    std::vector<int32_t> ids;
    std::vector<int64_t> measured;
    int64_t room = kRecordHeadBytes;
    int64_t rawSum = 0;
    for (int32_t id = kFirstUserVariable; id < g_nVariables; ++id) {
        const ScriptVariable* v = VarRecord(id);
        if (!v || v->mGroup != group || v->mType != type) continue;
        const int64_t m = MeasureRecordItem(0, id, 0, 1, nullptr);
        const int64_t r = RoomOrBox(RecordMethod(kRecordVariable), m - kRecordHeadBytes);
        if (r < 0) return -1;
        ids.push_back(id);
        measured.push_back(m);
        room += kRecordHeadBytes + r;
        rawSum += m;
        if (room > INT32_MAX || rawSum > UINT32_MAX) return OutOfMemory();
    }
    if (!ReserveDataBlock(block, room)) return OutOfMemory();
    g_anDataBlockSize[block] = 0;
    BlockAppendU8(block, kRecordGroup);
    BlockAppendU8(block, 1);
    BlockAppendU16(block, 0);
    BlockAppendU32(block, 0);
    BlockAppendU32(block, 0);
    int64_t stored = 0;
    for (size_t k = 0; k < ids.size(); ++k) {
        const int64_t r = BuildRecordItem(block, 0, ids[k], 0, 1, nullptr, measured[k]);
        if (r < 0) {
            DropBlock(block);
            return -1;
        }
        stored += r;
    }
    PatchBlockU32(block, 4, static_cast<uint32_t>(stored));
    PatchBlockU32(block, 8, static_cast<uint32_t>(rawSum));
    return 0;
}

// Step 7: every pending block of DNO 1 to 1022 into the slot's image.
int32_t WriteMemorySlot(int32_t slot)
{
    int64_t need = kSaveHeaderBytes;
    for (int32_t b = 0; b < kSlotsDno - 1; ++b) need += static_cast<int64_t>(g_anDataBlockSize[b]) + 4;
    if (need < kMinSlotCapacity) need = kMinSlotCapacity;
    if (need > INT32_MAX) return OutOfMemory();
    if (g_anMemSlotCapacity[slot] < need || !g_apMemSlot[slot]) {
        uint8_t* p = static_cast<uint8_t*>(std::realloc(g_apMemSlot[slot], static_cast<size_t>(need)));
        if (!p) return OutOfMemory();
        g_apMemSlot[slot] = p;
        g_anMemSlotCapacity[slot] = static_cast<int32_t>(need);
    }
    uint32_t directory[kSaveDirEntries] = {};
    uint32_t count = 0;
    SlotSetSize(slot, 0);
    SlotAppendU32(slot, kSaveMagic);
    SlotAppendU32(slot, kSaveVersion);
    SlotAppendU32(slot, 0);   // count and 1024, filled in below
    SlotAppendU32(slot, 0);
    SlotAppendBytes(slot, directory, sizeof directory);
    for (int32_t b = 0; b < kLastSlotDno; ++b) {
        if (g_anDataBlockSize[b] <= 0) continue;
        directory[b] = static_cast<uint32_t>(SlotGetSize(slot));
        SlotAppendU32(slot, static_cast<uint32_t>(b + 1));
        SlotAppendBytes(slot, g_apDataBlock[b], g_anDataBlockSize[b]);
        ++count;
    }
    const int32_t end = SlotGetSize(slot);
    SlotSetSize(slot, 8);
    SlotAppendU32(slot, count);
    SlotAppendU32(slot, kSaveDirEntries);
    for (uint32_t e : directory) SlotAppendU32(slot, e);
    SlotSetSize(slot, end);
    g_anMemSlotPos[slot] = 0;
    FreeDataBlocks(-1);
    return 0;
}

// ---------------------------------------------------------------------------
// The file roads. The new file is composed beside the old one (PlatFileCreateBeside).

struct FileWriter {
    PlatFile* mFile = nullptr;
    bool mOk = true;
    void Put(const void* p, int64_t n)
    {
        if (mOk && n > 0) mOk = PlatFileWrite(mFile, p, n) == n;
    }
    void U32(uint32_t v)
    {
        uint8_t b[4];
        WriteLe32(b, v);
        Put(b, 4);
    }
};

int32_t ReportCreateFailure(const char* path, int32_t errorNumber)
{
    const char* text = (errorNumber >= 0 && errorNumber < kErrnoTextCount && g_errnoTexts[errorNumber])
                           ? g_errnoTexts[errorNumber]
                           : "";
    ReportScriptError(102140, 1, SaveCommandName(), path, errorNumber, text);
    return -1;
}

// What one record of the new file is: a pending block or a copy of old bytes.
struct PlannedRecord {
    int32_t mDno;
    const uint8_t* mOldBytes;   // the old record from its DNO word on, or null
    int64_t mOldLength;
};

// Writes the planned file beside path and puts it in place. 0, or -1 after
// 102140 (nothing left beside, path untouched).
int32_t WritePlannedFile(const char* path, const uint8_t header[16], const uint32_t directory[kSaveDirEntries],
                         const std::vector<PlannedRecord>& records)
{
    FileWriter w;
    w.mFile = PlatFileCreateBeside(path);
    if (!w.mFile) return ReportCreateFailure(path, PlatFileLastError());
    w.Put(header, 16);
    for (uint32_t i = 0; i < kSaveDirEntries; ++i) w.U32(directory[i]);
    for (const PlannedRecord& r : records) {
        if (r.mOldBytes) {
            w.Put(r.mOldBytes, r.mOldLength);
        } else {
            w.U32(static_cast<uint32_t>(r.mDno));
            w.Put(g_apDataBlock[r.mDno - 1], g_anDataBlockSize[r.mDno - 1]);
        }
    }
    if (!w.mOk) {
        const int32_t error = PlatFileLastError();
        PlatFileClose(w.mFile);
        return ReportCreateFailure(path, error);
    }
    if (!PlatFileCommit(w.mFile)) return ReportCreateFailure(path, PlatFileLastError());
    FreeDataBlocks(-1);
    return 0;
}

// The pending blocks in DNO order that the plan does not hold yet, added at
// the end from offset pos on. False when an offset outgrows 32 bits.
bool AddPendingRecords(std::vector<PlannedRecord>& records, uint32_t directory[], const bool placed[], int64_t* pos,
                       uint32_t* added)
{
    for (int32_t b = 0; b < kDataBlockCount; ++b) {
        if (g_anDataBlockSize[b] <= 0 || placed[b]) continue;
        if (*pos > UINT32_MAX) return false;
        directory[b] = static_cast<uint32_t>(*pos);
        records.push_back({b + 1, nullptr, 0});
        *pos += 4 + static_cast<int64_t>(g_anDataBlockSize[b]);
        ++*added;
    }
    return true;
}

// A file that is not there yet: every pending block in DNO order.
int32_t WriteNewFile(const char* path)
{
    uint8_t header[16];
    WriteLe32(header, kSaveMagic);
    WriteLe32(header + 4, kSaveVersion);
    WriteLe32(header + 12, kSaveDirEntries);
    uint32_t directory[kSaveDirEntries] = {};
    bool placed[kDataBlockCount] = {};
    std::vector<PlannedRecord> records;
    int64_t pos = kSaveHeaderBytes;
    uint32_t count = 0;
    if (!AddPendingRecords(records, directory, placed, &pos, &count)) return OutOfMemory();
    WriteLe32(header + 8, count);
    // A save folder that cannot be made is why the file cannot be: its
    // cause is the one named.
    const int32_t folderError = CreateSaveFolder(g_szSaveDir);
    if (folderError != 0) return ReportCreateFailure(path, folderError);
    return WritePlannedFile(path, header, directory, records);
}

// Tests every old record from 4112 to the end: DNO 1 to 1024 (once), head
// and stored bytes inside the file. -1 after the box naming the DNO.
int32_t CheckOldRecords(const uint8_t* file, int64_t size, std::vector<PlannedRecord>& old)
{
    bool seen[kDataBlockCount] = {};
    int64_t pos = kSaveHeaderBytes;
    while (pos < size) {
        uint32_t dno = 0;
        if (pos + 4 <= size) dno = ReadLe32(file + pos);
        bool ok = RangeInside(pos, 4 + kRecordHeadBytes, size) && dno >= 1 && dno <= kDataBlockCount && !seen[dno - 1];
        const int64_t stored = ok ? ReadLe32(file + pos + 8) : 0;
        if (ok) ok = RangeInside(pos + 4 + kRecordHeadBytes, stored, size);
        if (!ok) {
            ShowMessageBox(nullptr, kTextBadDno, static_cast<int32_t>(dno));
            return -1;
        }
        seen[dno - 1] = true;
        old.push_back({static_cast<int32_t>(dno), file + pos, 4 + kRecordHeadBytes + stored});
        pos += 4 + kRecordHeadBytes + stored;
    }
    return 0;
}

// True when the open file was read to its end and held no byte but zeros
// (or none at all): nothing in it can be read back. A file that cannot be
// read is not taken for empty. The file is left at its start.
bool HoldsNothing(PlatFile* f)
{
    const int64_t size = PlatFileSize(f);
    uint8_t chunk[4096];
    int64_t seen = 0;
    for (int64_t n; seen < size && (n = PlatFileRead(f, chunk, sizeof chunk)) > 0; seen += n)
        for (int64_t i = 0; i < n; ++i)
            if (chunk[i] != 0) {
                PlatFileSeek(f, 0, PlatSeek::Begin);
                return false;
            }
    PlatFileSeek(f, 0, PlatSeek::Begin);
    return size >= 0 && seen == size;
}

// An existing file: the pending blocks are appended, or, when one of their
// DNOs is there already, the file is rewritten with those records replaced.
int32_t WriteExistingFile(const char* path, PlatFile* f)
{
    const int64_t size = PlatFileSize(f);
    uint8_t head[8] = {};
    const bool headRead = size >= 8 && PlatFileRead(f, head, 8) == 8;
    int32_t refusal = 0;
    if (!headRead || ReadLe32(head) != kSaveMagic) refusal = 108030;
    else if (ReadLe32(head + 4) != kSaveVersion) refusal = 108040;
    else if (size < kSaveHeaderBytes) refusal = 108030;   // not even its whole header
    if (refusal != 0) {
        PlatFileClose(f);
        ReportScriptErrorText(refusal, 1);
        return -1;
    }
    uint8_t* file = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
    if (!file) {
        PlatFileClose(f);
        ReportScriptErrorText(100010, 1);
        return -1;
    }
    bool read = PlatFileSeek(f, 0, PlatSeek::Begin) == 0;
    for (int64_t at = 0; read && at < size;) {
        const int64_t n = PlatFileRead(f, file + at, size - at);
        read = n > 0;
        at += n > 0 ? n : 0;
    }
    const int32_t readError = read ? 0 : PlatFileLastError();
    PlatFileClose(f);
    if (!read) {
        std::free(file);
        return ReportCreateFailure(path, readError);
    }
    uint32_t directory[kSaveDirEntries];
    for (uint32_t i = 0; i < kSaveDirEntries; ++i) directory[i] = ReadLe32(file + 16 + 4 * i);
    bool rewrite = false;
    for (int32_t b = 0; b < kDataBlockCount; ++b)
        if (g_anDataBlockSize[b] > 0 && directory[b] != 0) rewrite = true;

    uint8_t header[16];
    std::memcpy(header, file, 16);
    std::vector<PlannedRecord> records;
    bool placed[kDataBlockCount] = {};
    int64_t pos;
    if (!rewrite) {
        // Append: the old records stay where they are.
        WriteLe32(header + 12, kSaveDirEntries);
        pos = size;
        if (size > kSaveHeaderBytes) records.push_back({0, file + kSaveHeaderBytes, size - kSaveHeaderBytes});
    } else {
        std::vector<PlannedRecord> old;
        if (CheckOldRecords(file, size, old) != 0) {
            std::free(file);
            return -1;
        }
        std::memset(directory, 0, sizeof directory);
        pos = kSaveHeaderBytes;
        for (const PlannedRecord& r : old) {
            const int32_t b = r.mDno - 1;
            if (pos > UINT32_MAX) break;
            directory[b] = static_cast<uint32_t>(pos);
            if (g_anDataBlockSize[b] > 0) {
                records.push_back({r.mDno, nullptr, 0});
                placed[b] = true;
                pos += 4 + static_cast<int64_t>(g_anDataBlockSize[b]);
            } else {
                records.push_back(r);
                pos += r.mOldLength;
            }
        }
    }
    uint32_t added = 0;
    int32_t result;
    if (pos > UINT32_MAX || !AddPendingRecords(records, directory, placed, &pos, &added)) {
        result = OutOfMemory();
    } else {
        WriteLe32(header + 8, ReadLe32(header + 8) + added);
        result = WritePlannedFile(path, header, directory, records);
    }
    std::free(file);
    return result;
}

}  // namespace

int32_t CmdSaveData()
{
    if (FetchCommandArgs(kSaveCommand) != 0) return -1;
    ObjectNode* layerNode = nullptr;
    char layerPath[kObjectPathBytes];
    if (ArgPresent(4) && FindSaveLayer(kSaveCommand, &layerNode, layerPath) != 0) return -1;
    char path[kSavePathBytes];
    const bool toFile = ArgPresent(0);
    if (toFile && BuildSaveFilePath(kSaveCommand, ArgStr(0), path) != 0) return -1;
    int32_t slot = -1;
    if (ArgPresent(1)) {
        const int64_t s = ArgInt(1);
        if (s == kPackAllSlots) return PackMemorySlots();
        if (CheckSlotNumber(kSaveCommand, s) != 0) return -1;
        slot = static_cast<int32_t>(s);
    }
    if (ArgPresent(2)) {
        const int64_t dno = ArgInt(2);
        if (CheckDnoNumber(kSaveCommand, dno) != 0) return -1;
        if (BuildPendingBlock(dno, layerNode) != 0) return -1;
    }
    if (slot >= 0) return WriteMemorySlot(slot);
    if (!toFile) return 0;
    return WriteBlocksToFile(path);
}

int32_t WriteBlocksToFile(const char* path)
{
    PlatFile* f = PlatFileOpen(path, PlatOpenMode::Read);
    if (f && HoldsNothing(f)) {
        // What a crash or a full disk leaves: written over as a new file.
        PlatFileClose(f);
        return WriteNewFile(path);
    }
    if (f) return WriteExistingFile(path, f);
    if (PlatFileExists(path)) return ReportCreateFailure(path, PlatFileLastError());
    return WriteNewFile(path);
}
