// The fixture of the resource tests: the headless back end, a temporary game
// folder as the current directory, an empty pack registry and fresh reports.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "include/engine_state.h"
#include "include/project_config.h"
#include "pack/pack_writer.h"
#include "platform/file.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "resources/file_locate.h"
#include "resources/file_readers.h"
#include "resources/lookup_sources.h"
#include "resources/packs.h"
#include "resources/single_file_link.h"
#include "resources/zlib_link.h"
#include "shell/messages.h"
#include "support/temp_folder.h"

class ResourceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("KAVREN_PLATFORM", "headless", 1);
        PlatInit("kavren");
        InitScrambleTables();
        LoadZlibCompanion();
    }

    void SetUp() override
    {
        mDir = MakeTempFolder("kvres_");
        ASSERT_FALSE(std::string(mDir).empty());
        std::string engine = PlatToEnginePath(mDir.c_str());
        if (engine.empty() || engine.back() != '\\') engine += '\\';
        ASSERT_LT(engine.size(), sizeof(g_szGameDir));
        strcpy(g_szGameDir, engine.c_str());
        ASSERT_TRUE(PlatSetCurrentDirectory(g_szGameDir));
        ClearPackRegistry();
        ResetReportState();
        g_bQuitRequested = 0;
        g_bSingleFile = 0;
        g_bLooseFirstPacked = 0;
        g_bLooseFirstUnpacked = 0;
        static const uint8_t kImage[8] = {1, 2, 3, 4, 5, 6, 0, 0};
        memcpy(g_abImageExtOrder, kImage, sizeof(kImage));
        g_abSoundExtOrder[0] = 1;
        g_abSoundExtOrder[1] = 2;
        PlatClearCallLog();
    }

    void TearDown() override
    {
        ClearPackRegistry();
        g_bSingleFile = 0;
        std::error_code ec;
        std::filesystem::remove_all(mDir, ec);
    }

    // A file below the game folder (real path; parent folders are made).
    std::string RealPath(std::string rel) const
    {
        for (char& c : rel) {
            if (c == '\\') c = '/';
        }
        return (mDir / rel).string();
    }
    void WriteFile(const std::string& rel, const std::vector<uint8_t>& bytes) const
    {
        std::filesystem::create_directories(std::filesystem::path(RealPath(rel)).parent_path());
        ASSERT_TRUE(WriteBytesToFile(RealPath(rel), bytes));
    }
    void WriteText(const std::string& rel, const std::string& text) const
    {
        WriteFile(rel, std::vector<uint8_t>(text.begin(), text.end()));
    }
    std::vector<uint8_t> ReadReal(const std::string& rel) const
    {
        std::ifstream in(RealPath(rel), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void WritePack(const std::string& rel, const std::vector<PackWriterEntry>& entries,
                   const PackWriterOptions& options = PackWriterOptions(), PackLayout* layout = nullptr) const
    {
        std::filesystem::create_directories(std::filesystem::path(RealPath(rel)).parent_path());
        ASSERT_TRUE(WritePackFile(RealPath(rel), entries, options, layout));
    }

    static PackWriterEntry Entry(const std::string& name, const std::string& text, uint8_t method = 0, bool repair = false)
    {
        PackWriterEntry e;
        e.mName = name;
        e.mData.assign(text.begin(), text.end());
        e.mMethod = method;
        e.mRepair = repair;
        return e;
    }

    // Looks a name up and reads it whole; the bytes, or the reader's result.
    static int32_t LoadFile(const char* name, std::string* out)
    {
        FileLookup lookup;
        int32_t r = LocateFile(&lookup, name, 1);
        if (r <= 0) return r == 0 ? 1 : r;
        int32_t rr = ReadFoundFile(&lookup, name);
        if (rr == 0) {
            out->assign(reinterpret_cast<const char*>(lookup.mpData), lookup.mSize);
            free(lookup.mpData);
        }
        return rr;
    }

    // True when the last report was the message number, and its text holds part.
    static bool LastReportIs(int32_t number, const char* part = nullptr)
    {
        if (strcmp(g_szErrorFormat, LookupMessageText(number)) != 0) return false;
        return part == nullptr || strstr(g_szErrorText, part) != nullptr;
    }
    static bool NothingReported() { return g_szErrorFormat[0] == '\0'; }

    std::filesystem::path mDir;
};
