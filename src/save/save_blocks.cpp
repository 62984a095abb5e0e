// The two tables of save data in memory: the pending data blocks (one per
// DNO) and the in-memory save slots, their writers and readers, and the two
// commands that only concern them.
#include <cstdlib>
#include <cstring>

#include "include/command_args.h"
#include "include/command_handlers.h"
#include "include/safe_math.h"
#include "save/save_data.h"

uint8_t* g_apDataBlock[kDataBlockCount];
int32_t g_anDataBlockSize[kDataBlockCount];
int64_t g_allDataBlockRoom[kDataBlockCount];

uint8_t* g_apMemSlot[kMemSlotTableSize];
int32_t g_anMemSlotCapacity[kMemSlotTableSize];
int32_t g_anMemSlotSize[kMemSlotTableSize];
int32_t g_anMemSlotPos[kMemSlotTableSize];

void FreeDataBlocks(int32_t n)
{
    if (n == -1) {
        for (int32_t i = 0; i < kDataBlockCount; ++i) {
            std::free(g_apDataBlock[i]);
            g_apDataBlock[i] = nullptr;
            g_anDataBlockSize[i] = 0;
            g_allDataBlockRoom[i] = 0;
        }
        return;
    }
    if (n < 0 || n >= kDataBlockCount || g_anDataBlockSize[n] <= 0) return;
    std::free(g_apDataBlock[n]);
    g_apDataBlock[n] = nullptr;
    g_anDataBlockSize[n] = 0;
    g_allDataBlockRoom[n] = 0;
}

void ClearMemorySlots()
{
    for (int32_t i = 0; i < kMemSlotTableSize; ++i) {
        g_apMemSlot[i] = nullptr;
        g_anMemSlotCapacity[i] = 0;
        g_anMemSlotSize[i] = 0;
        g_anMemSlotPos[i] = 0;
    }
}

void ReleaseMemorySlots()
{
    for (int32_t i = 0; i < kMemSlotTableSize; ++i) std::free(g_apMemSlot[i]);
    ClearMemorySlots();
}

bool ReserveDataBlock(int32_t index, int64_t room)
{
    if (room <= g_allDataBlockRoom[index] && g_apDataBlock[index]) return true;
    if (room <= 0 || static_cast<uint64_t>(room) > SIZE_MAX) return false;
    uint8_t* p = static_cast<uint8_t*>(std::realloc(g_apDataBlock[index], static_cast<size_t>(room)));
    if (!p) return false;
    g_apDataBlock[index] = p;
    g_allDataBlockRoom[index] = room;
    return true;
}

void BlockAppendU8(int32_t index, uint8_t v) { g_apDataBlock[index][g_anDataBlockSize[index]++] = v; }

void BlockAppendU16(int32_t index, uint16_t v)
{
    WriteLe16(g_apDataBlock[index] + g_anDataBlockSize[index], v);
    g_anDataBlockSize[index] += 2;
}

void BlockAppendU32(int32_t index, uint32_t v)
{
    WriteLe32(g_apDataBlock[index] + g_anDataBlockSize[index], v);
    g_anDataBlockSize[index] += 4;
}

void PatchBlockU32(int32_t index, int64_t pos, uint32_t v) { WriteLe32(g_apDataBlock[index] + pos, v); }

int32_t BlockGetSize(int32_t index) { return g_anDataBlockSize[index]; }

void SlotAppendU32(int32_t slot, uint32_t v)
{
    WriteLe32(g_apMemSlot[slot] + g_anMemSlotSize[slot], v);
    g_anMemSlotSize[slot] += 4;
}

void SlotAppendBytes(int32_t slot, const void* bytes, int64_t count)
{
    if (count <= 0) return;
    std::memcpy(g_apMemSlot[slot] + g_anMemSlotSize[slot], bytes, static_cast<size_t>(count));
    g_anMemSlotSize[slot] += static_cast<int32_t>(count);
}

void SlotSetSize(int32_t slot, int32_t size) { g_anMemSlotSize[slot] = size; }

int32_t SlotGetSize(int32_t slot) { return g_anMemSlotSize[slot]; }

uint32_t SlotReadU32(int32_t slot)
{
    uint32_t v = ReadLe32(g_apMemSlot[slot] + g_anMemSlotPos[slot]);
    g_anMemSlotPos[slot] += 4;
    return v;
}

uint16_t SlotReadU16(int32_t slot)
{
    uint16_t v = ReadLe16(g_apMemSlot[slot] + g_anMemSlotPos[slot]);
    g_anMemSlotPos[slot] += 2;
    return v;
}

uint8_t SlotReadU8(int32_t slot) { return g_apMemSlot[slot][g_anMemSlotPos[slot]++]; }

void SlotReadBytes(int32_t slot, void* out, int64_t count)
{
    if (count <= 0) return;
    std::memcpy(out, g_apMemSlot[slot] + g_anMemSlotPos[slot], static_cast<size_t>(count));
    g_anMemSlotPos[slot] += static_cast<int32_t>(count);
}

// Command 87: drops every pending block.
int32_t CmdFreeDataBlocks()
{
    if (FetchCommandArgs(87) != 0) return -1;
    FreeDataBlocks(-1);
    return 0;
}

// Command 88: its arguments are fetched and checked, nothing else.
int32_t CmdCheckArgs88() { return FetchCommandArgs(88) != 0 ? -1 : 0; }
