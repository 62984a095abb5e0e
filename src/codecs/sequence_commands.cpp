// The image-sequence commands: attach a sequence to a layer and show a frame
// (109), drop it (110), and read its frame count or header values (111).
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "codecs/image_sequence.h"
#include "include/command_args.h"
#include "include/command_handlers.h"
#include "include/layer_record.h"
#include "include/object_node.h"
#include "include/script_variable.h"
#include "include/sjis.h"
#include "objects/object_tree.h"
#include "objects/roots.h"
#include "resources/packs.h"
#include "shell/messages.h"
#include "vm/flow_commands.h"

namespace {

constexpr int32_t kCmdImageSequence = 109;
constexpr int32_t kCmdFreeImageSequence = 110;
constexpr int32_t kCmdImageSequenceInfo = 111;

// The layer named by ids 0 and 1. 0 with the node, -1 after a report.
int32_t ResolveLayer(int32_t command, ObjectNode** out)
{
    char text[kArgTextSize + 32];
    if (ArgPresent(1))
        std::snprintf(text, sizeof text, "%s.%" PRId64, ArgStr(0), ArgInt(1));
    else
        std::snprintf(text, sizeof text, "%s", ArgStr(0));
    char full[kObjectPathBytes];
    full[0] = '\0';
    if (NormalizeObjectPath(full, sizeof full, text, g_szLayerPath, 0) < 0) return -1;
    ObjectNode* node = g_pLayerRoot != nullptr ? FindObject(g_pLayerRoot, full, FindLeaf) : nullptr;
    if (node == nullptr) {
        ReportScriptError(101250, 1, CommandName(command), full);
        return -1;
    }
    *out = node;
    return 0;
}

LayerRecord* RecordOf(const ObjectNode* node) { return static_cast<LayerRecord*>(node->mPayload); }

}  // namespace

int32_t CmdImageSequence()
{
    if (FetchCommandArgs(kCmdImageSequence) != 0) return -1;
    // Without a layer name there is nothing to attach to or show.
    if (!ArgPresent(0)) return 0;
    ObjectNode* node = nullptr;
    if (ResolveLayer(kCmdImageSequence, &node) < 0) return -1;
    if (ArgPresent(2)) {
        char name[kArgTextSize];
        ClipSjisCopy(name, sizeof name, ArgStr(2));
        LowerCaseSjis(name);
        ReplaceCharSjis(name, '/', '\\');
        LoadImageSequence(node, name);
    }
    if (ArgPresent(3)) ShowSequenceFrame(node, static_cast<int32_t>(static_cast<uint32_t>(ArgInt(3))));
    return 0;
}

int32_t CmdFreeImageSequence()
{
    if (FetchCommandArgs(kCmdFreeImageSequence) != 0) return -1;
    if (!ArgPresent(0)) return 0;
    ObjectNode* node = nullptr;
    if (ResolveLayer(kCmdFreeImageSequence, &node) < 0) return -1;
    FreeImageSequence(RecordOf(node));
    return 0;
}

int32_t CmdImageSequenceInfo()
{
    if (FetchCommandArgs(kCmdImageSequenceInfo) != 0) return -1;
    ObjectNode* node = nullptr;
    if (ResolveLayer(kCmdImageSequenceInfo, &node) < 0) return -1;
    const int32_t out = ArgSlot(2);
    if (out == 0) return 0;
    const LayerRecord* rec = RecordOf(node);
    if (rec != nullptr && rec->mSequence != nullptr) {
        const ImageSequence* seq = rec->mSequence;
        const int32_t values[4] = {seq->mFrameCount, seq->mInfo1, seq->mInfo2, seq->mInfo3};
        for (int32_t id = 3; id <= 6; ++id) {
            if (!ArgPresent(id)) continue;
            SetVarInt(g_argVarId[out], g_argVarIndex[out], values[id - 3]);
            break;
        }
        return 0;
    }
    // No sequence: the element becomes 0 (a text cannot take it; the report
    // stops the engine).
    const ScriptVariable* v = VarRecord(g_argVarId[out]);
    if (v != nullptr && v->mType == kVarString) ReportScriptErrorText(101140, 1);
    else if (v != nullptr && v->mType == kVarReal) SetVarReal(g_argVarId[out], g_argVarIndex[out], 0.0);
    else SetVarInt(g_argVarId[out], g_argVarIndex[out], 0);
    return 0;
}
