// Save data: numbered records (DNO 1 to 1024) built as pending data blocks,
// written to ".sd" files in the save folder or to in-memory slots laid out
// like those files, and read back one record at a time.
//
// ".sd" layout (little-endian): "KVSD", version 480, record count, 1024,
// a directory of 1024 u32 offsets (entry DNO - 1: the offset of that
// record's DNO word, 0 none), then from offset 4112 the records: u32 DNO,
// a 12-byte head (kind, 1, u16 variable id, u32 stored, u32 raw) and the
// stored bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/image_buffer.h"
#include "save/save_calls.h"

struct LayerRecord;

constexpr int32_t kDataBlockCount = 1024;     // DNO 1 to 1024, indexed DNO - 1
constexpr int32_t kSlotsDno = 1024;           // the record of the packed memory slots
constexpr int32_t kMemSlotCount = 500;        // slots 0 to 499
constexpr int32_t kMemSlotTableSize = 501;    // one entry more, never used
constexpr int64_t kPackAllSlots = 99999;      // slot number that packs every slot into DNO 1024
constexpr int32_t kLastSlotDno = 1022;        // a slot image holds DNO 1 to 1022

constexpr uint32_t kSaveMagic = 0x4453564Bu;  // "KVSD"
constexpr uint32_t kSaveVersion = 480;
constexpr uint32_t kSaveDirEntries = 1024;
constexpr int64_t kSaveHeaderBytes = 16 + 4 * kSaveDirEntries;  // 4112
constexpr int64_t kRecordHeadBytes = 12;
constexpr int64_t kMinSlotCapacity = 51200;

// SdRecordKind.
constexpr uint8_t kRecordVariable = 0;
constexpr uint8_t kRecordImage = 1;
constexpr uint8_t kRecordGroup = 2;

// ImagePayload: u32 1680, u32 pixel bytes, the 1680-byte layer description
// (width at 136, height at 140), the pixels.
constexpr uint32_t kImageDescBytes = 1680;
constexpr uint32_t kImageDescWidthAt = 136;
constexpr uint32_t kImageDescHeightAt = 140;
constexpr int64_t kImagePayloadHead = 8 + kImageDescBytes;
// Limits of a record's raw size that the loader accepts.
constexpr int64_t kMaxVarDataBytes = 40000000;
constexpr int64_t kMaxVariablePayload = kMaxVarDataBytes + 4 * (3 + 8);
constexpr int64_t kMaxImagePayload = static_cast<int64_t>(kMaxImageSide) * kMaxImageSide * 4 + kImagePayloadHead;
// Deflate never gives more than 1032 bytes for one (two-bit matches of 258
// bytes); zlib's 2-byte head and 4-byte check give none.
constexpr int64_t kMaxZlibRatio = 1032;
constexpr int64_t kZlibWrapperBytes = 6;
// Snappy's densest element is a copy of 64 bytes in 3.
constexpr int64_t kSnappyCopyLength = 64;
constexpr int64_t kSnappyCopyBytes = 3;

// ---------------------------------------------------------------------------
// Pending data blocks, one per DNO (index DNO - 1). A block is pending while
// its size is above 0; its buffer holds g_allDataBlockRoom bytes.
extern uint8_t* g_apDataBlock[kDataBlockCount];
extern int32_t g_anDataBlockSize[kDataBlockCount];
extern int64_t g_allDataBlockRoom[kDataBlockCount];

// The in-memory save slots (images laid out like ".sd" files).
extern uint8_t* g_apMemSlot[kMemSlotTableSize];
extern int32_t g_anMemSlotCapacity[kMemSlotTableSize];
extern int32_t g_anMemSlotSize[kMemSlotTableSize];
extern int32_t g_anMemSlotPos[kMemSlotTableSize];

// Compression switches (process-wide; nothing changes them).
extern uint8_t g_bSnappyImageRecords;
extern uint8_t g_bSnappySlotBlock;

// (Re)allocates block index to at least room bytes, keeping its bytes; the
// block stays empty when it was. False when memory runs out (nothing shown).
bool ReserveDataBlock(int32_t index, int64_t room);
// Block writers: append at the block's size and advance it; the caller keeps
// every write inside the room.
void BlockAppendU8(int32_t index, uint8_t v);
void BlockAppendU16(int32_t index, uint16_t v);
void BlockAppendU32(int32_t index, uint32_t v);
void PatchBlockU32(int32_t index, int64_t pos, uint32_t v);
int32_t BlockGetSize(int32_t index);

// Slot writers (at the slot's size) and readers (at its read position); the
// callers keep every access inside the capacity or the image.
void SlotAppendU32(int32_t slot, uint32_t v);
void SlotAppendBytes(int32_t slot, const void* bytes, int64_t count);
void SlotSetSize(int32_t slot, int32_t size);
int32_t SlotGetSize(int32_t slot);
uint32_t SlotReadU32(int32_t slot);
uint16_t SlotReadU16(int32_t slot);
uint8_t SlotReadU8(int32_t slot);
void SlotReadBytes(int32_t slot, void* out, int64_t count);

// ---------------------------------------------------------------------------
// Compression through the companion libraries.
constexpr int32_t kMethodZlib = 0;
constexpr int32_t kMethodSnappy = 1;
// The method of a record kind, as the switches say (the slot block has its own).
int32_t RecordMethod(uint8_t kind);
int32_t SlotBlockMethod();
// The output room that the method needs at worst for raw bytes; -1 when the
// room cannot be known (unbound entry) or does not fit 32 bits.
int64_t CompressionRoom(int32_t method, int64_t raw);
// Compresses into out (room bytes); 0 with *outLength set, or -1 (nothing shown).
int32_t CompressBytes(int32_t method, int32_t level, const uint8_t* in, int64_t length, uint8_t* out, int64_t room,
                      uint32_t* outLength);
// Whether stored bytes of the method can hold a payload of raw bytes, known
// before they are read: raw within limit and within the method's densest
// ratio.
bool RawSizeFits(int64_t raw, int64_t limit, int32_t method, int64_t stored);
// False when the stored bytes cannot decompress to raw bytes, found before
// room for them is taken: Snappy names its length in its own header; a zlib
// stream for more than 64 KB must at least fill 64 KB of trial output (not
// end or break before). True leaves the decision to the decompression.
bool StreamCanProduce(int32_t method, const uint8_t* in, uint32_t length, uint32_t raw);
// Decompresses exactly outLength bytes: 0, or -1 (nothing shown).
int32_t UncompressBytes(int32_t method, const uint8_t* in, uint32_t length, uint8_t* out, uint32_t outLength);
// The method's box for stored bytes that do not decompress; -1.
int32_t ReportUncompressFailure(int32_t method);
// Decompresses exactly outLength bytes; -1 after the method's box.
int32_t DecompressRecord(const uint8_t* stored, uint32_t storedLength, uint8_t* out, uint32_t outLength, int32_t method);

// ---------------------------------------------------------------------------
// Writer.
// Raw size of one item including its 12-byte head.
int64_t MeasureRecordItem(uint8_t image, int32_t id, int64_t index, uint8_t whole, const LayerRecord* layer);
// Appends one head and its compressed payload to the block; stored + 12,
// or -1 after the box (the block is left as it was before the item).
int64_t BuildRecordItem(int32_t block, uint8_t image, int32_t id, int64_t element, uint8_t whole,
                        const LayerRecord* layer, int64_t measured);
// Builds the pending block of DNO 1024 from the 500 slots. 0, or -1 after
// its box (the block is then empty).
int32_t PackMemorySlots();
// Writes every pending block into the save file at path: a new file, or
// appended to or rewritten into the one there. 0 (the blocks are freed), or
// -1 after the report (the file and the blocks as they were).
int32_t WriteBlocksToFile(const char* path);
// Creates every missing level of the save folder. 0, or the error number
// of the level that could not be made (the save reports it as its cause).
int32_t CreateSaveFolder(const char* folder);

// ---------------------------------------------------------------------------
// Loader.
// What a record is loaded into: a variable (id, element, whole flag), or,
// with a layer, the layer at its full path (the node may be null).
struct ObjectNode;
struct LoadTarget {
    int32_t mVarId = 0;
    int64_t mIndex = 0;
    uint8_t mWhole = 0;
    bool mWithLayer = false;
    ObjectNode* mLayer = nullptr;
    const char* mLayerPath = "";
};
// Loads the record of a DNO (1 to 1024) from a memory slot (0 to 499), or
// from the save file at path when slot is -1. The load command's result: 0
// to go on, -1 after a group record or after a failure, which has then also
// requested the quit (a numbered report or a box).
int32_t LoadSaveRecord(int32_t slot, const char* path, int64_t dno, const LoadTarget& target);
int32_t RestoreVariable(int32_t id, uint8_t whole, const uint8_t* payload, int64_t length, int64_t index,
                        const char* sourceName);
int32_t RestoreLayerImage(ObjectNode* node, const char* layerPath, const uint8_t* payload, int64_t length);
// The invalid-save warning naming the source (a file path or "(mem)"); -1.
int32_t ReportInvalidSave(const char* sourceName);
// Frees every slot image and empties the tables (tests; a new run).
void ReleaseMemorySlots();
