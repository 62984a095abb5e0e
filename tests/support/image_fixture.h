// Shared pieces of the image and layer tests: numbered reports made
// observable, a temporary game folder as the current directory, a layer tree
// of the test's own and small pixel helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "include/engine_state.h"
#include "include/layer_record.h"
#include "include/pixel_kernels.h"
#include "include/project_config.h"
#include "objects/layer_commands.h"
#include "objects/layer_records.h"
#include "objects/object_tree.h"
#include "objects/roots.h"
#include "platform/file.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "resources/packs.h"
#include "resources/zlib_link.h"
#include "shell/messages.h"
#include "support/layer_tree.h"
#include "support/temp_folder.h"

// Every message number that the image and layer code reports gets the text
// "#<number>" followed by its arguments, so a test reads which number came
// and with what.
inline void InstallImageMessages()
{
    static const int32_t kNumbers[] = {100010, 100030, 100070, 100080, 100090, 100091, 100092, 100200, 100210,
                                       100215, 100220, 100240, 100243, 101230, 101250, 101280, 101295, 104030,
                                       104060, 901040};
    static std::string s_texts[sizeof kNumbers / sizeof kNumbers[0]];
    ResetMessageTable();
    for (size_t i = 0; i < sizeof kNumbers / sizeof kNumbers[0]; ++i) {
        s_texts[i] = "#" + std::to_string(kNumbers[i]) + " %s|%s";
        AddMessageTableEntry(kNumbers[i], s_texts[i].c_str());
    }
}

// The texts of the reports since the last reset, as far as the test can see
// them: the first one (its dialog) and the last one, both in UTF-8.
inline std::string FirstReportText()
{
    for (const std::string& line : PlatGetCallLog())
        if (line.rfind("ErrorDialog(", 0) == 0) return line;
    return "";
}
inline std::string LastReportText() { return PlatSjisToUtf8(g_szErrorText, strlen(g_szErrorText)); }
// What a report of the number shows: "#<number>", or the start of the
// built-in text of the numbers that have one.
inline std::string ReportTag(int32_t number)
{
    if (number == 100010) return "メモリ不足です。";
    if (number == 104030) return "メモリ不足のため[";
    return "#" + std::to_string(number);
}
inline bool Reported(int32_t number)
{
    const std::string tag = ReportTag(number);
    return FirstReportText().find(tag) != std::string::npos || LastReportText().find(tag) != std::string::npos;
}
inline bool AnyReport() { return !FirstReportText().empty() || g_szErrorText[0] != '\0'; }
// The message boxes shown since the last reset (their log lines).
inline std::vector<std::string> Boxes()
{
    std::vector<std::string> out;
    for (const std::string& line : PlatGetCallLog())
        if (line.rfind("MessageBox(", 0) == 0) out.push_back(line);
    return out;
}
inline bool BoxShown(const std::string& utf8Text)
{
    for (const std::string& b : Boxes())
        if (b.find(utf8Text) != std::string::npos) return true;
    return false;
}

// A test that works on files in a temporary game folder (the current
// directory) and on a layer tree with the set "W0" of the given size.
class ImageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("KAVREN_PLATFORM", "headless", 1);
        PlatInit("kavren");
        InitScrambleTables();
        LoadZlibCompanion();
        InstallPixelKernels(3, true);
    }

    void SetUp() override
    {
        mDir = MakeTempFolder("kvimg_");
        ASSERT_FALSE(std::string(mDir).empty());
        mSavedDir = PlatGetCurrentDirectory();
        std::string engine = PlatToEnginePath(mDir.c_str());
        if (engine.empty() || engine.back() != '\\') engine += '\\';
        ASSERT_LT(engine.size(), sizeof(g_szGameDir));
        strcpy(g_szGameDir, engine.c_str());
        ASSERT_TRUE(PlatSetCurrentDirectory(g_szGameDir));
        ClearPackRegistry();
        static const uint8_t kImage[8] = {1, 2, 3, 4, 5, 6, 0, 0};
        memcpy(g_abImageExtOrder, kImage, sizeof(kImage));
        InstallImageMessages();
        ClearReports();
        mW0 = UseOwnLayerTree(&mSavedTree, kSetWidth, kSetHeight);
    }

    void TearDown() override
    {
        RestoreLayerTree(mSavedTree);
        ClearPackRegistry();
        PlatSetCurrentDirectory(mSavedDir.c_str());
        ClearReports();
        ResetMessageTable();
        std::error_code ec;
        std::filesystem::remove_all(mDir, ec);
    }

    static void ClearReports()
    {
        ResetReportState();
        PlatClearCallLog();
        PlatClearDialogAnswers();
        g_bQuitRequested = 0;
    }

    // A loose file of the game folder.
    void WriteFile(const std::string& rel, const std::vector<uint8_t>& bytes) const
    {
        std::filesystem::path p = mDir / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<uint8_t> ReadFile(const std::string& rel) const
    {
        std::ifstream in(mDir / rel, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static constexpr int32_t kSetWidth = 64;
    static constexpr int32_t kSetHeight = 48;
    std::filesystem::path mDir;
    std::string mSavedDir;
    SavedLayerTree mSavedTree;
    ObjectNode* mW0 = nullptr;
};

// The pixels of a record's image, row by row (mWidth x mHeight of mPixels).
inline std::vector<uint32_t> ImagePixels(const LayerRecord* rec)
{
    if (rec == nullptr || rec->mPixels == nullptr || rec->mWidth <= 0 || rec->mHeight <= 0) return {};
    return std::vector<uint32_t>(rec->mPixels, rec->mPixels + static_cast<size_t>(rec->mWidth) * rec->mHeight);
}
