// The CG-edit command (command 2): names up to four layer images, takes a
// value, a second value, a text, a rectangle in pixels and in hundredths and
// a target size, and runs one image operation, the first option given in a
// fixed order.
#include <cinttypes>
#include <cstdio>

#include "cg/cg_ops.h"
#include "cg/glyphs.h"
#include "cg/text_styles.h"
#include "d3d/d3d_calls.h"
#include "include/command_args.h"
#include "include/command_handlers.h"
#include "include/layer_record.h"
#include "include/safe_math.h"
#include "objects/layer_records.h"
#include "objects/object_tree.h"
#include "objects/roots.h"
#include "platform/text.h"
#include "shell/messages.h"
#include "vm/command_args.h"
#include "vm/expr.h"
#include "vm/flow_commands.h"

namespace {

// Runs one image operation on the first CG, chosen by which option parameters the script gave.
// CmdCgEdit resolves the paths, composes a set, makes missing target layers and works out values
// and rectangles before it tests the options in their fixed order. An option's branch ends the
// command, so the first one found wins; the exceptions are 63 and 64, which set the text slot and
// draw text and then let the later options be tested as well.
constexpr int32_t kCmdCgEdit = 2;
// In whole pixels: resample divides the hundredths by 100 first, so 819299 passes and 819300 is
// refused.
constexpr int64_t kMaxTarget = 8192;

LayerRecord* RecordOf(const ObjectNode* node)
{
    return node != nullptr ? static_cast<LayerRecord*>(node->mPayload) : nullptr;
}

// The full path of CG k (name id k, number id 4 + k): 1 a set, 0 a leaf
// (a numbered name always names a leaf), -1 after the path's report.
int32_t CgPath(char* full, size_t bytes, int32_t k)
{
    char text[kArgTextSize + 32];
    if (ArgPresent(4 + k))
        std::snprintf(text, sizeof text, "%s.%" PRId64, ArgStr(k), ArgInt(4 + k));
    else
        std::snprintf(text, sizeof text, "%s", ArgStr(k));
    full[0] = '\0';
    const int32_t r = NormalizeObjectPath(full, bytes, text, g_szLayerPath, 0);
    if (r < 0) return -1;
    return ArgPresent(4 + k) ? 0 : r;
}

// A value parameter evaluated as a 64-bit integer (0 when absent).
int64_t EvalValue(int32_t id, bool* failed)
{
    if (!ArgPresent(id)) return 0;
    const int32_t slot = ArgSlot(id);
    if (g_argCode[slot] == nullptr) return 0;
    const int64_t v = EvalExprInt(g_argCode[slot], static_cast<uint32_t>(g_argLen[slot]));
    // The flag is set here but never cleared, so one flag can serve several calls; the caller must
    // test it before using the values.
    if (ExprFailureStops()) *failed = true;
    return v;
}

// Zero is tested first, so a negative value gives 0 whatever max is.
int64_t ClampTo(int64_t v, int64_t max) { return v < 0 ? 0 : (v > max ? max : v); }

int32_t OptionFailure(int32_t number, int32_t option)
{
    ReportScriptError(number, 1, CommandName(kCmdCgEdit), CommandParamName(kCmdCgEdit, option));
    return -1;
}
int32_t RangeFailure(int32_t id, int64_t value, int64_t min, int64_t max)
{
    ReportScriptError(101000, 1, CommandName(kCmdCgEdit), CommandParamName(kCmdCgEdit, id), value, min, max);
    return -1;
}
int32_t Result(int32_t r) { return r != 0 ? -1 : 0; }

// The pixel operations among the options, in the order they are tested.
struct PixelOption {
    int32_t mOption;
    int32_t mOp;
    int64_t mLimit;       // of V as an unsigned 32-bit number; -1 none
    int32_t mRectReport;  // report when a rectangle is given; 0 none
    int32_t mFillKind;
};
// The first row whose option is present wins, so the order matters: 62 stands before 57 and is
// preferred when both are given.
const PixelOption kPixelOptions[] = {
    {31, CgOpSaturation, 256, 0, 0},         {32, CgOpColorBalance, 0xFFFFFF, 0, 0}, {33, CgOpSepia, 0xFFFFFF, 0, 0},
    {42, CgOpBrightness, 256, 0, 0},         {43, CgOpThreshold, 256, 0, 0},         {44, CgOpFlipVertical, 1, 0, 0},
    {45, CgOpMirrorHorizontal, 1, 0, 0},     {46, CgOpMosaic, 256, 101283, 0},       {47, CgOpBlurWeighted, 256, 0, 0},
    {48, CgOpBlurBoxHorizontal, 256, 0, 0},  {49, CgOpBlurBoxVertical, 256, 0, 0},   {50, CgOpBlurBoxBoth, 256, 0, 0},
    {51, CgOpShadowWeighted, 256, 0, 0},     {52, CgOpSoftShadow, 256, 0, 0},        {53, CgOpScatter, 256, 101284, 0},
    {54, CgOpWaveHorizontal, -1, 0, 0},      {55, CgOpWaveVertical, -1, 0, 0},       {56, CgOpWaveBoth, -1, 0, 0},
    {62, CgOpSwirl, -1, 0, 0},               {57, CgOpNegate, 1, 0, 0},              {58, CgOpFill, -1, 0, FillOpaque},
    {59, CgOpFill, -1, 0, FillAlphaOnly},    {60, CgOpFill, -1, 0, FillWhole},       {61, CgOpAlphaFadeColumns, -1, 0, 0},
};

}  // namespace

int32_t CmdCgEdit()
{
    if (FetchCommandArgs(kCmdCgEdit) != 0) return -1;
    // Without a first name there is nothing to work on.
    if (!ArgPresent(0) || g_pLayerRoot == nullptr) return 0;

    // The first CG; a set is composed into its own buffer first.
    char full[4][kObjectPathBytes];
    const int32_t kind = CgPath(full[0], sizeof full[0], 0);
    if (kind < 0) return -1;
    ObjectNode* nodes[4] = {FindObject(g_pLayerRoot, full[0], kind == 1 ? FindGroup : FindLeaf), nullptr, nullptr, nullptr};
    LayerRecord* rec = RecordOf(nodes[0]);
    // A first CG that is not found or has no record is no error: the command ends with 0 and makes
    // no further CGs.
    if (rec == nullptr) return 0;
    if (kind == 1) {
        rec->mDirtyValid = 1;
        rec->mDirtyRect = {0, 0, static_cast<int64_t>(rec->mWidth) - 1, static_cast<int64_t>(rec->mHeight) - 1};
        FlattenLayerSet(nodes[0]);
    }

    // The further CGs, made when missing.
    const int32_t count = ArgPresent(3) ? 3 : (ArgPresent(2) ? 2 : (ArgPresent(1) ? 1 : 0));
    // The highest name given sets count, so with name 3 alone CGs 1 and 2 are resolved too, and a
    // failure there ends the command. After the loop nodes[1] to nodes[count] are not null.
    for (int32_t k = 1; k <= count; ++k) {
        const int32_t isSet = CgPath(full[k], sizeof full[k], k);
        if (isSet < 0) return -1;
        if (isSet == 1) {
            ReportScriptError(101291, 1, CommandName(kCmdCgEdit), full[k]);
            return -1;
        }
        ObjectNode* node = FindObject(g_pLayerRoot, full[k], FindLeaf);
        if (node == nullptr) node = CreateObjectNode(g_pLayerRoot, full[k], 0, 0);
        if (node == nullptr) return -1;
        if (node->mPayload == nullptr && CreateLayerRecord(node) == nullptr) return -1;
        // This happens before the values and options are checked, so a command refused later has
        // still created and marked its targets.
        MarkLayerDirty(node);
        nodes[k] = node;
    }
    ObjectNode* const n0 = nodes[0];
    ObjectNode* const n1 = nodes[1];

    bool failed = false;
    const int64_t value = EvalValue(9, &failed);
    const int64_t value2 = EvalValue(10, &failed);
    if (failed) return -1;
    // The operations take only the low 32 bits: 4294967301 becomes 5.
    const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(value));
    const int32_t v2 = static_cast<int32_t>(static_cast<uint32_t>(value2));
    const int64_t width = rec->mBufferWidth, height = rec->mBufferHeight;

    // The rectangles: given values inside the CG, unless the operation places
    // or scales (then they are used as they are).
    const bool asGiven = ArgPresent(24) || ArgPresent(25) || ArgPresent(26) || ArgPresent(27) || ArgPresent(28) ||
                         ArgPresent(34) || ArgPresent(35) || ArgPresent(36) || ArgPresent(37) || ArgPresent(38) ||
                         ArgPresent(39) || ArgPresent(41);
    // An absent parameter gives the fallback. A given one is pulled into 0..max, 900 becoming 639
    // in a CG 640 wide, unless one of the options in asGiven is present.
    auto pixel = [&](int32_t id, int64_t fallback, int64_t max) {
        if (!ArgPresent(id)) return fallback;
        return asGiven ? ArgInt(id) : ClampTo(ArgInt(id), max);
    };
    int64_t x0 = pixel(12, 0, width - 1), y0 = pixel(13, 0, height - 1);
    const int64_t x1 = pixel(14, width - 1, width - 1), y1 = pixel(15, height - 1, height - 1);
    // The corners in hundredths follow the pixel corners unless given themselves; their limit is
    // the last pixel times 100, 63900 for a width of 640.
    const int64_t hx0 = pixel(18, WrapMul64(x0, 100), width * 100 - 100);
    const int64_t hy0 = pixel(19, WrapMul64(y0, 100), height * 100 - 100);
    const int64_t hx1 = pixel(20, WrapMul64(x1, 100), width * 100 - 100);
    const int64_t hy1 = pixel(21, WrapMul64(y1, 100), height * 100 - 100);
    // The size in hundredths wins over the one in pixels, where 320 counts as 32000. With neither
    // the target is 0, which resample refuses.
    const int64_t targetW = ArgPresent(22) ? ArgInt(22) : WrapMul64(ArgPresent(16) ? ArgInt(16) : 0, 100);
    const int64_t targetH = ArgPresent(23) ? ArgInt(23) : WrapMul64(ArgPresent(17) ? ArgInt(17) : 0, 100);
    const bool rectGiven = ArgPresent(12) || ArgPresent(13) || ArgPresent(14) || ArgPresent(15);

    // The low 32 bits are compared as an unsigned number, so -1 counts as 4294967295 and fails a
    // limit of 256, while the report shows the full value. RangeFailure never returns 0, which
    // makes the result false after a report.
    auto vWithin = [&](int64_t limit) {
        return limit < 0 || static_cast<uint32_t>(value) <= static_cast<uint64_t>(limit) ||
               RangeFailure(9, value, 0, limit) == 0;
    };
    auto resample = [&](int32_t mode) {
        if (targetW / 100 < 1 || targetW / 100 > kMaxTarget)
            return RangeFailure(16, ArgPresent(16) ? ArgInt(16) : 0, 1, kMaxTarget);
        if (targetH / 100 < 1 || targetH / 100 > kMaxTarget)
            return RangeFailure(17, ArgPresent(17) ? ArgInt(17) : 0, 1, kMaxTarget);
        return Result(ResampleCg(n0, n1, hx0, hy0, hx1, hy1, targetW, targetH, count, mode));
    };
    // A mode number from the option's own value (one with no kernel does nothing).
    auto modeOf = [](int32_t option, int64_t base) {
        // Option 25 starts from 20, 26 from 30, 27 from 40 and 28 from 50, so a value of 2 on
        // option 26 gives mode 32. A sum outside 32 bits becomes 0 instead of being cut down to
        // some other mode.
        const int64_t m = WrapAdd64(base, ArgInt(option));
        return m >= INT32_MIN && m <= INT32_MAX ? static_cast<int32_t>(m) : 0;
    };

    if (ArgPresent(24)) return resample(ResampleModeNearest);
    for (int32_t option = 25; option <= 28; ++option)
        if (ArgPresent(option)) return resample(modeOf(option, 20 + 10 * (option - 25)));
    if (ArgPresent(29)) {
        if (rectGiven) return OptionFailure(101282, 29);
        // A given rectangle was refused above, so the corners handed on are the defaults, the
        // whole buffer.
        return Result(RotateCg(n0, n1, x0, y0, x1, y1, v, count, modeOf(29, 10)));
    }
    if (ArgPresent(30)) {
        if (rectGiven) return OptionFailure(101282, 30);
        return Result(RotateCgBilinear(n0, n1, x0, y0, x1, y1, v, count));
    }
    for (const PixelOption& p : kPixelOptions) {
        if (!ArgPresent(p.mOption)) continue;
        // The value is checked before the rectangle, so when both are refused only the value is
        // reported.
        if (!vWithin(p.mLimit)) return -1;
        if (p.mRectReport != 0 && rectGiven) return OptionFailure(p.mRectReport, p.mOption);
        return Result(ApplyCgPixelOp(p.mOp, n0, n1, x0, y0, x1, y1, v, v2, count, p.mFillKind));
    }
    if (ArgPresent(63)) {
        const int64_t slot = ArgInt(63);
        if (slot < 0 || slot > 7) return RangeFailure(63, slot, 0, 7);
        // There is no return here, so option 64 in the same command draws with the slot just
        // chosen.
        SetTextStyleSlot(slot);
    }
    if (ArgPresent(64)) {
        if (!ArgPresent(11)) return -1;
        const int32_t slot = g_nTextStyleSlot >= 0 && g_nTextStyleSlot < kTextStyleSlots ? g_nTextStyleSlot : 0;
        const char* text = ArgStr(11);
        int64_t x = x0;
        // Each round draws one character of one or two bytes and moves x on by what DrawTextChar
        // returns, while y0 stays. The bytes 41 82 A0 are drawn as 41 alone and then 82 A0
        // together.
        for (size_t i = 0; text[i] != '\0';) {
            // A lead byte at the end of the text is a character of its own.
            const size_t len = IsSjisLead(static_cast<uint8_t>(text[i])) && text[i + 1] != '\0' ? 2 : 1;
            const char ch[3] = {text[i], len == 2 ? text[i + 1] : '\0', '\0'};
            x = WrapAdd64(x, DrawTextChar(ch, g_anSlotColour1[slot], g_anSlotColour2[slot], g_abSlotGradient[slot],
                                          g_abSlotOrientation[slot], g_anSlotSize[slot], g_anSlotCellHeight[slot],
                                          g_anSlotBold[slot], g_abSlotAntiAlias[slot], v, x, y0, g_abSlotInkOnly[slot], n0));
            i += len;
        }
        x0 = ArgPresent(12) ? ArgInt(12) : 0;
    }
    for (int32_t option = 34; option <= 39; ++option) {
        if (!ArgPresent(option)) continue;
        // The blend of a pair needs the third CG as well.
        if (count < 1 || (option == 36 && count < 2)) return OptionFailure(101298, option);
        switch (option) {
        case 34: return Result(ComposeCg(n0, n1, x0, y0));
        case 35: return Result(ComposeCgBothOpacities(n0, n1, x0, y0));
        case 36: return Result(BlendCgPair(n0, n1, nodes[2], x0, y0, v));
        case 37: return 0;
        // Succeeds without an image operation, though a second CG is still required.
        case 38: return Result(MaskCgDifference(n0, n1, x0, y0));
        default: return Result(MaskCgCommon(n0, n1, x0, y0));
        }
    }
    if (ArgPresent(40)) {
        if (!vWithin(15)) return -1;
        return Result(AutoCropCg(n0, n1, count, v, v2));
    }
    // The arguments go in the order x0, x1, y0, y1, unlike the other calls. Option 41 counts in
    // asGiven, so the corners may lie outside the CG.
    if (ArgPresent(41)) return Result(ExtendCgCanvas(n0, n1, count, x0, x1, y0, y1));
    for (int32_t option : {65, 66}) {
        if (!ArgPresent(option)) continue;
        if (count < 1) return OptionFailure(101296, option);
        return Result(ApplyCgPixelOp(option == 65 ? CgOpCopyRectWithAttributes : CgOpCopyRect, n0, n1, x0, y0, x1, y1, v,
                                     v2, count, 0));
    }
    for (int32_t option : {67, 68}) {
        if (!ArgPresent(option)) continue;
        if (rectGiven) return OptionFailure(101281, option);
        if (count < 1) return OptionFailure(101297, option);
        return Result(SwapLayers(n0, n1, option == 67 ? 1 : 2));
    }
    if (ArgPresent(69)) {
        // Without a second CG, options 69 and 70 do nothing and still succeed; only the paste asks
        // for a redraw.
        if (n1 != nullptr) {
            GpuPasteImage(n0, n1);
            g_bRedrawRequested = 1;
        }
        return 0;
    }
    if (ArgPresent(70)) {
        if (n1 != nullptr) GpuCaptureLayer(n0, n1);
        return 0;
    }
    // Reached when no option ended the command, also after 63 or 64 alone; the text slot then goes
    // back to 0.
    SetTextStyleSlot(0);
    return 0;
}
