// Command 20 (files: copy, delete, folders, open and run, layer-image saves,
// preloads into the file cache) and command 21 (queries about files). Every
// path a script gives passes the path rule first; a path it refuses makes the
// step do what it does when it fails. Opening a web or mail address ("http:",
// "https:", "mailto:") is no file operation: the desktop opener gets it as the
// script wrote it. A name with any other scheme is a path like any other.
#include <cstdio>
#include <cstring>
#include <string>

#include "include/command_args.h"
#include "include/command_handlers.h"
#include "include/object_node.h"
#include "include/project_config.h"
#include "include/script_variable.h"
#include "include/sjis.h"
#include "objects/object_tree.h"
#include "objects/roots.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "resources/file_cache.h"
#include "resources/file_locate.h"
#include "resources/image_saves.h"
#include "resources/packs.h"
#include "resources/path_rule.h"
#include "shell/entry.h"
#include "shell/messages.h"
#include "vm/flow_commands.h"

namespace {

// Lower-cases A-Z and turns "/" into "\", stepping over two-byte characters.
void PrepareFileArg(char* text)
{
    LowerCaseSjis(text);
    ReplaceCharSjis(text, '/', '\\');
}

// The writable text of a given parameter (kArgTextSize bytes), or null.
char* ArgText(int32_t id)
{
    if (!ArgPresent(id)) return nullptr;
    return g_argStr[ArgSlot(id)];
}

void AppendToArg(char* text, const char* tail)
{
    const size_t n = std::strlen(text);
    const size_t t = std::strlen(tail);
    if (n + t + 1 > kArgTextSize) return;  // too long to be a path anyway
    std::memcpy(text + n, tail, t + 1);
}

// Preloads parameter 0 into category value - 1 (values 1 to 4 only).
void Preload(int64_t value, char* name, uint8_t kind)
{
    if (value < 1 || value > 4 || name == nullptr || IsGamePathAllowed(name) == 0) return;
    const int32_t category = static_cast<int32_t>(value - 1);
    const int32_t count = g_anFileCacheCount[category];
    CacheFile(category, count, name, kind, count >= kCacheSlots ? 1 : 0);
}

// Parameter 10 (and 11): the layer's image saved to parameter 0.
int32_t SaveLayer(char* file)
{
    char path[kObjectPathBytes + 32];
    ClipSjisCopy(path, sizeof(path), ArgStr(10));
    if (ArgPresent(11)) {
        char number[32];
        std::snprintf(number, sizeof(number), ".%lld", static_cast<long long>(ArgInt(11)));
        ClipSjisAppend(path, sizeof(path), number);
    }
    char normalised[kObjectPathBytes] = {};
    if (NormalizeObjectPath(normalised, sizeof(normalised), path, g_szLayerPath, 0) < 0) return -1;
    ObjectNode* node = g_pLayerRoot != nullptr ? FindObject(g_pLayerRoot, normalised, FindLeaf) : nullptr;
    if (node == nullptr || node->mPayload == nullptr) {
        ReportScriptError(101250, 1, CommandName(20), normalised);
        return -1;
    }
    // PNG unless a format switch says otherwise; of those set to 1 the
    // highest id wins.
    ImageSaveFormat format = ImageSaveFormat::Png;
    if (ArgPresent(12) && ArgInt(12) == 1) format = ImageSaveFormat::Bmp;
    if (ArgPresent(13) && ArgInt(13) == 1) format = ImageSaveFormat::Png;
    if (ArgPresent(14) && ArgInt(14) == 1) format = ImageSaveFormat::Jpeg;
    if (ArgPresent(15) && ArgInt(15) == 1) format = ImageSaveFormat::Webp;
    const char* extension = ImageSaveExtension(format);
    if (file == nullptr) return -1;
    if (EndsWithNoCase(file, extension) == 0) AppendToArg(file, extension);
    int32_t quality = 0;
    switch (format) {
    case ImageSaveFormat::Bmp: break;
    case ImageSaveFormat::Png: quality = ClampQuality(ArgPresent(9), ArgInt(9), 5, 0, 9); break;
    case ImageSaveFormat::Jpeg: quality = ClampQuality(ArgPresent(9), ArgInt(9), 90, 1, 100); break;
    case ImageSaveFormat::Webp: quality = ClampQuality(ArgPresent(9), ArgInt(9), 90, 0, 101); break;
    }
    char resolved[kResolvedPathBytes];
    LayerRecord* layer = static_cast<LayerRecord*>(node->mPayload);
    if (ResolveGamePath(file, resolved, sizeof(resolved)) != 0) {
        // Outside the game's places: as a file that cannot be created.
        ShowImageSaveCreateError(format, file);
        return -1;
    }
    return SaveLayerImage(format, layer, resolved, quality) != 0 ? -1 : 0;
}

bool ProgramEnded(void* process, uint32_t ms) { return PlatWaitProcess(static_cast<PlatProcess*>(process), ms); }

// ShellExecuteExA of parameter 0 with the parameters of id 8 (an address
// goes to the desktop opener as it stands, without them); wait: until the
// started program ends. The windows are served meanwhile, and a close
// request ends the wait: the program is then left running, as it is when the
// game ends while it runs.
void OpenFile(const char* file, const char* address, bool wait)
{
    PlatProcess* process = nullptr;
    if (address != nullptr) {
        process = PlatOpenAddress(address);
    } else {
        char resolved[kResolvedPathBytes];
        if (ResolveGamePath(file, resolved, sizeof(resolved)) != 0) return;
        process = PlatShellExecute(resolved, ArgStr(8));
    }
    if (process == nullptr) return;
    if (wait) WaitServingWindows(ProgramEnded, process);
    PlatCloseProcess(process);
}

// A loose file at the resolved path of a name that the lookup did not find,
// with the extensions the lookup of that kind tries: the lookup takes an
// absolute name as one below the current folder, and the other answers of
// command 21 (the size) speak of the file the path names.
bool LooseFileAt(const char* name, const char* resolved, uint8_t kind)
{
    char names[kMaxResourceCandidates][kLookupNameBytes];
    char bare[1][kLookupNameBytes];
    if (ResourceCandidateNames(name, LookupAnyFile, nullptr, bare) != 1) return false;
    const int32_t count =
        ResourceCandidateNames(name, kind, kind == LookupImage ? g_abImageExtOrder : g_abSoundExtOrder, names);
    const size_t stem = std::strlen(bare[0]);
    for (int32_t i = 0; i < count; ++i) {
        // The candidate is the name with an extension added (or none).
        if (std::strlen(names[i]) < stem) continue;
        const std::string path = std::string(resolved) + (names[i] + stem);
        if (PlatFileExists(path.c_str())) return true;
    }
    return false;
}

// The answer of command 21 into the element of parameter 7: an element
// outside the variable takes nothing and nothing is said, whatever the
// variable's type; a string element stops with 101140.
int32_t AnswerNumber(int64_t value)
{
    if (!ArgPresent(7)) return 0;
    const int32_t slot = ArgSlot(7);
    const ScriptVariable* v = VarRecord(g_argVarId[slot]);
    const int32_t element = static_cast<int32_t>(g_argVarIndex[slot]);  // a signed 32-bit place
    if (v == nullptr || element < 0 || element >= v->mCount) return 0;
    if (v->mType == kVarString) {
        ReportScriptErrorText(101140, 1);
        return -1;
    }
    SetVarInt(g_argVarId[slot], element, value);
    return 0;
}

}  // namespace

// Command 20.
int32_t CmdFileOperation()
{
    // 1.
    if (FetchCommandArgs(20) != 0) return -1;
    // 2.
    char* file = ArgText(0);
    char* dest = ArgText(1);
    char* folder = ArgText(2);
    // An address to open keeps its case and its "/" (step 2 rewrites the
    // argument for the file operations).
    char address[kArgTextSize];
    const bool isAddress = PlatIsWebAddress(file);
    if (isAddress) ClipSjisCopy(address, sizeof(address), file);
    for (char* t : {file, dest, folder}) {
        if (t != nullptr) PrepareFileArg(t);
    }
    if (folder != nullptr && !EndsWithCharSjis(folder, '\\')) AppendToArg(folder, "\\");
    // 3. Results are ignored; a category outside 1-4 changes nothing.
    if (ArgPresent(16) && ArgInt(16) != 0) Preload(ArgInt(16), file, LookupImage);
    if (ArgPresent(17)) Preload(ArgInt(17), file, LookupSound);
    // 4.
    if (ArgPresent(10) && SaveLayer(file) != 0) return -1;
    char from[kResolvedPathBytes];
    char to[kResolvedPathBytes];
    // 5.
    if (ArgPresent(3) && folder != nullptr && ResolveGamePath(folder, to, sizeof(to)) == 0) {
        ClipSjisAppend(to, sizeof(to), "\\");
        CreateFolderTree(to);
    }
    // 6.
    if (ArgPresent(4) && file != nullptr && dest != nullptr && ResolveGamePath(file, from, sizeof(from)) == 0 &&
        ResolveGamePath(dest, to, sizeof(to)) == 0) {
        PlatCopyFile(from, to, false);
    }
    // 7.
    if (ArgPresent(5)) {
        if (file != nullptr && ResolveGamePath(file, from, sizeof(from)) == 0) PlatDeleteFile(from);
        if (folder != nullptr && ResolveGamePath(folder, to, sizeof(to)) == 0) PlatRemoveDirectory(to);
    }
    // 8. The frame's thread waits for a program started to be waited for
    // (until it ends or a close request comes).
    const bool haveFile = file != nullptr && file[0] != '\0';
    const char* opened = isAddress ? address : nullptr;
    if (ArgPresent(6) && haveFile) OpenFile(file, opened, false);
    else if (ArgPresent(7) && haveFile) OpenFile(file, opened, true);
    // 9. Failures of the file operations are not reported.
    return 0;
}

// Command 21.
int32_t CmdFileQuery()
{
    if (FetchCommandArgs(21) != 0) return -1;
    // The name of the highest of ids 0-3 given decides the kind.
    int32_t kind = -1;
    for (int32_t id = 0; id <= 3; ++id) {
        if (ArgPresent(id)) kind = id;
    }
    if (kind < 0) return 0;
    char name[kArgTextSize];
    ClipSjisCopy(name, sizeof(name), ArgStr(kind));
    LowerCaseSjis(name);  // "/" stays
    char resolved[kResolvedPathBytes];
    const bool allowed = ResolveGamePath(name, resolved, sizeof(resolved)) == 0;
    if (ArgPresent(4)) {
        int64_t exists = 0;
        if (allowed && kind == 0) {
            exists = FolderExists(resolved);
        } else if (allowed) {
            static const uint8_t kKinds[4] = {0, LookupAnyFile, LookupImage, LookupSound};
            char asked[kArgTextSize];
            ClipSjisCopy(asked, sizeof(asked), name);
            FileLookup lookup;
            char found[kLookupNameBytes];
            const int32_t r = LocateResourceFile(&lookup, found, name, kKinds[kind]);
            exists = r == 0 || (r == 1 && LooseFileAt(asked, resolved, kKinds[kind])) ? 1 : 0;
        }
        return AnswerNumber(exists);
    }
    if (ArgPresent(5)) {
        // A loose file only: packs and caches are not consulted.
        int64_t size = 0;
        if (allowed && kind == 1 && PlatFileExists(resolved)) size = PlatGetFileSize(resolved);
        return AnswerNumber(size < 0 ? 0 : size);
    }
    if (ArgPresent(6)) {
        std::string program;
        if (allowed && kind != 0) program = PlatFindAssociatedProgram(resolved);
        if (!ArgPresent(7)) return 0;
        const int32_t slot = ArgSlot(7);
        const ScriptVariable* v = VarRecord(g_argVarId[slot]);
        if (v != nullptr && v->mType == kVarString) {
            char answer[264] = {};
            ClipSjisCopy(answer, sizeof(answer), program.c_str());
            SetVarString(g_argVarId[slot], g_argVarIndex[slot], answer);
        } else {
            SetVarInt(g_argVarId[slot], g_argVarIndex[slot], 0);
        }
    }
    return 0;
}
