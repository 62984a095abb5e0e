// Command 12: steers the E-mote player of a layer.
#include <algorithm>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "include/command_args.h"
#include "include/command_handlers.h"
#include "include/layer_record.h"
#include "include/script_variable.h"
#include "media/emote_entries.h"
#include "media/media_calls.h"
#include "objects/object_tree.h"
#include "objects/roots.h"

namespace {

// Finds a layer by its path and forwards the command's parameters to the player that layer holds.
// Each group of parameters is optional and handled on its own, in a fixed order: a text, a plain
// call, three scaled values, a set of five numbers, then named variables. Library functions come
// from the ordinal table, and an entry that is not bound skips its step while the later ones still
// run.
constexpr int32_t kEmoteCommand = 12;
constexpr int64_t kMaxEmoteVariables = 256;

float ArgFloat(int32_t id, float absent) { return ArgPresent(id) ? static_cast<float>(ArgInt(id)) : absent; }

// Elements of the variable a parameter refers to (0 when it is no variable).
int64_t ReferencedElements(int32_t id)
{
    const ScriptVariable* v = VarRecord(g_argVarId[ArgSlot(id)]);
    return v != nullptr ? v->mCount : 0;
}

}  // namespace

int32_t CmdEmote()
{
    if (FetchCommandArgs(kEmoteCommand) != 0) return -1;
    std::string name = ArgStr(0);
    // An index is joined to the name before the path is normalized: "a" with index 3 looks for
    // "a.3".
    if (ArgPresent(1)) name += "." + std::to_string(ArgInt(1));
    char full[kObjectPathBytes] = {};
    const int32_t kind = NormalizeObjectPath(full, sizeof(full), name.c_str(), g_szLayerPath, 0);
    if (kind < 0) return -1;
    ObjectNode* node = g_pLayerRoot != nullptr ? FindObject(g_pLayerRoot, full, kind == 1 ? FindGroup : FindLeaf) : nullptr;
    LayerRecord* layer = node != nullptr ? static_cast<LayerRecord*>(node->mPayload) : nullptr;
    // A missing layer or one without a player gives 0, unlike a failed fetch or a bad path, which
    // give -1.
    if (layer == nullptr || layer->mEmotePlayer == nullptr) return 0;
    void* h = layer->mEmotePlayer;

    if (ArgPresent(12) && ArgPresent(13)) {
        const char* motion = ArgStr(12);
        char* utf8 = ConvertCp932ToUtf8(motion, static_cast<int32_t>(strlen(motion)));
        if (utf8 != nullptr) {
            if (ArgInt(13) == 1) {
                if (auto fn = EmoteEntry<EmoteTimelineFn>(245); fn != nullptr) fn(h, utf8, 1);
            } else if (auto fn = EmoteEntry<EmoteTextFn>(247); fn != nullptr) {
                fn(h, utf8);
            }
            // The converted text is a malloc copy owned here, so it is freed whether or not an
            // entry took it.
            free(utf8);
        }
    }
    if (ArgPresent(11) && ArgInt(11) == 1)
        if (auto fn = EmoteEntry<EmoteHandleFn>(253); fn != nullptr) fn(h);
    const int32_t valueIds[3] = {2, 3, 4};
    // Parameters 2, 3 and 4 go to ordinals 214, 218 and 216, in ten-thousandths: 5000 arrives as
    // 0.5.
    const int32_t valueOrdinals[3] = {214, 218, 216};
    for (int32_t i = 0; i < 3; ++i)
        if (ArgPresent(valueIds[i]))
            if (auto fn = EmoteEntry<EmoteFloatFn>(valueOrdinals[i]); fn != nullptr)
                fn(h, static_cast<float>(ArgInt(valueIds[i])) / 10000.0f);
    if (ArgPresent(5)) {
        if (ArgInt(5) == 0) {
            if (auto fn = EmoteEntry<EmoteHandleFn>(236); fn != nullptr) fn(h);
        } else if (auto fn = EmoteEntry<EmoteFiveFloatsFn>(235); fn != nullptr) {
            fn(h, ArgFloat(6, 0.0f), ArgFloat(7, 1.0f), ArgFloat(8, 1.0f), ArgFloat(9, 1.0f), ArgFloat(10, 1.0f));
        }
    }
    if (ArgPresent(15) && ArgPresent(16)) {
        int64_t n = ArgPresent(17) ? ArgInt(17) : 0;
        // Without parameter 17 the count is 0; a negative count also copies nothing.
        n = std::min({n, ReferencedElements(15), ReferencedElements(16), kMaxEmoteVariables});
        struct Pair {
            const char* mName;
            float mValue;
        } pairs[kMaxEmoteVariables] = {};
        const int32_t names = g_argVarId[ArgSlot(15)];
        const int32_t values = g_argVarId[ArgSlot(16)];
        for (int64_t i = 0; i < n; ++i) pairs[i] = {GetVarString(names, i), static_cast<float>(GetVarReal(values, i))};
        // Milliseconds become frames of 1/60 s: 1000 * 0.06 = 60.
        const float time = static_cast<float>((ArgPresent(14) ? ArgInt(14) : 0) * 0.06);
        auto fn = EmoteEntry<EmoteVariableFn>(233);
        for (int64_t i = 0; i < kMaxEmoteVariables && fn != nullptr; ++i) {
            // Slots past n keep the null name of the initializer and end the loop. An empty name
            // ends it too, so later pairs are not sent.
            if (pairs[i].mName == nullptr || pairs[i].mName[0] == '\0') break;
            fn(h, pairs[i].mName, pairs[i].mValue, time, 0);
        }
    }
    return 0;
}
