// The Theora companion library loaded by its name, with the entries its
// tests and its fuzz target call (a null entry where the library lacks it).
#pragma once

#include "../../companions/theoralib/theoralib.h"
#include "platform/library.h"

struct TheoraEntries {
    PlatLibrary* mLib = nullptr;
    TheoraLibCreateFn mCreate = nullptr;
    TheoraLibFreeFn mFree = nullptr;
    TheoraLibMovieLoadFn mLoad = nullptr;
    TheoraLibDecodeFrameFn mDecode = nullptr;
    TheoraLibSetFn mSetVRevers = nullptr;
    TheoraLibCountFn mNowFrame = nullptr;
    TheoraLibCountFn mTotalFrame = nullptr;
    TheoraLibCount64Fn mTotalTime = nullptr;
    TheoraLibMovieInfoFn mInfo = nullptr;
    TheoraLibCommentFn mComment = nullptr;
    TheoraLibCreateFn mSoundCreate = nullptr;
    TheoraLibFreeFn mSoundFree = nullptr;
    TheoraLibSoundLoadFn mSoundLoad = nullptr;
    TheoraLibCount64Fn mNowSample = nullptr;
    TheoraLibCount64Fn mTotalSample = nullptr;
    TheoraLibDecodeSampleFn mDecodeSample = nullptr;
    TheoraLibSoundInfoFn mSoundInfo = nullptr;
};

template <typename F>
inline F BindTheoraEntry(PlatLibrary* lib, const char* name)
{
    return reinterpret_cast<F>(PlatGetProcByName(lib, name));
}

inline const TheoraEntries& TheoraLib()
{
    static TheoraEntries e = [] {
        TheoraEntries x;
        x.mLib = PlatLoadLibrary("TheoraLib.dll");
        x.mCreate = BindTheoraEntry<TheoraLibCreateFn>(x.mLib, "theoralib_m_create");
        x.mFree = BindTheoraEntry<TheoraLibFreeFn>(x.mLib, "theoralib_m_free");
        x.mLoad = BindTheoraEntry<TheoraLibMovieLoadFn>(x.mLib, "theoralib_m_load");
        x.mDecode = BindTheoraEntry<TheoraLibDecodeFrameFn>(x.mLib, "theoralib_m_decodeframe");
        x.mSetVRevers = BindTheoraEntry<TheoraLibSetFn>(x.mLib, "theoralib_m_setvrevers");
        x.mNowFrame = BindTheoraEntry<TheoraLibCountFn>(x.mLib, "theoralib_m_nowframe");
        x.mTotalFrame = BindTheoraEntry<TheoraLibCountFn>(x.mLib, "theoralib_m_totalframe");
        x.mTotalTime = BindTheoraEntry<TheoraLibCount64Fn>(x.mLib, "theoralib_m_totaltime");
        x.mInfo = BindTheoraEntry<TheoraLibMovieInfoFn>(x.mLib, "theoralib_m_info");
        x.mComment = BindTheoraEntry<TheoraLibCommentFn>(x.mLib, "theoralib_m_comment");
        x.mSoundCreate = BindTheoraEntry<TheoraLibCreateFn>(x.mLib, "theoralib_w_create");
        x.mSoundFree = BindTheoraEntry<TheoraLibFreeFn>(x.mLib, "theoralib_w_free");
        x.mSoundLoad = BindTheoraEntry<TheoraLibSoundLoadFn>(x.mLib, "theoralib_w_load");
        x.mNowSample = BindTheoraEntry<TheoraLibCount64Fn>(x.mLib, "theoralib_w_nowsample");
        x.mTotalSample = BindTheoraEntry<TheoraLibCount64Fn>(x.mLib, "theoralib_w_totalsample");
        x.mDecodeSample = BindTheoraEntry<TheoraLibDecodeSampleFn>(x.mLib, "theoralib_w_decodesample");
        x.mSoundInfo = BindTheoraEntry<TheoraLibSoundInfoFn>(x.mLib, "theoralib_w_info");
        return x;
    }();
    return e;
}
