#include "asm/message_texts.h"

#include "kvbin/text_cp932.h"

namespace {

struct MessageRow {
    int32_t mNumber;
    const char* mText;      // UTF-8 here, CP932 in the file
    const char* mMeaning;   // English, for the messages reference
};

// Arguments, in the order the reports pass them, are noted on the right.
const MessageRow kMessages[] = {
    {100000, "■ライセンスについて\n\nこのソフトウェアは Ogg Vorbis、libpng、zlib を使用しています。",
     "The library notices (\"About the licences\"; the runtime shows the notices of the libraries it uses in place of this text): shown by `/info` on the command line, and when the runtime finds no game (no pack with the project files and no script compiler), before it ends."},
    {100010, "メモリ不足です。",
     "Out of memory."},
    {100030, "%s コマンド：\n[%s]ファイルは読み込めない形式です。",  // command, file
     "The command (1st argument) cannot read the file (2nd): its format is not one the runtime reads (for instance a damaged image, or an extension that names no known format)."},
    {100070, "[%s]ファイルはBMP形式ではありません。",  // file
     "The file is not a BMP image, although its name or type says so."},
    {100080, "[%s]ファイルの画像データの位置が不正です。",  // file
     "The BMP file's pixel data offset lies outside the file."},
    {100090, "[%s]ファイルは圧縮されたBMPのため読み込めません。",  // file
     "The BMP file is compressed (RLE), which is not read."},
    {100091, "[%s]ファイルの画像サイズが大きすぎます。",  // file
     "The image in the file is too large (wider or taller than the runtime accepts, or its pixels would not fit in memory)."},
    {100092, "[%s]ファイルは上から下へ並んだBMPのため読み込めません。",  // file
     "The BMP file stores its rows top to bottom, which is not read."},
    {100200, "PNG画像の読み込み準備ができませんでした。",
     "The PNG reader (the companion library KVPNG) could not be prepared: it is missing or failed."},
    {100210, "JPEG画像を読み込めませんでした。",
     "A JPEG image could not be read."},
    {100215, "GIF画像を読み込めませんでした。",
     "A GIF image could not be read."},
    {100220, "[%s]ファイルはPSD形式のため読み込めません。",  // file
     "The file is a PSD (Photoshop) image, which is not read."},
    {100230, "[%s]グループが存在しません。",  // path part
     "A part of an object path names a group (layer set, task group) that does not exist; the argument is that part."},
    {100240, "%s コマンド：\n表示順序が指定されていません。",  // command
     "The command (argument) creates a layer or set without `order`: a new layer or set needs its display order."},
    {100242, "[%s]\nパス名に空白は使用できません。",  // path
     "An object path (layer, task, sound or menu name) holds a blank; the argument is the path."},
    {100243, "キャンバスサイズは幅と高さの両方を指定してください。",
     "A canvas size needs both `width` and `height`."},
    {100260, "%s コマンド：\n[%s]を作成するにはキャプションを指定してください。",  // command, path
     "The command (1st argument) needs a caption to create the menu item (2nd, its path)."},
    {100310, "レイヤ[%s]（%d x %d）と\nルールレイヤ[%s]（%d x %d）の\nサイズが異なります。",  // layer, w, h, rule, w, h
     "A layer (1st argument, with its width and height) and its rule layer (4th, with its size) differ in size: a rule transition needs both the same size."},
    {101000, "%s コマンドの %s パラメータの値 %I64d が範囲外です。\n（%I64d ～ %I64d の範囲で指定してください）",  // command, parameter, value, min, max
     "A parameter's value is out of range: command, parameter, the value given, and the allowed minimum and maximum."},
    {101010, "%s コマンドの %s パラメータの値 %I64d が小さすぎます。\n（%I64d 以上で指定してください）",  // command, parameter, value, min
     "A parameter's value is too small: command, parameter, the value given, and the minimum."},
    {101020, "%s コマンドの %s パラメータの値 %I64d が不正です。\n（色 0x000000 ～ 0xFFFFFF か -1 で指定してください）",  // command, parameter, value
     "A colour parameter's value is invalid: command, parameter, value; a colour 0x000000 to 0xFFFFFF, or -1, is expected."},
    {101030, "%s コマンドの %s パラメータの値 %I64d が不正です。\n（色 0x000000 ～ 0xFFFFFF で指定してください）",  // command, parameter, value
     "A colour parameter's value is invalid: command, parameter, value; a colour 0x000000 to 0xFFFFFF is expected."},
    {101100, "配列の要素数が多すぎます。\n（要素数は %I64d 個までです）",  // limit
     "An array has too many elements; the argument is the limit (4,000,000)."},
    {101110, "配列の要素数が不正です。",
     "An array's element count is invalid (a dimension of 0 or below)."},
    {101140, "変数の型が一致しません。",
     "The variable's type does not match: for instance a number stored into a string variable, or a text into a number variable."},
    {101150, "このシステム変数には代入できません。",
     "This system variable cannot be assigned (it is read-only)."},
    {101210, "%s コマンドの %s パラメータの値 %I64d が大きすぎます。\n（%I64d 以下で指定してください）",  // command, parameter, value, 3
     "A parameter's value is too large: command, parameter, value, and the maximum."},
    {101220, "%s コマンドの %s パラメータの値 %I64d が負の値です。",  // command, parameter, value
     "A parameter's value is negative: command, parameter, value."},
    {101230, "%s コマンド：\nレイヤ[%s]が存在しません。\n（新しいレイヤには画像を指定してください）",  // command, path
     "The command (1st argument) names a layer (2nd) that does not exist; a new layer needs an image (`image` or `share`)."},
    {101240, "%s コマンドの %s パラメータ：\nフォント番号 %I64d はフォントの数 %I64d を超えています。",  // command, parameter, number, count
     "A font number is past the number of fonts: command, parameter, the number, the font count."},
    {101250, "%s コマンド：\n[%s]が存在しません。",  // command, path
     "The command (1st argument) names an object (2nd, its path) that does not exist."},
    {101280, "%s コマンド：\nレイヤセット[%s]には画像を指定できません。",  // command, path
     "The command (1st argument) gives an image to a layer set (2nd); a set takes no image."},
    {101281, "%s コマンドの %s 処理では範囲を指定できません。",  // command, option
     "The command's operation (2nd argument, a swap of `cg_edit`) takes no rectangle (`x0`, `y0`, `x1`, `y1`)."},
    {101282, "%s コマンドの %s 処理では範囲を指定できません。",  // command, option
     "The command's operation (2nd argument, a rotation of `cg_edit`) takes no rectangle."},
    {101283, "%s コマンドの %s 処理では範囲を指定できません。",  // command, option
     "The command's operation (2nd argument, `mosaic` of `cg_edit`) takes no rectangle."},
    {101284, "%s コマンドの %s 処理では範囲を指定できません。",  // command, option
     "The command's operation (2nd argument, `scatter` of `cg_edit`) takes no rectangle."},
    {101291, "%s コマンド：\n[%s]はレイヤセットのため処理できません。",  // command, name
     "The command (1st argument) cannot work on the image (2nd) because it is a layer set (the second to fourth images of `cg_edit` must be layers)."},
    {101292, "%s コマンド：\nグループにはファイルを指定できません。",  // command
     "The command (1st argument) cannot give a file to a group (a sound name ending in \"/\")."},
    {101293, "%s コマンド：\n[%s]はグループのためタスクとして扱えません。",  // command, path
     "The command (1st argument) cannot start the path (2nd) as a task: it is a group."},
    {101295, "%s コマンドの %s 処理には座標を指定してください。",  // command, parameter
     "The command's query (2nd argument, a parameter) needs coordinates."},
    {101296, "%s コマンドの %s 処理には２枚目のCGを指定してください。",  // command, option
     "The command's operation (2nd argument) needs a second image (`cg2`)."},
    {101297, "%s コマンドの %s 処理には２枚目のCGを指定してください。",  // command, option
     "The command's operation (2nd argument) needs a second image (`cg2`)."},
    {101298, "%s コマンドの %s 処理には２枚目のCGを指定してください。",  // command, option
     "The command's operation (2nd argument) needs a second image (`cg2`)."},
    {101300, "%s コマンドの位置が不正です。\n%s コマンドに対応する %s コマンドがありません。",  // own, own, opening command
     "A block or loop command (1st and 2nd argument) stands where no opening command (3rd) is open: a close without its opening."},
    {101310, "%s コマンドの %s パラメータの値 %I64d は指定できません。",  // command, parameter, value
     "The value given to the command's parameter cannot be used: command, parameter, value."},
    {101320, "%s コマンド：\nウィンドウを作成するにはタイトルを指定してください。",  // command
     "The command (1st argument) needs a title to create the window."},
    {101330, "%s コマンドの %s パラメータ：\nウィンドウ %I64d は隠せません。",  // command, parameter, value
     "The command's parameter names a window that cannot be hidden (the main window, 0): command, parameter, window."},
    {101400, "%s コマンド：\nタスク[%s]が存在しません。",  // command, path
     "The command (1st argument) names a task (2nd, its path) that does not exist."},
    {101420, "%s コマンド：\nSYSTEM タスクは終了できません。",  // command
     "The command (1st argument) cannot end the task \"SYSTEM\"."},
    {101450, "%s コマンドの %s 処理：\n文字列が空です。",  // command, parameter
     "The command's operation (2nd argument) was given an empty text."},
    {101510, "MPEGファイルが指定されていません。",
     "No MPEG file was given to play (the movie does not start; the game goes on)."},
    {101520, "MPEGファイルを再生できませんでした。",
     "The MPEG file could not be played (the game goes on)."},
    {101600, "%s コマンドの入れ子が深すぎます。\n（%s コマンドの入れ子は %d 段までです）",  // command, command, limit
     "Blocks or loops are nested too deeply: command, command, and the deepest nesting allowed."},
    {102000, "メッセージテキストが長すぎます。",
     "The message text (`text`, `text_value`) is too long: the text of one block holds at most 8,190 bytes."},
    {102030, "表示する値の文字列が長すぎます。",
     "The text of a value appended with `text_value` is too long (more than 1,024 bytes)."},
    {102040, "フォントを作成できませんでした。",
     "A font could not be created."},
    {102100, "%s コマンドの %s パラメータ：\n[%s]ファイルを開けませんでした。",  // command, parameter, file
     "The command's parameter names a file that could not be opened: command, parameter, file."},
    {102110, "%s コマンドの %s パラメータ：\n指定された番号のデータがありません。",  // command, parameter
     "The command's parameter asks for a data record number that the save file does not hold: command, parameter."},
    {102120, "%s コマンド：\n保存されたデータの型が変数の型（%s）と一致しません。",  // command, definition command
     "The saved data's type does not match the variable's type: command, and the command that defines variables of the variable's type."},
    {102130, "%s コマンド：\nスクリプトファイル[%s]が存在しません。",  // command, file
     "The command (1st argument) names a script file (2nd) that does not exist."},
    {102140, "%s コマンド：\n[%s]ファイルを作成できませんでした。\n（エラー番号 %d：%s）",  // command, file, errno, text
     "The command (1st argument) could not create the file (2nd): the runtime library's error number and text follow."},
    {102150, "%s コマンド：\nファイル名[%s]にフォルダは指定できません。",  // command, name
     "The command (1st argument) was given a file name (2nd) with a folder in it; only a name is accepted."},
    {102160, "%s コマンド：\nファイル名[%s]が長すぎます。（32バイトまで）",  // command, name
     "The command (1st argument) was given a file name (2nd) longer than 32 bytes."},
    {102170, "%s コマンドの %s パラメータ：\nデータ番号 %I64d は作成中です。",  // command, parameter, number
     "The command's data record number is still being built (a save started with it has not been finished): command, parameter, number."},
    {104010, "[%s]ファイルを\n読み込めませんでした。",
     "The file (argument) could not be read."},
    {104030, "メモリ不足のため[%s]ファイルを\n読み込めませんでした。",
     "The file (argument) could not be read: out of memory."},
    {104060, "[%s]ファイルが\n存在しません。",
     "The file (argument) does not exist: no pack entry and no plain file of that name."},
    {104100, "パックファイル中に破損ファイルが見つかりました。\n\nPacFile = %s\nFile = %s",
     "A pack holds a damaged entry: the pack's path and the entry's name."},
    {104110, "フォルダの数が多すぎます。",
     "Too many \"pac\" folders to scan for packs."},
    {104111, "フォルダの階層が深すぎます。",
     "The \"pac\" folders are nested too deeply."},
    {104120, "パックファイル仕様が現在の仕様と一致しません。\n\n[%s]",
     "The pack (argument) is of another version than the runtime reads (older than 234, or a cut header)."},
    {104130, "パックファイルを同時に扱えるのは %d 個までです。",
     "Too many packs: at most the number given can be used at once."},
    {104140, "パックファイル内に含まれるファイルが、合計 %d 個を超えました。",
     "The packs hold more files than the runtime can register (the number given)."},
    {104150, "パックファイル内のファイル\n[%s]が\n重複しています。",
     "Two packs hold the same file (argument); only update packs may replace a file."},
    {105000, "[内部エラー]\n\nスクリプトデータのバージョンが一致しません。",
     "Internal error: the compiled script data's version does not match the runtime."},
    {105210, "フルスクリーンに切り替えられませんでした。",
     "The switch to fullscreen failed (the game goes on in a window)."},
    {106010, "メモリ不足により\n[%s]ファイルを展開出来ませんでした。",
     "The file (argument) could not be decompressed: out of memory."},
    {107010, "配列の添字が範囲外です。",
     "An array index is out of range."},
    {107020, "間接参照の添字の数が不正です。",
     "An indirect reference has the wrong number of indexes."},
    {108010, "定義されていない変数が使われました。",
     "A variable that is not defined was used."},
    {108030, "セーブファイルの形式が不正です。",
     "The save file's format is invalid (damaged or not a save file)."},
    {108040, "セーブファイルのバージョンが一致しません。",
     "The save file's version does not match."},
    {108050, "画像データを読み込むにはレイヤを指定してください。",
     "Loading image data needs a layer to load it into."},
    {108070, "セーブデータが大きすぎます。",
     "The save data is too large."},
    {108080, "セーブデータの次元数が変数と一致しません。",
     "The saved data's number of dimensions differs from the variable's."},
    {108090, "セーブデータの配列サイズが変数と一致しません。",
     "The saved data's array size differs from the variable's."},
    {108100, "変数データの読み込みにはレイヤを指定できません。",
     "Loading variable data takes no layer."},
    {108110, "画像データが壊れています。",
     "The saved image data is damaged."},
    {108120, "ループの外でループの終わりが使われています。",
     "The end of a loop stands outside any loop."},
    {108180, "ラベル[%s]が存在しません。",  // label
     "A label (argument) does not exist: the target of a jump, call or task start computed at run time."},
    {108200, "数値と文字列の変換には、数値型と文字列型の変数を指定してください。",
     "A conversion between number and text needs a number variable and a string variable."},
    {108210, "数値に変換できない文字列です。",
     "The text cannot be converted to a number."},
    {108220, "文字列型の変数を指定してください。",
     "A string variable is expected."},
    {108230, "間接参照先の変数の型が一致しません。",
     "The variable that an indirect reference names is of another type."},
    {110010, "サウンドを初期化できませんでした。",
     "Sound could not be set up (no sound device; the game goes on without sound unless sound is required)."},
    {110200, "サウンドの処理要求が多すぎます。",
     "Too many sound requests are waiting (the request is dropped; the game goes on)."},
    {120010, "文字列の切り出し開始位置が範囲外です。",
     "The start of a text cut (substring) is out of range."},
    {120020, "文字列の切り出し文字数が範囲外です。",
     "The length of a text cut (substring) is out of range."},
    {120110, "文字列の削除開始位置が範囲外です。",
     "The start of a text deletion is out of range."},
    {120120, "文字列の削除文字数が範囲外です。",
     "The length of a text deletion is out of range."},
    {160010, "数値と文字列を混ぜて計算することはできません。",
     "Numbers and texts cannot be mixed in one calculation."},
    {900000, "[内部エラー]\n\nデータの形式が不正です。",
     "Internal error: data in an invalid format (a compiled project file or instruction that does not hold together)."},
    {900020, "[内部エラー]\n\nオブジェクトのパスが指定されていません。",
     "Internal error: no object path was given."},
    {900030, "[内部エラー]\n\n式のデータが不正です。",
     "Internal error: invalid expression data."},
    {900040, "[内部エラー]\n\nバッファ不足により\n[%s]ファイルを展開出来ませんでした。",
     "Internal error: the file (argument) could not be decompressed: its buffer is too small."},
    {900050, "[内部エラー]\n\n実行できないコマンドです。",
     "Internal error: an instruction names a command that cannot be run."},
    {900070, "[内部エラー]\n\n変数の定義が変数の数を超えています。",
     "Internal error: the variable definitions go past the number of variables."},
    {901000, "[内部エラー]\n\nタイトルが長すぎます。",
     "Internal error: the title in the project settings is too long."},
    {901020, "[内部エラー]\n\nプロジェクト設定の値が不正です。",
     "Internal error: a value of the project settings is invalid."},
    {901030, "[内部エラー]\n\nスクリプトファイルの一覧が不正です。",
     "Internal error: the list of script files is invalid."},
    {901040, "[内部エラー]\n\nパックファイル[%s]が\nオープンできませんでした。",
     "Internal error: the pack (argument) could not be opened."},
};

}  // namespace

const std::vector<KvMessageDoc>& StandardMessageDocs()
{
    static const std::vector<KvMessageDoc> docs = [] {
        std::vector<KvMessageDoc> out;
        for (const MessageRow& m : kMessages) out.push_back({m.mNumber, m.mText, m.mMeaning});
        return out;
    }();
    return docs;
}

std::vector<KvMessage> StandardMessages()
{
    std::vector<KvMessage> out;
    for (const MessageRow& m : kMessages) out.push_back({m.mNumber, Utf8ToCp932Lossy(m.mText)});
    return out;
}
