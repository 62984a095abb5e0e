#include "kvbin/command_defs.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "include/command_args.h"
#include "kvbin/text_cp932.h"

namespace {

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
    {1, "layer", "*"},
    {2, "cg_edit", "*"},
    {3, "layer_delete", "*"},
    {4, "layer_info", "*"},
    {5, "clipboard_put", "0=put:n 1=text:s"},
    {6, "clipboard_get", "0=get:n 1=out:n"},
    {7, "csv_load", "0=file:s 1=out:n"},
    {8, "csv_count", "0=file:s 1=count:n 2=out:n"},
    {9, "nop9", ""},
    {10, "message_box", "*"},
    {11, "else", "0=cond:c 1=next:c"},
    {12, "emote", "*"},
    {13, "end_program", "0=relaunch:n"},
    {14, "switches", "3-99=sw%:n"},
    {15, "check_args15", "*"},
    {16, "unknown16", ""},
    {17, "unknown17", ""},
    {18, "unknown18", ""},
    {19, "unknown19", ""},
    {20, "file_op", "*"},
    {21, "file_query", "*"},
    {22, "flash_open", "*"},
    {23, "flash_close", "*"},
    {24, "flash_query", "*"},
    {25, "def_real", "0=var:c 1=value:c"},
    {26, "text_style", "*"},
    {27, "text_query", "*"},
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
    {49, "input_settings", "*"},
    {50, "def_int", "0=var:c 1=value:c"},
    {51, "empty51", ""},
    {52, "label_exists", "0=name:s 1=out:n 2=test:n"},
    {53, "assign", "0=target:c 1=value:c"},
    {54, "load", "*"},
    {55, "loop", "0=count:c 1=close:c"},
    {56, "loop_break", "0=levels:n"},
    {57, "loop_continue", "0=levels:n"},
    {58, "loop_end", ""},
    {59, "unknown59", ""},
    {60, "math", "0=out:n 1=value1:c 2=value2:c 3=text:s 4=sin:n 5=asin:n 6=sinh:n 7=cos:n 8=acos:n 9=cosh:n "
                 "10=tan:n 11=atan:n 12=atan2:n 13=tanh:n 14=value:n 15=abs:n 16=exp:n 17=log:n 18=log10:n "
                 "19=pow:n 20=random:n 21=crc32:n 22=eval:n"},
    {61, "depth_scale", "0=ints:n 1=reals:n"},
    {62, "menu_item", "*"},
    {63, "menu_popup", "*"},
    {64, "menu_delete", "*"},
    {65, "menu_info", "*"},
    {66, "check_args66", "*"},
    {67, "check_args67", "*"},
    {68, "check_args68", "*"},
    {69, "cursor", "*"},
    {70, "mpeg_play", "*"},
    {71, "mpeg_close", "*"},
    {72, "mpeg_query", "*"},
    {73, "theora_play", "*"},
    {74, "theora_stop", "*"},
    {75, "theora_query", "*"},
    {76, "check_args76", "*"},
    {77, "nop77", ""},
    {78, "registry_read", "*"},
    {79, "return", "0-15=i%:n 16-31=r%:c 32-47=s%:s"},
    {80, "nop80", ""},
    {81, "text_end", "0=mark:c"},
    {82, "nop82", ""},
    {83, "nop83", ""},
    {84, "nop84", ""},
    {85, "unknown85", ""},
    {86, "save_data", "*"},
    {87, "free_data_blocks", "*"},
    {88, "check_args88", "*"},
    {89, "sound", "*"},
    {90, "sound_delete", "*"},
    {91, "sound_status", "*"},
    {92, "def_string", "0=var:c 1=value:c"},
    {93, "engine_settings", "*"},
    {94, "script_info", "0=q_path:n 1=q_count:n 2=q_value:n 3=q_emote:n 4=file:n 5=out:n"},
    {95, "task_start", "0=path:s 1=enable1:n 2=enable2:n 3=order:n 4-13=i%:n 14-23=r%:n 34=label:s 35=state:s 37=rerun:n"},
    {96, "task_end", "0=path:s"},
    {97, "task_info", "0=path:s 1=out:n 2=q_exists:n 3=q_enable1:n 4=q_enable2:n 5=q_order:n 6=q_file:n "
                      "7=q_file_index:n 8=q_line:n 9=q_base_file:n 10=q_base_index:n 11=q_base_line:n "
                      "12=q_mark1:n 13=q_mark2:n 16=q_block:n 17=q_call:n 18=q_loop:n 19=q_state:n"},
    {98, "text_file_load", "0=file:s 1=out:n 2=clear:n"},
    {99, "check_args99", "*"},
    {100, "tray_icon", "*"},
    {101, "check_args101", "*"},
    {102, "string_op", "0=var1:n 1=var2:n 2=delete:n 3=substr:n 4=start:n 5=length:n 6=convert:n 7=upper:n "
                       "8=upper_wide:n 9=lower:n 10=lower_wide:n 11=to_full:n 12=to_half:n 13=resize:n "
                       "14=insert:n 15=remove:n 16=reinit:n 17-28=mask%:n"},
    {103, "var_info", "0=var:n 1=out:n 2=q_type:n 3=q_char_width:n 4=q_dims:n 5-12=q_dim%:n 13=q_length:n "
                      "14=q_find:n 15=q_min_text:n 16=q_char_code:n 17=find_int:n 18=find_real:n 19=find_text:s "
                      "20=start:n 21=end:n"},
    {104, "wait", "0=frames:n 1=ms:n"},
    {105, "window", "*"},
    {106, "window_hide", "*"},
    {107, "window_info", "*"},
    {108, "text", "0=text:c"},
    {109, "image_sequence", "*"},
    {110, "image_sequence_free", "*"},
    {111, "image_sequence_info", "*"},
    {112, "text_value", "0=value:c"},
    {113, "unknown113", ""},
    {114, "unknown114", ""},
    {115, "unknown115", ""},
    {116, "system_service", "*"},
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
        for (int32_t id = 0; id < kMaxParamIds; ++id) place(id, "p" + std::to_string(id), kArgNumber, kCheckNone);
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
    for (const CommandSpec& c : kCommandSpecs)
        if (name == c.mName) return c.mNumber;
    return -1;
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
