// The system services headless: files through the path rule, the folder
// list, the tokenizer and the string lengths through variable references,
// the opener's refusals, the choosers, the edit box and the small ones.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <fstream>
#include <iterator>

#include "platform/user_dialogs.h"
#include "platform/disk_space.h"
#include "support/engine_run.h"
#include "support/forced_end.h"
#include "windows/file_list.h"
#include "windows/script_tokens.h"
#include "windows/system_services.h"

namespace {

class Services : public EngineRun {
protected:
    void SetUp() override
    {
        EngineRun::SetUp();
        mOutside = MakeTempDir("outside");
    }
    std::string Read(const std::filesystem::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void Write(const std::filesystem::path& p, const std::string& data)
    {
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << data;
    }
    std::filesystem::path mOutside;
};

std::string Script(const std::string& body) { return "*SYSTEM_START\n" + body + "loop\n    wait frames = 1\nendloop\n"; }

std::string Ref(int64_t var) { return std::to_string(var << 32); }

// A text inside a script string: backslashes and quotes escaped.
std::string Escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

TEST(ScriptTokens, LinesIntoKindsAndTexts)
{
    struct Case {
        const char* mLine;
        bool mInComment;
        std::vector<std::pair<int32_t, std::string>> mTokens;
        bool mAfter;
    } cases[] = {
        {"a += 1;", false, {{32, "a"}, {12, "+="}, {32, "1"}}, false},
        {"\"ab\" // note", false, {{31, "\"ab\""}, {0, "\r"}}, false},
        {"x /* open", false, {{32, "x"}}, true},
        {"still */ y", true, {{32, "y"}}, false},
        {"in\rside", true, {{0, "\r"}}, true},
        {"i++ *= /= #= # \\ ( ) , @ $ ?", false,
         {{32, "i"}, {11, "++"}, {14, "*="}, {15, "/="}, {57, "#"}, {57, "#"}, {51, "\\"}, {52, "("}, {53, ")"},
          {54, ","}, {55, "@"}, {56, "$"}, {16, "?"}},
         false},
        {"-1.5 _a/b \x83\x41x", false, {{32, "-1.5"}, {32, "_a/b"}, {32, "\x83\x41x"}}, false},
        {"\"open", false, {}, false},
        {"\t;  ;", false, {}, false},
    };
    for (const Case& c : cases) {
        bool in = c.mInComment;
        std::vector<ScriptToken> tokens;
        SplitScriptLine(c.mLine, std::strlen(c.mLine), &in, &tokens);
        ASSERT_EQ(tokens.size(), c.mTokens.size()) << c.mLine;
        for (size_t i = 0; i < tokens.size(); ++i) {
            EXPECT_EQ(tokens[i].mKind, c.mTokens[i].first) << c.mLine << " #" << i;
            EXPECT_EQ(tokens[i].mText, c.mTokens[i].second) << c.mLine << " #" << i;
        }
        EXPECT_EQ(in, c.mAfter) << c.mLine;
    }
}

TEST_F(Services, ResultsFilesAndRefusals)
{
    const std::filesystem::path game = mGameDir;
    Write(game / "scan" / "A.png", "1");
    Write(game / "scan" / "b.PNG", "2");
    Write(game / "scan" / "c.jpg", "3");
    std::filesystem::create_directories(game / "scan" / "sub");
    Write(game / "data.txt", "payload");
    std::filesystem::create_directories(game / "out");
    Write(game / "readme.txt", "r");
    Write(game / "run.sh", "#!/bin/sh\n");
    chmod((game / "run.sh").c_str(), 0755);
    const std::string chosen = PlatToEnginePath((mOutside / "shot.bmp").c_str());
    // Variables 1000 and on, in this order.
    const std::string decls =
        "string tt[8] = \"\"\nint kk[8] = -1\nint cs = 0\nint r1 = " + Ref(1000) + "\nint r2 = " + Ref(1001) +
        "\nint r3 = " + Ref(1002) + "\nstring line = \"a += 1; /* c\"\nint n = 0\n"            // 1000-1007
        "string ss[4] = \"\"\nint ll[4] = -1\nint rs = " + Ref(1008) + "\nint rl = " + Ref(1009) +
        "\nint cnt = 0\n"                                                                    // 1008-1012
        "string folder = \"scan\"\nstring ext = \"png\"\nint with = 1\n"                    // 1013-1015
        "string dtxt = \"DATA.TXT\"\nstring target = \"out/copy.bin\"\n"                    // 1016-1017
        "string note = \"note.txt\"\nstring hello = \"hello\"\nstring outside = \"../outside.txt\"\n"  // 1018-1020
        "string url = \"https://example.com/a?b=c\"\nstring dash = \"-rf\"\nstring file = \"file:///etc/passwd\"\n"
        "string readme = \"readme.txt\"\nstring runsh = \"run.sh\"\nstring ftp = \"ftp://x/y\"\n"  // 1021-1026
        "string drive = \"C:/tmp\"\nint free = 0\nint admin = -1\nstring win = \"x\"\nint one = 0\n"  // 1027-1031
        "string shot = \"shot.bmp\"\nstring got = \"\"\nstring picked = \"\"\nstring start = \"scan\"\n"  // 1032-1035
        "string title = \"T\"\nint zero = 9\n";                                             // 1036-1037
    ASSERT_TRUE(Start(decls + Script("ss[0] = \"a\"\nss[1] = \"bc\"\n"
                                     "system_service service = 22, out = n, int1 = r1, int2 = r2, int3 = r3, str1 = line\n"
                                     "system_service service = 23, out = cnt, int1 = rs, int2 = rl\n"
                                     "system_service service = 21, str1 = folder, str2 = ext, int1 = with\n"
                                     "system_service service = 12, str1 = dtxt, str2 = target\n"
                                     "system_service service = 15, str1 = note, str2 = hello\n"
                                     "system_service service = 15, str1 = outside, str2 = hello\n"
                                     "system_service service = 120, str1 = url\n"
                                     "system_service service = 120, str1 = dash\n"
                                     "system_service service = 120, str1 = file\n"
                                     "system_service service = 120, str1 = readme\n"
                                     "system_service service = 120, str1 = runsh\n"
                                     "system_service service = 120, str1 = ftp\n"
                                     "system_service service = 34, str1 = drive, out = free\n"
                                     "system_service service = 38, out = admin\n"
                                     "system_service service = 21031, out = win\n"
                                     "system_service service = 1, out = one\n"
                                     "system_service service = 20021, out = zero\n"
                                     "system_service service = 25, str1 = shot, out = got\n"
                                     "system_service service = 15, str1 = got, str2 = hello\n"
                                     "system_service service = 21000, str1 = start, str2 = title, out = picked\n")));
    PlatPushDialogText(chosen);
    PlatClearCallLog();
    Passes(1);
    EXPECT_EQ(g_bQuitRequested.load(), 0);
    // 22: three tokens, the comment left open.
    EXPECT_EQ(Var(7), 3);
    EXPECT_EQ(Var(1, 0), 32);
    EXPECT_EQ(Var(1, 1), 12);
    EXPECT_EQ(Var(1, 3), -1);
    EXPECT_STREQ(GetVarString(1000, 1), "+=");
    EXPECT_EQ(Var(2), 1);
    // 23: lengths 1, 2, 0 and two strings.
    EXPECT_EQ(Var(12), 2);
    EXPECT_EQ(Var(9, 0), 1);
    EXPECT_EQ(Var(9, 1), 2);
    EXPECT_EQ(Var(9, 2), 0);
    EXPECT_EQ(Var(9, 3), -1);
    // 21: the png files in any case and the folder.
    ASSERT_EQ(g_nFileListCount, 3);
    EXPECT_STREQ(g_apszFileList[0], "A.png");
    EXPECT_STREQ(g_apszFileList[1], "b.PNG");
    EXPECT_STREQ(g_apszFileList[2], "sub/");
    // 12 and 15: inside the game folder only.
    EXPECT_EQ(Read(game / "out" / "copy.bin"), "payload");
    EXPECT_EQ(Read(game / "note.txt"), "hello\r\n");
    EXPECT_FALSE(std::filesystem::exists(game.parent_path() / "outside.txt"));
    // 120: a web address and a plain file of the game folder, nothing else.
    int32_t spawns = 0;
    for (const std::string& l : PlatGetCallLog()) {
        if (l.rfind("Spawn(", 0) != 0) continue;
        ++spawns;
        EXPECT_NE(l.find("xdg-open"), std::string::npos) << l;
    }
    EXPECT_EQ(spawns, 2);
    bool sawUrl = false, sawReadme = false;
    for (const std::string& l : PlatGetCallLog()) {
        sawUrl = sawUrl || l.find(" https://example.com/a?b=c)") != std::string::npos;
        sawReadme = sawReadme || l.find((game / "readme.txt").string() + ")") != std::string::npos;
    }
    EXPECT_TRUE(sawUrl);
    EXPECT_TRUE(sawReadme);
    EXPECT_GT(Var(28), 0);
    EXPECT_EQ(Var(29), geteuid() == 0 ? 1 : 0);
    EXPECT_STREQ(GetVarString(1030, 0), "");
    EXPECT_EQ(Var(31), 502);
    EXPECT_EQ(Var(37), 0);
    // 25: the chosen path, which may now be written; 21000 answers its start.
    EXPECT_EQ(std::string(GetVarString(1033, 0)), chosen);
    EXPECT_EQ(Read(mOutside / "shot.bmp"), "hello\r\n");
    EXPECT_STREQ(GetVarString(1034, 0), "scan");
    EXPECT_TRUE(PlatCallLogHas("SaveFileDialog(title=\"保存する場所を指定してください。\", filter=\"BMP File(*.bmp)\""));
}

TEST_F(Services, AMissingFileToExtractStops)
{
    ASSERT_TRUE(Start("string a = \"nothing.bin\"\nstring b = \"x.bin\"\n" +
                      Script("system_service service = 12, str1 = a, str2 = b\n")));
    Passes(1);
    EXPECT_EQ(g_bQuitRequested.load(), 1);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(mGameDir) / "x.bin"));
}

TEST_F(Services, TheEditBox)
{
    ASSERT_TRUE(Start("string t = \"first\"\nstring u = \"second\"\nint cmd = 0\nstring got = \"\"\n" +
                      Script("system_service service = 10102, str1 = t\n"
                             "system_service service = 10102, str1 = u\n"
                             "loop\n    cmd = sys_menu_command\n    wait frames = 1\nendloop\n")));
    PlatClearCallLog();
    Passes(1);
    int32_t destroyed = 0;
    for (const std::string& l : PlatGetCallLog()) destroyed += l.rfind("DestroyEditBox(", 0) == 0 ? 1 : 0;
    EXPECT_EQ(destroyed, 1);  // the first box went before the second came
    ASSERT_TRUE(PlatTestTypeInEditBox(Hwnd(0), "typed"));
    Passes(2);
    EXPECT_EQ(Var(2), 2);
    std::string text;
    ASSERT_TRUE(PlatGetEditBoxText(g_hEditBox, &text));
    EXPECT_EQ(text, "typed");
}

TEST_F(Services, FileWritesEndedByForceLeaveTheOldFileOrTheWholeNewOne)
{
    const std::filesystem::path game = mGameDir;
    std::string payload;
    for (int i = 0; i < 100000; ++i) payload += static_cast<char>('A' + i % 26);
    Write(game / "data.txt", payload);
    InitPaths();
    ASSERT_TRUE(PlatSetCurrentDirectory(g_szGameDir));
    const std::string text(900, 't');
    struct Case {
        const char* mWhat;
        std::filesystem::path mFile;
        std::function<void()> mWrite;
        std::string mNew;
    };
    const Case cases[] = {
        {"12: a file extracted", game / "out.bin", [] { ExtractFileToDisk("data.txt", "out.bin"); }, payload},
        {"15: a text written", game / "note.txt", [&] { WriteServiceTextFile("note.txt", text.c_str()); }, text + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        Write(c.mFile, "old");
        const int64_t size = static_cast<int64_t>(c.mNew.size());
        for (int64_t cut : {int64_t{0}, int64_t{1}, size / 2, size - 1}) {
            const ForcedEnd end = RunWithFileLimit(c.mWrite, cut);
            EXPECT_EQ(end, ForcedEnd::Killed) << "cut at " << cut << ": " << ForcedEndName(end);
            EXPECT_EQ(Read(c.mFile), "old") << "cut at " << cut;
        }
        const ForcedEnd whole = RunWithFileLimit(c.mWrite, size);
        EXPECT_EQ(whole, ForcedEnd::Finished) << ForcedEndName(whole);
        EXPECT_TRUE(Read(c.mFile) == c.mNew);
    }
}

TEST_F(Services, FreeSpaceIsThatOfTheFileSystemHoldingThePath)
{
    std::filesystem::create_directories(mGameDir / "sub");
    const std::string game = PlatToEnginePath(mGameDir.c_str());
    const std::string gameSlashed = PlatToEnginePath((mGameDir / "sub").c_str()) + "/";
    // A folder on another file system than the root's, where there is one:
    // there a path's first bytes name a folder of the wrong file system.
    const std::string other = "/dev/shm";
    struct stat otherStat {}, rootStat {};
    const bool otherFs = stat(other.c_str(), &otherStat) == 0 && stat("/", &rootStat) == 0 &&
                         otherStat.st_dev != rootStat.st_dev;
    ASSERT_TRUE(Start("string g = \"" + Escaped(game) + "\"\nstring s = \"" + Escaped(gameSlashed) +
                      "\"\nstring m = \"" + Escaped(game) + "\\\\not\\\\yet\"\nstring d = \"C:/\"\n" +
                      "string o = \"" + other + "/kv/not/yet\"\nint f[5] = -1\n" +
                      Script("system_service service = 34, str1 = g, out = f[0]\n"
                             "system_service service = 34, str1 = s, out = f[1]\n"
                             "system_service service = 34, str1 = m, out = f[2]\n"
                             "system_service service = 34, str1 = d, out = f[3]\n"
                             "system_service service = 34, str1 = o, out = f[4]\n")));
    Passes(1);
    // Each answer is the free space of the file system that holds the path,
    // give or take what other programs wrote meanwhile.
    const int64_t slack = int64_t{1} << 30;
    const int64_t here = PlatGetFreeDiskBytes(game.c_str());
    const int64_t root = PlatGetFreeDiskBytes("\\");
    ASSERT_GT(here, 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_GT(Var(5, i), 0) << i;
        EXPECT_LT(std::llabs(Var(5, i) - here), slack) << i;
    }
    EXPECT_LT(std::llabs(Var(5, 3) - root), slack);
    const int64_t there = PlatGetFreeDiskBytes(other.c_str());
    if (otherFs && std::llabs(there - root) > 4 * slack) {
        EXPECT_LT(std::llabs(Var(5, 4) - there), slack);
    }
}
