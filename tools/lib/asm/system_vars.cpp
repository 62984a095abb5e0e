#include "asm/system_vars.h"

namespace {

struct Row {
    int32_t mFirst;
    int32_t mLast;       // ids mFirst..mLast, named mName + "_" + (id - mFirst) when a range
    const char* mName;
    uint8_t mType;
    int32_t mDim;        // 0: scalar
};

// Lists hold elements 1 to 16 (element 0 unused); key states are indexed by
// key index (0-1023), joysticks by joystick number.
const Row kRows[] = {
    {0, 0, "sys_time", 1, 16},
    {1, 1, "sys_clock", 1, 5},
    {2, 2, "sys_os", 1, 0},
    {3, 3, "sys_directx", 1, 0},
    {4, 4, "sys_sound", 1, 0},
    {5, 5, "sys_mem_total", 1, 0},
    {6, 6, "sys_mem_load", 1, 0},
    {7, 7, "sys_mem_avail", 1, 0},
    {9, 9, "sys_readonly", 1, 0},
    {10, 10, "sys_pi", 2, 0},
    {11, 11, "sys_debug", 1, 0},
    {12, 12, "sys_arg", 3, 64},
    {13, 13, "sys_arg_count", 1, 0},
    {14, 14, "sys_file_list", 3, 1024},
    {15, 15, "sys_file_count", 1, 0},
    {48, 48, "sys_loop_counter", 1, 0},
    {49, 49, "sys_999", 1, 0},
    {50, 50, "sys_ref_int", 1, 0},
    {51, 51, "sys_ref_real", 2, 0},
    {52, 52, "sys_ref_string", 3, 0},
    {53, 53, "sys_arg_int", 1, 17},
    {54, 54, "sys_arg_real", 2, 17},
    {55, 55, "sys_arg_string", 3, 17},
    {56, 56, "sys_arg_given", 1, 17},
    {57, 57, "sys_arg_given_int", 1, 17},
    {58, 58, "sys_arg_given_real", 1, 17},
    {59, 59, "sys_arg_given_string", 1, 17},
    {60, 60, "sys_result_int", 1, 17},
    {61, 61, "sys_result_real", 2, 17},
    {62, 62, "sys_result_string", 3, 17},
    {63, 63, "sys_result_given", 1, 17},
    {64, 64, "sys_result_given_int", 1, 17},
    {65, 65, "sys_result_given_real", 1, 17},
    {66, 66, "sys_result_given_string", 1, 17},
    {67, 67, "sys_task_arg_int", 1, 17},
    {68, 68, "sys_task_arg_real", 2, 17},
    {69, 69, "sys_task_arg_string", 3, 17},
    {70, 70, "sys_var_type", 1, 0},
    {103, 103, "sys_game_dir", 3, 0},
    {104, 104, "sys_data_dir", 3, 0},
    {105, 105, "sys_save_dir", 3, 0},
    {106, 106, "sys_appdata_dir", 3, 0},
    {107, 107, "sys_documents_dir", 3, 0},
    {108, 108, "sys_555", 1, 0},
    {109, 109, "sys_frame_count", 1, 0},
    {110, 110, "sys_pass_count", 1, 0},
    {111, 111, "sys_play_time", 1, 0},
    {112, 112, "sys_save_mode", 1, 0},
    {113, 113, "sys_gpu", 1, 0},
    {114, 114, "sys_desktop_bpp", 1, 0},
    {115, 115, "sys_desktop_width", 1, 0},
    {116, 116, "sys_desktop_height", 1, 0},
    {117, 117, "sys_maximize_request", 1, 0},
    {118, 118, "sys_minimize_request", 1, 0},
    {119, 119, "sys_close_request", 1, 0},
    {120, 120, "sys_caption_double_click", 1, 0},
    {121, 121, "sys_user_option10", 1, 0},
    {122, 122, "sys_message_text", 3, 0},
    {123, 123, "sys_message_codes", 3, 0},
    {124, 124, "sys_kvt_value", 1, 0},
    {125, 125, "sys_task_name", 3, 0},
    {126, 126, "sys_task_count", 1, 0},
    {127, 127, "sys_char", 3, 256},
    {128, 128, "sys_layer_path", 3, 0},
    {129, 129, "sys_sound_path", 3, 0},
    {130, 130, "sys_task_path", 3, 0},
    {131, 131, "sys_menu_path", 3, 0},
    {132, 132, "sys_menu_command", 1, 0},
    {133, 133, "sys_mouse_x", 1, 0},
    {134, 134, "sys_mouse_x0", 1, 0},
    {135, 137, "sys_mouse_x_window", 1, 0},
    {138, 138, "sys_mouse_y", 1, 0},
    {139, 139, "sys_mouse_y0", 1, 0},
    {140, 142, "sys_mouse_y_window", 1, 0},
    {143, 143, "sys_zero", 1, 0},
    {144, 144, "sys_key_hold_index", 1, 1024},
    {145, 145, "sys_last_key", 1, 0},
    {146, 146, "sys_last_mouse", 1, 0},
    {147, 275, "sys_key_hold", 1, 0},
    {276, 279, "sys_joy_hold", 1, 16},
    {280, 280, "sys_joy_button_hold", 1, 512},
    {281, 409, "sys_key_press", 1, 0},
    {410, 413, "sys_joy_press", 1, 16},
    {414, 414, "sys_joy_button_press", 1, 512},
    {415, 542, "sys_key_index", 1, 0},
    {543, 546, "sys_joy_index", 1, 16},
    {547, 547, "sys_joy_button_index", 1, 512},
};

}  // namespace

const std::vector<SystemVarDef>& StandardSystemVars()
{
    static const std::vector<SystemVarDef> vars = [] {
        std::vector<SystemVarDef> v;
        for (const Row& r : kRows) {
            for (int32_t id = r.mFirst; id <= r.mLast; ++id) {
                SystemVarDef d;
                d.mName = r.mName;
                if (r.mLast != r.mFirst) d.mName += "_" + std::to_string(id - r.mFirst + (r.mFirst == 135 || r.mFirst == 140 ? 1 : 0));
                d.mId = id;
                d.mType = r.mType;
                if (r.mDim) d.mDims.push_back(r.mDim);
                v.push_back(d);
            }
        }
        return v;
    }();
    return vars;
}
