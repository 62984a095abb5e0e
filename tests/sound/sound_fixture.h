// The fixture of the sound tests: the headless back end with its in-memory
// output stepped by hand, the virtual clock, a sound tree of the test's own,
// a temporary current folder for loose sound files, and the request ring
// worked pass by pass (no sound thread unless a test starts one).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/wav_writer.h"
#include "include/engine_state.h"
#include "include/project_config.h"
#include "include/task_record.h"
#include "objects/object_tree.h"
#include "objects/roots.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "platform/thread.h"
#include "resources/packs.h"
#include "shell/messages.h"
#include "sound/sound_calls.h"
#include "sound/sound_channel.h"
#include "support/temp_folder.h"

class SoundTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("KAVREN_PLATFORM", "headless", 1);
        PlatInit("kavren");
    }

    void SetUp() override
    {
        mDir = MakeTempFolder("kvsound_");
        ASSERT_FALSE(std::string(mDir).empty());
        mSavedDir = PlatGetCurrentDirectory();
        std::string engine = PlatToEnginePath(mDir.c_str());
        if (engine.empty() || engine.back() != '\\') engine += '\\';
        ASSERT_TRUE(PlatSetCurrentDirectory(engine.c_str()));
        ClearPackRegistry();
        ResetReportState();
        PlatClearCallLog();
        PlatClearDialogAnswers();
        g_bQuitRequested = 0;
        g_bEnginePaused = 0;
        g_bRunInBackground = 1;
        g_bSoundPausedByFocus = 0;
        g_nSoundThreadState = 0xFF;
        PlatUseVirtualClock(true, 10000);
        PlatAudioResetControls();
        PlatAudioSetOutputRate(8000);
        PlatAudioSetManual(true);
        PlatAudioStartCapture();
        g_csEngine = PlatCreateLock();
        g_nSoundMode = 1;
        ASSERT_EQ(InitDirectSound(), 1);
        InitSoundRequestRing();
        mSavedRoot = g_pSoundRoot;
        g_pSoundRoot = static_cast<ObjectNode*>(std::calloc(1, sizeof(ObjectNode)));
        g_pSoundRoot->mIsGroup = 1;
        ObjectNode* s0 = CreateObjectNode(g_pSoundRoot, "S0", 1, 1);
        ASSERT_NE(NewSoundChannel(s0), nullptr);
        std::strcpy(g_szSoundPath, "S0");
    }

    void TearDown() override
    {
        ResetSoundState();
        FreeTree(g_pSoundRoot);
        g_pSoundRoot = mSavedRoot;
        PlatDeleteLock(g_csEngine);
        g_csEngine = nullptr;
        g_nSoundMode = 0;
        g_bQuitRequested = 0;
        g_bEnginePaused = 0;
        PlatAudioResetControls();
        PlatUseVirtualClock(false);
        PlatSetCurrentDirectory(mSavedDir.c_str());
        std::error_code ec;
        std::filesystem::remove_all(mDir, ec);
        ResetReportState();
    }

    static void FreeTree(ObjectNode* node)
    {
        while (node->mFirstChild != nullptr) {
            ObjectNode* c = node->mFirstChild;
            DetachObjectNode(c);
            FreeTree(c);
        }
        SoundChannel* ch = ChannelOf(node);
        if (ch != nullptr) {
            ReleaseChannel(ch);
            std::free(ch);
        }
        if (node->mParent == nullptr && node->mName == nullptr) {
            std::free(node->mIndexHashes);
            std::free(node->mIndexNodes);
            std::free(node->mBucketStart);
            std::free(node->mBucketCount);
            std::free(node);
        } else {
            FreeObjectNode(node);
        }
    }

    // A sound (or group, path ending in "/") under the root with its channel.
    static ObjectNode* Add(const char* path, uint8_t decoderKind = 2)
    {
        std::string p = path;
        const bool group = !p.empty() && p.back() == '/';
        if (group) p.pop_back();
        ObjectNode* node = CreateObjectNode(g_pSoundRoot, p.c_str(), group ? 1 : 0, 1);
        SoundChannel* ch = NewSoundChannel(node);
        if (ch != nullptr) ch->mDecoderKind = decoderKind;
        return node;
    }

    void WriteLoose(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        std::ofstream f(std::filesystem::path(mDir) / name, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    static int32_t Post(ObjectNode* node, uint8_t code, int32_t value = 0, const char* name = nullptr)
    {
        return PostSoundRequest(node, code, value, name);
    }

    // Loads a loose file and starts it at full volume at once: after the
    // play pass, a pass 1 ms later ends the zero-length ramp.
    static void LoadAndPlay(ObjectNode* node, const char* file)
    {
        Post(node, SOUND_REQ_LOAD, 0, file);
        Post(node, SOUND_REQ_PLAY, 0);
        RunSoundThreadPass();
        PlatAdvanceVirtualClock(1);
        RunSoundThreadPass();
    }

    // Output and clock move on together: frames at the output rate, then a
    // pass of the sound thread. The left side of what was mixed is returned.
    static std::vector<int16_t> Run(int32_t steps, uint32_t framesPerStep = 800, uint32_t rate = 8000)
    {
        std::vector<int16_t> left;
        for (int32_t i = 0; i < steps; ++i) {
            PlatAudioStep(framesPerStep);
            PlatAdvanceVirtualClock(framesPerStep * 1000 / rate);
            RunSoundThreadPass();
            const std::vector<int16_t> c = PlatAudioTakeCapture();
            for (size_t k = 0; k < c.size(); k += 2) left.push_back(c[k]);
        }
        return left;
    }

    // 16-bit mono samples 1, 2, 3 ...: every position has its own value.
    static std::vector<int16_t> Counting(int32_t frames)
    {
        std::vector<int16_t> s(static_cast<size_t>(frames));
        for (int32_t i = 0; i < frames; ++i) s[static_cast<size_t>(i)] = static_cast<int16_t>(i + 1);
        return s;
    }

    std::string mDir;
    std::string mSavedDir;
    ObjectNode* mSavedRoot = nullptr;
};
