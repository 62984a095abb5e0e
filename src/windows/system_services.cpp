// Command 116: the numbered system services.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "d3d/d3d_calls.h"
#include "include/command_args.h"
#include "include/command_handlers.h"
#include "include/engine_state.h"
#include "include/file_lookup.h"
#include "include/game_window.h"
#include "include/script_variable.h"
#include "include/sjis.h"
#include "platform/clock.h"
#include "platform/disk_space.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/user_dialogs.h"
#include "resources/file_locate.h"
#include "resources/file_readers.h"
#include "resources/packs.h"
#include "resources/path_rule.h"
#include "shell/debug_log.h"
#include "shell/messages.h"
#include "shell/startup.h"
#include "windows/dialogs.h"
#include "windows/file_list.h"
#include "windows/play_clocks.h"
#include "windows/script_tokens.h"
#include "windows/system_services.h"
#include "windows/window_calls.h"

// Both text buffers are refilled from parameters 22 and 23 on each run of the command, and some
// services rewrite them in place, so nothing in them lasts beyond the next command.
char g_szServiceText1[kServiceTextBytes] = {};
char g_szServiceText2[kServiceTextBytes] = {};
PlatEditBox g_hEditBox = 0;
char g_szKvcText[kServiceTextBytes] = {};
char g_szKvcResult[kDialogResultBytes] = {};
uint8_t g_bKvcResult = 0;
uint8_t g_bClockPaused = 0;
uint32_t g_llClockPauseStart = 0;

namespace {

constexpr int32_t kCmdSystemService = 116;
constexpr int32_t kFolderScanLimit = 8192;
constexpr int32_t kEditBoxId = 2;
constexpr int32_t kEditBoxLimit = 256;
constexpr size_t kEditBoxTextBytes = 261;

// "保存する場所を指定してください。"
constexpr const char kSaveTitle[] =
    "\x95\xdb\x91\xb6\x82\xb7\x82\xe9\x8f\xea\x8f\x8a\x82\xf0\x8e\x77\x92\xe8\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82"
    "\xb3\x82\xa2\x81\x42";
// "リストが %d 個に達しました. 取得を中断します。"
constexpr const char kListFull[] =
    "\x83\x8a\x83\x58\x83\x67\x82\xaa %d \x8c\xc2\x82\xc9\x92\x42\x82\xb5\x82\xdc\x82\xb5\x82\xbd. \x8e\xe6\x93\xbe"
    "\x82\xf0\x92\x86\x92\x66\x82\xb5\x82\xdc\x82\xb7\x81\x42";

// Every "/" outside a two-byte character becomes "\".
void Backslash(char* text)
{
    for (size_t i = 0; text[i] != '\0'; ++i) {
        if (IsSjisLead(static_cast<uint8_t>(text[i])) && text[i + 1] != '\0') ++i;
        else if (text[i] == '/') text[i] = '\\';
    }
}

// An integer argument: the value of the variable element the parameter names.
int64_t IntArg(int32_t id)
{
    // A missing parameter reads as 0. A non-zero variable id in the slot means the script named a
    // variable, whose element is then read instead of the plain argument.
    if (!ArgPresent(id)) return 0;
    const int32_t slot = ArgSlot(id);
    return g_argVarId[slot] != 0 ? GetVarInt(g_argVarId[slot], g_argVarIndex[slot]) : ArgInt(id);
}

void CopyTextArg(int32_t id, char* dst)
{
    dst[0] = '\0';
    if (!ArgPresent(id)) return;
    const int32_t slot = ArgSlot(id);
    const char* s = g_argVarId[slot] != 0 ? GetVarString(g_argVarId[slot], g_argVarIndex[slot]) : ArgStr(id);
    ClipSjisCopy(dst, kServiceTextBytes, s != nullptr ? s : "");
}

// Remembers the variable element that receives a service's answer. When the script gave no result
// parameter, mPresent stays false and both writers do nothing, so services need not check for it.
struct Result {
    int32_t mVar = 0;
    int64_t mElement = 0;
    bool mPresent = false;
    void Int(int64_t v) const
    {
        if (mPresent) SetVarInt(mVar, mElement, v);
    }
    void Text(const char* s) const
    {
        if (mPresent) SetVarString(mVar, mElement, s);
    }
};

// An element of a VarRef (variable id high, element low), or false beyond
// the variable.
bool RefElement(int64_t ref, int64_t n, int32_t* var, int64_t* element)
{
    *var = static_cast<int32_t>(static_cast<uint64_t>(ref) >> 32);
    *element = static_cast<int64_t>(static_cast<uint32_t>(ref)) + n;
    // A reference with 5 in the high half and 3 in the low half, with n of 2, means variable 5,
    // element 5. Both outputs are written even when the answer is false, so callers must test the
    // result before using them.
    const ScriptVariable* v = VarRecord(*var);
    return v != nullptr && *element >= 0 && *element < v->mCount;
}

PlatWnd MainHwnd() { return g_apWindows[0] != nullptr ? g_apWindows[0]->mHwnd : kNullWnd; }

void SaveFileService(const Result& res, const char* filterName, const char* pattern)
{
    char start[kFileListNameBytes];
    ClipSjisCopy(start, sizeof(start), g_szServiceText1);
    std::string path;
    // When the dialog returns false the result variable keeps its old value.
    if (!PlatSaveFileDialog(MainHwnd(), kSaveTitle, filterName, pattern, start, &path)) return;
    char chosen[kFileListNameBytes];
    ClipSjisCopy(chosen, sizeof(chosen), path.c_str());
    NoteUserChosenPath(chosen);
    res.Text(chosen);
}

// Whether service 120 may hand a text to the desktop's opener.
bool MayOpen(const char* text, std::string* arg)
{
    // A leading dash would be taken by the opener as an option rather than a name.
    if (text[0] == '\0' || text[0] == '-') return false;
    // A web or mail address, in one word.
    if (PlatIsWebAddress(text)) {
        for (const char* p = text; *p != '\0'; ++p)
            if (static_cast<uint8_t>(*p) <= ' ') return false;
        *arg = text;
        return true;
    }
    // An existing file of the game folder that is not a program.
    char resolved[kResolvedPathBytes];
    if (ResolveGamePath(text, resolved, sizeof(resolved)) != 0 || !PlatFileExists(resolved) ||
        PlatIsExecutableFile(resolved))
        return false;
    const std::string real = PlatResolvePath(resolved);
    std::string game = PlatResolvePath(g_szGameDir);
    // The prefix test compares two resolved paths. The slash added to the folder keeps a sibling
    // such as "/game2" from matching "/game".
    if (!game.empty() && game.back() != '/') game += '/';
    if (game.empty() || real.compare(0, game.size(), game) != 0) return false;
    // The opener gets the real path (the argument list speaks CP932).
    *arg = PlatUtf8ToSjis(real.c_str());
    return true;
}

}  // namespace

// Loads a file through the game's lookup and writes it out. The result tells just whether the
// source was loaded: 0 comes back even when the target cannot be resolved or written. The loaded
// block belongs to this function, which frees it after the write.
int32_t ExtractFileToDisk(const char* name, const char* target)
{
    uint8_t* data = nullptr;
    uint32_t size = 0;
    if (LoadFoundFile(name, &data, &size) != 0) return -1;
    char resolved[kResolvedPathBytes];
    if (ResolveGamePath(target, resolved, sizeof(resolved)) == 0) {
        if (PlatFile* f = PlatFileCreateBeside(resolved)) {
            // Only a full write is committed; after a short one the file is closed without a
            // commit.
            if (PlatFileWrite(f, data, size) == static_cast<int64_t>(size)) PlatFileCommit(f);
            else PlatFileClose(f);
        }
    }
    std::free(data);
    return 0;
}

void WriteServiceTextFile(const char* path, const char* text)
{
    char resolved[kResolvedPathBytes];
    if (ResolveGamePath(path, resolved, sizeof(resolved)) != 0) return;
    if (PlatFile* f = PlatFileCreateBeside(resolved)) {
        const int64_t n = static_cast<int64_t>(std::strlen(text));
        if (PlatFileWrite(f, text, n) == n && PlatFileWrite(f, "\r\n", 2) == 2) PlatFileCommit(f);
        else PlatFileClose(f);
    }
}

// Fills names and returns 0 in each case, so an unreadable folder looks the same as an empty one.
// Folders get a trailing slash and skip the extension filter; with "txt" as extension, file names
// must end in ".txt", in upper or lower case.
int32_t ListFolder(const char* folder, const char* extension, bool withFolders, std::vector<std::string>* names)
{
    names->clear();
    char resolved[kResolvedPathBytes];
    std::vector<PlatDirEntry> entries;
    if (ResolveGamePath(folder, resolved, sizeof(resolved)) != 0 || !PlatListDirectory(resolved, entries)) return 0;
    const std::string suffix = std::string(".") + extension;
    for (const PlatDirEntry& e : entries) {
        if (e.mName == "." || e.mName == "..") continue;
        if (e.mIsDir) {
            if (!withFolders) continue;
            names->push_back(e.mName + "/");
        } else if (extension[0] == '\0' || EndsWithNoCase(e.mName.c_str(), suffix.c_str())) {
            names->push_back(e.mName);
        } else {
            continue;
        }
        // The limit counts folders and files together. The box appears as soon as the 8192nd name
        // is stored, even if no more would follow.
        if (static_cast<int32_t>(names->size()) >= kFolderScanLimit) {
            ShowMessageBox("", kListFull, kFolderScanLimit);
            break;
        }
    }
    return 0;
}

// Tokenizes one line for a script. The three references point at script variables: token texts,
// token kinds and the block-comment flag, which is read before the split and written back after it
// so that the next line continues in the right state. Tokens beyond the end of an array are
// dropped but still counted, so the result can exceed what was stored.
int32_t TokenizeScriptLine(const char* text, int64_t texts, int64_t kinds, int64_t commentState)
{
    int32_t cvar = 0;
    int64_t celem = 0;
    const bool hasState = RefElement(commentState, 0, &cvar, &celem);
    bool inComment = hasState && GetVarInt(cvar, celem) != 0;
    std::vector<ScriptToken> tokens;
    SplitScriptLine(text, std::strlen(text), &inComment, &tokens);
    for (size_t n = 0; n < tokens.size(); ++n) {
        int32_t var = 0;
        int64_t element = 0;
        if (RefElement(kinds, static_cast<int64_t>(n), &var, &element)) {
            const ScriptVariable* v = VarRecord(var);
            if (v->mType == kVarReal) SetVarReal(var, element, tokens[n].mKind);
            else SetVarInt(var, element, tokens[n].mKind);
        }
        if (RefElement(texts, static_cast<int64_t>(n), &var, &element)) SetVarString(var, element, tokens[n].mText.c_str());
    }
    if (hasState) SetVarInt(cvar, celem, inComment ? 1 : 0);
    return static_cast<int32_t>(tokens.size());
}

int32_t GetStringLengths(int64_t strings, int64_t lengths)
{
    int32_t count = 0;
    // Stops at the first empty string or at the end of the array. For "ab", "", "c" it writes
    // lengths 2 and 0 and returns 1: the empty string's length is stored but not counted.
    for (int64_t n = 0;; ++n) {
        int32_t svar = 0, lvar = 0;
        int64_t se = 0, le = 0;
        if (!RefElement(strings, n, &svar, &se)) break;
        const char* s = GetVarString(svar, se);
        const int64_t len = s != nullptr ? static_cast<int64_t>(std::strlen(s)) : 0;
        if (RefElement(lengths, n, &lvar, &le)) SetVarInt(lvar, le, len);
        if (len == 0) break;
        ++count;
    }
    return count;
}

void CloseEditBox()
{
    if (g_hEditBox != 0) PlatDestroyEditBox(g_hEditBox);
    g_hEditBox = 0;
}

void BeginClockPause()
{
    EngineLockGuard guard;
    // A second begin is ignored so that the first start time stands; otherwise the earlier part of
    // the pause would be lost.
    if (g_bClockPaused != 0) return;
    g_bClockPaused = 1;
    g_llClockPauseStart = PlatTimeGetTime();
}

void EndClockPause()
{
    EngineLockGuard guard;
    if (g_bClockPaused == 0) return;
    // A clock with base 1000 paused from 5000 to 8000 gets base 4000, so it reads 4000 again, as
    // at the start of the pause. Stopped clocks are left alone because they read from their stop
    // time, which did not move. Unsigned subtraction gives the right length across a timer wrap.
    const uint32_t paused = PlatTimeGetTime() - g_llClockPauseStart;
    for (int32_t c = 0; c < kPlayClockCount; ++c)
        if (g_abPlayClockOn[c] != 0) g_adwPlayClockBase[c] += paused;
    g_bClockPaused = 0;
}

// Runs the service chosen by parameter 0. The parameters are read up front in one fixed layout: 1
// is the result variable, 2 to 5 are integers, 22 and 23 are texts. Unknown numbers do nothing and
// return 0. The answer is -1 when the arguments cannot be fetched, when service 1 is given a
// string variable for its result, and when the text dialog of service 10201 returns a negative
// value.
int32_t CmdSystemService()
{
    if (FetchCommandArgs(kCmdSystemService) != 0) return -1;
    const int64_t service = ArgInt(0);
    Result res;
    if (ArgPresent(1)) {
        res.mPresent = true;
        res.mVar = g_argVarId[ArgSlot(1)];
        res.mElement = g_argVarIndex[ArgSlot(1)];
    }
    const int64_t i1 = IntArg(2), i2 = IntArg(3), i3 = IntArg(4);
    const int32_t i4 = static_cast<int32_t>(IntArg(5));
    CopyTextArg(22, g_szServiceText1);
    CopyTextArg(23, g_szServiceText2);
    char* s1 = g_szServiceText1;
    char* s2 = g_szServiceText2;
    switch (service) {
    case 1: {
        const ScriptVariable* v = res.mPresent ? VarRecord(res.mVar) : nullptr;
        if (v != nullptr && v->mType == kVarString) {
            ReportScriptErrorText(101140, 1);
            return -1;
        }
        if (v != nullptr && v->mType == kVarReal) SetVarReal(res.mVar, res.mElement, 502.0);
        else res.Int(502);
        break;
    }
    case 2: ShowMessageBox("", "= %s", s1); break;
    case 10: ShowMessageBox(nullptr, "COM:10 Deleted."); break;
    case 30: ShowMessageBox(nullptr, "COM:30 Deleted."); break;
    case 31: ShowMessageBox(nullptr, "COM:31 Deleted."); break;
    case 12:
        Backslash(s1);
        Backslash(s2);
        LowerCaseSjis(s1);
        ExtractFileToDisk(s1, s2);
        break;
    case 15: {
        Backslash(s1);
        WriteServiceTextFile(s1, s2);
        break;
    }
    case 21: {
        Backslash(s1);
        std::vector<std::string> names;
        ListFolder(s1, s2, i1 != 0, &names);
        // An empty folder installs a null list with count 0. If memory runs out midway, the list
        // keeps the names copied so far, since filled counts just those.
        char** list = names.empty() ? nullptr : static_cast<char**>(std::calloc(names.size(), sizeof(char*)));
        int32_t filled = 0;
        for (size_t n = 0; list != nullptr && n < names.size(); ++n) {
            char* name = static_cast<char*>(std::calloc(kFileListNameBytes, 1));
            if (name == nullptr) break;
            ClipSjisCopy(name, kFileListNameBytes, names[n].c_str());
            list[filled++] = name;
        }
        // The folder scan and the copying are done before the lock is taken, so it covers just the
        // swap of the old list for the new.
        EngineLockGuard guard;
        FreeFileList();
        SetFileList(list, filled);
        break;
    }
    // The integer parameters are packed variable references here, not plain numbers.
    case 22: res.Int(TokenizeScriptLine(s1, i1, i2, i3)); break;
    case 23: res.Int(GetStringLengths(i1, i2)); break;
    case 25: SaveFileService(res, "BMP File(*.bmp)", "*.bmp"); break;
    case 26: SaveFileService(res, "PNG File(*.png)", "*.png"); break;
    case 27: g_bDrawDuringMovie = 1; break;
    case 28: g_bDrawDuringMovie = 0; break;
    case 32: {
        Backslash(s1);
        char resolved[kResolvedPathBytes];
        if (ResolveGamePath(s1, resolved, sizeof(resolved)) == 0) PlatSetCurrentDirectory(resolved);
        break;
    }
    case 33:
        Backslash(s1);
        DeleteUserRegistryValue(s1, s2);
        break;
    case 34: {
        // The file system that holds the path (a drive letter names the
        // file-system root), not the path's first three bytes.
        Backslash(s1);
        const int64_t free = PlatGetFreeDiskBytes(s1);
        res.Int(free > 0 ? free : 0);
        break;
    }
    case 36:
        Backslash(s1);
        PlatRegDeleteValue(HKEY_LOCAL_MACHINE, s1, s2);
        break;
    case 37:
        Backslash(s1);
        PlatRegDeleteKey(HKEY_LOCAL_MACHINE, s1);
        break;
    // The conditional binds last, so either the version range or the admin check gives 1.
    case 38: res.Int((g_nOsVersion >= 20 && g_nOsVersion <= 39) || PlatIsUserAdmin() ? 1 : 0); break;
    case 51: DeleteDebugLog(); break;
    // The text goes in as an argument of "%s" so that percent signs in it are not read as formats.
    case 52: AppendDebugLog("debuglog.txt", 1, "%s", s1); break;
    case 80: g_bGpuDisplayFrame = 1; break;
    case 81: g_bGpuDisplayFrame = 0; break;
    case 100: PlatShowWindow(MainHwnd(), SW_HIDE); break;
    case 110: PlatShowWindow(MainHwnd(), SW_SHOW); break;
    case 120: {
        std::string arg;
        if (MayOpen(s1, &arg)) PlatSpawnProcess("xdg-open", {arg});
        break;
    }
    case 10102:
        // One edit box at a time.
        CloseEditBox();
        g_hEditBox = PlatCreateEditBox(MainHwnd(), kEditBoxId, static_cast<int32_t>(i1), static_cast<int32_t>(i2),
                                       static_cast<int32_t>(i3), i4, s1, kEditBoxLimit);
        break;
    case 10103: CloseEditBox(); break;
    case 10104:
        if (g_hEditBox != 0) PlatSetEditBoxText(g_hEditBox, s1);
        break;
    case 10105: {
        std::string text;
        // Zero-filled so that with no box, or a failed read, the script gets an empty string.
        char out[kEditBoxTextBytes] = {};
        if (g_hEditBox != 0 && PlatGetEditBoxText(g_hEditBox, &text)) ClipSjisCopy(out, sizeof(out), text.c_str());
        res.Text(out);
        break;
    }
    case 10201: {
        ClipSjisCopy(g_szKvcText, sizeof(g_szKvcText), s1);
        std::string text;
        const int32_t r = PlatEditTextDialog(MainHwnd(), g_szKvcText, kEditBoxLimit, &text);
        if (r < 0) return -1;
        // A result of 1 replaces the stored text that service 10205 returns; any other
        // non-negative answer leaves the previous text there and reports 0.
        g_bKvcResult = r == 1 ? 1 : 0;
        if (r == 1) ClipSjisCopy(g_szKvcResult, sizeof(g_szKvcResult), text.c_str());
        res.Int(g_bKvcResult);
        break;
    }
    case 10205: res.Text(g_szKvcResult); break;
    case 20005:
        if (g_hEditBox != 0) PlatFocusEditBox(g_hEditBox, true);
        break;
    case 20006:
        if (g_hEditBox != 0) PlatFocusEditBox(g_hEditBox, false);
        break;
    case 20011: g_bPauseWhileDragging = 1; break;
    case 20012: g_bPauseWhileDragging = 0; break;
    case 20013: BeginClockPause(); break;
    case 20014: EndClockPause(); break;
    case 20021: res.Int(0); break;
    case 21000: {
        Backslash(s1);
        std::string chosen;
        // Unlike services 25 and 26, a dialog without a choice still writes the result, as an
        // empty string.
        char out[kFileListNameBytes] = {};
        if (PlatBrowseForFolder(MainHwnd(), s2, s1, &chosen)) {
            ClipSjisCopy(out, sizeof(out), chosen.c_str());
            NoteUserChosenPath(out);
        }
        res.Text(out);
        break;
    }
    case 21031: res.Text(""); break;
    default: break;
    }
    return 0;
}

// Returns 0 only when both the value and its then empty key were deleted. A key that still holds
// something stays, and the answer is -1 although the value is gone.
int32_t DeleteUserRegistryValue(const char* subKey, const char* value)
{
    if (PlatRegDeleteValue(HKEY_CURRENT_USER, subKey, value) != ERROR_SUCCESS) return -1;
    // The key goes only once nothing is left in it.
    uint32_t subKeys = 0, values = 0;
    if (PlatRegQueryKey(HKEY_CURRENT_USER, subKey, &subKeys, &values) != ERROR_SUCCESS || subKeys != 0 || values != 0)
        return -1;
    return PlatRegDeleteKey(HKEY_CURRENT_USER, subKey) == ERROR_SUCCESS ? 0 : -1;
}

void ResetSystemServiceState()
{
    CloseEditBox();
    g_szServiceText1[0] = g_szServiceText2[0] = '\0';
    g_szKvcText[0] = g_szKvcResult[0] = '\0';
    g_bKvcResult = 0;
    // An open pause is dropped without EndClockPause, so its length is not added to the clock
    // bases.
    g_bClockPaused = 0;
    g_llClockPauseStart = 0;
}
