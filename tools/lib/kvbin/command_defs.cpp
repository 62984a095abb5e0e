#include "kvbin/command_defs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <unordered_map>

#include "include/command_args.h"
#include "kvbin/text_cp932.h"

namespace {

// Parameters of an open-ended command: ids 0 to 99.
constexpr int32_t kOpenEndedParams = 100;

// One command: its number, our name and its parameters.
// Parameter list: blank-separated items "ID=name:kind[:check]", kind n (number),
// s (string) or c (code); "A-B=name%:kind[:check]" defines ids A to B, "%"
// standing for 1, 2, ... . An id that no item names gets "p<id>", a number.
// "*" leaves the list open-ended: ids 0 to 99, numbers, unchecked.
struct CommandSpec {
    int32_t mNumber;
    const char* mName;
    const char* mParams;
};

const CommandSpec kCommandSpecs[] = {
    {0, "nop", ""},
    {1, "layer", "0=name:s 1=number:n 2=visible:n 3=opacity:n 4=x:n 5=y:n 6=order:n 7=saturation:n 8=tone:n 9=width:n "
                 "10=height:n 24=tile:n 25=texture:n 26=mirror:n 27=draw_now:n 28=x100:n 29=y100:n 30=gpu_scale_x:n "
                 "31=gpu_scale_y:n 32=yaw:n 33=pitch:n 34=roll:n 35=pivot_x:n 36=pivot_y:n 37=emote_x:n 38=emote_y:n "
                 "39=gpu_value3:n 40=gpu_saturation:n 41=gpu_tone:n 42=gpu_byte:n 43=second_path:s 44=fade:n "
                 "45=gpu_flag:n 46=image:s 47=share:s 48=mask:s 50=rule_progress:n 51=rule:s 52=rule_number:n "
                 "53=rule_vague:n 54=blend:n 56=user_a:n 57=user_b:n"},
    {2, "cg_edit", "0=cg1:s 1=cg2:s 2=cg3:s 3=cg4:s 4-7=num%:n 9=value:c 10=value2:c 11=text:s 12=x0:n 13=y0:n 14=x1:n "
                   "15=y1:n 16=target_w:n 17=target_h:n 18=x0_100:n 19=y0_100:n 20=x1_100:n 21=y1_100:n 22=target_w100:n "
                   "23=target_h100:n 24=resample_nearest:n 25=resample20:n 26=resample30:n 27=resample40:n "
                   "28=resample50:n 29=rotate:n 30=rotate_bilinear:n 31=saturation:n 32=color_balance:n 33=sepia:n "
                   "34=compose:n 35=compose_both:n 36=blend_pair:n 37=nothing:n 38=mask_difference:n 39=mask_common:n "
                   "40=auto_crop:n 41=extend_canvas:n 42=brightness:n 43=threshold:n 44=flip_vertical:n 45=mirror:n "
                   "46=mosaic:n 47=blur:n 48=blur_h:n 49=blur_v:n 50=blur_box:n 51=shadow:n 52=soft_shadow:n "
                   "53=scatter:n 54=wave_h:n 55=wave_v:n 56=wave:n 57=negate:n 58=fill1:n 59=fill2:n 60=fill3:n "
                   "61=alpha_fade:n 62=swirl:n 63=text_style:n 64=draw_text:n 65=copy_rect_attr:n 66=copy_rect:n "
                   "67=swap1:n 68=swap2:n 69=gpu_paste:n 70=gpu_capture:n"},
    {3, "layer_delete", "0=name:s 1=number:n"},
    {4, "layer_info", "0=name:s 1=number:n 2=q_exists:n 3=q_visible:n 4=q_opacity:n 5=q_x:n 6=q_y:n 7=q_order:n "
                      "9=q_rule_progress:n 10=q_rule:n 11=q_rule_vague:n 12=q_blend:n 13=q_width:n 14=q_height:n "
                      "15=q_gpu_scale_x:n 16=q_gpu_scale_y:n 17=q_emote_x:n 18=q_emote_y:n 19=q_gpu_value3:n "
                      "20=q_tex_kind:n 21=q_pixel1:n 22=q_pixel2:n 23=q_pixel3:n 24=q_colour:n 25=q_edge:n 26=user_a:n "
                      "27=user_b:n 28=q_find_tag:n 29=q_children:n 30=q_child_name:n 31=q_child_is_set:n 32=child:n "
                      "33=out:n 34=px:n 35=py:n"},
    {5, "clipboard_put", "0=put:n 1=text:s"},
    {6, "clipboard_get", "0=get:n 1=out:n"},
    {7, "csv_load", "0=file:s 1=out:n"},
    {8, "csv_count", "0=file:s 1=count:n 2=out:n"},
    {9, "nop9", ""},
    {10, "message_box", "0=caption:s 1=text:s 9=default:s 10=input_out:n 11=result_out:n 13=ok_cancel:n 14=yes_no:n "
                        "15=yes_no_cancel:n 16=input:n 17=limit:n 18=default_button:n 19=icon:n 20=silent:n"},
    {11, "else", "0=cond:c 1=next:c"},
    {12, "emote", "0=layer:s 1=number:n 2=value214:n 3=value218:n 4=value216:n 5=switch235:n 6-10=f%:n 11=switch253:n "
                  "12=motion:s 13=switch245:n 14=time:n 15=names:n 16=values:n 17=count:n"},
    {13, "end_program", "0=relaunch:n"},
    {14, "switches", "3-123=sw%:n"},
    {15, "check_args15", "*"},
    {16, "unknown16", ""},
    {17, "unknown17", ""},
    {18, "unknown18", ""},
    {19, "unknown19", ""},
    {20, "file_op", "0=file:s 1=dest:s 2=folder:s 3=mkdir:n 4=copy:n 5=delete:n 6=open:n 7=run_wait:n 8=args:s "
                    "9=quality:n 10=layer:s 11=layer_number:n 12=bmp:n 13=png:n 14=jpeg:n 15=webp:n 16=preload_image:n "
                    "17=preload_sound:n"},
    {21, "file_query", "0=folder:s 1=file:s 2=image:s 3=sound:s 4=q_exists:n 5=q_size:n 6=q_program:n 7=out:n"},
    {22, "flash_open", "0=file:s 1=play:n 2=x:n 3=y:n 4=width:n 5=height:n 6=user:n"},
    {23, "flash_close", ""},
    {24, "flash_query", "0=q_playing:n 1=q_root_var:n 2=q_x:n 3=q_y:n 4=q_width:n 5=q_height:n 6=q_frame:n 7=q_user:n "
                        "8=q_frames:n 9=out:n"},
    {25, "def_real", "0=var:c 1=value:c"},
    {26, "text_style", "0=slot:n 1=font:n 2=face:s 3=antialias:n 4=colour1:n 5=colour2:n 6=gradient:n 7=orientation:n "
                       "8=ink_only:n 9=size:n 10=cell_height:n 11=bold:n"},
    {27, "text_query", "0=font:n 1=q_face:n 2=q_antialias:n 3=q_colour1:n 4=q_colour2:n 5=q_gradient:n 6=q_orientation:n "
                       "7=q_ink_only:n 8=q_size:n 9=q_cell_height:n 10=q_bold:n 11=q_font_count:n 12=q_zero:n "
                       "13=q_non_japanese:n 14=q_advance:n 15=q_height:n 17=text:s 18=out:n"},
    {28, "frame_rate", "0=fps:n:2 1=skip:n"},
    {29, "unknown29", ""},
    {30, "unknown30", ""},
    {31, "unknown31", ""},
    {32, "unknown32", ""},
    {33, "unknown33", ""},
    {34, "unknown34", ""},
    {35, "unknown35", ""},
    {36, "unknown36", ""},
    {37, "unknown37", ""},
    {38, "unknown38", ""},
    {39, "unknown39", ""},
    {40, "unknown40", ""},
    {41, "unknown41", ""},
    {42, "jump", "0=label:s"},
    {43, "call", "0=label:s 1-16=i%:n 17-32=r%:c 33-48=s%:s"},
    {44, "if", "0=cond:c 1=next:c 2=close:c"},
    {45, "block_exit", ""},
    {46, "block_break", "0=levels:n"},
    {47, "block_restart", "0=levels:n"},
    {48, "block_close", ""},
    {49, "input_settings", "0=keyboard:n 1=joystick:n 2=mouse:n"},
    {50, "def_int", "0=var:c 1=value:c"},
    {51, "empty51", ""},
    {52, "label_exists", "0=name:s 1=out:n 2=test:n"},
    {53, "assign", "0=target:c 1=value:c"},
    {54, "load", "0=file:s 1=slot:n 2=dno:n:16 3=var:n 4=layer:s 5=number:n"},
    {55, "loop", "0=count:c 1=close:c"},
    {56, "loop_break", "0=levels:n"},
    {57, "loop_continue", "0=levels:n"},
    {58, "loop_end", ""},
    {59, "unknown59", ""},
    {60, "math", "0=out:n 1=value1:c 2=value2:c 3=text:s 4=sin:n 5=asin:n 6=sinh:n 7=cos:n 8=acos:n 9=cosh:n "
                 "10=tan:n 11=atan:n 12=atan2:n 13=tanh:n 14=value:n 15=abs:n 16=exp:n 17=log:n 18=log10:n "
                 "19=pow:n 20=random:n 21=crc32:n 22=eval:n"},
    {61, "depth_scale", "0=ints:n 1=reals:n"},
    {62, "menu_item", "0=path:s 1=caption:s 2=order:n 3=visible:n 4=enabled:n 5=checked:n 6=command_id:n"},
    {63, "menu_popup", "0=path:s 1=show:n"},
    {64, "menu_delete", "0=path:s"},
    {65, "menu_info", "0=out:n 1=path:s 2=q_caption:n 3=q_exists:n 4=q_order:n 5=q_visible:n 6=q_enabled:n 7=q_checked:n "
                      "8=q_command_id:n"},
    {66, "check_args66", "*"},
    {67, "check_args67", "*"},
    {68, "check_args68", "*"},
    {69, "cursor", "0=mode:n 1=idle_ms:n 2=on_move:n 3=on_button:n 4=on_wheel:n 5=x:n 6=y:n 7=shape:n 8=hot_x:n "
                   "9=hot_y:n 10=layer:s"},
    {70, "mpeg_play", "0=file:s 1=play:n 2=x:n 3=y:n 4=width:n 5=height:n 6=volume:n:12"},
    {71, "mpeg_close", ""},
    {72, "mpeg_query", "0=q_playing:n 1=q_x:n 2=q_y:n 3=q_width:n 4=q_height:n 5=q_volume:n 6=q_kind_file:s 7=out:n"},
    {73, "theora_play", "0=layer:s 1=number:n 2=file:s 4=mpeg_width:n 5=mpeg_height:n"},
    {74, "theora_stop", ""},
    {75, "theora_query", "0=q_playing:n 1=q_sample:n 2=q_frame:n 3=q_total:n 4=q_kind_file:s 5=out:n"},
    {76, "check_args76", "*"},
    {77, "nop77", ""},
    {78, "registry_read", "0=key:s 1=value:s 2=out:n"},
    {79, "return", "0-15=i%:n 16-31=r%:c 32-47=s%:s"},
    {80, "nop80", ""},
    {81, "text_end", "0=mark:c"},
    {82, "nop82", ""},
    {83, "nop83", ""},
    {84, "nop84", ""},
    {85, "unknown85", ""},
    {86, "save_data", "0=file:s 1=slot:n 2=dno:n:16 3=var:n 4=layer:s 5=number:n 6-9=int_group%:n 10-13=real_group%:n "
                      "14-17=string_group%:n"},
    {87, "free_data_blocks", ""},
    {88, "check_args88", "*"},
    {89, "sound", "0=path:s 1=on:n 2=file:s 3=play:n 4=pause:n 5=fade_ms:n 6=start_ms:n 7=loop_start:n 8=loop_end:n "
                  "9=loops:n 10=volume:n:12 11=pan:n:14 12=frequency:n:14 13=check:n"},
    {90, "sound_delete", "0=path:s"},
    {91, "sound_status", "0=path:s 1=q_loaded:n 2=q_on:n 3=q_playing:n 4=q_paused:n 5=q_volume:n 6=q_pan:n 7=q_frequency:n "
                         "8=q_file:n 9=q_decoder:n 10=q_start:n 11=q_loop_start:n 12=q_loop_end:n 13=q_loops:n 14=q_passes:n "
                         "15=q_position:n 16=q_length:n 17=q_channels:n 18=q_bits:n 19=q_rate:n 20=q_peak_left:n "
                         "21=q_peak_right:n 22=q_data_kind:n 23=out:n"},
    {92, "def_string", "0=var:c 1=value:c"},
    {93, "engine_settings", "0=block_screensaver:n 1=run_in_background:n 2=game_width:n 3=game_height:n 4-7=clock%:n"},
    {94, "script_info", "0=q_path:n 1=q_count:n 2=q_value:n 3=q_emote:n 4=file:n 5=out:n"},
    {95, "task_start", "0=path:s 1=enable1:n 2=enable2:n 3=order:n 4-13=i%:n 14-23=r%:n 34=label:s 35=state:s 37=rerun:n"},
    {96, "task_end", "0=path:s"},
    {97, "task_info", "0=path:s 1=out:n 2=q_exists:n 3=q_enable1:n 4=q_enable2:n 5=q_order:n 6=q_file:n "
                      "7=q_file_index:n 8=q_line:n 9=q_base_file:n 10=q_base_index:n 11=q_base_line:n "
                      "12=q_mark1:n 13=q_mark2:n 16=q_block:n 17=q_call:n 18=q_loop:n 19=q_state:n"},
    {98, "text_file_load", "0=file:s 1=out:n 2=clear:n"},
    {99, "check_args99", "*"},
    {100, "tray_icon", "0=show:n 1=tip:s 2=icon:s 3=menu:s"},
    {101, "check_args101", "*"},
    {102, "string_op", "0=var1:n 1=var2:n 2=delete:n 3=substr:n 4=start:n 5=length:n 6=convert:n 7=upper:n "
                       "8=upper_wide:n 9=lower:n 10=lower_wide:n 11=to_full:n 12=to_half:n 13=resize:n "
                       "14=insert:n 15=remove:n 16=reinit:n 17-20=int_group%:n 21-24=real_group%:n 25-28=string_group%:n"},
    {103, "var_info", "0=var:n 1=out:n 2=q_type:n 3=q_char_width:n 4=q_dims:n 5-12=q_dim%:n 13=q_length:n "
                      "14=q_find:n 15=q_min_text:n 16=q_char_code:n 17=find_int:n 18=find_real:n 19=find_text:s "
                      "20=start:n 21=end:n"},
    {104, "wait", "0=frames:n 1=ms:n"},
    {105, "window", "0=index:n:5 1=title:s 2=alpha:n 3=visible:n 4=x:n 5=y:n 6=z_order:n 7=width:n 8=height:n "
                    "9=aspect_width:n 10=aspect_height:n 11=foreground:n 12=maximize_box:n 13=fullscreen:n "
                    "14=show_state:n 15=maximize_toggle:n 16=allow_maximize:n 17=allow_minimize:n 18=close_mode:n "
                    "19=flash_count:n 20=flash_timeout:n 21=layer_set:s 22=menu_bar:s 23=shape:s 24=drag_map:s "
                    "25=resizable:n"},
    {106, "window_hide", "0=index:n:5"},
    {107, "window_info", "0=index:n:5 1=out:n 2=q_exists:n 3=q_alpha:n 4=q_visible:n 5=q_active:n 6=q_title:n 7=q_left:n "
                         "8=q_top:n 10=q_game_width:n 11=q_game_height:n 12=q_client_width:n 13=q_client_height:n "
                         "14=q_monitor:n 15=q_fullscreen:n 16=q_maximized:n 17=q_minimized:n"},
    {108, "text", "0=text:c"},
    {109, "image_sequence", "0=layer:s 1=number:n 2=file:s 3=frame:n"},
    {110, "image_sequence_free", "0=layer:s 1=number:n"},
    {111, "image_sequence_info", "0=layer:s 1=number:n 2=out:n 3=q_frames:n 4=q_info1:n 5=q_info2:n 6=q_info3:n"},
    {112, "text_value", "0=value:c"},
    {113, "unknown113", ""},
    {114, "unknown114", ""},
    {115, "unknown115", ""},
    {116, "system_service", "0=service:n 1=out:n 2-4=int%:n 5=int4:n 22=str1:n 23=str2:n 24=str3:n"},
    {117, "unknown117", ""},
    {118, "unknown118", ""},
    {119, "unknown119", ""},
    {120, "unknown120", ""},
};
static_assert(sizeof kCommandSpecs / sizeof kCommandSpecs[0] == kKvCommandCount);

uint8_t KindOf(char k)
{
    return k == 's' ? kArgString : k == 'c' ? kArgCode : kArgNumber;
}

std::vector<KvParamDef> ParseParams(const char* spec)
{
    std::vector<KvParamDef> params;
    auto place = [&params](int32_t id, const std::string& name, uint8_t kind, uint8_t check) {
        while (static_cast<int32_t>(params.size()) <= id)
            params.push_back({"p" + std::to_string(params.size()), kArgNumber, kCheckNone});
        params[id] = {name, kind, check};
    };
    std::string s(spec);
    if (s == "*") {
        for (int32_t id = 0; id < kOpenEndedParams; ++id) place(id, "p" + std::to_string(id), kArgNumber, kCheckNone);
        return params;
    }
    std::istringstream in(s);
    std::string item;
    while (in >> item) {
        size_t eq = item.find('=');
        std::string ids = item.substr(0, eq);
        std::string rest = item.substr(eq + 1);
        size_t c1 = rest.find(':');
        size_t c2 = rest.find(':', c1 + 1);
        std::string name = rest.substr(0, c1);
        uint8_t kind = KindOf(rest[c1 + 1]);
        uint8_t check = c2 == std::string::npos ? 0 : static_cast<uint8_t>(std::atoi(rest.c_str() + c2 + 1));
        size_t dash = ids.find('-');
        int32_t first = std::atoi(ids.c_str());
        int32_t last = dash == std::string::npos ? first : std::atoi(ids.c_str() + dash + 1);
        for (int32_t id = first; id <= last; ++id) {
            std::string n = name;
            size_t pct = n.find('%');
            if (pct != std::string::npos) n.replace(pct, 1, std::to_string(id - first + 1));
            place(id, n, kind, check);
        }
    }
    return params;
}

}  // namespace

const std::vector<KvCommandDef>& StandardCommandDefs()
{
    static const std::vector<KvCommandDef> defs = [] {
        std::vector<KvCommandDef> v;
        for (const CommandSpec& c : kCommandSpecs) v.push_back({c.mName, ParseParams(c.mParams)});
        return v;
    }();
    return defs;
}

bool CommandIsOpenEnded(int32_t command)
{
    return command >= 0 && command < kKvCommandCount && std::string(kCommandSpecs[command].mParams) == "*";
}

int32_t FindCommandByName(const std::string& name)
{
    static const std::unordered_map<std::string, int32_t> byName = [] {
        std::unordered_map<std::string, int32_t> m;
        for (const CommandSpec& c : kCommandSpecs) m.emplace(c.mName, c.mNumber);   // the first of a name
        return m;
    }();
    const auto found = byName.find(name);
    return found == byName.end() ? -1 : found->second;
}

namespace {

// The letters to change, add or remove to turn one word into the other; any
// value above limit as limit + 1. Only the cells within limit of the diagonal
// are measured (a path that leaves that band costs more than limit), and the
// rows stop once every cell of the band passes limit. limit is below
// max(a.size(), b.size()) + 1, the largest distance there is.
size_t EditDistance(const std::string& a, const std::string& b, size_t limit)
{
    const size_t n = a.size();
    const size_t m = b.size();
    const size_t over = limit + 1;
    if ((n > m ? n - m : m - n) > limit) return over;
    // row[j]: the distance of a's first i letters to b's first j, for the
    // cells of row i within the band; over for those outside it.
    std::vector<size_t> row(m + 1);
    for (size_t j = 0; j <= m; ++j) row[j] = j <= limit ? j : over;
    for (size_t i = 1; i <= n; ++i) {
        const size_t lo = i > limit ? i - limit : 1;
        const size_t hi = std::min(m, i + limit);
        size_t diagonal = row[lo - 1];
        size_t left = over;
        if (lo == 1) {
            row[0] = std::min(i, over);
            left = row[0];
        }
        size_t least = lo == 1 ? row[0] : over;
        for (size_t j = lo; j <= hi; ++j) {
            const size_t above = row[j];
            const size_t v = std::min({above + 1, left + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1), over});
            row[j] = v;
            left = v;
            diagonal = above;
            least = std::min(least, v);
        }
        if (least > limit) return over;
    }
    return std::min(row[m], over);
}

// The letters present in a word, as a set of byte values.
struct LetterSet {
    uint64_t mBits[4] = {0, 0, 0, 0};
    explicit LetterSet(const std::string& word)
    {
        for (const char c : word) Add(static_cast<unsigned char>(c));
    }
    void Add(unsigned char c) { mBits[c >> 6] |= uint64_t(1) << (c & 63); }
    bool Has(unsigned char c) const { return (mBits[c >> 6] >> (c & 63)) & 1; }
};

// A distance that two words are never nearer than: each letter of one that
// the other lacks altogether needs its own change.
size_t LackingLetters(const std::string& word, const LetterSet& other)
{
    size_t lacking = 0;
    for (const char c : word) lacking += other.Has(static_cast<unsigned char>(c)) ? 0 : 1;
    return lacking;
}

}  // namespace

std::string NearestName(const std::string& word, const std::vector<std::string>& names, size_t maxDistance)
{
    return NearestName(word, {&names}, maxDistance);
}

std::string NearestName(const std::string& word, std::initializer_list<const std::vector<std::string>*> lists,
                        size_t maxDistance)
{
    // A word that begins a name is most likely that name cut short ("fade"
    // for "fade_ms"): such names come before all others, the nearest first
    // (a name that the word begins is as far as it is longer).
    const std::string* best = nullptr;
    size_t bestDistance = 0;
    for (const std::vector<std::string>* list : lists) {
        for (const std::string& name : *list) {
            if (word.empty() || name.size() <= word.size()) continue;
            const size_t apart = name.size() - word.size();
            if (best != nullptr && apart >= bestDistance) continue;
            if (name[0] != word[0] || name.compare(0, word.size(), word) != 0) continue;
            best = &name;
            bestDistance = apart;
        }
    }
    if (best != nullptr) return *best;

    // Else the first of the nearest names within maxDistance. Each name has a
    // distance it cannot come nearer than (the difference in length, the
    // letters it or the word lacks altogether); the names are measured in the
    // order of that bound, and once the bound passes the best so far no later
    // name can win.
    const LetterSet wordLetters(word);
    struct Candidate {
        size_t mBound;
        size_t mOrder;
        const std::string* mName;
    };
    std::vector<Candidate> candidates;
    size_t order = 0;
    for (const std::vector<std::string>* list : lists) {
        for (const std::string& name : *list) {
            const size_t at = order++;
            const size_t apart = name.size() > word.size() ? name.size() - word.size() : word.size() - name.size();
            if (apart > maxDistance) continue;
            const size_t lacking = LackingLetters(name, wordLetters);
            if (lacking > maxDistance) continue;
            const size_t bound = std::max({apart, lacking, LackingLetters(word, LetterSet(name))});
            if (bound > maxDistance) continue;
            candidates.push_back({bound, at, &name});
        }
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& x, const Candidate& y) {
        return x.mBound != y.mBound ? x.mBound < y.mBound : x.mOrder < y.mOrder;
    });
    size_t bestOrder = SIZE_MAX;
    for (const Candidate& c : candidates) {
        if (best != nullptr && c.mBound > bestDistance) break;
        // Nearer than the best, or as near and before it.
        if (best != nullptr && c.mOrder > bestOrder && bestDistance == 0) continue;
        size_t limit = std::min(maxDistance, std::max(c.mName->size(), word.size()));
        if (best != nullptr) limit = std::min(limit, c.mOrder < bestOrder ? bestDistance : bestDistance - 1);
        const size_t d = EditDistance(*c.mName, word, limit);
        if (d > limit) continue;
        if (best != nullptr && (d > bestDistance || (d == bestDistance && c.mOrder > bestOrder))) continue;
        best = c.mName;
        bestDistance = d;
        bestOrder = c.mOrder;
    }
    return best != nullptr ? *best : std::string();
}

// A word this long is no command or parameter name mistyped (the longest
// name is some 20 letters): it gets no hint.
constexpr size_t kLongestHintedWord = 64;

std::string NearestCommandName(const std::string& word)
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (const CommandSpec& c : kCommandSpecs) {
            const std::string name = c.mName;
            // Names with a number hold a place ("unknown16", "nop77", "check_args66").
            if (name.find_first_of("0123456789") == std::string::npos) v.push_back(name);
        }
        return v;
    }();
    if (word.size() > kLongestHintedWord) return "";
    return NearestName(word, names);
}

std::string NearestParamName(int32_t command, const std::string& word)
{
    if (command < 0 || command >= kKvCommandCount || word.size() > kLongestHintedWord) return "";
    std::vector<std::string> names;
    for (const KvParamDef& p : StandardCommandDefs()[command].mParams) {
        // "p<id>" holds the place of an id that has no name.
        const bool placeholder = p.mName.size() > 1 && p.mName[0] == 'p' &&
                                 p.mName.find_first_not_of("0123456789", 1) == std::string::npos;
        if (!placeholder) names.push_back(p.mName);
    }
    return NearestName(word, names);
}

int32_t FindParamByName(int32_t command, const std::string& name)
{
    if (command < 0 || command >= kKvCommandCount) return -1;
    const std::vector<KvParamDef>& params = StandardCommandDefs()[command].mParams;
    for (size_t i = 0; i < params.size(); ++i)
        if (params[i].mName == name) return static_cast<int32_t>(i);
    return -1;
}

std::vector<std::string> StandardErrnoTexts()
{
    // errno 0 to 36 of the runtime library, in its numbering.
    static const char* const kTexts[37] = {
        "エラーはありません",                      // 0
        "操作は許可されていません",                // 1 EPERM
        "ファイルまたはディレクトリがありません",  // 2 ENOENT
        "プロセスがありません",                    // 3 ESRCH
        "関数呼び出しが中断されました",            // 4 EINTR
        "入出力エラーです",                        // 5 EIO
        "デバイスまたはアドレスがありません",      // 6 ENXIO
        "引数リストが長すぎます",                  // 7 E2BIG
        "実行形式が不正です",                      // 8 ENOEXEC
        "ファイル記述子が不正です",                // 9 EBADF
        "子プロセスがありません",                  // 10 ECHILD
        "リソースが一時的に使用できません",        // 11 EAGAIN
        "メモリが不足しています",                  // 12 ENOMEM
        "アクセスが拒否されました",                // 13 EACCES
        "アドレスが不正です",                      // 14 EFAULT
        "不明なエラーです",                        // 15
        "リソースが使用中です",                    // 16 EBUSY
        "ファイルが既に存在します",                // 17 EEXIST
        "デバイスをまたぐリンクです",              // 18 EXDEV
        "デバイスがありません",                    // 19 ENODEV
        "ディレクトリではありません",              // 20 ENOTDIR
        "ディレクトリです",                        // 21 EISDIR
        "引数が不正です",                          // 22 EINVAL
        "開いているファイルが多すぎます",          // 23 ENFILE
        "開いているファイルが多すぎます",          // 24 EMFILE
        "デバイスに対する不適切な操作です",        // 25 ENOTTY
        "不明なエラーです",                        // 26
        "ファイルが大きすぎます",                  // 27 EFBIG
        "デバイスに空き領域がありません",          // 28 ENOSPC
        "シークが不正です",                        // 29 ESPIPE
        "読み取り専用のファイルシステムです",      // 30 EROFS
        "リンクが多すぎます",                      // 31 EMLINK
        "パイプが壊れています",                    // 32 EPIPE
        "数学関数の引数が範囲外です",              // 33 EDOM
        "結果が大きすぎます",                      // 34 ERANGE
        "不明なエラーです",                        // 35
        "リソースのデッドロックを回避しました",    // 36 EDEADLK
    };
    std::vector<std::string> out;
    for (const char* t : kTexts) out.push_back(Utf8ToCp932Lossy(t));
    return out;
}

void StandardKeyMap(uint8_t keyMap[256])
{
    // Key numbers are the key indexes themselves (virtual-key codes, mouse
    // buttons 1, 2, 4, wheel 5 and 6, movement 7, any key 0).
    for (int32_t i = 0; i < 256; ++i) keyMap[i] = static_cast<uint8_t>(i);
}

std::vector<uint8_t> WriteStandardCommandFile()
{
    uint8_t keyMap[256];
    StandardKeyMap(keyMap);
    return WriteCommandFile(StandardCommandDefs(), StandardErrnoTexts(), keyMap);
}
