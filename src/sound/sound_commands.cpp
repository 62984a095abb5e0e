// Script commands of the sound subsystem: 89 changes (and creates) a sound
// object, 90 deletes one or a group, 91 reads a property into a variable.
#include <cstdlib>
#include <cstring>

#include "include/command_args.h"
#include "include/command_handlers.h"
#include "include/engine_state.h"
#include "include/project_config.h"
#include "include/script_variable.h"
#include "include/sjis.h"
#include "objects/object_tree.h"
#include "objects/roots.h"
#include "shell/messages.h"
#include "sound/sound_calls.h"
#include "sound/sound_channel.h"
#include "vm/flow_commands.h"

namespace {

constexpr int32_t kCmdSound = 89;
constexpr int32_t kCmdSoundDelete = 90;
constexpr int32_t kCmdSoundStatus = 91;

// Normalises id 0 against the sound path and finds the object. -1 after a
// reported path error; otherwise 1 for a group path, 0 for a sound path.
int32_t FindSoundObject(char* full, size_t bytes, ObjectNode** node)
{
    // Callers test the node apart from the result: a valid path that names nothing gives 0 or 1
    // with a null node, and so does a tree without a root.
    full[0] = '\0';
    *node = nullptr;
    const int32_t kind = NormalizeObjectPath(full, bytes, ArgStr(0), g_szSoundPath, 0);
    if (kind < 0) return -1;
    if (g_pSoundRoot != nullptr) *node = FindObject(g_pSoundRoot, full, kind == 1 ? FindGroup : FindLeaf);
    return kind;
}

// Request values are 32 bits wide, so a wider number keeps just its low 32 bits: 4294967297
// arrives as 1.
int32_t Arg32(int32_t id) { return static_cast<int32_t>(ArgInt(id)); }

// Posts without waiting and ignores the returned slot, so a dropped request does not fail the
// command. As with every post, the engine lock must be free here.
void PostIfPresent(int32_t id, ObjectNode* node, uint8_t code)
{
    if (ArgPresent(id)) PostSoundRequest(node, code, Arg32(id));
}

// Stops the channel through the sound thread and then takes the node out of the tree. The caller
// must not hold the engine lock, and must not touch the node afterwards, since it may or may not
// have been freed.
void DeleteSoundObject(ObjectNode* node)
{
    // A group that still holds children (their stop never completed) stays.
    if (node->mIsGroup && node->mFirstChild != nullptr) return;
    const int32_t slot = PostSoundRequest(node, SOUND_REQ_STOP, 0);
    // Without the stop carried out the channel may still be in use: the
    // object stays in the tree.
    if (!WaitSoundRequestDone(slot)) return;
    // Taken after the wait, not before it: posting and waiting both need the lock free. It then
    // covers the detaching and the freeing as one step.
    EngineLockGuard guard;
    DetachObjectNode(node);
    SoundChannel* ch = ChannelOf(node);
    if (ch != nullptr) {
        ReleaseChannel(ch);
        std::free(ch);
    }
    // The record is gone by now, so the node must not carry a stale pointer to it into
    // FreeObjectNode.
    node->mPayload = nullptr;
    FreeObjectNode(node);
}

// Works depth first, because DeleteSoundObject keeps a group that still has children. One sound
// whose stop was not carried out therefore keeps all the groups above it as well.
void DeleteSoundChildren(ObjectNode* group)
{
    ObjectNode* next = nullptr;
    for (ObjectNode* child = group->mFirstChild; child != nullptr; child = next) {
        // Read before the deletion, which may free the child together with its link.
        next = child->mNext;
        if (child->mIsGroup) DeleteSoundChildren(child);
        DeleteSoundObject(child);
    }
}

// Locks the single frame at the play cursor and returns the magnitude of one sample: 0 to 128 for
// 8 bits, 0 to 32768 for 16 bits, -1 when it cannot be read. In 16-bit stereo the frame is 4 bytes
// and the right sample starts at byte 2; mono gives the same sample for both sides.
int32_t PeakLevel(SoundChannel* ch, bool right)
{
    if (ch == nullptr || ch->mBuffer == nullptr) return -1;
    const uint32_t channels = ch->mFormat.nChannels;
    const uint32_t bits = ch->mFormat.wBitsPerSample;
    if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16)) return -1;
    uint32_t play = 0;
    if (FAILED(ch->mBuffer->GetCurrentPosition(&play, nullptr))) return -1;
    const uint32_t frame = bits / 8 * channels;
    void* first = nullptr;
    void* second = nullptr;
    uint32_t firstBytes = 0;
    uint32_t secondBytes = 0;
    if (FAILED(ch->mBuffer->Lock(play, frame, &first, &firstBytes, &second, &secondBytes, 0))) return -1;
    int32_t level = -1;
    // A locked range that wraps at the buffer's end comes back in two parts. A split frame is not
    // measured and leaves -1, but the lock is still released below.
    if (firstBytes >= frame) {
        const uint8_t* p = static_cast<const uint8_t*>(first);
        const uint32_t at = right && channels == 2 ? bits / 8 : 0;
        // 8-bit PCM is unsigned with silence at 128, while 16-bit PCM is signed and little-endian.
        // The bytes 00 80 give -32768, whose magnitude 32768 still fits the 32-bit level.
        const int32_t v = bits == 8 ? static_cast<int32_t>(p[at]) - 128
                                    : static_cast<int16_t>(static_cast<uint16_t>(p[at] | (p[at + 1] << 8)));
        level = v < 0 ? -v : v;
    }
    ch->mBuffer->Unlock(first, firstBytes, second, secondBytes);
    return level;
}

// The query number is the argument id of the command, and an unknown one writes nothing. The
// caller holds the engine lock, so the fields are read in one consistent state.
void StoreStatus(int32_t query, SoundChannel* ch, int32_t var, int64_t index)
{
    switch (query) {
    case 1: SetVarInt(var, index, ch->mDecoderKind > 0 ? 1 : 0); return;
    case 2: SetVarInt(var, index, ch->mOn); return;
    case 3: {
        const int8_t s = ch->mState;
        // The pause flag is not looked at here; scripts ask for it with query 4.
        SetVarInt(var, index, s == SOUND_RAMPING || s == SOUND_PLAYING || s == SOUND_FADING_OUT ? 1 : 0);
        return;
    }
    case 4: SetVarInt(var, index, ch->mPaused); return;
    case 5: SetVarInt(var, index, ch->mVolume); return;
    case 6: SetVarInt(var, index, ch->mPan); return;
    case 7: SetVarInt(var, index, ch->mFrequency); return;
    case 8: SetVarString(var, index, ch->mFileName); return;
    case 9: SetVarInt(var, index, ch->mDecoderKind); return;
    case 10: SetVarInt(var, index, ch->mStartMs); return;
    case 11: SetVarInt(var, index, ch->mLoopStartMs); return;
    case 12: SetVarInt(var, index, ch->mLoopEndMs); return;
    case 13: SetVarInt(var, index, ch->mLoopTotal); return;
    case 14: SetVarInt(var, index, ch->mPassCount); return;
    case 15:
        // Multiplying first keeps the milliseconds: 88200 bytes at 176400 per second give 500. The
        // rate is 0 until a format has been set.
        SetVarInt(var, index, ch->mBytesPerSecond != 0 ? ch->mPlayedBytes * 1000 / ch->mBytesPerSecond : 0);
        return;
    case 16: SetVarInt(var, index, ch->mLengthMs); return;
    case 17: SetVarInt(var, index, ch->mFormat.nChannels); return;
    case 18: SetVarInt(var, index, ch->mFormat.wBitsPerSample); return;
    case 19: SetVarInt(var, index, ch->mFormat.nSamplesPerSec); return;
    case 20: SetVarInt(var, index, GetPeakLevelLeft(ch)); return;
    case 21: SetVarInt(var, index, GetPeakLevelRight(ch)); return;
    case 22: SetVarInt(var, index, ch->mDataKind); return;
    default: return;
    }
}

}  // namespace

int32_t GetPeakLevelLeft(SoundChannel* ch) { return PeakLevel(ch, false); }
int32_t GetPeakLevelRight(SoundChannel* ch) { return PeakLevel(ch, true); }

// Finds or creates the object, loads a file if one is named, posts the settings, and lastly
// starts, fades or pauses it. Settings go into the ring ahead of the play request, so that the
// sound starts with them.
int32_t CmdSound()
{
    if (FetchCommandArgs(kCmdSound) != 0) return -1;
    if (g_nSoundMode == 0) return 0;
    char full[kObjectPathBytes];
    ObjectNode* node = nullptr;
    const int32_t kind = FindSoundObject(full, sizeof full, &node);
    if (kind < 0) return -1;
    const bool group = kind == 1;
    if (node == nullptr) {
        if (group && ArgPresent(2)) {
            ReportScriptError(101292, 1, CommandName(kCmdSound));
            return -1;
        }
        // Changing a sound that does not exist is a quiet success. A missing group gets past this
        // test and is created below.
        if (!group && !ArgPresent(2)) return 0;
        // Held just for the creation; it ends with this block because the posts further down need
        // the lock free.
        EngineLockGuard guard;
        node = g_pSoundRoot != nullptr ? CreateObjectNode(g_pSoundRoot, full, group ? 1 : 0, 1) : nullptr;
        if (node == nullptr || NewSoundChannel(node) == nullptr) return -1;
    }
    SoundChannel* ch = ChannelOf(node);
    if (ch == nullptr) return 0;

    if (ArgPresent(2)) {
        if (LoadChannelState(ch) != SOUND_IDLE) {
            // A new image may replace the old one only once the channel is idle. A dropped stop is
            // not waited for.
            if (PostSoundRequest(node, SOUND_REQ_STOP, 0) >= 0) WaitSoundChannelIdle(ch);
        }
        char name[kArgTextSize];
        ClipSjisCopy(name, sizeof name, ArgStr(2));
        char located[kLookupNameBytes] = {};
        FileLookup lookup;
        const int32_t found = LocateResourceFile(&lookup, located, name, LookupSound);
        if (found < 0) return -1;
        // A missing file leaves the object stopped; nothing else changes.
        if (found == 1) return 0;
        const uint8_t decoder = lookup.mType == FileTypeWav ? 2 : (lookup.mType == FileTypeOgg ? 1 : 0);
        if (decoder == 0) {
            ReportScriptError(100030, 1, CommandName(kCmdSound), located);
            return -1;
        }
        {
            EngineLockGuard guard;
            // Must be set before the load is posted, because OpenChannelDecoder chooses the opener
            // by it.
            ch->mDecoderKind = decoder;
        }
        // Opening a file sets mLoopEndMs to the full length, so the load has to be finished before
        // a loop end from id 8 is applied.
        WaitSoundRequestDone(PostSoundRequest(node, SOUND_REQ_LOAD, 0, located));
    }
    if (ArgPresent(1)) {
        int32_t volume;
        {
            EngineLockGuard guard;
            // Just the low 8 bits count, so 256 switches the sound off. The volume posted
            // afterwards is the unchanged one, read under the same lock.
            ch->mOn = static_cast<uint8_t>(ArgInt(1) & 0xFF);
            volume = ch->mVolume;
        }
        PostSoundRequest(node, SOUND_REQ_SET_VOLUME, volume);
    }
    PostIfPresent(6, node, SOUND_REQ_SET_START);
    PostIfPresent(7, node, SOUND_REQ_SET_LOOP_START);
    PostIfPresent(8, node, SOUND_REQ_SET_LOOP_END);
    if (ArgPresent(9)) {
        {
            EngineLockGuard guard;
            ch->mLoopTotal = Arg32(9);
        }
        PostSoundRequest(node, SOUND_REQ_SET_LOOP_COUNT, Arg32(9));
    }
    PostIfPresent(11, node, SOUND_REQ_SET_PAN);
    PostIfPresent(12, node, SOUND_REQ_SET_FREQUENCY);
    PostIfPresent(13, node, SOUND_REQ_CHECK);
    // With id 3 present the level is the target of the coming fade, otherwise it is set directly.
    // Ids 10=128, 3=1 and 5=2000 post the target 128 and then a play with 2000.
    if (ArgPresent(10)) PostSoundRequest(node, ArgPresent(3) ? SOUND_REQ_SET_FADE_TARGET : SOUND_REQ_SET_VOLUME, Arg32(10));
    if (ArgPresent(3)) {
        const int32_t fade = ArgPresent(5) ? Arg32(5) : 0;
        // Only the value 1 plays, and it is waited for; any other value fades out without waiting.
        if (ArgInt(3) == 1) WaitSoundRequestDone(PostSoundRequest(node, SOUND_REQ_PLAY, fade));
        else PostSoundRequest(node, SOUND_REQ_FADEOUT, fade);
    }
    // Comes after the play, so a command that gives both starts the sound and then pauses it.
    if (ArgPresent(4)) WaitSoundRequestDone(PostSoundRequest(node, SOUND_REQ_PAUSE, ArgInt(4) == 1 ? 1 : 0));
    return 0;
}

// A missing object counts as deleted. The result is also 0 when an object stays in the tree
// because its stop was not carried out.
int32_t CmdSoundDelete()
{
    if (FetchCommandArgs(kCmdSoundDelete) != 0) return -1;
    char full[kObjectPathBytes];
    ObjectNode* node = nullptr;
    if (FindSoundObject(full, sizeof full, &node) < 0) return -1;
    if (node == nullptr) return 0;
    if (node->mIsGroup) DeleteSoundChildren(node);
    DeleteSoundObject(node);
    return 0;
}

// Id 23 names the variable that takes the answer. Of ids 1 to 7 the first one present is stored
// and ends the command; the later ids are all stored in turn into the same place.
int32_t CmdSoundStatus()
{
    if (FetchCommandArgs(kCmdSoundStatus) != 0) return -1;
    char full[kObjectPathBytes];
    ObjectNode* node = nullptr;
    if (FindSoundObject(full, sizeof full, &node) < 0) return -1;
    const int32_t out = ArgSlot(23);
    if (out == 0) return 0;
    const int32_t var = g_argVarId[out];
    const int64_t index = g_argVarIndex[out];
    SoundChannel* ch = ChannelOf(node);
    if (ch == nullptr) {
        // Without a channel the variable still gets an empty value of its own type, so the script
        // does not go on with an old answer.
        const ScriptVariable* v = VarRecord(var);
        if (v != nullptr && v->mType == kVarString) SetVarString(var, index, "");
        else if (v != nullptr && v->mType == kVarReal) SetVarReal(var, index, 0.0);
        else SetVarInt(var, index, 0);
        return 0;
    }
    EngineLockGuard guard;
    for (int32_t id = 1; id <= 7; ++id) {
        if (ArgPresent(id)) {
            StoreStatus(id, ch, var, index);
            return 0;
        }
    }
    // The order decides when several are present, as the last store stands: with both 8 and 9 it
    // is the file name of query 8.
    static const int32_t kLaterIds[] = {9, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22};
    for (int32_t id : kLaterIds) {
        if (ArgPresent(id)) StoreStatus(id, ch, var, index);
    }
    return 0;
}
