// The menu commands: 62 makes or changes an item, 63 shows a popup, 64
// deletes items, 65 reports on one; 100 is the tray icon.
#include <cstdlib>

#include "include/command_args.h"
#include "include/command_handlers.h"
#include "include/engine_state.h"
#include "include/layer_record.h"
#include "include/menu_item.h"
#include "include/object_node.h"
#include "include/script_variable.h"
#include "include/sjis.h"
#include "objects/object_tree.h"
#include "objects/roots.h"
#include "platform/input.h"
#include "shell/messages.h"
#include "vm/project_files.h"
#include "windows/dialogs.h"
#include "windows/menu_bar.h"

namespace {

constexpr int32_t kCmdMenuItem = 62;
constexpr int32_t kCmdMenuPopup = 63;
constexpr int32_t kCmdMenuDelete = 64;
constexpr int32_t kCmdMenuInfo = 65;
constexpr int32_t kCmdTrayIcon = 100;
constexpr size_t kPathBytes = 1024;

const char* CommandNameOf(int32_t cmd) { return g_ppCmdNames[cmd] != nullptr ? g_ppCmdNames[cmd] : ""; }

MenuItemRecord* ItemOf(const ObjectNode* node)
{
    return node != nullptr ? static_cast<MenuItemRecord*>(node->mPayload) : nullptr;
}

// A menu path of a parameter, normalised: its find mode, or -1 after the report.
int32_t MenuPathParam(int32_t id, char* path, const char* base)
{
    const int32_t kind = NormalizeObjectPath(path, kPathBytes, ArgStr(id), base, 0);
    if (kind < 0) return -1;
    // The mode does more than steer the search: it decides whether command 62 creates a group and
    // whether command 64 deletes a whole subtree.
    return kind == 1 ? FindGroup : FindLeaf;
}

// Frees a single node, so its children must be gone first; DeleteMenuSubtree sees to that order.
void FreeMenuNode(ObjectNode* node)
{
    DetachObjectNode(node);
    if (MenuItemRecord* item = ItemOf(node)) {
        std::free(item->mCaption);
        std::free(item);
    }
    // Cleared so that FreeObjectNode does not meet a pointer to the freed record.
    node->mPayload = nullptr;
    FreeObjectNode(node);
}

// The loop ends because FreeMenuNode detaches each child, which moves mFirstChild on. A group
// holding A (with A1 inside) and B is freed as A1, A, B, then the group.
void DeleteMenuSubtree(ObjectNode* node)
{
    while (node->mFirstChild != nullptr) DeleteMenuSubtree(node->mFirstChild);
    FreeMenuNode(node);
}

// The order key of command 62 from the node's key (1 for a new item).
int64_t OrderKeyOf(const ObjectNode* node, int32_t op, int64_t value)
{
    const int32_t base = node != nullptr ? static_cast<int32_t>(node->mOrderKey) : 1;
    int64_t r = base;
    switch (op) {
    case kArgOpSet: r = value; break;
    // Adding wraps in 32 bits and is not held at 1: from key 5, adding -10 gives -5, while
    // subtracting 10 gives 1.
    case kArgOpAdd: r = static_cast<int32_t>(static_cast<uint32_t>(base) + static_cast<uint32_t>(value)); break;
    case kArgOpSub:
    case kArgOpMul:
    case kArgOpDiv:
        // The unsigned arithmetic avoids undefined signed overflow. Division truncates, and a
        // divisor of 0 keeps the old key.
        if (op == kArgOpSub) r = static_cast<int64_t>(static_cast<uint64_t>(base) - static_cast<uint64_t>(value));
        else if (op == kArgOpMul) r = static_cast<int64_t>(static_cast<uint64_t>(base) * static_cast<uint64_t>(value));
        else r = value != 0 ? base / value : base;
        if (r < 1) r = 1;
        break;
    default: break;
    }
    return static_cast<int32_t>(r);
}

}  // namespace

// Changes an existing item by the parameters present and leaves the rest as they were. A new item
// needs both a caption (1) and an order (2).
int32_t CmdMenuItem()
{
    if (FetchCommandArgs(kCmdMenuItem) != 0) return -1;
    char path[kPathBytes] = {};
    const int32_t mode = MenuPathParam(0, path, g_szMenuPath);
    if (mode < 0) return -1;
    ObjectNode* node = FindObject(g_pMenuRoot, path, static_cast<FindMode>(mode));
    // Stays -1 without parameter 2, which the creation branch reports as 100240.
    int64_t key = -1;
    if (ArgPresent(2)) {
        // A new item counts from 1, so adding 2 gives it key 3.
        key = OrderKeyOf(node, g_argOp[ArgSlot(2)], ArgInt(2));
        if (node != nullptr) SetObjectOrder(node, key);
    }
    if (node == nullptr) {
        if (!ArgPresent(1)) {
            ReportScriptError(100260, 1, CommandNameOf(kCmdMenuItem), path);
            return -1;
        }
        if (key == -1) {
            ReportScriptError(100240, 1, CommandNameOf(kCmdMenuItem));
            return -1;
        }
        node = CreateObjectNode(g_pMenuRoot, path, mode == FindGroup ? 1 : 0, key);
        if (node == nullptr || CreateMenuItemRecord(node, ArgStr(1)) == nullptr) return -1;
    } else if (ArgPresent(1) && ItemOf(node) != nullptr) {
        ClipSjisCopy(ItemOf(node)->mCaption, kMenuCaptionBytes, ArgStr(1));
    }
    MenuItemRecord* item = ItemOf(node);
    if (item == nullptr) return 0;
    // These change the record alone; a native menu picks them up when BuildMenuFromNode next
    // builds it.
    if (ArgPresent(3)) item->mItemVisible = static_cast<int8_t>(ArgInt(3));
    if (ArgPresent(4)) item->mItemEnabled = static_cast<int16_t>(ArgInt(4));
    if (ArgPresent(5)) item->mItemChecked = static_cast<int8_t>(ArgInt(5));
    if (ArgPresent(6)) item->mCommandId = ArgInt(6);
    return 0;
}

// The path's kind is checked for errors but not used, so FindAny accepts a group or a leaf. Unless
// parameter 1 is present and equal to 1, nothing is built and the result is still 0.
int32_t CmdMenuPopup()
{
    if (FetchCommandArgs(kCmdMenuPopup) != 0) return -1;
    char path[kPathBytes] = {};
    if (MenuPathParam(0, path, g_szMenuPath) < 0) return -1;
    ObjectNode* node = FindObject(g_pMenuRoot, path, FindAny);
    if (node == nullptr || !ArgPresent(1) || ArgInt(1) != 1) return 0;
    BuildPopupMenuSet(1, node);
    g_nPopupMenuRequest = 1;
    PlatGetCursorPos(&g_ptPopupMenu[0], &g_ptPopupMenu[1]);
    return 0;
}

// Deleting a missing item is no error. Native menus already built are not touched here and keep
// the entry until they are rebuilt.
int32_t CmdMenuDelete()
{
    if (FetchCommandArgs(kCmdMenuDelete) != 0) return -1;
    char path[kPathBytes] = {};
    const int32_t mode = MenuPathParam(0, path, g_szMenuPath);
    if (mode < 0) return -1;
    ObjectNode* node = FindObject(g_pMenuRoot, path, static_cast<FindMode>(mode));
    if (node == nullptr) return 0;
    if (mode == FindGroup) DeleteMenuSubtree(node);
    else FreeMenuNode(node);
    return 0;
}

int32_t CmdMenuInfo()
{
    if (FetchCommandArgs(kCmdMenuInfo) != 0) return -1;
    if (!ArgPresent(0)) return 0;
    // Parameter 0 is the variable that receives the answer, so its id and index are taken instead
    // of its value.
    const int32_t var = g_argVarId[ArgSlot(0)];
    const int64_t element = g_argVarIndex[ArgSlot(0)];
    char path[kPathBytes] = {};
    const int32_t mode = MenuPathParam(1, path, g_szMenuPath);
    if (mode < 0) return -1;
    ObjectNode* node = FindObject(g_pMenuRoot, path, static_cast<FindMode>(mode));
    const MenuItemRecord* item = ItemOf(node);
    if (node == nullptr || item == nullptr) {
        StoreEmptyValue(var, element);
        return 0;
    }
    const ScriptVariable* v = VarRecord(var);
    const bool isString = v != nullptr && v->mType == kVarString;
    // The first parameter present in this order decides the answer and ends the command: with 4
    // and 5 both given, 5 (visibility) is answered and 4 ignored.
    static const int32_t kOrder[] = {3, 5, 6, 4, 7, 8, 2};
    for (int32_t id : kOrder) {
        if (!ArgPresent(id)) continue;
        switch (id) {
        // An existence test: a found item stores 1, and a missing one has already stored the empty
        // value above. A string variable is refused with 101140.
        case 3:
            if (isString) {
                ReportScriptErrorText(101140, 1);
                return -1;
            }
            SetVarInt(var, element, 1);
            break;
        case 5: SetVarInt(var, element, item->mItemVisible); break;
        case 6: SetVarInt(var, element, item->mItemEnabled); break;
        case 4: SetVarInt(var, element, node->mOrderKey); break;
        case 7: SetVarInt(var, element, item->mItemChecked); break;
        case 8: SetVarInt(var, element, item->mCommandId); break;
        case 2:
            // A variable that is not a string is left unchanged when the caption is asked for.
            if (isString) SetVarString(var, element, item->mCaption != nullptr ? item->mCaption : "");
            break;
        default: break;
        }
        return 0;
    }
    return 0;
}

// Parameters are handled in the order 2, 1, 0, 3, because ShowTrayIcon needs the icon and the tip
// ready. An unknown layer ends the command before the tip or the icon changes.
int32_t CmdTrayIcon()
{
    if (FetchCommandArgs(kCmdTrayIcon) != 0) return -1;
    const LayerRecord* icon = nullptr;
    if (ArgPresent(2)) {
        char path[kPathBytes] = {};
        if (NormalizeObjectPath(path, sizeof(path), ArgStr(2), g_szLayerPath, 0) < 0) return -1;
        ObjectNode* node = FindObject(g_pLayerRoot, path, FindAny);
        if (node == nullptr) return 0;
        // Without parameter 2 the pointer stays null, which gives the program icon.
        icon = static_cast<const LayerRecord*>(node->mPayload);
    }
    if (ArgPresent(1)) ClipSjisCopy(g_szTrayTip, sizeof(g_szTrayTip), ArgStr(1));
    if (ArgPresent(0)) {
        // Any value other than 1 removes the icon.
        if (ArgInt(0) == 1) ShowTrayIcon(icon);
        else RemoveTrayIcon();
    }
    if (ArgPresent(3)) {
        char path[kPathBytes] = {};
        if (NormalizeObjectPath(path, sizeof(path), ArgStr(3), g_szMenuPath, 0) < 0) return -1;
        ObjectNode* node = FindObject(g_pMenuRoot, path, FindAny);
        if (node == nullptr) return 0;
        // This prepares the menu without opening it; a double click or right click on the icon
        // requests it through OnTrayMessage.
        BuildPopupMenuSet(2, node);
    }
    return 0;
}
