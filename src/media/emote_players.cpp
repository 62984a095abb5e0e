// E-mote players: the E-mote library bound by ordinal, one driver on the
// Direct3D device, and up to 128 players, each bound to the layer whose
// ".psb" file made it.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "codecs/image_buffer.h"
#include "d3d/d3d_calls.h"
#include "include/file_lookup.h"
#include "include/layer_record.h"
#include "media/emote_entries.h"
#include "media/emote_texts.h"
#include "media/media_calls.h"
#include "platform/library.h"
#include "platform/text.h"
#include "resources/file_readers.h"
#include "shell/messages.h"

// Loads the E-mote library, keeps one driver, and ties each player to a layer through a fixed
// table of slots. BindEmoteDlls must fill the ordinal table before InitVevevAdored can create the
// driver, and the driver must exist before files are loaded into players. Loading, moving,
// progressing and drawing then go through the handle in the layer record. Teardown runs the other
// way: players, driver, library.
EmoteEntryTable g_emoteEntries = {};
PlatLibrary* g_hEmoteDll = nullptr;
uint8_t g_bEmoteEnabled = 0;
void* g_hVevevAdored = nullptr;
// A slot holds the layer, not the player handle, and g_afEmoteElapsed uses the same index. A null
// slot is free.
LayerRecord* g_apEmotePlayers[kEmotePlayerSlots] = {};
float g_afEmoteElapsed[kEmotePlayerSlots] = {};

namespace {

constexpr float kPi = 3.14159265358979f;

void CallHandle(int32_t ordinal, void* handle)
{
    // The handle is checked as well as the entry, so callers can pass the field of a layer that
    // has no player.
    if (auto fn = EmoteEntry<EmoteHandleFn>(ordinal); fn != nullptr && handle != nullptr) fn(handle);
}

void CallFloat(int32_t ordinal, void* handle, float value)
{
    if (auto fn = EmoteEntry<EmoteFloatFn>(ordinal); fn != nullptr && handle != nullptr) fn(handle, value);
}

void CallValue(int32_t ordinal, void* handle, float value)
{
    if (auto fn = EmoteEntry<EmoteValueFn>(ordinal); fn != nullptr && handle != nullptr) fn(handle, value, 0, 0);
}

}  // namespace

int32_t BindEmoteDlls()
{
    // The runtime is only looked for: its presence says E-mote is installed.
    PlatLibrary* runtime = PlatLoadLibrary("vevevadored.dll");
    // Missing libraries are not reported as an error: the result is 0 either way, and only
    // g_bEmoteEnabled tells whether binding took place.
    if (runtime == nullptr) return 0;
    PlatFreeLibrary(runtime);
    g_hEmoteDll = PlatLoadLibrary("DIRuzuv.dll");
    if (g_hEmoteDll == nullptr) return 0;
    // The three ranges fill the 80 entries without a gap: 101 goes to index 0, 121 to 20, 201 to
    // 21, 256 to 76, 3 to 77 and 1 to 79.
    for (int32_t ordinal : {1, 2, 3}) g_emoteEntries.mEntries[EmoteEntryIndex(ordinal)] = PlatGetProcByOrdinal(g_hEmoteDll, ordinal);
    for (int32_t ordinal = 101; ordinal <= 121; ++ordinal)
        g_emoteEntries.mEntries[EmoteEntryIndex(ordinal)] = PlatGetProcByOrdinal(g_hEmoteDll, ordinal);
    for (int32_t ordinal = 201; ordinal <= 256; ++ordinal)
        g_emoteEntries.mEntries[EmoteEntryIndex(ordinal)] = PlatGetProcByOrdinal(g_hEmoteDll, ordinal);
    g_bEmoteEnabled = 1;
    return 0;
}

void FreeEmoteLibrary()
{
    if (g_hEmoteDll != nullptr) PlatFreeLibrary(g_hEmoteDll);
    g_hEmoteDll = nullptr;
    // Clearing the table makes EmoteEntry return null from here on. Players and the driver must be
    // released earlier, because their release calls are skipped once entries 202 and 102 are gone.
    g_emoteEntries = {};
    g_bEmoteEnabled = 0;
}

int32_t InitVevevAdored(IDirect3DDevice9* device)
{
    // Existing players were loaded through the old driver, so they and it go before a new one is
    // created.
    ReleaseAllEmotePlayers();
    if (auto create = EmoteEntry<EmoteCreateDriverFn>(2); create != nullptr) {
        const EmoteDriverParams params = {device, 0, 0};
        g_hVevevAdored = create(&params);
    }
    if (auto start = EmoteEntry<EmoteDriverIntFn>(110); start != nullptr && g_hVevevAdored != nullptr)
        start(g_hVevevAdored, 0);
    return g_hVevevAdored != nullptr ? 0 : 1;
}

void ReleaseAllEmotePlayers()
{
    for (int32_t i = 0; i < kEmotePlayerSlots; ++i) {
        if (g_apEmotePlayers[i] != nullptr) ReleaseEmotePlayer(g_apEmotePlayers[i]);
        // ReleaseEmotePlayer returns early for a layer whose player is already null and leaves its
        // slot alone; this line empties that slot too.
        g_apEmotePlayers[i] = nullptr;
    }
    if (g_hVevevAdored != nullptr) {
        if (auto release = EmoteEntry<EmoteDriverFn>(102); release != nullptr) release(g_hVevevAdored);
        g_hVevevAdored = nullptr;
    }
}

void ReleaseEmotePlayer(LayerRecord* layer)
{
    if (layer == nullptr || layer->mEmotePlayer == nullptr) return;
    for (int32_t i = 0; i < kEmotePlayerSlots; ++i) {
        // The slot is emptied before the handle is released, so it can be reused and scans of the
        // table no longer meet this layer.
        if (g_apEmotePlayers[i] == layer) {
            g_apEmotePlayers[i] = nullptr;
            g_afEmoteElapsed[i] = 0.0f;
        }
    }
    CallHandle(202, layer->mEmotePlayer);
    layer->mEmotePlayer = nullptr;
    layer->mTexKind = 0;
}

int32_t LoadEmotePlayer(LayerRecord* layer, const void* data, uint32_t size)
{
    // A layer holds at most one player. LoadEmoteFile therefore releases the old one before it
    // calls this.
    if (layer->mEmotePlayer != nullptr) {
        ShowMessageBox("", kMsgEmoteLoaded);
        return 1;
    }
    // Success is judged by the handle alone. The field is null here, so an unbound entry or a load
    // that writes nothing is caught by the next check.
    if (auto load = EmoteEntry<EmoteLoadFn>(119); load != nullptr) load(g_hVevevAdored, data, size, &layer->mEmotePlayer);
    if (layer->mEmotePlayer == nullptr) {
        ShowMessageBox("", kMsgEmotePlayerLoad);
        return 1;
    }
    int32_t slot = 0;
    while (slot < kEmotePlayerSlots && g_apEmotePlayers[slot] != nullptr) ++slot;
    if (slot == kEmotePlayerSlots) {
        ShowMessageBox("", kMsgEmoteMax);
        // A player without a slot would never be progressed nor released.
        CallHandle(202, layer->mEmotePlayer);
        layer->mEmotePlayer = nullptr;
        return 1;
    }
    g_apEmotePlayers[slot] = layer;
    g_afEmoteElapsed[slot] = 0.0f;
    CallFloat(214, layer->mEmotePlayer, 0.5f);
    CallFloat(218, layer->mEmotePlayer, 0.5f);
    CallFloat(216, layer->mEmotePlayer, 0.5f);
    return 0;
}

int32_t LoadEmoteFile(FileLookup* lookup, LayerRecord* layer, const char* name)
{
    if (layer == nullptr) return -1;
    // A 2 x 2 image that shows nothing; the player draws the layer.
    uint32_t* block = AllocRecordImage(layer, 2, 2, name);
    if (block == nullptr) return -1;
    memset(block, 0, 2 * 2 * 4);
    // Without the library the layer stays a plain transparent image and the file is not read.
    if (g_bEmoteEnabled == 0) return 0;
    layer->mTexKind = 2;
    if (ReadFoundFile(lookup, name) != 0) return 1;
    // The old player goes only after the new file has been read.
    ReleaseEmotePlayer(layer);
    // Releasing the old player made it a plain layer again.
    layer->mTexKind = 2;
    if (LoadEmotePlayer(layer, lookup->mpData, lookup->mSize) != 0) {
        ShowMessageBox("", kMsgEmoteLoad, name);
        free(lookup->mpData);
        lookup->mpData = nullptr;
        return -1;
    }
    // The file data is freed on the failing and the succeeding path alike, and the pointer is
    // cleared so that the lookup keeps no stale address.
    free(lookup->mpData);
    lookup->mpData = nullptr;
    // SetEmoteZoom uses the same entry, so a new player starts with a zoom of 0.
    CallValue(222, layer->mEmotePlayer, 0.0f);
    CallHandle(205, layer->mEmotePlayer);
    return 0;
}

void SetEmotePosition(LayerRecord* layer, float x, float y)
{
    if (layer == nullptr) return;
    if (auto fn = EmoteEntry<EmotePositionFn>(220); fn != nullptr && layer->mEmotePlayer != nullptr)
        fn(layer->mEmotePlayer, x, y, 0, 0);
}

void SetEmoteZoom(LayerRecord* layer, float zoom)
{
    if (layer != nullptr) CallValue(222, layer->mEmotePlayer, zoom);
}

void SetEmoteRotation(LayerRecord* layer, float angle)
{
    if (layer != nullptr) CallValue(224, layer->mEmotePlayer, angle);
}

void ProgressEmotePlayer(LayerRecord* layer, float elapsedMs)
{
    // Frames of 1/60 s.
    if (layer != nullptr) CallFloat(254, layer->mEmotePlayer, static_cast<float>(elapsedMs * 0.06));
}

void DrawEmotePlayer(LayerRecord* layer)
{
    if (layer != nullptr) CallHandle(256, layer->mEmotePlayer);
}

int32_t EmotePlayerSlot(const LayerRecord* layer)
{
    if (layer == nullptr || layer->mEmotePlayer == nullptr) return -1;
    for (int32_t i = 0; i < kEmotePlayerSlots; ++i)
        if (g_apEmotePlayers[i] == layer) return i;
    return -1;
}

void SetupEmoteTransforms(float x, float y, float angle, float width, float height)
{
    if (g_pD3DDevice == nullptr) return;
    // A zero height would flatten the x scale to 0; both sides become 1 instead.
    if (height == 0.0f) width = height = 1.0f;
    D3DMATRIX world, rotation;
    D3DXMatrixIdentity(&world);
    // Degrees become radians with the sign turned: 90 gives -pi / 2.
    D3DXMatrixRotationZ(&rotation, -2.0f * kPi * angle / 360.0f);
    D3DXMatrixMultiply(&world, &world, &rotation);
    // The eye looks along -z from half the height, so the plane z = 0 lies height / 2 away. With
    // the projection below, one unit is then one pixel: at 800 x 600 the distance is 300, y = 300
    // maps to 1, and x = 400 maps to 400 * 0.75 / 300 = 1.
    const D3DXVECTOR3 eye = {-0.5f - x, 0.5f - y, height * 0.5f};
    const D3DXVECTOR3 target = {-0.5f - x, 0.5f - y, height * 0.5f - 1.0f};
    const D3DXVECTOR3 up = {0.0f, -1.0f, 0.0f};
    D3DMATRIX view;
    D3DXMatrixLookAtLH(&view, &eye, &target, &up);
    // Only this element changes sign. The translation row stays, so a larger x still moves the
    // picture to the right.
    view.m[0][0] = -view.m[0][0];  // the x axis mirrored
    D3DMATRIX projection = {};
    projection.m[0][0] = height / width;
    projection.m[1][1] = 1.0f;
    projection.m[2][2] = 1.0f;
    // This copies view z into w, which gives the perspective divide. As z passes through
    // unchanged, depth comes out as z / w = 1.
    projection.m[2][3] = 1.0f;
    g_pD3DDevice->SetTransform(D3DTS_WORLD, &world);
    g_pD3DDevice->SetTransform(D3DTS_VIEW, &view);
    g_pD3DDevice->SetTransform(D3DTS_PROJECTION, &projection);
}

void ResetEmoteTransforms()
{
    if (g_bEmoteEnabled != 0) SetupEmoteTransforms(0.0f, 0.0f, 0.0f, 1.0f, 1.0f);
}

bool IsAnyEmoteAnimating()
{
    auto still = EmoteEntry<EmoteQueryFn>(255);
    auto timeline = EmoteEntry<EmoteQueryTextFn>(246);
    for (LayerRecord* layer : g_apEmotePlayers) {
        if (layer == nullptr || layer->mEmotePlayer == nullptr) continue;
        // One player answering 1 to either query is enough. An entry that is not bound counts as a
        // no.
        if (still != nullptr && still(layer->mEmotePlayer) == 1) return true;
        if (timeline != nullptr && timeline(layer->mEmotePlayer, "") == 1) return true;
    }
    return false;
}

char* ConvertCp932ToUtf8(const char* text, int32_t length)
{
    // A length of zero or less converts as an empty text. The result is a malloc copy the caller
    // frees, or null when memory runs out.
    const std::string utf8 = PlatSjisToUtf8(text, length > 0 ? static_cast<size_t>(length) : 0);
    char* copy = static_cast<char*>(malloc(utf8.size() + 1));
    if (copy != nullptr) memcpy(copy, utf8.c_str(), utf8.size() + 1);
    return copy;
}
