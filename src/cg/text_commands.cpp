// The text-style commands: set a slot's style (command 26) and read the
// message-text style, the font list or a character's measure (command 27).
#include <cstring>

#include "cg/glyphs.h"
#include "cg/text_styles.h"
#include "include/command_args.h"
#include "include/command_handlers.h"
#include "include/script_variable.h"
#include "shell/messages.h"
#include "vm/command_args.h"
#include "vm/flow_commands.h"
#include "vm/message_text.h"

namespace {

constexpr int32_t kCmdTextStyle = 26;
constexpr int32_t kCmdTextQuery = 27;

// One style value that command 26 combines by its parameter's operator: the
// slot table that holds it (one of the two) and its field of the message
// text's style.
struct StyleField {
    int32_t mId;
    int64_t mMax;
    int32_t* mSlotInts;
    uint8_t* mSlotBytes;
    int32_t MessageText::*mTextInt;
    int8_t MessageText::*mTextByte;
};

const StyleField kStyleFields[] = {
    {4, 0xFFFFFF, g_anSlotColour1, nullptr, &MessageText::mColour1, nullptr},
    {5, 0xFFFFFF, g_anSlotColour2, nullptr, &MessageText::mColour2, nullptr},
    {6, 8, nullptr, g_abSlotGradient, nullptr, &MessageText::mGradient},
    {7, 8, nullptr, g_abSlotOrientation, nullptr, &MessageText::mOrientation},
    {8, 1, nullptr, g_abSlotInkOnly, nullptr, &MessageText::mInkOnly},
    {9, 256, g_anSlotSize, nullptr, &MessageText::mSize, nullptr},
    {10, 256, g_anSlotCellHeight, nullptr, &MessageText::mCellHeight, nullptr},
    {11, 1, g_anSlotBold, nullptr, nullptr, &MessageText::mBold},
};
// The anti-alias flag is stored as given, whatever the operator.
const StyleField kAntiAliasField = {3, 0, nullptr, g_abSlotAntiAlias, nullptr, &MessageText::mAntiAlias};

// The value a field starts from: the current slot's, for slot 0 the message
// text's.
int64_t FieldBase(const StyleField& f, int32_t slot)
{
    if (slot == 0) return f.mTextInt ? g_pMessageText->*f.mTextInt : g_pMessageText->*f.mTextByte;
    return f.mSlotInts ? f.mSlotInts[slot] : f.mSlotBytes[slot];
}

void StoreField(const StyleField& f, int32_t slot, int64_t value)
{
    if (f.mSlotInts) f.mSlotInts[slot] = static_cast<int32_t>(value);
    else f.mSlotBytes[slot] = static_cast<uint8_t>(value);
    if (slot != 0) return;
    if (f.mTextInt) g_pMessageText->*f.mTextInt = static_cast<int32_t>(value);
    else g_pMessageText->*f.mTextByte = static_cast<int8_t>(value);
}

// A font number counted from 1: 0 when it names an entry, else -1 after
// 101010 or 101240 naming the parameter.
int32_t CheckFontNumber(int32_t command, int32_t id, int64_t number)
{
    const char* cmd = CommandName(command);
    const char* prm = CommandParamName(command, id);
    if (number < 1) {
        ReportScriptError(101010, 1, cmd, prm, number, static_cast<int64_t>(1));
        return -1;
    }
    if (number > GetFontCount()) {
        ReportScriptError(101240, 1, cmd, prm, number, static_cast<int64_t>(GetFontCount()));
        return -1;
    }
    return 0;
}

}  // namespace

// Command 26.
int32_t CmdTextStyle()
{
    if (FetchCommandArgs(kCmdTextStyle) != 0) return -1;
    if (ArgPresent(0)) {
        const int64_t slot = ArgInt(0);
        if (SetTextStyleSlot(slot) != 0) {
            ReportScriptError(101000, 1, CommandName(kCmdTextStyle), CommandParamName(kCmdTextStyle, 0), slot,
                              static_cast<int64_t>(0), static_cast<int64_t>(kTextStyleSlots - 1));
            return -1;
        }
    }
    const int32_t slot = g_nTextStyleSlot;
    if (ArgPresent(1)) {
        const int64_t number = ArgInt(1);
        if (CheckFontNumber(kCmdTextStyle, 1, number) != 0) {
            SetTextStyleSlot(0);
            return -1;
        }
        SelectFontByIndex(static_cast<int32_t>(number - 1));
    }
    if (ArgPresent(2)) SelectFontByName(ArgStr(2));
    if (ArgPresent(3)) StoreField(kAntiAliasField, slot, ArgInt(3));
    for (const StyleField& f : kStyleFields) {
        if (!ArgPresent(f.mId)) continue;
        const int32_t at = ArgSlot(f.mId);
        StoreField(f, slot, ApplyArgOpClamped(g_argOp[at], FieldBase(f, slot), g_argInt[at], 0, f.mMax));
    }
    SetTextStyleSlot(0);
    return 0;
}

// Command 27: the first query given decides what is written into the
// variable of parameter 18.
int32_t CmdTextQuery()
{
    if (FetchCommandArgs(kCmdTextQuery) != 0) return -1;
    const MessageText* m = g_pMessageText;
    int64_t value = 0;
    const char* text = nullptr;
    if (ArgPresent(2)) value = m->mAntiAlias;
    else if (ArgPresent(3)) value = m->mColour1;
    else if (ArgPresent(4)) value = m->mColour2;
    else if (ArgPresent(5)) value = m->mGradient;
    else if (ArgPresent(6)) value = m->mOrientation;
    else if (ArgPresent(7)) value = m->mInkOnly;
    else if (ArgPresent(8)) value = m->mSize;
    else if (ArgPresent(9)) value = m->mCellHeight;
    else if (ArgPresent(10)) value = m->mBold;
    else if (ArgPresent(11) && ArgInt(11) == 1) value = GetFontCount();
    else if (ArgPresent(12)) value = 0;
    else if (ArgPresent(14) || ArgPresent(15)) {
        // Without a character to measure (no text, or an empty one) the answer is 0.
        const char* chars = ArgPresent(17) ? ArgStr(17) : "";
        if (chars[0] != '\0') {
            int32_t advance = 0, height = 0;
            RasterizeGlyph(chars, m->mSize, m->mCellHeight, m->mBold, m->mAntiAlias, &advance, &height);
            value = ArgPresent(14) ? advance : height;
        }
    } else if ((ArgPresent(1) && ArgInt(1) == 1) || (ArgPresent(13) && ArgInt(13) == 1)) {
        const int64_t number = ArgPresent(0) ? ArgInt(0) : static_cast<int64_t>(GetSlotFontIndex()) + 1;
        if (CheckFontNumber(kCmdTextQuery, 0, number) != 0) return -1;
        const int32_t index = static_cast<int32_t>(number - 1);
        if (ArgPresent(1) && ArgInt(1) == 1) text = GetFontName(index);
        else value = IsFontNonJapanese(index);
    }
    if (!ArgPresent(18)) return 0;
    const int32_t out = ArgSlot(18);
    if (text) SetVarString(g_argVarId[out], g_argVarIndex[out], text);
    else SetVarInt(g_argVarId[out], g_argVarIndex[out], value);
    return 0;
}
