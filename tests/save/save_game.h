// A fixture for the save and load commands: small games built by the tools
// run headless in a game folder of their own, with the compression
// companions bound; helpers read, take apart and patch the ".sd" files the
// engine writes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "codecs/image_buffer.h"
#include "include/engine_state.h"
#include "include/layer_record.h"
#include "include/pixel_kernels.h"
#include "include/project_config.h"
#include "include/safe_math.h"
#include "include/script_variable.h"
#include "objects/layer_commands.h"
#include "objects/layer_records.h"
#include "platform/headless.h"
#include "platform/library.h"
#include "platform/text.h"
#include "resources/zlib_link.h"
#include "save/save_data.h"
#include "shell/startup.h"
#include "vm/message_text.h"
#include "support/snappy_binding.h"
#include "vm/data_game.h"
#include "vm/report_capture.h"
#include "vm/script_game.h"

using SaveBytes = std::vector<uint8_t>;

// One record of a save image as the directory names it.
struct SaveRecord {
    uint32_t mOffset = 0;    // of the DNO word
    uint32_t mDno = 0;
    uint8_t mKind = 0;
    uint16_t mId = 0;
    uint32_t mStored = 0;
    uint32_t mRaw = 0;
    SaveBytes mPayload;      // decompressed (variables and images); a group's items as stored
};

// Helpers on save images (files and slot images alike).
inline SaveBytes Decompress(int32_t method, const uint8_t* stored, uint32_t length, uint32_t raw)
{
    SaveBytes out(raw > 0 ? raw : 1);
    EXPECT_EQ(UncompressBytes(method, stored, length, out.data(), raw), 0);
    out.resize(raw);
    return out;
}
inline SaveBytes Compress(int32_t method, const SaveBytes& raw)
{
    SaveBytes out(static_cast<size_t>(CompressionRoom(method, static_cast<int64_t>(raw.size()))));
    uint32_t n = 0;
    EXPECT_EQ(CompressBytes(method, 9, raw.data(), static_cast<int64_t>(raw.size()), out.data(),
                            static_cast<int64_t>(out.size()), &n),
              0);
    out.resize(n);
    return out;
}
// Every record the directory names, checked to lie inside the image.
inline std::map<uint32_t, SaveRecord> Records(const SaveBytes& f)
{
    std::map<uint32_t, SaveRecord> out;
    if (f.size() < 4112) {
        ADD_FAILURE() << "image of " << f.size() << " bytes";
        return out;
    }
    for (uint32_t dno = 1; dno <= 1024; ++dno) {
        SaveRecord r;
        r.mOffset = ReadLe32(&f[12 + 4 * dno]);
        if (r.mOffset == 0) continue;
        if (!RangeInside(r.mOffset, 16, f.size())) {
            ADD_FAILURE() << "record " << dno << " outside";
            continue;
        }
        r.mDno = ReadLe32(&f[r.mOffset]);
        r.mKind = f[r.mOffset + 4];
        r.mId = ReadLe16(&f[r.mOffset + 6]);
        r.mStored = ReadLe32(&f[r.mOffset + 8]);
        r.mRaw = ReadLe32(&f[r.mOffset + 12]);
        if (!RangeInside(r.mOffset + 16, r.mStored, f.size())) {
            ADD_FAILURE() << "record " << dno << " stored bytes outside";
            continue;
        }
        const uint8_t* stored = &f[r.mOffset + 16];
        if (r.mKind == kRecordGroup || dno == 1024) r.mPayload.assign(stored, stored + r.mStored);
        else r.mPayload = Decompress(RecordMethod(r.mKind), stored, r.mStored, r.mRaw);
        out[dno] = r;
    }
    return out;
}
// Replaces the stored bytes of a record by new ones (its head's stored
// field follows); the records behind it and their directory entries move.
inline void ReplaceStored(SaveBytes& f, uint32_t dno, const SaveBytes& stored, uint32_t raw)
{
    const uint32_t at = ReadLe32(&f[12 + 4 * dno]);
    const uint32_t oldStored = ReadLe32(&f[at + 8]);
    const int64_t delta = static_cast<int64_t>(stored.size()) - oldStored;
    f.erase(f.begin() + at + 16, f.begin() + at + 16 + oldStored);
    f.insert(f.begin() + at + 16, stored.begin(), stored.end());
    WriteLe32(&f[at + 8], static_cast<uint32_t>(stored.size()));
    WriteLe32(&f[at + 12], raw);
    for (uint32_t d = 1; d <= 1024; ++d) {
        const uint32_t o = ReadLe32(&f[12 + 4 * d]);
        if (o > at) WriteLe32(&f[12 + 4 * d], static_cast<uint32_t>(o + delta));
    }
}
// Replaces a variable or image record's payload (compressed as the
// engine would).
inline void ReplacePayload(SaveBytes& f, uint32_t dno, const SaveBytes& raw)
{
    const uint32_t at = ReadLe32(&f[12 + 4 * dno]);
    ReplaceStored(f, dno, Compress(RecordMethod(f[at + 4]), raw), static_cast<uint32_t>(raw.size()));
}

// Payload builders, as the format lays them out.
inline void Put32(SaveBytes& b, uint32_t v)
{
    uint8_t x[4];
    WriteLe32(x, v);
    b.insert(b.end(), x, x + 4);
}
inline void Put64(SaveBytes& b, uint64_t v)
{
    uint8_t x[8];
    WriteLe64(x, v);
    b.insert(b.end(), x, x + 8);
}
// A number variable's payload from the 8-byte patterns of its elements.
inline SaveBytes NumberPayload(uint32_t type, const std::vector<uint32_t>& dims, const std::vector<uint64_t>& bits)
{
    SaveBytes b;
    Put32(b, type);
    Put32(b, static_cast<uint32_t>(dims.size()));
    for (uint32_t d : dims) Put32(b, d);
    Put32(b, static_cast<uint32_t>(8 * bits.size()));
    for (uint64_t v : bits) Put64(b, v);
    return b;
}
inline SaveBytes IntPayload(const std::vector<uint32_t>& dims, const std::vector<int64_t>& values)
{
    return NumberPayload(kVarInt, dims, std::vector<uint64_t>(values.begin(), values.end()));
}
inline SaveBytes RealPayload(const std::vector<uint32_t>& dims, const std::vector<double>& values)
{
    std::vector<uint64_t> bits(values.size());
    std::memcpy(bits.data(), values.data(), 8 * values.size());
    return NumberPayload(kVarReal, dims, bits);
}
inline SaveBytes StringPayload(const std::vector<uint32_t>& dims, const std::vector<std::string>& values)
{
    SaveBytes b;
    Put32(b, kVarString);
    Put32(b, static_cast<uint32_t>(dims.size()));
    for (uint32_t d : dims) Put32(b, d);
    uint32_t data = 0;
    for (const std::string& s : values) data += static_cast<uint32_t>(s.size()) + 4;
    Put32(b, data);
    for (const std::string& s : values) {
        Put32(b, static_cast<uint32_t>(s.size()));
        b.insert(b.end(), s.begin(), s.end());
    }
    return b;
}

class SaveGame : public DataGame {
protected:
    SaveGame() { mPrefix = "kv_save_"; }
    void SetUp() override
    {
        DataGame::SetUp();
        BindCompanions();
        FreeDataBlocks(-1);
        ReleaseMemorySlots();
        PlatSetWriteFailAfter(-1);
        PlatSetFolderSyncFailure(0);
        PlatClearCallLog();
        g_nSaveFolderMode = 0;
        g_szDataDir[0] = '\0';
        std::strcpy(g_szSaveDir, "save\\");
        // Layers are filled through the pixel kernels, as after start-up.
        if (g_nKernelLevel == 0) SelectPixelKernels();
        // A layer tree of the test's own: the set "W0", the current layer path.
        mSavedLayerRoot = g_pLayerRoot;
        g_pLayerRoot = static_cast<ObjectNode*>(std::calloc(1, sizeof(ObjectNode)));
        g_pLayerRoot->mIsGroup = 1;
        std::strcpy(mSavedLayerPath, g_szLayerPath);
        std::strcpy(g_szLayerPath, "W0");
        ObjectNode* w0 = CreateObjectNode(g_pLayerRoot, "W0", 1, 1);
        LayerRecord* rec = CreateLayerRecord(w0);
        rec->mWidth = rec->mBufferWidth = 320;
        rec->mHeight = rec->mBufferHeight = 240;
    }
    void TearDown() override
    {
        FreeLayerChildren(g_pLayerRoot);
        FreeObjectNode(g_pLayerRoot);
        g_pLayerRoot = mSavedLayerRoot;
        std::strcpy(g_szLayerPath, mSavedLayerPath);
        PlatSetWriteFailAfter(-1);
        PlatSetFolderSyncFailure(0);
        FreeDataBlocks(-1);
        ReleaseMemorySlots();
        PlatClearCallLog();
        DataGame::TearDown();
    }

    // The Snappy entries by name and the zlib library, as start-up binds them.
    static void BindCompanions()
    {
        LoadZlibCompanion();
        BindSnappyCompanion();
    }

    // Builds and starts a game whose "SYSTEM_START" runs body and then ends.
    // Numbered reports read "#number|arg|arg|...".
    bool Start(const std::string& decls, const std::string& body)
    {
        if (!DataGame::Start(decls, body)) return false;
        InstallNumberTexts({100010, 101000, 101250, 102100, 102110, 102120, 102140, 102150, 102160, 102170, 104030,
                            108010, 108030, 108040, 108050, 108070, 108080, 108090, 108100, 108110, 900000},
                           "|%s|%s|%s|%s|%s");
        return true;
    }
    // Runs a game to its end; the frames it took, or -1.
    int32_t Play(const std::string& decls, const std::string& body, int32_t maxFrames = 20)
    {
        if (!Start(decls, body)) return -1;
        return RunFrames(maxFrames);
    }
    // A new run in the same test (the pending blocks and slots stay).
    void NextRun()
    {
        FreeOwnTaskTree();
        ResetProjectTables();
        ResetReportState();
        g_bQuitRequested = 0;
        PlatClearCallLog();
    }

    static bool Reported(int32_t number)
    {
        // 100010 and 104030 keep their built-in texts.
        const std::string tag = number == 100010   ? Sj("メモリ不足です。")
                                : number == 104030 ? Sj("メモリ不足のため[")
                                                   : "#" + std::to_string(number);
        return std::string(g_szErrorText).find(tag) != std::string::npos;
    }
    // The texts of the message boxes shown (UTF-8), in order.
    static std::vector<std::string> Boxes()
    {
        std::vector<std::string> out;
        for (const std::string& line : PlatGetCallLog()) {
            if (line.rfind("MessageBox(", 0) != 0) continue;
            size_t at = line.find("text=\"");
            size_t end = line.rfind("\", flags=");
            if (at != std::string::npos && end != std::string::npos) out.push_back(line.substr(at + 6, end - at - 6));
        }
        return out;
    }
    static std::string AllBoxes()
    {
        std::string all;
        for (const std::string& b : Boxes()) all += b + "\n";
        return all;
    }
    static bool BoxShown(const std::string& start)
    {
        for (const std::string& b : Boxes())
            if (b.rfind(start, 0) == 0) return true;
        return false;
    }
    static std::string Sj(const char* utf8) { return PlatUtf8ToSjis(utf8); }

    // A layer "W0/<name>" of w x h pixels (each pixel seed + its index), away
    // from every default: at (10, 20), opacity 100, hidden, order key 5.
    static LayerRecord* MakeLayer(const char* name, int32_t w, int32_t h, uint32_t seed)
    {
        ObjectNode* node = CreateObjectNode(g_pLayerRoot, (std::string("W0/") + name).c_str(), 0, 5);
        LayerRecord* rec = node ? CreateLayerRecord(node) : nullptr;
        if (!rec) return nullptr;
        rec->mWidth = rec->mBufferWidth = w;
        rec->mHeight = rec->mBufferHeight = h;
        rec->mOwnedPixels = rec->mPixels = AllocImageBuffer(nullptr, w, h, nullptr);
        for (int32_t i = 0; i < w * h; ++i) rec->mPixels[i] = seed + static_cast<uint32_t>(i) * 0x01010101u;
        rec->mX = 10;
        rec->mY = 20;
        rec->mOpacity = 100;
        rec->mVisible = 0;
        return rec;
    }
    static ObjectNode* LayerNode(const char* name)
    {
        return FindObject(g_pLayerRoot, (std::string("W0/") + name).c_str(), FindLeaf);
    }
    static LayerRecord* Layer(const char* name)
    {
        ObjectNode* n = LayerNode(name);
        return n ? static_cast<LayerRecord*>(n->mPayload) : nullptr;
    }
    static std::vector<uint32_t> Pixels(const LayerRecord* rec)
    {
        if (!rec || !rec->mPixels) return {};
        return std::vector<uint32_t>(rec->mPixels, rec->mPixels + static_cast<size_t>(rec->mWidth) * rec->mHeight);
    }

    // Files of the save folder (real paths).
    std::filesystem::path SavePath(const std::string& name) const { return mRoot / "game" / "save" / name; }
    SaveBytes ReadSave(const std::string& name) const
    {
        std::ifstream in(SavePath(name), std::ios::binary);
        return SaveBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void WriteSave(const std::string& name, const SaveBytes& bytes) const
    {
        std::filesystem::create_directories(SavePath("").parent_path());
        std::ofstream(SavePath(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                             static_cast<std::streamsize>(bytes.size()));
    }
    // The image of a memory slot.
    static SaveBytes SlotImage(int32_t slot)
    {
        const uint8_t* p = g_apMemSlot[slot];
        return p ? SaveBytes(p, p + g_anMemSlotSize[slot]) : SaveBytes();
    }

    ObjectNode* mSavedLayerRoot = nullptr;
    char mSavedLayerPath[kObjectPathBytes] = {};

};
