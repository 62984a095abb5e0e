// GDK key values to Windows virtual-key codes.
#include <gdk/gdk.h>
#include <gdk/gdkkeysyms.h>

#include <cstdint>

uint32_t PlatGtkKeyvalToVk(guint kv)
{
    if (kv >= GDK_KEY_a && kv <= GDK_KEY_z) return static_cast<uint32_t>('A' + (kv - GDK_KEY_a));
    if (kv >= GDK_KEY_A && kv <= GDK_KEY_Z) return static_cast<uint32_t>('A' + (kv - GDK_KEY_A));
    if (kv >= GDK_KEY_0 && kv <= GDK_KEY_9) return static_cast<uint32_t>('0' + (kv - GDK_KEY_0));
    if (kv >= GDK_KEY_F1 && kv <= GDK_KEY_F24) return 0x70u + (kv - GDK_KEY_F1);
    if (kv >= GDK_KEY_KP_0 && kv <= GDK_KEY_KP_9) return 0x60u + (kv - GDK_KEY_KP_0);
    struct Pair {
        guint mKeyval;
        uint32_t mVk;
    };
    static const Pair kTable[] = {
        {GDK_KEY_BackSpace, 0x08}, {GDK_KEY_Tab, 0x09}, {GDK_KEY_ISO_Left_Tab, 0x09},
        {GDK_KEY_Clear, 0x0C}, {GDK_KEY_Return, 0x0D}, {GDK_KEY_KP_Enter, 0x0D},
        {GDK_KEY_Shift_L, 0x10}, {GDK_KEY_Shift_R, 0x10}, {GDK_KEY_Control_L, 0x11},
        {GDK_KEY_Control_R, 0x11}, {GDK_KEY_Alt_L, 0x12}, {GDK_KEY_Alt_R, 0x12},
        {GDK_KEY_Meta_L, 0x12}, {GDK_KEY_Meta_R, 0x12}, {GDK_KEY_ISO_Level3_Shift, 0x12},
        {GDK_KEY_Pause, 0x13}, {GDK_KEY_Caps_Lock, 0x14}, {GDK_KEY_Kana_Lock, 0x15},
        {GDK_KEY_Hiragana_Katakana, 0x15}, {GDK_KEY_Kanji, 0x19}, {GDK_KEY_Escape, 0x1B},
        {GDK_KEY_Henkan, 0x1C}, {GDK_KEY_Muhenkan, 0x1D}, {GDK_KEY_space, 0x20},
        {GDK_KEY_KP_Space, 0x20}, {GDK_KEY_Page_Up, 0x21}, {GDK_KEY_KP_Page_Up, 0x21},
        {GDK_KEY_Page_Down, 0x22}, {GDK_KEY_KP_Page_Down, 0x22}, {GDK_KEY_End, 0x23},
        {GDK_KEY_KP_End, 0x23}, {GDK_KEY_Home, 0x24}, {GDK_KEY_KP_Home, 0x24},
        {GDK_KEY_Left, 0x25}, {GDK_KEY_KP_Left, 0x25}, {GDK_KEY_Up, 0x26},
        {GDK_KEY_KP_Up, 0x26}, {GDK_KEY_Right, 0x27}, {GDK_KEY_KP_Right, 0x27},
        {GDK_KEY_Down, 0x28}, {GDK_KEY_KP_Down, 0x28}, {GDK_KEY_Select, 0x29},
        {GDK_KEY_Print, 0x2C}, {GDK_KEY_Execute, 0x2B}, {GDK_KEY_Insert, 0x2D},
        {GDK_KEY_KP_Insert, 0x2D}, {GDK_KEY_Delete, 0x2E}, {GDK_KEY_KP_Delete, 0x2E},
        {GDK_KEY_Help, 0x2F}, {GDK_KEY_Super_L, 0x5B}, {GDK_KEY_Super_R, 0x5C},
        {GDK_KEY_Menu, 0x5D}, {GDK_KEY_KP_Multiply, 0x6A}, {GDK_KEY_KP_Add, 0x6B},
        {GDK_KEY_KP_Separator, 0x6C}, {GDK_KEY_KP_Subtract, 0x6D}, {GDK_KEY_KP_Decimal, 0x6E},
        {GDK_KEY_KP_Divide, 0x6F}, {GDK_KEY_Num_Lock, 0x90}, {GDK_KEY_Scroll_Lock, 0x91},
        {GDK_KEY_semicolon, 0xBA}, {GDK_KEY_colon, 0xBA}, {GDK_KEY_equal, 0xBB},
        {GDK_KEY_plus, 0xBB}, {GDK_KEY_comma, 0xBC}, {GDK_KEY_less, 0xBC},
        {GDK_KEY_minus, 0xBD}, {GDK_KEY_underscore, 0xBD}, {GDK_KEY_period, 0xBE},
        {GDK_KEY_greater, 0xBE}, {GDK_KEY_slash, 0xBF}, {GDK_KEY_question, 0xBF},
        {GDK_KEY_grave, 0xC0}, {GDK_KEY_asciitilde, 0xC0}, {GDK_KEY_at, 0xC0},
        {GDK_KEY_bracketleft, 0xDB}, {GDK_KEY_braceleft, 0xDB}, {GDK_KEY_backslash, 0xDC},
        {GDK_KEY_bar, 0xDC}, {GDK_KEY_yen, 0xDC}, {GDK_KEY_bracketright, 0xDD},
        {GDK_KEY_braceright, 0xDD}, {GDK_KEY_apostrophe, 0xDE}, {GDK_KEY_quotedbl, 0xDE},
        {GDK_KEY_asciicircum, 0xDE},
    };
    for (const Pair& p : kTable)
        if (p.mKeyval == kv) return p.mVk;
    return 0;
}
