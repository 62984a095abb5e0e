// The window commands: 105 creates and changes a window, 106 hides one, 107
// reports on one.
#include <algorithm>
#include <cstdio>

#include "compositor/present.h"
#include "include/command_args.h"
#include "include/command_handlers.h"
#include "include/engine_state.h"
#include "include/layer_record.h"
#include "include/object_node.h"
#include "include/project_config.h"
#include "include/script_variable.h"
#include "include/sjis.h"
#include "objects/layer_records.h"
#include "objects/object_tree.h"
#include "objects/roots.h"
#include "platform/menus.h"
#include "platform/platform.h"
#include "shell/messages.h"
#include "vm/project_files.h"
#include "windows/screen_modes.h"
#include "windows/window_calls.h"

namespace {

constexpr int32_t kCmdWindow = 105;
constexpr int32_t kCmdWindowHide = 106;
constexpr int32_t kCmdWindowInfo = 107;
constexpr size_t kPathBytes = 1024;

// "サイズが 0x0 のレイヤセットを表示対象に指定することは出来ません。"
constexpr const char kZeroSizedSet[] =
    "\x83\x54\x83\x43\x83\x59\x82\xaa 0x0 \x82\xcc\x83\x8c\x83\x43\x83\x84\x83\x5a\x83\x62\x83\x67\x82\xf0\x95\x5c"
    "\x8e\xa6\x91\xce\x8f\xdb\x82\xc9\x8e\x77\x92\xe8\x82\xb7\x82\xe9\x82\xb1\x82\xc6\x82\xcd\x8f\x6f\x97\x88\x82"
    "\xdc\x82\xb9\x82\xf1\x81\x42";

const char* CommandNameOf(int32_t cmd) { return g_ppCmdNames[cmd] != nullptr ? g_ppCmdNames[cmd] : ""; }

const char* ParamNameOf(int32_t cmd, int32_t id)
{
    const char** names = g_pppCmdParamNames[cmd];
    return (names != nullptr && id < g_anCmdParamCount[cmd] && names[id] != nullptr) ? names[id] : "";
}

// A script's 64-bit number as the platform's 32-bit one: clamped, never wrapped.
int32_t Clamp32(int64_t v) { return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }

LayerRecord* RecordOfNode(const ObjectNode* node)
{
    return node != nullptr ? static_cast<LayerRecord*>(node->mPayload) : nullptr;
}

bool IsCreated(int32_t index)
{
    return g_anWindowSlot[index] == 1 && g_apWindows[index]->mHwnd != kNullWnd;
}

// The whole set is to be composed and presented again.
void MakeSetWhollyDirty(ObjectNode* node)
{
    LayerRecord* r = RecordOfNode(node);
    if (r == nullptr) return;
    r->mDirtyValid = 1;
    r->mDirtyRect = Rect64{0, 0, static_cast<int64_t>(r->mWidth) - 1, static_cast<int64_t>(r->mHeight) - 1};
    MarkLayerSetDirty(node);
}

// A layer named by a parameter, looked up as a leaf: null after 101250.
ObjectNode* FindLayerParam(int32_t id)
{
    char path[kPathBytes] = {};
    if (NormalizeObjectPath(path, sizeof(path), ArgStr(id), g_szLayerPath, 0) < 0) return nullptr;
    ObjectNode* node = FindObject(g_pLayerRoot, path, FindLeaf);
    if (node == nullptr) ReportScriptError(101250, 1, CommandNameOf(kCmdWindow), ArgStr(id));
    return node;
}

// Client size to outer size by the window's own style; the outer top-left
// corner stays.
void ResizeClientKeepingCorner(PlatWnd hwnd, int32_t clientWidth, int32_t clientHeight)
{
    PlatRect outer, rc{0, 0, clientWidth, clientHeight};
    if (!PlatGetWindowRect(hwnd, &outer)) return;
    PlatAdjustWindowRectEx(&rc, PlatGetWindowStyle(hwnd), PlatGetMenu(hwnd) != 0, PlatGetWindowExStyle(hwnd));
    PlatMoveWindow(hwnd, outer.mLeft, outer.mTop, rc.mRight - rc.mLeft, rc.mBottom - rc.mTop, true);
}

int32_t CreateSubWindow(GameWindow* w, int64_t width, int64_t height)
{
    w->mPosX = 0;
    w->mPosY = 0;
    w->mGameWidth = width >= 0 ? Clamp32(width) : 128;
    w->mGameHeight = height >= 0 ? Clamp32(height) : 128;
    if (!ArgPresent(1)) {
        ReportScriptError(101320, 1, CommandNameOf(kCmdWindow));
        return -1;
    }
    char className[300];
    if (w->mIndex == 0) std::snprintf(className, sizeof(className), "%s", g_szInstanceKey);
    else std::snprintf(className, sizeof(className), "%s_sub_%d", g_szInstanceKey, w->mIndex);
    char title[sizeof(w->mTitle)];
    ClipSjisCopy(title, sizeof(title), ArgStr(1));
    if (CreateEngineWindow(w, g_hInstance, 0, className, title) == 0) return -1;
    if (w->mIndex > 0) PlatShowWindow(w->mHwnd, SW_SHOW);
    InitGameWindow(w, title);
    g_anWindowSlot[w->mIndex] = 1;
    return 0;
}

}  // namespace

int32_t CmdWindow()
{
    if (FetchCommandArgs(kCmdWindow) != 0) return -1;
    const int32_t index = static_cast<int32_t>(ArgInt(0));
    if (index < 0 || index >= kWindowCount || g_apWindows[index] == nullptr) return -1;
    GameWindow* w = g_apWindows[index];
    GameWindow* main = g_apWindows[0];
    const bool windowed = g_bFullscreen == 0 && g_bMaximized == 0;
    // 1.
    const int64_t width = ArgPresent(7) && windowed ? ArgInt(7) : -1;
    const int64_t height = ArgPresent(8) && windowed ? ArgInt(8) : -1;
    // 2.-3. The client area at a width (or height) keeping the game's aspect.
    if (ArgPresent(9) && windowed && IsCreated(index) && w->mGameWidth != 0) {
        // A side below INT32_MIN would overflow the product below.
        const int64_t cw = std::clamp<int64_t>(ArgInt(9), INT32_MIN, g_nDesktopWidth);
        ResizeClientKeepingCorner(w->mHwnd, Clamp32(cw), Clamp32(cw * w->mGameHeight / w->mGameWidth));
    }
    if (ArgPresent(10) && windowed && IsCreated(index) && w->mGameHeight != 0) {
        const int64_t ch = std::clamp<int64_t>(ArgInt(10), INT32_MIN, g_nDesktopHeight);
        ResizeClientKeepingCorner(w->mHwnd, Clamp32(ch * w->mGameWidth / w->mGameHeight), Clamp32(ch));
    }
    // 4.-5.
    if (IsCreated(index)) {
        bool changed = false;
        if (width != -1 && Clamp32(width) != w->mGameWidth) {
            w->mGameWidth = Clamp32(width);
            changed = true;
        }
        if (height != -1 && Clamp32(height) != w->mGameHeight) {
            w->mGameHeight = Clamp32(height);
            changed = true;
        }
        if (changed) ResizeClientKeepingCorner(w->mHwnd, w->mGameWidth, w->mGameHeight);
    } else if (CreateSubWindow(w, width, height) != 0) {
        return -1;
    }
    const PlatWnd hwnd = w->mHwnd;
    // 6.
    if (ArgPresent(1)) {
        const char* title = ArgStr(1);
        ClipSjisCopy(w->mTitle, sizeof(w->mTitle), title[0] != '\0' ? title : " ");
        PlatSetWindowText(hwnd, w->mTitle);
    }
    // 7. Window opacity needs a layered window, which nothing turns on.
    if (ArgPresent(2)) w->mAlpha = Clamp32(ArgInt(2));
    // 8.
    if (ArgPresent(3)) {
        const int8_t visible = static_cast<int8_t>(ArgInt(3));
        if (visible != w->mVisible) {
            w->mVisible = visible;
            PlatShowWindow(hwnd, visible > 0 ? SW_SHOW : SW_HIDE);
        }
    }
    // 9.
    if (ArgPresent(4)) {
        w->mPosX = Clamp32(ArgInt(4));
        MoveWindowTo(hwnd, w->mPosX, w->mPosY);
    }
    if (ArgPresent(5)) {
        w->mPosY = Clamp32(ArgInt(5));
        MoveWindowTo(hwnd, w->mPosX, w->mPosY);
    }
    // 10.
    if (ArgPresent(6)) {
        const int64_t z = ArgInt(6);
        if (z == 3 && index == 0) {
            ReportScriptError(101310, 1, CommandNameOf(kCmdWindow), ParamNameOf(kCmdWindow, 6), z);
            return -1;
        }
        const uint32_t flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
        if (z == 1) {
            PlatSetWindowPosEx(hwnd, HWND_TOPMOST, 0, 0, 0, 0, flags);
        } else {
            PlatSetWindowPosEx(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, flags);
            if (z == 0) PlatSetWindowPosEx(hwnd, HWND_TOP, 0, 0, 0, 0, flags);
            else if (z == 2) PlatSetWindowPosEx(hwnd, HWND_BOTTOM, 0, 0, 0, 0, flags);
            else if (z == 3 && main != nullptr) PlaceWindowAfter(hwnd, main->mHwnd);
        }
    }
    // 11.
    if (ArgPresent(16)) w->mAllowMaximize = static_cast<int8_t>(ArgInt(16));
    if (ArgPresent(17)) w->mAllowMinimize = static_cast<int8_t>(ArgInt(17));
    // 12. A refused close mode is not stored.
    if (ArgPresent(18)) {
        const int64_t mode = ArgInt(18);
        if (index == 0 && (mode < 0 || mode > 2)) {
            ReportScriptError(101310, 1, CommandNameOf(kCmdWindow), ParamNameOf(kCmdWindow, 18), mode);
            return -1;
        }
        w->mCloseMode = static_cast<int8_t>(mode);
    }
    // 13.
    if (ArgPresent(19))
        FlashWindowCaption(hwnd, static_cast<uint32_t>(ArgInt(19)), ArgPresent(20) ? static_cast<uint32_t>(ArgInt(20)) : 0);
    // 14.
    if (ArgPresent(21)) {
        char path[kPathBytes] = {};
        if (NormalizeObjectPath(path, sizeof(path), ArgStr(21), g_szLayerPath, 0) < 0) return -1;
        const uint8_t bit = static_cast<uint8_t>(1u << index);
        if (LayerRecord* old = RecordOfNode(w->mShownSet)) old->mShownByWindow &= static_cast<uint8_t>(~bit);
        ObjectNode* node = FindObject(g_pLayerRoot, path, FindGroup);
        if (node == nullptr) {
            ReportScriptError(101250, 1, CommandNameOf(kCmdWindow), ArgStr(21));
            return -1;
        }
        w->mShownSet = node;
        LayerRecord* set = RecordOfNode(node);
        if (set != nullptr) set->mShownByWindow |= bit;
        MarkLayerDirty(node);
        if (set == nullptr || set->mWidth == 0 || set->mHeight == 0) {
            ShowMessageBox("", kZeroSizedSet);
            w->mShownSet = nullptr;
            StopForError();
            return -1;
        }
        MakeSetWhollyDirty(node);
    }
    // 15.
    if (ArgPresent(22)) {
        w->mMenuPath[0] = '\0';
        if (ArgStr(22)[0] != '\0') {
            char path[kPathBytes] = {};
            if (NormalizeObjectPath(path, sizeof(path), ArgStr(22), g_szMenuPath, 0) < 0) return -1;
            ClipSjisCopy(w->mMenuPath, sizeof(w->mMenuPath), path);
        }
        if (SetWindowMenuBar(w->mMenuPath, hwnd) != 0) return -1;
    }
    // 16. The shape always goes to the main window.
    if (ArgPresent(23)) {
        ObjectNode* node = FindLayerParam(23);
        if (node == nullptr) return -1;
        if (main == nullptr || SetWindowShapeFromLayer(main->mHwnd, RecordOfNode(node)) != 0) return 1;
    }
    // 17.
    if (ArgPresent(24)) {
        ObjectNode* node = FindLayerParam(24);
        if (node == nullptr) return -1;
        g_pDragMapLayer = RecordOfNode(node);
        g_pDragMapNode = node;
        g_bDragMapSet = 1;
    }
    // 18.
    if (ArgPresent(12) && g_bFullscreen == 0) {
        const uint32_t style = GetWindowStyle(hwnd);
        SetWindowStyle(hwnd, ArgInt(12) == 1 ? (style | WS_MAXIMIZEBOX) : (style & ~WS_MAXIMIZEBOX));
    }
    // 19.
    if (ArgPresent(11) && ArgInt(11) == 1) PlatSetForegroundWindow(hwnd);
    // 20.
    if (ArgPresent(13) && index == 0) {
        if (SetFullscreenMode(static_cast<uint8_t>(ArgInt(13))) == 1) MakeSetWhollyDirty(w->mShownSet);
    }
    // 21.
    if (ArgPresent(14)) {
        switch (ArgInt(14)) {
        case 1: PlatShowWindow(hwnd, SW_MINIMIZE); break;
        case 2:
            PlatShowWindow(hwnd, SW_MINIMIZE);
            PlatShowWindow(hwnd, SW_HIDE);
            break;
        case 0:
            PlatShowWindow(hwnd, SW_RESTORE);
            g_bRestorePending = 0;
            g_bMaximized = 0;
            g_bDeviceResetRequest = 1;
            PresentWindow(w);
            break;
        default: break;
        }
    }
    // 22.
    if (ArgPresent(15)) PlatPostMessage(hwnd, WM_SYSCOMMAND, g_bMaximized != 0 ? SC_RESTORE : SC_MAXIMIZE, 0);
    // 23.
    if (ArgPresent(25)) {
        const uint8_t resizable = static_cast<uint8_t>(ArgInt(25));
        if (resizable != g_bResizableFrame) {
            g_bResizableFrame = resizable;
            if (g_bFullscreen == 0) {
                GetFrameExtra(hwnd, &g_nSavedFrameExtraW, &g_nSavedFrameExtraH);
                g_bFrameExtraSaved = 1;
                const uint32_t style = GetWindowStyle(hwnd);
                SetWindowStyle(hwnd, resizable != 0 ? (style | WS_THICKFRAME) : (style & ~WS_THICKFRAME));
            }
        }
    }
    return 0;
}

int32_t CmdWindowHide()
{
    if (FetchCommandArgs(kCmdWindowHide) != 0) return -1;
    if (!ArgPresent(0)) return 0;
    const int64_t index = ArgInt(0);
    if (index == 0) {
        ReportScriptError(101330, 1, CommandNameOf(kCmdWindowHide), ParamNameOf(kCmdWindowHide, 0), index);
        return -1;
    }
    if (index < 0 || index >= kWindowCount || g_apWindows[index] == nullptr) return 0;
    PlatShowWindow(g_apWindows[index]->mHwnd, SW_HIDE);
    return 0;
}

int32_t CmdWindowInfo()
{
    if (FetchCommandArgs(kCmdWindowInfo) != 0) return -1;
    if (!ArgPresent(1)) return 0;
    const int32_t slot = ArgSlot(1);
    const int32_t var = g_argVarId[slot];
    const int64_t element = g_argVarIndex[slot];
    const ScriptVariable* v = VarRecord(var);
    const int32_t type = v != nullptr ? v->mType : 0;
    const int32_t index = static_cast<int32_t>(ArgInt(0));
    if (index < 0 || index >= kWindowCount || g_apWindows[index] == nullptr || !IsCreated(index)) {
        if (type == kVarString) SetVarString(var, element, "");
        else if (type == kVarReal) SetVarReal(var, element, 0.0);
        else SetVarInt(var, element, 0);
        return 0;
    }
    GameWindow* w = g_apWindows[index];
    // Ids 2 and 17 go straight into a number element within the variable.
    auto storeFlag = [&](int64_t value) -> int32_t {
        if (type == kVarString) {
            ReportScriptErrorText(101140, 1);
            return -1;
        }
        if (v != nullptr && element >= 0 && element < v->mCount) SetVarInt(var, element, value);
        return 0;
    };
    static const int32_t kOrder[] = {2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 15, 16, 14, 17};
    for (int32_t id : kOrder) {
        if (!ArgPresent(id)) continue;
        PlatRect rc;
        switch (id) {
        case 2: return storeFlag(1);
        case 3: SetVarInt(var, element, w->mAlpha); return 0;
        case 4: SetVarInt(var, element, w->mVisible); return 0;
        case 5: SetVarInt(var, element, w->mActive); return 0;
        case 6:
            if (type == kVarString) SetVarString(var, element, w->mTitle);
            return 0;
        case 7:
            if (PlatGetWindowRect(w->mHwnd, &rc)) w->mPosX = rc.mLeft;
            SetVarInt(var, element, w->mPosX);
            return 0;
        case 8:
            if (PlatGetWindowRect(w->mHwnd, &rc)) w->mPosY = rc.mTop;
            SetVarInt(var, element, w->mPosY);
            return 0;
        case 10: SetVarInt(var, element, w->mGameWidth); return 0;
        case 11: SetVarInt(var, element, w->mGameHeight); return 0;
        case 12:
        case 13:
            if (!PlatGetClientRect(w->mHwnd, &rc)) rc = PlatRect();
            SetVarInt(var, element, id == 12 ? rc.mRight : rc.mBottom);
            return 0;
        case 15: SetVarInt(var, element, g_bFullscreen); return 0;
        case 16: SetVarInt(var, element, g_bMaximized); return 0;
        case 14: SetVarInt(var, element, g_nMonitorIndex); return 0;
        case 17: return storeFlag(PlatIsIconic(w->mHwnd) ? 1 : 0);
        default: break;
        }
    }
    return 0;
}
