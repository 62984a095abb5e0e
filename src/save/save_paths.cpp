// The parameters that the save and load commands read alike.
#include "save/save_paths.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "include/command_args.h"
#include "include/engine_state.h"
#include "include/object_node.h"
#include "include/sjis.h"
#include "objects/object_tree.h"
#include "objects/roots.h"
#include "platform/file.h"
#include "resources/packs.h"
#include "shell/messages.h"
#include "vm/command_args.h"
#include "vm/flow_commands.h"

int32_t FindSaveLayer(int32_t command, ObjectNode** node, char* fullPath)
{
    std::string name = ArgStr(4);
    if (ArgPresent(5)) name += "." + std::to_string(ArgInt(5));
    std::memset(fullPath, 0, kObjectPathBytes);
    const int32_t r = NormalizeObjectPath(fullPath, kObjectPathBytes, name.c_str(), g_szLayerPath, 0);
    if (r < 0) return -1;
    *node = FindObject(g_pLayerRoot, fullPath, r == 1 ? FindGroup : FindLeaf);
    if (!*node || !(*node)->mPayload) {
        ReportScriptError(101250, 1, CommandName(command), fullPath);
        return -1;
    }
    return 0;
}

int32_t BuildSaveFilePath(int32_t command, const char* name, char* path)
{
    char file[kArgTextSize];
    ClipSjisCopy(file, sizeof file, name);
    LowerCaseSjis(file);
    ReplaceCharSjis(file, '/', '\\');
    const size_t length = std::strlen(file);
    if (length > kMaxSaveNameBytes) {
        ReportScriptError(102160, 1, CommandName(command), file);
        return -1;
    }
    for (size_t i = 0; i < length; ++i) {
        if (IsSjisLead(static_cast<uint8_t>(file[i])) && i + 1 < length) {
            ++i;
            continue;
        }
        if (file[i] == '\\') {
            ReportScriptError(102150, 1, CommandName(command), file);
            return -1;
        }
    }
    if (length < 3 || std::strcmp(file + length - 3, ".sd") != 0) std::strcat(file, ".sd");
    ClipSjisCopy(path, kSavePathBytes, g_szSaveDir);
    ClipSjisAppend(path, kSavePathBytes, file);
    return 0;
}

int32_t CheckSlotNumber(int32_t command, int64_t slot)
{
    if (slot >= 0 && slot < 500) return 0;
    ReportScriptError(101000, 1, CommandName(command), CommandParamName(command, 1), slot, static_cast<int64_t>(0),
                      static_cast<int64_t>(499));
    return -1;
}

int32_t CheckDnoNumber(int32_t command, int64_t dno) { return ApplyArgCheck(command, 2, kCheck1To1024, dno); }

namespace {
// "No such file or directory": a folder that is not there after all.
constexpr int32_t kNoSuchFolder = 2;
// Why the folder level just tried could not be made (never 0).
int32_t FolderError()
{
    const int32_t e = PlatFileLastError();
    return e != 0 ? e : kNoSuchFolder;
}
}  // namespace

int32_t CreateFolderLevels(const char* path, size_t from)
{
    const size_t length = std::strlen(path);
    std::string prefix;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t c = static_cast<uint8_t>(path[i]);
        if (IsSjisLead(c) && i + 1 < length) {
            prefix += path[i];
            prefix += path[++i];
            continue;
        }
        // Each folder named before a separator, past the levels that exist
        // (a root or a drive letter names none). The first level that cannot
        // be made is the cause: the levels below it cannot be made either.
        if ((c == '\\' || c == '/') && i > from && !prefix.empty() && prefix.back() != ':' &&
            prefix.back() != '\\' && prefix.back() != '/' && !PlatCreateDirectory(prefix.c_str()))
            return FolderError();
        prefix += path[i];
    }
    if (!prefix.empty() && prefix.back() != '\\' && prefix.back() != '/' && !PlatCreateDirectory(prefix.c_str()))
        return FolderError();
    return PlatDirectoryExists(path) ? 0 : kNoSuchFolder;
}
