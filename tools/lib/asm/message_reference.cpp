#include "asm/message_reference.h"

#include "asm/message_texts.h"

namespace {

struct Area {
    int32_t mFirst;   // numbers from here up to the next area's first
    const char* mTitle;
};
const Area kAreas[] = {
    {100000, "100xxx: general, images and objects"},
    {101000, "101xxx: command parameters and commands"},
    {102000, "102xxx: message text, fonts, files and save data"},
    {104000, "104xxx: files and packs"},
    {105000, "105xxx and 106xxx: data, display and decompression"},
    {107000, "107xxx and 108xxx: expressions, variables and save data"},
    {110000, "110xxx: sound"},
    {120000, "120xxx and 160xxx: text functions and calculations"},
    {900000, "900xxx and 901xxx: internal errors (damaged or mismatched game data)"},
};

}  // namespace

std::string WriteMessageReference()
{
    std::string out =
        "# Runtime messages\n"
        "\n"
        "<!-- Made by kvmsgref from tools/lib/asm/message_texts.cpp; do not edit. -->\n"
        "\n"
        "When a game meets a mistake it cannot go on from (a value out of range, a\n"
        "layer without `order`, a file that cannot be read), the runtime stops it\n"
        "with a numbered message. The dialog \"KAVREN Debug Info.\" (headless: standard\n"
        "error) shows the message's text in Japanese, without its number, headed by\n"
        "the script file and line that ran:\n"
        "\n"
        "    [対象ファイル]      the script file\n"
        "    main.kvs\n"
        "\n"
        "    [場所]              the place: line 3\n"
        "    3 行目\n"
        "\n"
        "    [内容]              the content: the message's text\n"
        "\n"
        "Find the message below by its text. `%s` stands for a name or text,\n"
        "`%d` and `%I64d` for a number; what each is comes in the meaning, and a\n"
        "command or parameter is named by our names (`tools/COMMANDS.md`). Only the\n"
        "first message of a run is shown; every message but those marked \"the game\n"
        "goes on\" ends the game after its dialog.\n"
        "\n"
        "The texts are the game's own: kvbuild writes this table into every game as\n"
        "`kvbin\\kve.kbn`. A few numbers (memory, files and packs) can come before\n"
        "that file is read; the runtime has the same texts built in for them. A\n"
        "number that has no text shows \"[内部エラー] ... エラー文字列の指定ミスです。\"\n"
        "(internal error: wrong message number).\n"
        "\n"
        "Remade with `kvmsgref tools/MESSAGES.md` after a change of the table; a test\n"
        "keeps the two equal.\n";
    const Area* area = nullptr;
    for (const KvMessageDoc& m : StandardMessageDocs()) {
        const Area* now = nullptr;
        for (const Area& a : kAreas)
            if (m.mNumber >= a.mFirst) now = &a;
        if (now != area && now != nullptr) {
            out += "\n## " + std::string(now->mTitle) + "\n";
            area = now;
        }
        out += "\n### " + std::to_string(m.mNumber) + "\n\n";
        // The text as the dialog shows it, line by line.
        std::string text = m.mText;
        size_t at = 0;
        for (;;) {
            const size_t end = text.find('\n', at);
            const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
            out += line.empty() ? "\n" : "    " + line + "\n";
            if (end == std::string::npos) break;
            at = end + 1;
        }
        out += "\n" + std::string(m.mMeaning) + "\n";
    }
    out +=
        "\n## Boxes without a number\n"
        "\n"
        "### サウンド初期化エラー\n"
        "\n"
        "    利用可能なサウンドドライバが存在しませんでした。起動にはサウンド機能が正常に動作している必要があります。\n"
        "\n"
        "A box captioned \"サウンド初期化エラー\" (sound start-up error) at the start of a game\n"
        "whose project settings turn sound on (`sound = 1` or `2`), when no sound device\n"
        "opens (no sound server or sound card that SDL reaches): no usable sound driver\n"
        "was found, and sound needs to work for the start. With `sound = 1` the game goes\n"
        "on without sound after it (`sys_sound` is 0); with `sound = 2` the start ends\n"
        "there. Headless runs never show it (their sound is mixed in memory). A game\n"
        "runs without sound and without the box with `sound = 0` in `project.kvp`, or\n"
        "with `SDL_AUDIODRIVER=dummy` in the environment (SDL's silent driver: the\n"
        "sound is mixed and dropped).\n";
    return out;
}
