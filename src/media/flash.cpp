// Flash movies: commands 22 to 24, the window "kv_fls" and the control of
// the host "atl.dll".
#include "media/flash.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "include/engine_state.h"
#include "include/game_window.h"
#include "include/script_variable.h"
#include "media/movie_names.h"
#include "platform/desktop.h"
#include "platform/dialog.h"
#include "platform/library.h"
#include "platform/system_info.h"
#include "platform/text.h"
#include "shell/messages.h"
#include "shell/startup.h"
#include "windows/screen_modes.h"
#include "windows/window_calls.h"

// Opens, closes and queries a single Flash movie shown in a child window of the first game window.
// The open command stores geometry and name, and on request replaces the window and has
// FlashLoadMovie create and start a control in it. Commands and playback queries share
// g_flashMovie, so opening again drops the previous movie. The host's entry points are kept apart
// in g_flashHost and outlive each movie until ResetFlashHost.
FlashPlayback g_flashMovie = {kNullWnd, 0, 0, 0, 0, 0, 0, 0, {}, nullptr, 0};

namespace {

// "ATL.DLLが見つかりませんでした。"
constexpr const char kHostMissing[] =
    "ATL.DLL\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81" "B";
// "ウィンドウを生成できませんでした。"
constexpr const char kNoWindow[] = "\x83" "E\x83" "B\x83\x93\x83h\x83" "E\x82\xF0\x90\xB6\x90\xAC\x82\xC5\x82\xAB\x82"
                                   "\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81" "B";
// "変数 %s が見つかりませんでした。\r\nルートの変数になっているか、また整数が格納されているか、\r\n確認してください。"
constexpr const char kVariableMissing[] =
    "\x95\xCF\x90\x94 %s \x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
    "B\x0D\x0A\x83\x8B\x81[\x83g\x82\xCC\x95\xCF\x90\x94\x82\xC9\x82\xC8\x82\xC1\x82\xC4\x82\xA2\x82\xE9\x82\xA9\x81"
    "A\x82\xDC\x82\xBD\x90\xAE\x90\x94\x82\xAA\x8Ai\x94[\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xE9\x82\xA9\x81"
    "A\x0D\x0A\x8Am\x94" "F\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81" "B";
// The class the host creates. Its first group ends in 6e, while the interface asked for later ends
// in 6c there.
constexpr char16_t kFlashClassText[] = u"{d27cdb6e-ae6d-11cf-96b8-444553540000}";

// The host, bound once per process.
struct FlashHost {
    // Set on the first attempt, whatever its outcome. After a failure later opens return at once,
    // without a second message box.
    bool mTried = false;
    PlatLibrary* mModule = nullptr;
    AtlAxWinInitFn mWinInit = nullptr;
    AtlAxCreateControlFn mCreateControl = nullptr;
    AtlAxGetControlFn mGetControl = nullptr;
};
FlashHost g_flashHost;

bool BindFlashHost()
{
    if (g_flashHost.mTried) return g_flashHost.mModule != nullptr;
    g_flashHost.mTried = true;
    std::string dir = PlatGetSystemDirectory();
    // A trailing backslash is dropped so that the join below does not double it.
    if (!dir.empty() && dir.back() == '\\') dir.pop_back();
    char path[520];
    std::snprintf(path, sizeof path, "%s\\atl.dll", dir.c_str());
    PlatLibrary* lib = PlatLoadLibrary(path);
    AtlAxWinInitFn init = reinterpret_cast<AtlAxWinInitFn>(PlatGetProcByName(lib, "AtlAxWinInit"));
    AtlAxCreateControlFn create = reinterpret_cast<AtlAxCreateControlFn>(PlatGetProcByName(lib, "AtlAxCreateControl"));
    AtlAxGetControlFn get = reinterpret_cast<AtlAxGetControlFn>(PlatGetProcByName(lib, "AtlAxGetControl"));
    // A host without one of the entries is no host.
    if (lib == nullptr || init == nullptr || create == nullptr || get == nullptr) {
        PlatFreeLibrary(lib);
        PlatMessageBox(0, nullptr, kHostMissing, MB_OK);
        return false;
    }
    // The module is stored only after all three entries were found, so a non-null mModule means
    // the function pointers can be called.
    g_flashHost.mModule = lib;
    g_flashHost.mWinInit = init;
    g_flashHost.mCreateControl = create;
    g_flashHost.mGetControl = get;
    return true;
}

// The leading decimal integer of a text (spaces, a sign, digits), kept
// within 32 bits.
int32_t WideTextToInt(const char16_t* text)
{
    size_t i = 0;
    while (text[i] == u' ' || text[i] == u'\t') ++i;
    bool negative = false;
    if (text[i] == u'-' || text[i] == u'+') negative = text[i++] == u'-';
    int64_t v = 0;
    for (; text[i] >= u'0' && text[i] <= u'9'; ++i) {
        v = v * 10 + (text[i] - u'0');
        // The cap is applied after each digit, so the next step reaches at most 21474836489 and
        // cannot overflow 64 bits, however long the text is.
        if (v > 2147483648LL) v = 2147483648LL;
    }
    if (negative) v = -v;
    // The cap is one above INT32_MAX because -2147483648 is a valid result: "-99999999999" gives
    // that, and "99999999999" gives 2147483647.
    return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

}  // namespace

void ResetFlashHost()
{
    PlatFreeLibrary(g_flashHost.mModule);
    // This clears mTried as well, so the next load searches for the host again.
    g_flashHost = FlashHost();
}

int32_t FlashLoadMovie(PlatWnd window, const char16_t* path)
{
    if (!BindFlashHost()) return 0;
    g_flashHost.mWinInit();
    FlashUnknown* unknown = nullptr;
    if (g_flashHost.mCreateControl(kFlashClassText, window, nullptr, nullptr) < 0 ||
        g_flashHost.mGetControl(window, &unknown) < 0 || unknown == nullptr)
        return 0;
    void* flash = nullptr;
    const int32_t r = unknown->QueryInterface(kIidShockwaveFlash, &flash);
    // QueryInterface gave its own reference, so the first one is returned here whether or not the
    // query succeeded.
    unknown->Release();
    if (r < 0 || flash == nullptr) return 0;
    ShockwaveFlash* control = static_cast<ShockwaveFlash*>(flash);
    // Starts at 0, so a control that writes no count yields 0.
    int32_t frames = 0;
    control->PutMovie(path);
    control->GetTotalFrames(&frames);
    control->Play();
    // The reference from QueryInterface passes to g_flashMovie and FlashRelease gives it back. The
    // count rises only here, so after a failed load there is nothing to release.
    g_flashMovie.mControl = control;
    g_flashMovie.mUseCount += 1;
    return frames;
}

void FlashRelease()
{
    FlashPlayback& f = g_flashMovie;
    // A second call finds the count at 0 and does nothing, which lets the open and close commands
    // call this without asking whether a movie is loaded.
    if (f.mUseCount <= 0) return;
    f.mUseCount -= 1;
    if (f.mControl != nullptr) f.mControl->Release();
    f.mControl = nullptr;
}

int32_t FlashCurrentFrame()
{
    int32_t frame = 0;
    // No control and a failed call both give 0, so a 0 does not tell them from a movie at frame 0.
    if (g_flashMovie.mControl == nullptr || g_flashMovie.mControl->CurrentFrame(&frame) < 0) return 0;
    return frame;
}

int32_t FlashIsPlaying()
{
    int16_t playing = 0;
    if (g_flashMovie.mControl == nullptr || g_flashMovie.mControl->GetPlaying(&playing) < 0) return 0;
    // COM's true is -1, not 1; scripts get 1 or 0.
    return playing == -1 ? 1 : 0;
}

int32_t FlashQueryRootVariable(const char* name)
{
    if (g_flashMovie.mControl == nullptr) return 0;
    char16_t wide[kFlashWideUnits] = {};
    char16_t* value = nullptr;
    // Starts as a failure, so a name that does not convert ends in the same message as a variable
    // that is not found.
    int32_t r = -1;
    if (PlatSjisToUtf16(name, wide, kFlashWideUnits) != 0) r = g_flashMovie.mControl->GetVariable(wide, &value);
    if (r >= 0 && value != nullptr) {
        const int32_t v = WideTextToInt(value);
        std::free(value);
        return v;
    }
    // Reached with null or with a text from a failed call; free accepts both.
    std::free(value);
    char text[1024];
    const MsgArg arg(name);
    FormatMessageText(text, sizeof text, kVariableMissing, &arg, 1);
    PlatMessageBox(0, nullptr, text, MB_OK);
    return 0;
}

void DestroyFlashWindow()
{
    if (g_flashMovie.mWindow != kNullWnd) PlatDestroyWindow(g_flashMovie.mWindow);
    // Clearing the handle makes a repeated call do nothing.
    g_flashMovie.mWindow = kNullWnd;
}

int32_t CmdFlashOpen()
{
    if (FetchCommandArgs(22) != 0) return -1;
    FlashPlayback& f = g_flashMovie;
    // The geometry goes straight into the shared record, and a file that does not open below does
    // not undo it.
    FetchMovieGeometry(&f.mX, &f.mY, &f.mWidth, &f.mHeight);
    if (ArgPresent(0)) {
        std::string name = ArgStr(0);
        NormalizeMovieName(name.data());
        if (!MovieFileOpens(name.c_str())) {
            ReportScriptError(104060, 1, name.c_str());
            return -1;
        }
        std::snprintf(f.mFileName, sizeof f.mFileName, "%s", name.c_str());
        // A command may only name the file and leave the opening to a later one. Until then the
        // frame and user value queries answer 0.
        f.mOpen = 0;
    }
    if (!ArgPresent(1) || ArgInt(1) != 1) return 0;
    // A movie that is open goes first: its window and its control.
    FlashRelease();
    DestroyFlashWindow();
    const int32_t W = MovieGameWidth(), H = MovieGameHeight();
    PlatWindowDesc desc;
    desc.mClassName = g_szInstanceKey;
    desc.mTitle = "kv_fls";
    desc.mStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    // The sum is made in 64 bits because adding two 32-bit values could overflow.
    desc.mX = static_cast<int32_t>(static_cast<int64_t>(g_nDisplayOffsetX) + f.mX);
    desc.mY = static_cast<int32_t>(static_cast<int64_t>(g_nDisplayOffsetY) + f.mY);
    desc.mClientWidth = ScaleMovieSide(f.mWidth, g_nDisplayWidth, W);
    desc.mClientHeight = ScaleMovieSide(f.mHeight, g_nDisplayHeight, H);
    desc.mParent = g_apWindows[0] != nullptr ? g_apWindows[0]->mHwnd : kNullWnd;
    desc.mProc = EngineWndProc;
    // Without a main window there is no parent, and the case joins that of a failed creation: a
    // message and result 0.
    f.mWindow = desc.mParent != kNullWnd ? PlatCreateWindow(desc) : kNullWnd;
    if (f.mWindow == kNullWnd) {
        ShowMessageBox(nullptr, kNoWindow);
        return 0;
    }
    PlatShowWindow(f.mWindow, SW_SHOW);
    PlatInvalidateWindow(f.mWindow);
    const std::string full = std::string(g_szDataDir) + f.mFileName;
    char16_t wide[kFlashWideUnits] = {};
    // A path too long for the control fails as a movie that does not load.
    f.mTotalFrames = PlatSjisToUtf16(full.c_str(), wide, kFlashWideUnits) != 0 ? FlashLoadMovie(f.mWindow, wide) : 0;
    f.mUserValue = ArgPresent(6) ? static_cast<int32_t>(ArgInt(6)) : 0;
    // Set even when the load gave 0 frames; the window then stays until the close command or the
    // next open.
    f.mOpen = 1;
    return 0;
}

int32_t CmdFlashClose()
{
    if (FetchCommandArgs(23) != 0) return -1;
    FlashPlayback& f = g_flashMovie;
    // The control is released before the window that hosts it, as in the open command. The
    // geometry is kept.
    FlashRelease();
    DestroyFlashWindow();
    f.mFileName[0] = '\0';
    f.mOpen = 0;
    f.mUserValue = 0;
    f.mTotalFrames = 0;
    return 0;
}

int32_t CmdFlashQuery()
{
    if (FetchCommandArgs(24) != 0) return -1;
    const int32_t out = ArgSlot(9);
    // Slot 0 counts as no output variable, and nothing is written.
    if (out == 0) return 0;
    const int32_t id = g_argVarId[out];
    const int64_t index = g_argVarIndex[out];
    const FlashPlayback& f = g_flashMovie;
    // The first parameter present decides and the rest are ignored: with 2 and 5 both given, only
    // mX is written. Position and size are answered even while no movie is open.
    if (ArgPresent(0)) SetVarInt(id, index, FlashIsPlaying());
    else if (ArgPresent(1)) SetVarInt(id, index, FlashQueryRootVariable("kavrin"));
    else if (ArgPresent(2)) SetVarInt(id, index, f.mX);
    else if (ArgPresent(3)) SetVarInt(id, index, f.mY);
    else if (ArgPresent(4)) SetVarInt(id, index, f.mWidth);
    else if (ArgPresent(5)) SetVarInt(id, index, f.mHeight);
    else if (ArgPresent(6)) SetVarInt(id, index, f.mOpen != 0 ? FlashCurrentFrame() : 0);
    else if (ArgPresent(7)) SetVarInt(id, index, f.mOpen != 0 ? f.mUserValue : 0);
    else if (ArgPresent(8)) SetVarInt(id, index, f.mOpen != 0 ? f.mTotalFrames : 0);
    return 0;
}
