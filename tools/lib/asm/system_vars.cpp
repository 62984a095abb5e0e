#include "asm/system_vars.h"

namespace {

struct Row {
    int32_t mFirst;
    int32_t mLast;       // ids mFirst..mLast, named mName + "_" + (id - mFirst) when a range
    const char* mName;
    uint8_t mType;
    int32_t mDim;        // 0: scalar
    const char* mMeaning;  // for the reference
};

// Lists hold elements 1 to 16 (element 0 unused); key states are indexed by
// key index (0-1023), joysticks by joystick number.
const Row kRows[] = {
    {0, 0, "sys_time", 1, 16,
     "local time: element 0 year, 1 month, 2 day, 3 day of the week (0 Sunday), 4 hour, 5 minute, 6 second, 7 millisecond; elements 8-15 the same of the moment the runtime started"},
    {1, 1, "sys_clock", 1, 5,
     "element 0 a millisecond clock (wraps after 49 days); elements 1-4 the milliseconds of play-time clocks 0-3 (`engine_settings` stops and restarts them)"},
    {2, 2, "sys_os", 1, 0,
     "the operating system's code (the Windows build codes; 255 for any other system)"},
    {3, 3, "sys_directx", 1, 0,
     "the DirectX major version that the runtime reports (0 when unknown)"},
    {4, 4, "sys_sound", 1, 0,
     "1 when sound is on (project setting `sound` 1 or 2 and a device was found)"},
    {5, 5, "sys_mem_total", 1, 0,
     "total memory in bytes"},
    {6, 6, "sys_mem_load", 1, 0,
     "memory in use, in percent"},
    {7, 7, "sys_mem_avail", 1, 0,
     "available memory in bytes"},
    {9, 9, "sys_readonly", 1, 0,
     "1 when the data folder cannot be written"},
    {10, 10, "sys_pi", 2, 0,
     "pi, 3.141592653589793 (real)"},
    {11, 11, "sys_debug", 1, 0,
     "1 with the project setting `debug = 1`"},
    {12, 12, "sys_arg", 3, 64,
     "command-line argument n (element 0 the program as started)"},
    {13, 13, "sys_arg_count", 1, 0,
     "the number of command-line arguments after the program (`sys_arg[1]` on; element 0, the program, is not counted); at most 8 are kept"},
    {14, 14, "sys_file_list", 3, 1024,
     "name n of the file list that `file_list` made"},
    {15, 15, "sys_file_count", 1, 0,
     "the number of names in that list (writable: a smaller number shortens the list)"},
    {48, 48, "sys_loop_counter", 1, 0,
     "the counter of the innermost open loop of the running task (0 outside loops)"},
    {49, 49, "sys_999", 1, 0,
     "999"},
    {50, 50, "sys_ref_int", 1, 0,
     "indirect access: `sys_ref_int[&x]` reads and writes the element that the reference names (`&x`, `&a[i]`), as an integer"},
    {51, 51, "sys_ref_real", 2, 0,
     "the same as a real"},
    {52, 52, "sys_ref_string", 3, 0,
     "the same for string variables"},
    {53, 53, "sys_arg_int", 1, 17,
     "integer argument n (1-16) of the current `gosub` call (writable)"},
    {54, 54, "sys_arg_real", 2, 17,
     "real argument n (writable)"},
    {55, 55, "sys_arg_string", 3, 17,
     "string argument n"},
    {56, 56, "sys_arg_given", 1, 17,
     "1 when argument n was given in any of the three lists"},
    {57, 57, "sys_arg_given_int", 1, 17,
     "1 when integer argument n was given"},
    {58, 58, "sys_arg_given_real", 1, 17,
     "1 when real argument n was given"},
    {59, 59, "sys_arg_given_string", 1, 17,
     "1 when string argument n was given"},
    {60, 60, "sys_result_int", 1, 17,
     "integer result n returned by the last `return` to this level"},
    {61, 61, "sys_result_real", 2, 17,
     "real result n"},
    {62, 62, "sys_result_string", 3, 17,
     "string result n"},
    {63, 63, "sys_result_given", 1, 17,
     "1 when result n was given in any list"},
    {64, 64, "sys_result_given_int", 1, 17,
     "1 when integer result n was given"},
    {65, 65, "sys_result_given_real", 1, 17,
     "1 when real result n was given"},
    {66, 66, "sys_result_given_string", 1, 17,
     "1 when string result n was given"},
    {67, 67, "sys_task_arg_int", 1, 17,
     "integer argument n that `task_start` gave the running task"},
    {68, 68, "sys_task_arg_real", 2, 17,
     "real argument n of the running task"},
    {69, 69, "sys_task_arg_string", 3, 17,
     "string argument n of the running task"},
    {70, 70, "sys_var_type", 1, 0,
     "the type of the variable a reference names: `sys_var_type[&x]` is 1 integer, 2 real, 3 string"},
    {103, 103, "sys_game_dir", 3, 0,
     "the game folder (engine form: \"\\\" separators, lower case, ending in \"\\\")"},
    {104, 104, "sys_data_dir", 3, 0,
     "the data folder (the game folder, or `files\\` in development mode)"},
    {105, 105, "sys_save_dir", 3, 0,
     "the save folder"},
    {106, 106, "sys_appdata_dir", 3, 0,
     "the user's application data folder"},
    {107, 107, "sys_documents_dir", 3, 0,
     "the user's documents folder"},
    {108, 108, "sys_555", 1, 0,
     "555"},
    {109, 109, "sys_frame_count", 1, 0,
     "frames run since the start"},
    {110, 110, "sys_pass_count", 1, 0,
     "passes of the task tree run since the start"},
    {111, 111, "sys_play_time", 1, 0,
     "milliseconds of play-time clock 0 (as `sys_clock[1]`)"},
    {112, 112, "sys_save_mode", 1, 0,
     "the save folder's mode 0-3 (user settings \"kvsfs.dat\")"},
    {113, 113, "sys_gpu", 1, 0,
     "1 while the layers are drawn by the GPU renderer"},
    {114, 114, "sys_desktop_bpp", 1, 0,
     "the desktop's bits per pixel"},
    {115, 115, "sys_desktop_width", 1, 0,
     "the desktop's width"},
    {116, 116, "sys_desktop_height", 1, 0,
     "the desktop's height"},
    {117, 117, "sys_maximize_request", 1, 0,
     "window index + 1 of the last maximise request from a window's caption (0 none; writable: set it back to 0)"},
    {118, 118, "sys_minimize_request", 1, 0,
     "window index + 1 of the last minimise request (writable)"},
    {119, 119, "sys_close_request", 1, 0,
     "1 after the close box was clicked in close mode 0 (`window close_mode = 0`); the script ends the game or sets it back to 0 (writable)"},
    {120, 120, "sys_caption_double_click", 1, 0,
     "window index + 1 of the last double-click on a caption (writable)"},
    {121, 121, "sys_user_option10", 1, 0,
     "option 10 of the user settings \"kvcfg.dat\""},
    {122, 122, "sys_message_text", 3, 0,
     "the message text that `text` and `text_value` built (readable until the task's next turn after `text_end`; writable: replaces it)"},
    {123, 123, "sys_message_codes", 3, 0,
     "one class code per character of that text: 1 a one-byte character, 2 a two-byte character, E the end of a block (writable)"},
    {124, 124, "sys_kvt_value", 1, 0,
     "the project setting `kvt_value`"},
    {125, 125, "sys_task_name", 3, 0,
     "the running task's name"},
    {126, 126, "sys_task_count", 1, 0,
     "the number of tasks at the top of the task tree"},
    {127, 127, "sys_char", 3, 256,
     "the one-character text whose byte is the index (`sys_char[65]` is \"A\")"},
    {128, 128, "sys_layer_path", 3, 0,
     "the current layer path that relative layer names start from (writable)"},
    {129, 129, "sys_sound_path", 3, 0,
     "the current sound path"},
    {130, 130, "sys_task_path", 3, 0,
     "the current task path"},
    {131, 131, "sys_menu_path", 3, 0,
     "the current menu path (writable)"},
    {132, 132, "sys_menu_command", 1, 0,
     "the id of the last menu command chosen (writable: set it back to 0)"},
    {133, 133, "sys_mouse_x", 1, 0,
     "the cursor's x in game pixels of the main window"},
    {134, 134, "sys_mouse_x0", 1, 0,
     "the same as `sys_mouse_x`"},
    {135, 137, "sys_mouse_x_window", 1, 0,
     "the cursor's x in sub window 1, 2, 3"},
    {138, 138, "sys_mouse_y", 1, 0,
     "the cursor's y in game pixels of the main window"},
    {139, 139, "sys_mouse_y0", 1, 0,
     "the same as `sys_mouse_y`"},
    {140, 142, "sys_mouse_y_window", 1, 0,
     "the cursor's y in sub window 1, 2, 3"},
    {143, 143, "sys_zero", 1, 0,
     "0"},
    {144, 144, "sys_key_hold_index", 1, 1024,
     "the hold count of any key index 1-1023 (as `sys_key_hold_N`; writable)"},
    {145, 145, "sys_last_key", 1, 0,
     "the key index of the last key that went down (writable)"},
    {146, 146, "sys_last_mouse", 1, 0,
     "the key index of the last mouse button that went down (writable)"},
    {147, 275, "sys_key_hold", 1, 0,
     "`sys_key_hold_N`: how long key number N (0-128) has been down: 1 on the frame it went down, 2, 3, ... while held; -1 on the frame it went up, then -2, -3, ... (writable)"},
    {276, 279, "sys_joy_hold", 1, 16,
     "`sys_joy_hold_0` to `_3`: joystick j's up, down, left, right as hold counts (`[j]`, j 0-15)"},
    {280, 280, "sys_joy_button_hold", 1, 512,
     "`[32 * j + b]`: joystick j's button b as a hold count"},
    {281, 409, "sys_key_press", 1, 0,
     "`sys_key_press_N`: presses of key number N since the start (writable)"},
    {410, 413, "sys_joy_press", 1, 16,
     "`sys_joy_press_0` to `_3`: presses of joystick j's directions"},
    {414, 414, "sys_joy_button_press", 1, 512,
     "`[32 * j + b]`: presses of joystick j's button b"},
    {415, 542, "sys_key_index", 1, 0,
     "`sys_key_index_N`: the key index of key number N"},
    {543, 546, "sys_joy_index", 1, 16,
     "`sys_joy_index_0` to `_3`: the key index of joystick j's directions"},
    {547, 547, "sys_joy_button_index", 1, 512,
     "`[32 * j + b]`: the key index of joystick j's button b"},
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
                d.mFirstOfRow = id == r.mFirst;
                d.mRowLast = r.mLast;
                d.mRowName = r.mName;
                d.mMeaning = r.mMeaning;
                v.push_back(d);
            }
        }
        return v;
    }();
    return vars;
}
