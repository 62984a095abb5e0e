// What each command does and returns, and what its parameters mean, for the
// command reference (command_reference.cpp). Keyed by our names: a test
// checks that every name here is still a command or parameter of the table.
#include "kvbin/command_reference.h"

namespace {

const KvCommandDoc kDocs[] = {
    {"nop", "Does nothing (commands 0, 9, 77, 80, 82, 83 and 84).", nullptr, ""},
    {"layer",
     "Creates a layer or a layer set, or changes any of its attributes. The name is taken against the current "
     "layer path; a name ending in \"/\" names a set. A new layer needs `image` or `share`; a new set needs "
     "`width`, `height` and `order` (and takes no image).",
     nullptr,
     R"(name: the layer's name
number: a number joined to the name ("name.number"); always names a layer, not a set
visible: shown (1) or hidden (0)
opacity: 0 (transparent) to 256 (opaque), with an operator
x, y: position in pixels within the enclosing set, with an operator
order: order key among the siblings (higher is drawn later, in front); at least 1; with an operator
saturation: 0-256 (128 neutral), with an operator
tone: colour tone 0 to 0x1000000 (0x808080 neutral), with an operator
width, height: of a set, its new size; of a layer loading an image in the same command, the canvas size (the image at the top left of opaque black); both are then required
tile: tile parameter of `texture` (drawn by Direct3D)
texture: 1 makes the layer a texture layer (only while drawing by Direct3D)
mirror: 1: this layer receives every Direct3D frame; 0: no layer does
draw_now: draw the Direct3D frame at once
x100, y100: position in 1/100 pixel, with an operator
image: image file to load (layers only): a file of the game, its extension optional
share: the name of a layer whose picture and attributes the new layer shares
mask: the name of a layer of the same size whose blue channel becomes this layer's alpha
rule_progress: progress of the rule transition 0-256, with an operator
rule, rule_number: the rule layer's name and number
rule_vague: vagueness of the rule transition
blend: blend mode 0-18 (0 normal, 1 add, 2 subtract, 3 multiply, 4 divide, 5 screen, 6 lighten, 7 darken, 8 difference, 9 exclusion, 10 overlay, 11 colour dodge, 12 colour burn, 13 linear burn, 14 hard light, 15 soft light, 16 vivid light, 17 linear light, 18 pin light)
user_a, user_b: two numbers of the script's own kept with the layer (searched by `layer_info q_find_tag`), with an operator
gpu_scale_x, gpu_scale_y, yaw, pitch, roll, pivot_x, pivot_y, emote_x, emote_y, gpu_value3, gpu_saturation, gpu_tone, gpu_byte, second_path, fade, gpu_flag: attributes of texture and E-mote layers drawn by Direct3D)"},
    {"cg_edit", "Edits layer images: pixel filters, resampling, rotation, composition, masks, crop and canvas, "
                "text drawing, in place or into a second layer.",
     nullptr, ""},
    {"layer_delete", "Deletes a layer, or a set with everything in it. A layer that does not exist is no error.",
     nullptr, "name: the layer's name (ending in \"/\" for a set)\nnumber: a number joined to the name"},
    {"layer_info",
     "Reads one attribute of a layer. A layer that does not exist gives 0, 0.0 or the empty text.",
     "the answer, into `out`",
     R"(name: the layer's name (ending in "/" for a set)
number: a number joined to the name
q_exists: 1 (the layer exists)
q_visible, q_opacity, q_x, q_y, q_order, q_blend, q_width, q_height: that attribute
q_rule_progress, q_rule, q_rule_vague: the rule transition's progress, layer name (text) and vagueness
q_gpu_scale_x, q_gpu_scale_y, q_emote_x, q_emote_y, q_gpu_value3: attributes drawn by Direct3D
q_tex_kind: 0 a CPU layer, 1 a texture layer, 2 an E-mote layer
q_pixel1, q_pixel2, q_pixel3: the layer's pixel under the point `px`, `py` (default: the mouse) of the window the value names: colour 0xRRGGBB, alpha, or the whole pixel 0xAARRGGBB; -1 outside
q_colour: the colour 0xRRGGBB at `px`, `py` in the layer's own pixels; -1 outside
q_edge: the edge of the area whose alpha exceeds the threshold `py`: `px` chooses 1 its top row, 2 its bottom row, 3 its left column, 4 its right column; -1 when no pixel exceeds it
user_a, user_b: alone: that number; with `q_find_tag`: the tags searched for
q_find_tag: of a set: the place (from the last child, 1 = last, starting at `child`) of the first child whose `user_a` (and `user_b` when given) match; -1 when none
q_children: of a set: the number of its children
q_child_name: of a set: the name of the `child`-th child from the last (text)
q_child_is_set: of a set: 1 when the `child`-th child from the last is a set
child: the child's place for the child queries (1 = the last)
px, py: the point of the pixel queries
out: the variable that receives the answer)"},
    {"end_program", "Ends the game (after the usual shutdown).", nullptr,
     "relaunch: non-zero: start the game again afterwards; 0: cancel an earlier request"},
    {"jump", "Jumps to a label (kvbuild: `goto LABEL`).", nullptr, "label: the label"},
    {"call",
     "Calls a label with arguments (kvbuild: `gosub LABEL, i1 = 1, r1 = 0.5, s1 = \"x\"`); `return` comes back to "
     "the next statement. The routine reads the arguments as `sys_arg_int[n]`, `sys_arg_real[n]` and "
     "`sys_arg_string[n]`. At most 63 calls nest.",
     nullptr,
     "label: the label\ni1, i2, i3, i4, i5, i6, i7, i8, i9, i10, i11, i12, i13, i14, i15, i16: integer arguments 1 to 16\n"
     "r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, r12, r13, r14, r15, r16: real arguments 1 to 16\n"
     "s1, s2, s3, s4, s5, s6, s7, s8, s9, s10, s11, s12, s13, s14, s15, s16: text arguments 1 to 16"},
    {"if", "Opens a block (kvbuild: `if`, `elif`, `else`, `endif`): enters it when the condition is not 0, "
           "else goes to the next branch. Blocks nest up to 127 deep.",
     nullptr, "cond: the condition\nnext, close: jump targets that kvbuild fills in"},
    {"else", "A further branch of the innermost block (kvbuild: `elif cond` or `else`).", nullptr,
     "cond: the branch's condition (none: always entered)\nnext: jump target that kvbuild fills in"},
    {"block_exit", "Goes to the end of the innermost block.", nullptr, ""},
    {"block_break", "Leaves blocks.", nullptr, "levels: how many blocks to leave (default 1; 0 or less does nothing)"},
    {"block_restart", "Runs the opening `if` of an enclosing block again.", nullptr,
     "levels: which enclosing block, counted from the innermost (default 1)"},
    {"block_close", "Closes the innermost block (kvbuild writes it for `endif`).", nullptr, ""},
    {"label_exists", "Tests whether a label exists.", "1 or 0, into `out` (only when `test` is given)",
     "name: the label's name\nout: the variable that receives 1 or 0\ntest: must be given (its value is not used)"},
    {"loop",
     "Opens a loop (kvbuild: `loop [count]` ... `endloop`) that runs its body `count` times (0: not at all; "
     "none or -1: until a break). Loops nest up to 63 deep.",
     nullptr, "count: how many times\nclose: jump target that kvbuild fills in"},
    {"loop_break", "Leaves loops.", nullptr, "levels: how many loops to leave (default 1; 0 or less does nothing)"},
    {"loop_continue", "Goes on with the next pass of a loop.", nullptr,
     "levels: which enclosing loop, counted from the innermost (default 1)"},
    {"loop_end", "Counts a pass and repeats or closes the innermost loop (kvbuild writes it for `endloop`).", nullptr,
     ""},
    {"return",
     "Returns from a call with results, which the caller reads as `sys_arg_int[n]`, `sys_arg_real[n]` and "
     "`sys_arg_string[n]`; outside a call it ends the task (not \"SYSTEM\").",
     nullptr,
     "i1, i2, i3, i4, i5, i6, i7, i8, i9, i10, i11, i12, i13, i14, i15, i16: integer results 1 to 16\n"
     "r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, r12, r13, r14, r15, r16: real results 1 to 16\n"
     "s1, s2, s3, s4, s5, s6, s7, s8, s9, s10, s11, s12, s13, s14, s15, s16: text results 1 to 16"},
    {"wait", "Ends the task's turn and waits: `frames` frames, or else `ms` milliseconds (0 or none: no wait).",
     nullptr, "frames: frames to wait\nms: milliseconds to wait"},
    {"script_info", "Reads facts about the script files; the first query given decides.",
     "the answer, into `out`",
     "q_path: the source path of script file `file` (text)\nq_count: the number of script files\n"
     "q_value: the number kvbuild wrote for script file `file`\nq_emote: 1 when the E-mote runtime is present\n"
     "file: the script file's number, counted from 1\nout: the variable that receives the answer"},
    {"task_start",
     "Starts a task at a label, or changes a task: its order, enable flags, arguments or a stored position. "
     "Tasks run every frame from the highest order key to the lowest.",
     nullptr,
     R"(path: the task's name (none: the running task); a new task needs `label`
enable1, enable2: the task's two enable flags (both 1 when it is made)
order: order key, with an operator; with `rerun` the key from which the tasks run again
i1, i2, i3, i4, i5, i6, i7, i8, i9, i10: integer arguments 1 to 10 (read as `sys_arg_int[n]`)
r1, r2, r3, r4, r5, r6, r7, r8, r9, r10: real arguments 1 to 10 (whole numbers)
label: the label where the task starts
state: a task position made by `task_info q_state` to restore
rerun: run the tasks again within this frame)"},
    {"task_end", "Ends a task (not \"SYSTEM\").", nullptr, "path: the task's name (none: the running task)"},
    {"task_info", "Reads facts about a task; the first query given decides. A task that does not exist gives 0, "
                  "0.0 or the empty text.",
     "the answer, into `out`",
     R"(path: the task's name (none: the running task)
out: the variable that receives the answer
q_exists: 1
q_enable1, q_enable2: the enable flags
q_order: the order key
q_file: the source path of its current script file (text)
q_file_index: the number of its current script file
q_line: the line of its current statement
q_base_file, q_base_index, q_base_line: the same for the outermost caller when the task is inside a call
q_mark1, q_mark2: the two marks of its last `text_end`
q_block, q_call, q_loop: how many blocks, calls and loops are open
q_state: its whole position as a text, for `task_start state`)"},
};

}  // namespace

const std::vector<KvCommandDoc>& StandardCommandDocs()
{
    static const std::vector<KvCommandDoc> docs(std::begin(kDocs), std::end(kDocs));
    return docs;
}
