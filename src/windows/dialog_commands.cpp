// Command 10 (message box and the text-input dialog), 69 (the cursor), 78
// (a registry value) and 93 (engine settings at run time).
#include <climits>
#include <cstring>
#include <string>

#include "d3d/d3d_calls.h"
#include "include/command_args.h"
#include "include/command_handlers.h"
#include "include/engine_state.h"
#include "include/game_window.h"
#include "include/layer_record.h"
#include "include/object_node.h"
#include "include/script_variable.h"
#include "include/task_record.h"
#include "include/sjis.h"
#include "objects/object_tree.h"
#include "objects/roots.h"
#include "platform/clock.h"
#include "platform/cursor_shapes.h"
#include "platform/dialog.h"
#include "platform/input.h"
#include "platform/registry.h"
#include "platform/user_dialogs.h"
#include "shell/messages.h"
#include "windows/dialogs.h"
#include "windows/play_clocks.h"
#include "windows/screen_modes.h"
#include "windows/window_calls.h"

namespace {

constexpr int32_t kCmdMessageBox = 10;
constexpr int32_t kCmdCursor = 69;
constexpr int32_t kCmdRegistryRead = 78;
constexpr int32_t kCmdEngineSettings = 93;
constexpr size_t kPathBytes = 1024;

// "CURSOR ERR.\r\nレイヤサイズが %dx%d ではありません。"
constexpr const char kCursorSizeBox[] =
    "CURSOR ERR.\r\n\x83\x8c\x83\x43\x83\x84\x83\x54\x83\x43\x83\x59\x82\xaa %dx%d \x82\xc5\x82\xcd\x82\xa0\x82\xe8"
    "\x82\xdc\x82\xb9\x82\xf1\x81\x42";
// "CURSOR CreateIconIndirect エラー"
constexpr const char kCursorMakeBox[] = "CURSOR CreateIconIndirect \x83\x47\x83\x89\x81\x5b";

// Limits instead of wrapping: 3000000000 becomes 2147483647, where a plain cast would turn
// negative.
int32_t Clamp32(int64_t v) { return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }

PlatWnd MainHwnd() { return g_apWindows[0] != nullptr ? g_apWindows[0]->mHwnd : kNullWnd; }

// A number into the element a parameter names: within the variable only; a
// string variable stops with 101140.
int32_t StoreNumber(int32_t id, int64_t value)
{
    const int32_t var = g_argVarId[ArgSlot(id)];
    const int64_t element = g_argVarIndex[ArgSlot(id)];
    const ScriptVariable* v = VarRecord(var);
    // An unknown variable or an element out of range is skipped with 0 and the command goes on; a
    // string variable is the case that fails it.
    if (v == nullptr) return 0;
    if (v->mType == kVarString) {
        ReportScriptErrorText(101140, 1);
        return -1;
    }
    // Compared in full 64 bits, before the setters cut the index to 32: 4294967296 is refused here
    // and does not land on element 0.
    if (element < 0 || element >= v->mCount) return 0;
    if (v->mType == kVarReal) SetVarReal(var, element, static_cast<double>(value));
    else SetVarInt(var, element, value);
    return 0;
}

struct RootPrefix {
    const char* mPrefix;
    uint32_t mRoot;
};
// Each prefix includes the backslash after the root name, so what follows the match is the subkey
// itself, and a key that names just a root does not match.
constexpr RootPrefix kRootPrefixes[] = {
    {"HKEY_CLASSES_ROOT\\", HKEY_CLASSES_ROOT},         {"HKEY_CURRENT_USER\\", HKEY_CURRENT_USER},
    {"HKEY_LOCAL_MACHINE\\", HKEY_LOCAL_MACHINE},       {"HKEY_USERS\\", HKEY_USERS},
    {"HKEY_PERFORMANCE_DATA\\", HKEY_PERFORMANCE_DATA}, {"HKEY_CURRENT_CONFIG\\", HKEY_CURRENT_CONFIG},
    {"HKEY_DYN_DATA\\", HKEY_DYN_DATA},
};

}  // namespace

void StoreEmptyValue(int32_t var, int64_t element)
{
    const ScriptVariable* v = VarRecord(var);
    // A variable without a record counts as an integer one, and SetVarInt then refuses it without
    // writing.
    const int32_t type = v != nullptr ? static_cast<int32_t>(v->mType) : static_cast<int32_t>(kVarInt);
    if (type == kVarString) SetVarString(var, element, "");
    else if (type == kVarReal) SetVarReal(var, element, 0.0);
    else SetVarInt(var, element, 0);
}

int32_t ReadRegistryValue(uint32_t root, const char* subKey, const char* name, char* buffer, uint32_t size)
{
    if (buffer == nullptr || size == 0) return -1;
    std::string raw(size, '\0');
    // Goes in as the room in raw and comes back as the number of bytes the value took.
    uint32_t got = size;
    uint32_t type = 0;
    if (root == 0 ||
        PlatRegQueryValue(root, subKey, name, &type, reinterpret_cast<uint8_t*>(raw.data()), &got) != ERROR_SUCCESS)
        return -1;
    // Cut to the returned length first. The c_str() below then ends the text at the first zero
    // byte, so a terminator stored with the value is dropped and a value stored without one still
    // ends correctly.
    raw.resize(got);
    // A value that fills the buffer keeps its last byte for the terminator.
    ClipSjisCopy(buffer, size, std::string(raw.c_str()).c_str());
    return 0;
}

uint64_t CreateCursorFromLayer(GameWindow*, ObjectNode* node, int32_t width, int32_t height, int32_t hotX, int32_t hotY)
{
    const LayerRecord* layer = node != nullptr ? static_cast<const LayerRecord*>(node->mPayload) : nullptr;
    // The box names the size asked for, not the layer's. CmdCursor passes the layer's own size, so
    // from there this branch is taken when the node has no layer record.
    if (layer == nullptr || layer->mWidth != width || layer->mHeight != height) {
        const MsgArg args[] = {MsgArg(width), MsgArg(height)};
        PlatMessageBox(0, nullptr, FormatMessageString(kCursorSizeBox, args, 2).c_str(), MB_OK);
        return 0;
    }
    const PlatCursor c = layer->mPixels != nullptr
                             ? PlatCreateCursorFromPixels(reinterpret_cast<const uint8_t*>(layer->mPixels), width,
                                                          height, hotX, hotY)
                             : 0;
    // A layer without pixels ends up here as well, with the same box as a failed creation.
    if (c == 0) PlatMessageBox(0, nullptr, kCursorMakeBox, MB_OK);
    return c;
}

void ClearWindow(GameWindow* window)
{
    if (window == nullptr || window->mHwnd == kNullWnd) return;
    // The record's bitmap size shrinks along with the painting, even when the client area cannot
    // be read afterwards.
    window->mBitmapInfo.mWidth = 1;
    window->mBitmapInfo.mHeight = 1;
    PlatRect rc;
    if (!PlatGetClientRect(window->mHwnd, &rc)) return;
    // One black pixel stretched over the client rectangle covers a window of any size without a
    // buffer of that size.
    const uint32_t black = 0;
    PlatBitmapHeader header;
    header.mWidth = 1;
    header.mHeight = 1;
    PlatStretchDIBits(window->mHwnd, 0, 0, rc.mRight, rc.mBottom, 0, 0, 1, 1, &black, header);
}

int32_t CmdMessageBox()
{
    if (FetchCommandArgs(kCmdMessageBox) != 0) return -1;
    // Parameter 20 suppresses the whole command: the arguments are fetched, but no box appears and
    // no variable is written.
    if (ArgPresent(20)) return 0;
    const char* caption = ArgStr(0);
    const char* text = ArgStr(1);
    // Parameter 16 turns the command into the text-input dialog: 11 then receives 1 and 10 the
    // text, and the button parameters below are not looked at.
    if (ArgPresent(16)) {
        RequestCursorVisible();
        // Carried out at once, because the dialog call returns only with its result and a request
        // left pending would keep the cursor hidden meanwhile.
        ApplyCursorRequest();
        // An absent, zero or negative limit is passed on as 0.
        const int64_t limit = ArgPresent(17) ? ArgInt(17) : 0;
        std::string result;
        if (PlatTextInputDialog(MainHwnd(), caption, text, ArgStr(9), limit > 0 ? Clamp32(limit) : 0, &result) < 0)
            return -1;
        if (ArgPresent(11) && StoreNumber(11, 1) != 0) return -1;
        if (ArgPresent(10)) {
            char clipped[kDialogResultBytes];
            // Clipped by the Shift-JIS copy, so a text longer than the buffer is not cut in the
            // middle of a two-byte character.
            ClipSjisCopy(clipped, sizeof(clipped), result.c_str());
            SetVarString(g_argVarId[ArgSlot(10)], g_argVarIndex[ArgSlot(10)], clipped);
        }
        return 0;
    }
    uint32_t buttons = MB_OK;
    // When several are given, 15 wins over 14 and 14 over 13; with none there is just an OK
    // button.
    if (ArgPresent(15)) buttons = MB_YESNOCANCEL;
    else if (ArgPresent(14)) buttons = MB_YESNO;
    else if (ArgPresent(13)) buttons = MB_OKCANCEL;
    uint32_t def = 0;
    // Values other than 2 and 3 add no flag, which leaves the first button as the default.
    if (ArgPresent(18) && ArgInt(18) == 2) def = MB_DEFBUTTON2;
    else if (ArgPresent(18) && ArgInt(18) == 3) def = MB_DEFBUTTON3;
    uint32_t icon = 0;
    switch (ArgPresent(19) ? ArgInt(19) : 0) {
    case 1: icon = MB_ICONINFORMATION; break;
    case 2: icon = MB_ICONQUESTION; break;
    case 3: icon = MB_ICONWARNING; break;
    case 4: icon = MB_ICONERROR; break;
    default: break;
    }
    RequestCursorVisible();
    ApplyCursorRequest();
    // Set only while the box is open, for code that runs during the call; it has to be cleared
    // before any of the returns below.
    g_bMessageBoxUp = 1;
    const int32_t r = PlatMessageBox(MainHwnd(), caption, text, buttons | def | icon);
    g_bMessageBoxUp = 0;
    if (!ArgPresent(11)) return 0;
    int64_t value = 0;
    // The number is the button's position, so Cancel is 2 beside OK but 3 after Yes and No. Any
    // other result gives 0.
    if (buttons == MB_OK || buttons == MB_OKCANCEL) value = r == IDOK ? 1 : r == IDCANCEL ? 2 : 0;
    else value = r == IDYES ? 1 : r == IDNO ? 2 : r == IDCANCEL ? 3 : 0;
    return StoreNumber(11, value);
}

int32_t CmdCursor()
{
    if (FetchCommandArgs(kCmdCursor) != 0) return -1;
    GameWindow* main = g_apWindows[0];
    // Without a main window the command succeeds and changes nothing.
    if (main == nullptr) return 0;
    // 1.
    if (ArgPresent(0)) {
        switch (ArgInt(0)) {
        case 0:
            RequestCursorHide();
            main->mIdleTimerOn = 0;
            g_bCursorAutoHide = 0;
            g_nCursorMode = 0;
            break;
        case 1:
            // Mode 1 brings a hidden cursor back only while the idle timer is off; with the timer
            // on, just the two settings change.
            if (main->mIdleTimerOn == 0 && g_bCursorShown == 0) RequestCursorVisible();
            g_bCursorAutoHide = 1;
            g_nCursorMode = 1;
            break;
        case 2:
            RequestCursorVisible();
            // RequestCursorVisible returns early when the cursor is already shown and leaves the
            // timer on, so it is stopped here as well.
            main->mIdleTimerOn = 0;
            g_bCursorAutoHide = 0;
            g_nCursorMode = 2;
            break;
        default: break;
        }
    }
    // 2.-3.
    if (ArgPresent(1)) g_nCursorIdleMs = Clamp32(ArgInt(1));
    if (ArgPresent(2)) main->mCursorOnMove = static_cast<int8_t>(ArgInt(2));
    if (ArgPresent(3)) main->mCursorOnButton = static_cast<int8_t>(ArgInt(3));
    if (ArgPresent(4)) main->mCursorOnWheel = static_cast<int8_t>(ArgInt(4));
    // 4. Game pixels to client pixels, then to the screen.
    for (int32_t id : {5, 6}) {
        if (!ArgPresent(id)) continue;
        const int64_t value = ArgInt(id);
        int32_t cx = 0, cy = 0;
        // The present position supplies the axis that is not being set. With both given, the
        // second pass reads back what the first one placed, so x is kept while y changes.
        PlatGetCursorPos(&cx, &cy);
        PlatScreenToClient(main->mHwnd, &cx, &cy);
        if (id == 5) {
            // The record keeps the position in game pixels, before scaling and offset.
            main->mMouseX = Clamp32(value);
            // With a game width of 640, a display width of 1280 and an offset of 100, 320 becomes
            // 320 * 1280 / 640 + 100 = 740. The product is formed in 64 bits, and a game width of
            // 0 skips the scaling.
            cx = Clamp32((main->mGameWidth != 0 ? value * g_nDisplayWidth / main->mGameWidth : value) + g_nDisplayOffsetX);
        } else {
            main->mMouseY = Clamp32(value);
            cy = Clamp32((main->mGameHeight != 0 ? value * g_nDisplayHeight / main->mGameHeight : value) +
                         g_nDisplayOffsetY);
        }
        PlatClientToScreen(main->mHwnd, &cx, &cy);
        PlatSetCursorPos(cx, cy);
    }
    // 5.
    if (ArgPresent(7)) {
        // Numbers outside 1 to 13 fall back to the arrow.
        const int64_t shape = ArgInt(7);
        const PlatCursor c = PlatLoadCursor(shape >= 1 && shape <= 13 ? static_cast<PlatCursorShape>(shape)
                                                                      : PlatCursorShape::Arrow);
        // The class cursor is what the system restores when the mouse next moves over the window;
        // PlatSetCursor changes the one on screen now.
        PlatSetClassCursor(main->mHwnd, c);
        PlatSetCursor(c);
    }
    // 6.-7.
    const int32_t hotX = ArgPresent(8) ? static_cast<int32_t>(ArgInt(8) & 0xFFFF) : 0;
    const int32_t hotY = ArgPresent(9) ? static_cast<int32_t>(ArgInt(9) & 0xFFFF) : 0;
    if (ArgPresent(10)) {
        char path[kPathBytes] = {};
        // A path that cannot be normalised fails the command, while a path without an object ends
        // it with 0 and keeps the present cursor.
        if (NormalizeObjectPath(path, sizeof(path), ArgStr(10), g_szLayerPath, 0) < 0) return -1;
        ObjectNode* node = FindObject(g_pLayerRoot, path, FindAny);
        if (node == nullptr) return 0;
        if (g_hCustomCursor != 0) PlatDestroyCursor(g_hCustomCursor);
        const LayerRecord* layer = static_cast<const LayerRecord*>(node->mPayload);
        g_hCustomCursor = CreateCursorFromLayer(main, node, layer != nullptr ? layer->mWidth : 0,
                                                layer != nullptr ? layer->mHeight : 0, hotX, hotY);
        if (g_hCustomCursor != 0) {
            PlatSetClassCursor(main->mHwnd, g_hCustomCursor);
            PlatSetCursor(g_hCustomCursor);
        }
    }
    return 0;
}

int32_t CmdRegistryRead()
{
    if (FetchCommandArgs(kCmdRegistryRead) != 0) return -1;
    // Without parameter 0 the root stays 0, which ReadRegistryValue refuses, so the variable
    // receives the empty value.
    uint32_t root = 0;
    std::string subKey;
    if (ArgPresent(0)) {
        std::string key = ArgStr(0);
        // Either slash is accepted: "HKEY_CURRENT_USER/Software/X" gives the root
        // HKEY_CURRENT_USER and the subkey "Software\X".
        for (char& c : key)
            if (c == '/') c = '\\';
        bool known = false;
        for (const RootPrefix& p : kRootPrefixes) {
            const size_t n = std::strlen(p.mPrefix);
            if (key.compare(0, n, p.mPrefix) == 0) {
                root = p.mRoot;
                subKey = key.substr(n);
                known = true;
                break;
            }
        }
        // An unknown root leaves the variable as it was, unlike a failed read, which empties it.
        if (!known) return 0;
    }
    if (!ArgPresent(2)) return 0;
    const int32_t var = g_argVarId[ArgSlot(2)];
    const int64_t element = g_argVarIndex[ArgSlot(2)];
    char buffer[kRegistryValueBytes] = {};
    if (ReadRegistryValue(root, subKey.c_str(), ArgPresent(1) ? ArgStr(1) : "", buffer, sizeof(buffer)) != 0) {
        StoreEmptyValue(var, element);
        return 0;
    }
    const ScriptVariable* v = VarRecord(var);
    if (v != nullptr && v->mType == kVarString) SetVarString(var, element, buffer);
    return 0;
}

int32_t CmdEngineSettings()
{
    if (FetchCommandArgs(kCmdEngineSettings) != 0) return -1;
    if (ArgPresent(0)) g_bBlockScreenSaver = static_cast<uint8_t>(ArgInt(0));
    GameWindow* main = g_apWindows[0];
    // Only the active main window's game may change whether it runs behind
    // other windows.
    if (ArgPresent(1) && main != nullptr && main->mActive != 0) g_bRunInBackground = static_cast<uint8_t>(ArgInt(1));
    // Both sides must be given and positive; otherwise the size stays entirely as it is.
    if (ArgPresent(2) && ArgPresent(3) && ArgInt(2) > 0 && ArgInt(3) > 0 && main != nullptr) {
        const int32_t w = Clamp32(ArgInt(2)), h = Clamp32(ArgInt(3));
        // The globals and the main window's record hold the same size and are changed together.
        g_nGameWidth = w;
        g_nGameHeight = h;
        main->mGameWidth = w;
        main->mGameHeight = h;
        // Here the client area keeps its size and the picture is fitted into it, so the window is
        // cleared to remove what the old picture leaves around the new one. In a plain window the
        // client and display sizes simply become the game size.
        if (g_bFullscreen != 0 || g_bMaximized != 0) {
            ComputeDisplaySize(w, h, g_nClientWidth, g_nClientHeight);
            ClearWindow(main);
        } else {
            g_nClientWidth = g_nDisplayWidth = w;
            g_nClientHeight = g_nDisplayHeight = h;
            // The scaled frame follows the new display size.
            AllocScaledFrame(w, h);
        }
        // The picture is shown again at the new size (and, where the window
        // was cleared, at all).
        MarkWindowPicture(main);
        // The device takes the new size at once: a capture or a GPU frame
        // later in this frame already works at it (one not made yet takes
        // it when it is made).
        if ((g_bGpuDrawing != 0 || g_bGpuPresent != 0) && g_pD3DDevice != nullptr) ResetGpuDevice();
    }
    // Read once, so clocks switched by the same command share one instant.
    const uint32_t now = PlatTimeGetTime();
    for (int32_t c = 0; c < kPlayClockCount; ++c) {
        if (!ArgPresent(4 + c)) continue;
        const uint8_t on = static_cast<uint8_t>(ArgInt(4 + c));
        // A clock reacts only to a real change: 0 stops a running one, exactly 1 starts a stopped
        // one, and other values are ignored.
        if (g_abPlayClockOn[c] != 0 && on == 0) {
            g_abPlayClockOn[c] = 0;
            g_allPlayClockStop[c] = now;
        } else if (g_abPlayClockOn[c] == 0 && on == 1) {
            g_abPlayClockOn[c] = 1;
            // Moves the base forward by the length of the pause. With base 1000, stopped at 5000
            // and started at 8000, the base becomes 4000, so the elapsed time is 4000 as it was at
            // the stop.
            g_adwPlayClockBase[c] += now - g_allPlayClockStop[c];
            g_allPlayClockStop[c] = 0;
        }
    }
    return 0;
}
