// What each command does and returns, and what its parameters mean, for the
// command reference (command_reference.cpp). Keyed by our names: a test
// checks that every name here is still a command or parameter of the table.
#include "kvbin/command_reference.h"

#include <cstdint>
#include <string>

namespace {

const KvCommandDoc kDocs[] = {
    {"nop", "Does nothing (commands 0, 9, 77, 80, 82, 83 and 84).", nullptr, ""},
    {"layer",
     "Creates a layer or a layer set, or changes any of its attributes. The name is taken against the current "
     "layer path; a name ending in \"/\" names a set. A new layer needs `image` or `share`; a new set needs "
     "`width`, `height` and `order` (and takes no image). A set inside a window's set is drawn only as a group "
     "of its layers, moved by its `x` and `y`: its own `visible` and `opacity` (and `blend`, `rule`, "
     "`saturation` and `tone`) are kept and `layer_info` reads them back, but they change nothing on the "
     "screen, so hiding or fading such a set does nothing. Hide or fade each layer in it instead, or build "
     "the group in a set outside every window (a name from the root, such as `:title/`), compose it into a "
     "layer with `cg_edit cg1 = \":title/\", cg2 = \"title_picture\", copy_rect = 1` and fade that layer.",
     nullptr,
     R"(name: the layer's name
number: a number joined to the name ("name.number"); always names a layer, not a set
visible: shown (1) or hidden (0); of a set inside a window's set, kept but not drawn (see above)
opacity: 0 (transparent) to 256 (opaque), with an operator; of a set inside a window's set, kept but not drawn (see above)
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
image: image file to load (layers only): a file of the game, its extension optional; a name that no file answers gives an opaque grey dot of 1 x 1 pixel, without a message (kvbuild warns of a literal name)
share: the name of a layer whose picture and attributes the new layer shares
mask: the name of a layer of the same size whose blue channel becomes this layer's alpha
rule_progress: progress of the rule transition 0-256, with an operator
rule, rule_number: the rule layer's name and number
rule_vague: vagueness of the rule transition
blend: blend mode 0-18 (0 normal, 1 add, 2 subtract, 3 multiply, 4 divide, 5 screen, 6 lighten, 7 darken, 8 difference, 9 exclusion, 10 overlay, 11 colour dodge, 12 colour burn, 13 linear burn, 14 hard light, 15 soft light, 16 vivid light, 17 linear light, 18 pin light)
user_a, user_b: two numbers of the script's own kept with the layer (searched by `layer_info q_find_tag`), with an operator
gpu_scale_x, gpu_scale_y, yaw, pitch, roll, pivot_x, pivot_y, emote_x, emote_y, gpu_value3, gpu_saturation, gpu_tone, gpu_byte, second_path, fade, gpu_flag: attributes of texture and E-mote layers drawn by Direct3D)"},
    {"cg_edit",
     "Edits layer images (CGs): runs exactly one operation, the first of the operation parameters given in "
     "the order of the table below from `resample_nearest` (`text_style` and `draw_text` go on to the "
     "operations after them). `cg1` is the image operated on; with `cg2` given, the operations that can work "
     "in place write into `cg2` instead (a missing `cg2` layer is made). The rectangle `x0`, `y0` - `x1`, "
     "`y1` (inclusive; the whole image when not given) limits most operations. A `cg1` that does not exist "
     "makes the command do nothing. An operation parameter only selects its operation: its own value is not "
     "used (write 1), except by `resample20` to `resample50`, `rotate` and `text_style`; the operation's "
     "amount is `value` (and `value2`). `blur = 1, value = 6` blurs with radius 6, while `blur = 6` alone "
     "blurs with radius 0, which changes nothing (kvbuild warns of it). The layers keep their size: a "
     "rotation cuts the corners that turn out of the picture.",
     nullptr,
     R"(cg1: the first image (a layer, or a set, which is then composed first)
cg2, cg3, cg4: the second, third and fourth image
num1, num2, num3, num4: a number joined to the name of `cg1` to `cg4`
value: the operation's amount (an expression, evaluated by the command; 0 when not given)
value2: the operation's second amount
text: the text of `draw_text`
x0, y0, x1, y1: the rectangle in pixels; for `extend_canvas` the left, top, right and bottom margins
target_w, target_h: the target size of a resampling, in pixels (1-8192)
x0_100, y0_100, x1_100, y1_100, target_w100, target_h100: the same in 1/100 pixel
resample_nearest: resample the rectangle to the target size, nearest pixel
resample20: 1: resample bilinear
resample30: 1: resample bicubic
resample40: 1: resample bilinear on the worker threads
resample50: 1: resample Lanczos
rotate: turn the whole image about its centre by `value` degrees, nearest pixel, keeping its size (corners that turn out of it are cut); its own value: 1 pixels outside the turned picture become transparent, 2 they are left as they were (no rectangle)
rotate_bilinear: turn the whole image by `value` degrees, bilinear, keeping its size (no rectangle)
saturation: saturation `value` 0-256
color_balance: colour tone `value` 0xRRGGBB
sepia: sepia tone
brightness: brightness `value` 0-256 (128 unchanged)
threshold: pixels at least `value` (0-256) bright become white, the others black
flip_vertical: turn upside down
mirror: mirror left to right
mosaic: mosaic of blocks of `value` pixels (no rectangle)
blur: weighted blur of radius `value` (0-256)
blur_h, blur_v, blur_box: box blur of radius `value` across, down, both
shadow, soft_shadow: shadow of radius `value`
scatter: scatter the pixels, `value` passes (no rectangle)
wave_h, wave_v, wave: wave across, down, both: amplitude `value`, phase `value2`
swirl: swirl by `value` tenths of a degree
negate: negative
fill1: fill with the opaque colour `value` (0xRRGGBB)
fill2: set the alpha to `value` (0-255), colours untouched
fill3: fill with the pixel `value` (0xAARRGGBB)
alpha_fade: fade the alpha across the columns `value` to `value2`
text_style: choose the text style slot (its own value) for `draw_text`
draw_text: draw `text` at `x0`, `y0` in the slot's style, thickness `value`; one line only: a "\n" in the text is no line break but a character of its own (drawn as a missing glyph), so each line needs its own `draw_text`
compose: draw `cg1` over `cg2` at `x0`, `y0` with `cg1`'s opacity
compose_both: the same, also weighted by `cg2`'s opacity
blend_pair: mix `cg1` and `cg2` at the level `value` into `cg3`
nothing: nothing (needs `cg2`)
mask_difference: pixels of `cg2` equal to `cg1`'s become transparent, the others `cg1`'s
mask_common: pixels of `cg2` that differ from `cg1`'s become transparent
auto_crop: crop to the pixels whose alpha exceeds `value2`; `value` chooses the edges: 8 top, 4 bottom, 2 left, 1 right (added)
extend_canvas: grow (or, with negative margins, cut) the canvas by the margins `x0`, `x1`, `y0`, `y1`
copy_rect_attr: copy the rectangle of `cg1` into `cg2` with `cg1`'s attributes
copy_rect: copy the rectangle of `cg1` into `cg2`
swap1: exchange the names of the layers `cg1` and `cg2` and their positions (no rectangle)
swap2: the same, also their visibility, opacity, rule and blend mode (no rectangle)
gpu_paste, gpu_capture: paste through the GPU, capture the screen into a layer (Direct3D drawing))"},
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
     "Returns from a call with results, which the caller reads as `sys_result_int[n]`, `sys_result_real[n]` and "
     "`sys_result_string[n]` (`sys_arg_int[n]` and the like stay the caller's own arguments); outside a call it "
     "ends the task (not \"SYSTEM\").",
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
    {"def_int", "Defines an integer variable with its dimensions and fills every element (kvbuild writes it for "
                "`int NAME[...] = value`).",
     nullptr, "var: the variable with one index per dimension (their values are the sizes)\nvalue: the initial value"},
    {"def_real", "Defines a real variable likewise (`real NAME = value`).", nullptr,
     "var: the variable with one index per dimension\nvalue: the initial value"},
    {"def_string", "Defines a string variable likewise (`string NAME = \"text\"`).", nullptr,
     "var: the variable with one index per dimension\nvalue: the initial text"},
    {"assign",
     "An assignment (kvbuild writes it for `x = expr`, `a[i] += expr`, `x[] = 0`): integers take `= += -= *= /= %= "
     "&= |= ^=`, reals `= += -= *= /=`, texts `=` and `+=` (append); a whole variable (`x[]`) takes the value in "
     "every element. Some system variables are writable (the current layer path, key states, the menu command, "
     "window requests).",
     nullptr, "target: the variable or element\nvalue: the value"},
    {"string_op",
     "Text and array operations on the element `var1` names; the result goes to `var2`, or back into `var1` without "
     "it. The first of `convert`, `substr`, `delete` decides; without them `to_full`, `to_half`, `upper`, "
     "`upper_wide`, `lower`, `lower_wide`, `resize`, `insert`, `remove`, `reinit` are applied in that order.",
     nullptr,
     R"(var1: the first variable element
var2: the second variable element
convert: number to text (a real with six decimals) or text to number ("0x..." read as hexadecimal)
substr: the part from character `start` (1 = the first) of `length` characters
delete: the text without the part from `start` of `length` characters
start, length: position (from 1) and length in characters (a two-byte character counts once)
upper, lower: ASCII letters made upper or lower case
upper_wide, lower_wide: the same including full-width letters
to_full, to_half: half-width characters to full width, or back
resize: the new element count of the one-dimensional `var1`, with an operator
insert: inserts an empty element at this index of `var1` (the last element is lost)
remove: removes the element at this index of `var1` (an empty one comes in at the end)
reinit: gives the global variables back their initial values: those of groups 1 to 4 whose flag below is given, and all of other groups
int_group1, int_group2, int_group3, int_group4, real_group1, real_group2, real_group3, real_group4, string_group1, string_group2, string_group3, string_group4: the groups whose integer, real or string variables `reinit` resets)"},
    {"var_info", "Facts about a variable; the first query of `q_type` to `q_length` given decides; without them "
                 "`q_find`, `q_min_text` and `q_char_code` are each answered when given.",
     "the answer, into `out`",
     R"(var: the variable (and element) asked about
out: the variable that receives the answer
q_type: 1 integer, 2 real, 3 string
q_char_width: 1 or 2: the byte width of the element's first character
q_dims: the number of dimensions
q_dim1, q_dim2, q_dim3, q_dim4, q_dim5, q_dim6, q_dim7, q_dim8: the size of that dimension
q_length: the number of characters of the element's text
q_find: the index of the first element from `start` equal to `find_int`, `find_real` or `find_text` (by the variable's type); the element count when none
q_min_text: the index of the smallest text between `start` and `end`
q_char_code: the code of the element's first character (0 for an empty text; a two-byte character as first byte x 256 + second)
find_int, find_real, find_text: the value that `q_find` looks for
start, end: the first and last element index searched)"},
    {"text_file_load",
     "Loads a text file of the game into a string array, one line per element (each line keeps a CR at its end; "
     "two empty elements follow the last line); or, without `file`, clears the message text. A file that "
     "cannot be found or read stops the game with 104060 or 104010, which name the file (lower case, \"\\\" "
     "separators) but not the script's file and line.",
     nullptr,
     "file: the file's name\nout: the string array\nclear: 1 without `file`: clear the message text"},
    {"text", "Appends a literal piece to the message text that text-display scripts read (kvbuild: `text \"...\"`).",
     nullptr, "text: the text (a literal)"},
    {"text_value", "Appends the value of an expression (a number, real or text) to the message text "
                   "(kvbuild: `text_value expr`); a real is written with six decimals, a value longer than 1,024 bytes stops the game.",
     nullptr, "value: the value"},
    {"text_end",
     "Ends a text block (kvbuild: `text_end`) and the task's turn (the statements after it run in the next "
     "frame): the message text stays readable (`sys_message_text`, `sys_message_codes`) by other tasks until "
     "this task's next turn empties it. The task that builds the text reads it back before its `text_end`.",
     nullptr, "mark: marks kept with the task (read by `task_info q_mark1` and `q_mark2`)"},
    {"math",
     "Mathematical functions, random integers, the CRC-32 of a text and the value of an integer expression in a "
     "text; the first function given decides (its own value is not used).",
     "the result, into `out` (a real result into an integer variable is truncated)",
     R"(out: the variable that receives the result
value1, value2: the operands
text: the text of `crc32` and `eval`
sin, asin, sinh, cos, acos, cosh, tan, atan, tanh, exp, log, log10: that function of `value1` (radians; `log` is the natural logarithm)
atan2: atan2(`value1`, `value2`)
pow: `value1` raised to `value2`
value: `value1` itself
abs: the absolute value of `value1` (an integer or a real by the expression)
random: a random integer from the smaller to the larger of `value1` and `value2`, both included
crc32: the CRC-32 of `text`, 0 to 4294967295
eval: the value of the integer expression written in `text`)"},
    {"depth_scale", "Computes positions and scales of objects in a pseudo-3D view from an integer and a real "
                    "array.",
     "the results, into the arrays", "ints: the integer array\nreals: the real array"},
    {"clipboard_put", "Puts a text on the clipboard.", nullptr, "put: must be given\ntext: the text"},
    {"clipboard_get", "Reads the clipboard's text (at most 1,024 bytes, control characters dropped).",
     "the text, into `out`", "get: must be given\nout: the string variable that receives the text"},
    {"csv_load", "Splits a comma-separated text file of the game into the elements of a string array, field by "
                 "field in file order. A missing file is reported as by `text_file_load` (without the script's "
                 "file and line).",
     "the fields, into `out`", "file: the file's name\nout: the string array"},
    {"csv_count", "Counts the separators of a comma-separated text file (the commas, and the ends of lines that hold "
                  "a field). A missing file is reported as by `text_file_load` (without the script's file and "
                  "line).",
     "the count, into `out`",
     "file: the file's name\ncount: must be given\nout: the integer variable that receives the count"},
    {"switches", "Sets engine switches 1 to 121 (`sw1` to `sw121`; all 1 at start) to the low byte of each value "
                 "given. Only switch 1 is read: on, a new layer without an image is an error; off, such a `layer` "
                 "command does nothing.",
     nullptr, nullptr},
    {"frame_rate", "Sets the frame rate and whether frames may skip drawing to keep pace.", nullptr,
     "fps: frames per second (60 at start)\nskip: 1: a late frame may skip its drawing; 0: never"},
    {"input_settings", "Switches the input kinds on and off.", nullptr,
     "keyboard, joystick: 1 on, 0 off\nmouse: 1 on, 0 off (off also hides the cursor)"},
    {"window",
     "Creates, changes or shows one of the four windows (0 the main window, 1 to 3 sub windows). A sub window is "
     "created by its first `window` command, which needs `title` (size 128 x 128 when none is given).",
     nullptr,
     R"(index: the window, 0-3
title: its caption
alpha: its opacity 0-256
visible: shown (1) or hidden (0)
x, y: the position of its outer top-left corner on the screen
z_order: 0 top, 1 topmost, 2 bottom, 3 right behind the main window (sub windows)
width, height: its game size (the picture it shows); not while fullscreen or maximised
aspect_width, aspect_height: a client width (height) at most the monitor's, the other side kept in the game's proportion
foreground: 1 brings it to the front
maximize_box: 1 gives the window a maximise box, other values take it away
fullscreen: main window: 1 fullscreen, 0 windowed
show_state: 1 minimise, 2 minimise and hide, 0 restore
maximize_toggle: maximise, or restore when maximised
allow_maximize, allow_minimize: whether maximising and minimising are carried out
close_mode: what the close box does: 0 nothing but `sys_close_request` becomes 1 (the script decides, and sets it back to 0; a game that never reads it cannot be closed by the close box, only by a signal); 1 (the default) the runtime's own box, captioned with the game's title, asks "終了します。よろしいですか？" (end the game?) and Yes ends it; 2 the game ends at once; 3 (sub windows only) the window closes and the game goes on. A game in another language sets 0, watches `sys_close_request` and asks in its own `message_box`
flash_count, flash_timeout: flash the caption that many times
layer_set: the layer set the window shows (":W0/" is the main window's own)
menu_bar: the menu (a path of the menu tree ending in "/") that forms its menu bar; "" none
shape: a layer whose pixels other than opaque black shape the main window
drag_map: a layer by which the window is dragged
resizable: 1 gives the main window a sizing border, 0 takes it away)"},
    {"window_hide",
     "Hides a sub window (the main window cannot be hidden this way). The window's shown flag stays as it was "
     "(`window_info q_visible` still says 1), so `window index = 1, visible = 1` afterwards changes nothing: "
     "show it again with `window index = 1, visible = 0` and then `window index = 1, visible = 1`, or hide it "
     "with `visible = 0` in the first place.",
     nullptr, "index: the window, 1-3"},
    {"window_info", "Facts about a window; the first query given decides. A window that does not exist gives 0, "
                    "0.0 or the empty text.",
     "the answer, into `out`",
     R"(index: the window, 0-3
out: the variable that receives the answer
q_exists: 1
q_alpha, q_visible, q_title: its opacity, shown flag and caption (text)
q_active: 1 while it is the active window
q_left, q_top: the outer top-left corner on the screen
q_game_width, q_game_height: its game size
q_client_width, q_client_height: the size of its client area
q_monitor: the number of the monitor the main window is on
q_fullscreen, q_maximized: 1 while fullscreen, maximised
q_minimized: 1 while minimised)"},
    {"sound",
     "Creates or finds a sound object (or a group, ending in \"/\") and changes it: file, on flag, positions, "
     "loops, volume, pan, frequency, play, fade-out, pause. Does nothing while sound is off (project setting "
     "`sound = 0`). A sound that does not exist is made only with `file`; a file that is not found leaves it "
     "stopped, without a message.",
     nullptr,
     R"(path: the sound's name (ending in "/": a group, whose volume and on flag act on everything in it)
on: of a group: 1 on, 0 silences everything in it (a single sound keeps the flag, but it does not silence it)
file: the sound file (".ogg" or ".wav", extension optional); the sound stops and loads it
play: 1 plays (fading in over `fade_ms`); any other value fades out over `fade_ms` and stops
pause: 1 pauses, 0 resumes
fade_ms: the fade time of `play`, in milliseconds
start_ms: where playing starts, in milliseconds
loop_start, loop_end: the loop's start and end, in milliseconds
loops: how many passes (0 endless)
volume: 0-256; with `play` the level the fade-in reaches
pan: 0 (left) to 512 (right), 256 the middle
frequency: 0-512, 256 the file's own
check: a check request with this value)"},
    {"sound_delete", "Deletes a sound object, or a group with everything in it.", nullptr,
     "path: the sound's name (ending in \"/\" for a group)"},
    {"sound_status",
     "Reads one property of a sound object: the first of `q_loaded` to `q_frequency` given; without them every "
     "one of the others given is written in turn into `out`, so the last stands.",
     "the answer, into `out`",
     R"(path: the sound's name
out: the variable that receives the answer
q_loaded: 1 when a file is loaded
q_on, q_paused, q_volume, q_pan, q_frequency: that setting
q_playing: 1 while it plays
q_file: the loaded file's name (text)
q_decoder: 1 Ogg Vorbis, 2 WAV
q_start, q_loop_start, q_loop_end, q_loops: the positions and loop count set
q_passes: the passes played
q_position: the play position in milliseconds
q_length: the length in milliseconds
q_channels, q_bits, q_rate: the sound's channels, bits per sample and samples per second
q_peak_left, q_peak_right: the current peak level of each side
q_data_kind: 1 Ogg Vorbis; 0 WAV whose PCM data is read from the file; 2 WAV converted to PCM when loaded)"},
    {"save_data",
     "Builds numbered save records (DNO 1 to 1024) and writes them. A command with `dno` builds one pending "
     "record: a variable or element, a layer's image, or every variable of one group and type. A later command "
     "with `file` writes every pending record into that file of the save folder (\".sd\" appended; records of "
     "other numbers already in the file stay), or with `slot` into a memory slot; the pending records are then "
     "dropped.",
     nullptr,
     R"(file: the save file's name in the save folder (at most 32 bytes, no folder)
slot: a memory slot 0-499; 99999 packs all 500 slots into record 1024 (which a file then takes)
dno: the number of the record to build, 1-1024 (a number that is already pending is refused)
var: the variable (`x[]` for the whole variable) or element to save
layer, number: the layer whose image is saved (and the number joined to its name)
int_group1, int_group2, int_group3, int_group4, real_group1, real_group2, real_group3, real_group4, string_group1, string_group2, string_group3, string_group4: save every variable of that group and type as one record (of several given, the highest group and type))"},
    {"load",
     "Reads one record back from a save file or memory slot: a variable record into the variable or element, an "
     "image record into a layer (made anew at its path with the stored image and every other attribute at its default: position 0, 0, order key 1), a group record into all its "
     "variables, record 1024 into the 500 memory slots. A record number that the file or slot does not hold "
     "stops the game with message 102110, and a file that is not there with 102100: a game that loads a file "
     "of an earlier run asks `file_query file = sys_save_dir + \"NAME.sd\", q_exists = 1` first.",
     nullptr,
     R"(file: the save file's name in the save folder
slot: the memory slot 0-499 (instead of a file)
dno: the record's number, 1-1024
var: the variable (`x[]`: the whole variable) or element that receives a variable record
layer, number: the layer that receives an image record)"},
    {"free_data_blocks", "Drops every pending save record built by `save_data` and not written.", nullptr, ""},
    {"menu_item",
     "Creates or changes an item of the menu tree (a name ending in \"/\" is a submenu). A new item needs "
     "`caption` and `order`; an empty caption makes a separator. Menus already shown take the change at their "
     "next build. A chosen item's `command_id` is read from the system variable `sys_menu_command`.",
     nullptr,
     R"(path: the item's path in the menu tree
caption: its text ("&G" underlines G)
order: its order key among its siblings, with an operator
visible: 1 shown, 0 left out
enabled: 0 greyed (256 at creation)
checked: 1 checked
command_id: the number a choice of the item reports)"},
    {"menu_popup", "Shows a menu of the menu tree as a popup at the cursor (at the end of the frame).", nullptr,
     "path: the menu's path\nshow: must be 1"},
    {"menu_delete", "Deletes a menu item, or a submenu with everything in it.", nullptr,
     "path: the item's path (ending in \"/\" for a submenu)"},
    {"menu_info", "Reads one property of a menu item; the first query given decides. A missing item gives 0, 0.0 or "
                  "the empty text.",
     "the answer, into `out`",
     "out: the variable that receives the answer\npath: the item's path\nq_caption: its text (text)\n"
     "q_exists: 1\nq_order, q_visible, q_enabled, q_checked, q_command_id: that property"},
    {"tray_icon", "Shows, changes or removes the icon in the notification area, with its tooltip and menu "
                  "(a click of the right button or a double click opens the menu).",
     nullptr,
     "show: 1 shows or updates the icon, any other value removes it\ntip: the tooltip\n"
     "icon: a 16 x 16 layer that gives the icon\nmenu: the menu of the menu tree that the icon opens"},
    {"message_box",
     "Shows a message box, or with `input` a dialog that asks for a line of text; the game waits for the answer.",
     nullptr,
     R"(caption: the title
text: the message, or the input dialog's prompt
default: the input dialog's starting text
input_out: the string variable that receives the text entered
result_out: the variable that receives the button: 1 OK or Yes, 2 Cancel or No, 3 Cancel of three (the input dialog: 1)
ok_cancel, yes_no, yes_no_cancel: the buttons (given: that set; none: OK alone)
input: given: the input dialog
limit: the input dialog's character limit (0: none)
default_button: 2 the second button, 3 the third, other values the first
icon: 1 information, 2 question, 3 warning, 4 error, other values none
silent: given: nothing is shown)"},
    {"cursor",
     "Sets the cursor: its hiding while the mouse rests, its position, a system shape or a picture of a layer.",
     nullptr,
     R"(mode: 0 hidden, 1 hidden after `idle_ms` without activity, 2 always shown
idle_ms: the rest after which mode 1 hides the cursor, in milliseconds
on_move, on_button, on_wheel: 1: moving, a button or the wheel brings a hidden cursor back
x, y: move the cursor there (game pixels of the main window)
shape: 0 arrow, 1 I-beam, 2 wait, 3 cross, 4 up arrow, 5-9 sizing arrows, 10 forbidden, 11 hand, 12 arrow with wait, 13 help
hot_x, hot_y: the hot spot of a cursor made from a layer
layer: a layer whose picture becomes the cursor)"},
    {"registry_read", "Reads a text value of the registry (kept in `$XDG_CONFIG_HOME/kavren/registry/`, one "
                      "file per root, such as `HKEY_CURRENT_USER.reg`; `kvreg set` puts a value there; headless "
                      "runs keep an empty registry in memory). A value that cannot be read gives 0, 0.0 or the "
                      "empty text; a number variable is left as it is when the value is found.",
     "the text, into `out`",
     "key: the key's path, beginning with its root (\"HKEY_CURRENT_USER\\\\...\")\n"
     "value: the value's name (none: the key's default value)\nout: the variable that receives the text"},
    {"engine_settings", "Engine settings of the running game.", nullptr,
     R"(block_screensaver: 1 keeps the screen saver from starting
run_in_background: 1 lets the game go on while its window is not active (changed only while the main window is active)
game_width, game_height: a new game screen size (both above 0; the window keeps its size)
clock1, clock2, clock3, clock4: play-time clocks 0 to 3 (system variables): 0 stops, 1 runs again without the time stopped)"},
    {"file_op",
     "File operations, each when its parameter is given, in this order: preload into the file cache, save a "
     "layer's image, create a folder, copy, delete, open or run. Paths are relative to the game folder.",
     nullptr,
     R"(file: the file: source of a copy, delete, open or run; target of an image save; the name to preload
dest: the destination of a copy
folder: a folder to create or remove
mkdir: given: create `folder` with every missing folder above it
copy: given: copy `file` to `dest`, replacing an existing file
delete: given: delete `file` and remove `folder` (only when empty)
open: given: open `file` with its associated program, with `args`; a web or mail address (http:, https:, mailto:) goes to the desktop's opener as written, any other name is a path of the game's folders; the game goes on
run_wait: given (without `open`): the same, waiting until the program ends; a close of the game meanwhile (the close box, a termination or interrupt signal) ends the wait and leaves the program running, as it is left when the game ends
args: the command-line parameters of `open` and `run_wait`
quality: of an image save: PNG level 0-9 (5), JPEG quality 1-100 (90), WebP quality 0-100 or 101 lossless (90)
layer, layer_number: the layer whose image is saved to `file` (its extension is added)
bmp, png, jpeg, webp: 1: save in that format (PNG when none; of several, the last in this list)
preload_image, preload_sound: 1-4: load `file` as an image or a sound into that category of the file cache)"},
    {"file_query",
     "Tells whether a folder, file, image or sound exists, a file's size, or the program associated with a "
     "file. The last of `folder`, `file`, `image`, `sound` given names what is asked about. A relative "
     "`folder` or `file` is taken from the current folder: the game folder (in development mode the data "
     "folder `files/`), and only plain files and folders count; images and sounds are found as the game "
     "finds them (packs too, the extension optional).",
     "the answer, into `out`",
     R"(folder, file, image, sound: the name asked about
q_exists: 1 or 0
q_size: the size in bytes of a plain file (`file` only; 0 otherwise)
q_program: the program associated with it (into a string variable)
out: the variable that receives the answer)"},
    {"theora_play",
     "Plays an Ogg Theora movie into a layer at 30 frames per second, until its last frame or `theora_stop`. "
     "The movie must be a plain file of the game folder (kvbuild copies `loose/` there), and the layer should "
     "have the movie's frame size. Each play opens two message boxes about its frame buffer, "
     "\"メモリ確保します. OGV_SX = w, OGV_SY = h\" (reserving memory for a frame of w x h): first with 1 x 1, "
     "then with the movie's frame size; the player closes each with OK (headless: on standard error, answered "
     "at once). \"メモリ確保失敗...\" says the memory could not be had.",
     nullptr,
     "layer, number: the layer that shows the movie (and the number joined to its name)\nfile: the movie file\n"
     "mpeg_width, mpeg_height: with an operator, the width and height of the MPEG movie's place (`mpeg_play`)"},
    {"theora_stop", "Stops the Theora movie.", nullptr, ""},
    {"theora_query", "Facts about the Theora movie; the first query given decides.", "the answer, into `out`",
     "q_playing: 1 while it plays\nq_sample: the sound position of the movie's decoder\nq_frame: the frame shown\n"
     "q_total: the movie's frame count\nq_kind_file: of the file it names: 1 MPEG-1, 2 MPEG-2, 255 another "
     "file, 0 when it cannot be opened (as `mpeg_query`)\nout: the variable that receives the answer"},
    {"mpeg_play",
     "Plays an MPEG movie over the main window (headless: a stand-in that counts its position); it ends by "
     "itself. The movie must be a plain file of the game folder.",
     nullptr,
     R"(file: the movie file; places it at 0, 0 with the window's game size unless given below
play: 1 plays, 0 stops
x, y: its position in game pixels, with an operator
width, height: its size in game pixels, with an operator
volume: 0-256)"},
    {"mpeg_close", "Closes the MPEG movie.", nullptr, ""},
    {"mpeg_query", "Facts about the MPEG movie; the first query given decides.", "the answer, into `out`",
     "q_playing: 1 while it plays\nq_x, q_y, q_width, q_height, q_volume: its place and volume\n"
     "q_kind_file: of the file it names (in the game folder): 1 MPEG-1, 2 MPEG-2, 255 another file, 0 when it "
     "cannot be opened\nout: the variable that receives the answer"},
    {"image_sequence", "Attaches an image sequence file (made by `kvseq`) to a layer and shows one of its frames. "
                       "The layer need not have the frames' size: a frame replaces the layer's picture, and the "
                       "layer takes the frame's size.",
     nullptr,
     "layer, number: the layer (and the number joined to its name)\nfile: the sequence file to load and attach\n"
     "frame: the frame to show"},
    {"image_sequence_free", "Frees the image sequence of a layer.", nullptr,
     "layer, number: the layer (and the number joined to its name)"},
    {"image_sequence_info", "Facts about a layer's image sequence.", "the answer, into `out`",
     "layer, number: the layer (and the number joined to its name)\nout: the integer variable that receives the answer\n"
     "q_frames: the frame count\nq_info1, q_info2, q_info3: the three info values `kvseq -i` wrote"},
    {"system_service",
     "Numbered services without a command of their own. Arguments are read from the variables the parameters "
     "name. Services (result in `out` where one is given): 1 gives 502; 2 a box showing text 1; 12 writes the "
     "game's file text 1 to the plain file text 2; 15 writes text 2 and a line end into the file text 1; 21 "
     "lists the folder text 1 (extension text 2; with folders when int 1 is not 0) into the file list; 22 "
     "splits the script line text 1 into tokens (int 1 to 3 name the arrays of texts, kinds and the "
     "comment state): the token count; 23 the byte lengths of the strings of array int 1 into array int 2: "
     "the count; 25, 26 a save-file dialog for BMP, PNG: the path chosen; 27, 28 movies over the window let "
     "frames draw (1) or not (0); 32 sets the current folder to text 1; 33, 36, 37 delete registry values and "
     "keys; 34 the free bytes of the drive of text 1; 38 1 when the user is an administrator; 51 deletes "
     "\"debuglog.txt\"; 52 appends text 1 and a line feed to it (the file lies in the game folder, in development "
     "mode too, not in `files/`; the first append of a run starts it afresh under three header lines of the "
     "date and time; it is code page 932 text, like the script's texts: `iconv -f CP932 debuglog.txt`); 80, 81 Direct3D frame display on, off; 100, 110 hide, show "
     "the main window; 120 opens the address text 1 in a browser; 10102 to 10105 an edit box on the main "
     "window (make at int 1-4 with text 1, close, set text 1, read the text); 10201 a text dialog with text 1: "
     "1 OK, 0 Cancel; 10205 the text of its last OK; 20005, 20006 give the edit box the focus or take it; "
     "20011, 20012 pause while the window is dragged, or not; 20013, 20014 pause and resume the play-time "
     "clocks; 21000 a folder chooser starting at text 1, titled text 2: the folder (\"\" when cancelled); "
     "21031 the Windows folder.",
     "the service's result, into `out`",
     R"(service: the service's number
out: the variable that receives the result
int1, int2, int3, int4: variables whose values are integer arguments 1 to 4
str1, str2, str3: variables whose texts are text arguments 1 to 3)"},
    {"text_style",
     "Sets a text style slot (0 to 7) with which `cg_edit` draws text; slot 0 is also the message text's style. "
     "The usual Windows Japanese face names (\"ＭＳ ゴシック\", \"MS PGothic\", ...) are drawn by the installed "
     "fonts.",
     nullptr,
     R"(slot: the slot, 0-7 (0 when none is given)
font: the font by its number in the font list, from 1
face: the font by its face name (a name that is not installed changes nothing)
antialias: 1 smooth glyphs, 0 plain
colour1, colour2: the glyph colours 0xRRGGBB (white at start), with an operator
gradient: 0-8, how the two colours run over the glyph (1, the default: colour 1 at the top to colour 2 at the bottom), with an operator
orientation: 0-3 turns the glyphs a quarter turn at a time, with an operator
ink_only: 1: only the glyphs' ink is written; 0: a plain glyph's whole cell is written (black around the ink), with an operator
size: the glyph size in pixels, at most 256 (20 at start), with an operator
cell_height: the height of a character's cell in pixels, at most 256 (20 at start), with an operator
bold: 1 bold, with an operator)"},
    {"text_query", "Reads the message text's style (that of slot 0), the font list or a character's size; the "
                   "first query given decides.",
     "the answer, into `out`",
     R"(font: the font number (from 1) that `q_face` and `q_non_japanese` ask about (none: slot 0's font)
q_face: 1: that font's face name (text)
q_antialias, q_colour1, q_colour2, q_gradient, q_orientation, q_ink_only, q_size, q_cell_height, q_bold: that setting of the message text's style
q_font_count: 1: the number of fonts in the font list
q_zero: 0
q_non_japanese: 1: 1 when that font is not a Japanese one
q_advance, q_height: how far the first character of `text` advances, and its height, in pixels (in the message text's style)
text: the text that `q_advance` and `q_height` measure
out: the variable that receives the answer)"},
    {"emote",
     "Drives the E-mote player of a layer (only with the E-mote runtime present; this runtime draws no "
     "puppets): values, switches, a motion and E-mote variables, each passed to the runtime's numbered entry.",
     nullptr,
     R"(layer, number: the layer that holds the player (and the number joined to its name)
value214, value218, value216: a value x 10000, passed to entry 214, 218 or 216 as value / 10000
switch235: 0: entry 236; other values: entry 235 with `f1` to `f5`
f1, f2, f3, f4, f5: the five numbers of entry 235 (0, 1, 1, 1, 1 when not given)
switch253: 1: entry 253
motion: a motion's name, played by entry 245 (`switch245` = 1) or 247
switch245: chooses the entry of `motion`
time: the time of the variable changes, in milliseconds
names, values: a string array of E-mote variable names and a real array of their values
count: how many name-value pairs to pass)"},
    {"flash_open", "Opens a Flash movie in a child window (this runtime plays none: the window stays empty).",
     nullptr,
     "file: the movie file\nplay: 1 opens and plays it\nx, y, width, height: its place in game pixels, with an "
     "operator\nuser: a number kept with the movie (`flash_query q_user`)"},
    {"flash_close", "Closes the Flash movie.", nullptr, ""},
    {"flash_query", "Facts about the Flash movie; the first query given decides.", "the answer, into `out`",
     "q_playing: 1 while it plays\nq_root_var: the number in the movie's root variable \"kavrin\"\n"
     "q_x, q_y, q_width, q_height: its place\nq_frame, q_frames: the current frame and the frame count (0 when "
     "not open)\nq_user: the number given to `flash_open`\nout: the variable that receives the answer"},
};

}  // namespace

const std::vector<KvCommandDoc>& StandardCommandDocs()
{
    // The 121 switches share one text.
    static const std::string switchParams = [] {
        std::string names;
        for (int32_t n = 1; n <= 121; ++n) names += (n == 1 ? "sw" : ", sw") + std::to_string(n);
        return names + ": the switch of that number";
    }();
    static const std::vector<KvCommandDoc> docs = [] {
        std::vector<KvCommandDoc> v(std::begin(kDocs), std::end(kDocs));
        for (KvCommandDoc& d : v)
            if (std::string(d.mName) == "switches") d.mParams = switchParams.c_str();
        return v;
    }();
    return docs;
}
