// The test host: one control object per process, answering as scripted.
#include "test_atl.h"

#include <cstdlib>
#include <cstring>

#include "media/flash.h"

#define TEST_ATL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

TestAtlState g_state;

struct TestControl final : ShockwaveFlash {
    int32_t QueryInterface(const FlashGuid& iid, void** out) override
    {
        if (out == nullptr) return -1;
        *out = nullptr;
        if (g_state.mRefuseInterface || !SameGuid(iid, kIidShockwaveFlash)) return -1;
        AddRef();
        *out = static_cast<ShockwaveFlash*>(this);
        return 0;
    }
    uint32_t AddRef() override { return static_cast<uint32_t>(++g_state.mLiveRefs); }
    uint32_t Release() override { return static_cast<uint32_t>(--g_state.mLiveRefs); }
    int32_t PutMovie(const char16_t* path) override
    {
        g_state.mMovie = path != nullptr ? path : u"";
        return 0;
    }
    int32_t GetTotalFrames(int32_t* frames) override
    {
        *frames = g_state.mTotalFrames;
        return 0;
    }
    int32_t Play() override
    {
        ++g_state.mPlays;
        g_state.mPlaying = true;
        return 0;
    }
    int32_t CurrentFrame(int32_t* frame) override
    {
        *frame = g_state.mCurrentFrame;
        return 0;
    }
    int32_t GetPlaying(int16_t* playing) override
    {
        *playing = g_state.mPlaying ? -1 : 0;
        return 0;
    }
    int32_t GetVariable(const char16_t* name, char16_t** value) override
    {
        *value = nullptr;
        for (const auto& [n, v] : g_state.mVariables) {
            if (n != name) continue;
            char16_t* text = static_cast<char16_t*>(std::malloc((v.size() + 1) * sizeof(char16_t)));
            if (text == nullptr) return -1;
            std::memcpy(text, v.c_str(), (v.size() + 1) * sizeof(char16_t));
            *value = text;
            return 0;
        }
        return -1;
    }
};

TestControl g_control;

}  // namespace

TEST_ATL_EXPORT TestAtlState* KvTestAtl_State() { return &g_state; }

TEST_ATL_EXPORT int32_t AtlAxWinInit()
{
    ++g_state.mWinInits;
    return 1;
}

TEST_ATL_EXPORT int32_t AtlAxCreateControl(const char16_t* name, PlatWnd window, void*, FlashUnknown** container)
{
    ++g_state.mCreates;
    g_state.mClassText = name != nullptr ? name : u"";
    g_state.mWindow = window;
    if (container != nullptr) *container = nullptr;
    return g_state.mCreateResult;
}

TEST_ATL_EXPORT int32_t AtlAxGetControl(PlatWnd window, FlashUnknown** control)
{
    if (g_state.mGetResult < 0 || window != g_state.mWindow) return g_state.mGetResult < 0 ? g_state.mGetResult : -1;
    g_control.AddRef();
    *control = &g_control;
    return 0;
}
