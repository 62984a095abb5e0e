// The built runtime started as a user starts it. On folders that hold no
// game it names the folder and what is missing, in a box before the library
// notices and on standard error after them, and ends with a failure status.
// The outputs named by the environment land where the user means, and user
// folders too long for a save folder leave saves in the game's own folder.
#include <sys/wait.h>

#include <cstring>
#include <random>

#include "pack/pack_writer.h"
#include "shell_fixture.h"

namespace {

std::string ReadWhole(const std::filesystem::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
        at = end + 1;
    }
    return out;
}

}  // namespace

class RuntimeProgram : public ShellTest {
protected:
    // Runs the runtime headless on a game folder with extra environment,
    // started in the folder from (by default the test's); standard error
    // lands in mStderr. Returns the exit status (-1 when the program did not
    // exit by itself).
    int Run(const std::filesystem::path& gameDir, const std::string& env = "", const std::filesystem::path& from = {})
    {
        const std::filesystem::path err = mGameDir / "stderr.txt";
        const std::string cd = from.empty() ? std::string() : "cd '" + from.string() + "' && ";
        const std::string cmd = cd + "env KAVREN_PLATFORM=headless KAVREN_GAME_DIR='" + gameDir.string() +
                                "' XDG_RUNTIME_DIR='" + std::getenv("XDG_RUNTIME_DIR") + "' " + env + " timeout " +
                                std::to_string(kRunLimitMs / 1000) + " '" +
                                RuntimeBinary() + "' >/dev/null 2>'" + err.string() + "'";
        const int status = std::system(cmd.c_str());
        mStderr = ReadWhole(err);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string mStderr;
};

TEST_F(RuntimeProgram, FolderWithoutAGameIsNamedWithWhatIsMissing)
{
    if (RuntimeBinary().empty()) GTEST_SKIP() << "the runtime program is not built";
    struct Case {
        const char* mFolder;   // below the test's folder; capitals and a blank as a user may write them
        void (*mFill)(const std::filesystem::path& dir);
        const char* mSays;
    } cases[] = {
        {"Empty Folder", [](const std::filesystem::path& d) { std::filesystem::create_directories(d); },
         "not a game: no pack (.kpf) and no project files (kvbin)"},
        {"NotThere", [](const std::filesystem::path&) {}, "the game folder does not exist"},
        {"ZeroPack",
         [](const std::filesystem::path& d) {
             std::filesystem::create_directories(d);
             std::ofstream(d / "data.kpf");
         },
         "not a game: damaged pack data.kpf (empty); no project files (kvbin)"},
        {"RandomPack",
         [](const std::filesystem::path& d) {
             std::filesystem::create_directories(d / "pac");
             std::mt19937 random(24);
             std::string bytes(5000, '\0');
             for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
             bytes[0] = 'k';  // never the pack magic
             std::ofstream(d / "pac" / "Data.KPF", std::ios::binary) << bytes;
         },
         "not a game: damaged pack pac/Data.KPF (not a pack); no project files (kvbin)"},
        {"PicturesOnly",
         [](const std::filesystem::path& d) {
             std::filesystem::create_directories(d);
             PackWriterEntry e;
             e.mName = "bg.bmp";
             e.mData = {'B', 'M'};
             WritePackFile((d / "data.kpf").string(), {e});
         },
         "not a game: no pack holds the project files (kvbin\\kvcfg.kbn)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mFolder);
        const std::filesystem::path dir = mGameDir / c.mFolder;
        c.mFill(dir);
        EXPECT_EQ(Run(dir), 1);
        // One line names the folder as it was given, what is missing and how
        // to make a game there: in a box before the notices (headless: each
        // box on standard error) ...
        const std::string says = dir.string() + ": " + c.mSays +
                                 "; to make one, build the game's sources into this folder with kvbuild: "
                                 "kvbuild <source folder> \"" + dir.string() + "\"";
        const size_t box = mStderr.find("[kavren] " + says + "\n");
        const size_t notices = mStderr.find("[License Information]");
        EXPECT_NE(box, std::string::npos) << mStderr;
        EXPECT_NE(notices, std::string::npos);
        EXPECT_LT(box, notices);
        // ... and as the last line, after them.
        const std::vector<std::string> lines = LinesStartingWith(mStderr, "kavren: ");
        ASSERT_EQ(lines.size(), 1u) << mStderr;
        EXPECT_EQ(lines[0], "kavren: " + says);
        EXPECT_EQ(mStderr.size() - mStderr.rfind(lines[0]), lines[0].size() + 1) << "not the last line";
    }
}

TEST_F(RuntimeProgram, LooseProjectFilesWithoutTheCompilerAreNamed)
{
    if (RuntimeBinary().empty()) GTEST_SKIP() << "the runtime program is not built";
    ASSERT_TRUE(WriteGame("*SYSTEM_START\n    end_program\n", kDefaultProject, true));
    EXPECT_EQ(Run(mGameDir), 1);
    const std::vector<std::string> lines = LinesStartingWith(mStderr, "kavren: ");
    ASSERT_EQ(lines.size(), 1u) << mStderr;
    EXPECT_NE(lines[0].find(mGameDir.string() + ": the project files in kvbin are not packed"), std::string::npos);
    EXPECT_NE(lines[0].find("system/KVCom/KVCom.exe"), std::string::npos);
    EXPECT_NE(lines[0].find("build the game without --loose"), std::string::npos);
    EXPECT_NE(mStderr.find("[kavren] " + lines[0].substr(8) + "\n"), std::string::npos) << mStderr;
}

TEST_F(RuntimeProgram, AGameStillEndsWithZeroAndSaysNothing)
{
    if (RuntimeBinary().empty()) GTEST_SKIP() << "the runtime program is not built";
    ASSERT_TRUE(WriteGame("*SYSTEM_START\n    loop 3\n        wait frames = 1\n    endloop\n    end_program\n"));
    // The frames go into a folder that does not exist yet, two levels deep.
    const std::filesystem::path frames = mGameDir / "out" / "frames";
    EXPECT_EQ(Run(mGameDir, "KAVREN_FRAMES='" + frames.string() + "'"), 0);
    EXPECT_TRUE(LinesStartingWith(mStderr, "kavren: ").empty()) << mStderr;
    EXPECT_TRUE(std::filesystem::exists(frames / "w0-000001.png"));
}

TEST_F(RuntimeProgram, OutputPathsFromTheEnvironmentAreTakenFromTheStartFolder)
{
    if (RuntimeBinary().empty()) GTEST_SKIP() << "the runtime program is not built";
    ASSERT_TRUE(WriteGame("*SYSTEM_START\n    loop 3\n        wait frames = 1\n    endloop\n    end_program\n",
                          std::string(kDefaultProject) + "sound = 1\n"));
    const std::filesystem::path start = MakeTempDir("start");
    struct Output {
        const char* mVariable;
        const char* mValue;      // relative
        const char* mExpected;   // what appears below the start folder
    } outputs[] = {
        {"KAVREN_FRAMES", "out/frames", "out/frames/w0-000001.png"},
        {"KAVREN_CALL_LOG", "calls.log", "calls.log"},
        {"KAVREN_AUDIO_WAV", "mix.wav", "mix.wav"},
    };
    std::string env;
    for (const Output& o : outputs) env += std::string(o.mVariable) + "='" + o.mValue + "' ";
    EXPECT_EQ(Run(mGameDir, env, start), 0) << mStderr;
    for (const Output& o : outputs) {
        SCOPED_TRACE(o.mVariable);
        EXPECT_GT(std::filesystem::file_size(start / o.mExpected), 0u);
        EXPECT_FALSE(std::filesystem::exists(mGameDir / o.mExpected));
    }
    std::error_code ec;
    std::filesystem::remove_all(start, ec);
}

TEST_F(RuntimeProgram, UserFoldersTooLongForTheSaveFolderLeaveSavesInTheGame)
{
    if (RuntimeBinary().empty()) GTEST_SKIP() << "the runtime program is not built";
    const std::filesystem::path top = MakeTempDir("long");
    // A folder of exactly `length` bytes below the test's own.
    auto longFolder = [&](const char* name, size_t length) {
        const std::string head = (top / name).string() + "/";
        const std::filesystem::path p = head + std::string(length - head.size(), 'd');
        std::filesystem::create_directories(p);
        return p;
    };
    // A home whose ".local/" ends at byte 259: its data folder is longer
    // than 260 bytes (cut there, it was a folder in "~/.local/", and the save
    // folder with it). The game lies in it, its program's path
    // ("~/g/kavren") just within 260 bytes.
    const std::filesystem::path home = longFolder("home", 259 - std::strlen("/.local/"));
    const std::filesystem::path game = home / "g";
    // 259 bytes: cut at 260, the save folder became this folder itself.
    const std::filesystem::path data = longFolder("data", 259);
    const std::filesystem::path noConfig = top / "config";
    std::filesystem::create_directories(noConfig);
    std::filesystem::create_directories(home / ".local");
    const std::string base = "HOME='" + home.string() + "' XDG_CONFIG_HOME='" + noConfig.string() + "' ";
    struct Case {
        const char* mName;
        int32_t mMode;
        std::string mEnv;
        std::string mSays;
    } cases[] = {
        {"Application Data in the home", 1, base + "XDG_DATA_HOME=",
         "the Application Data folder is unknown or longer than 260 bytes"},
        {"Application Data named", 1, base + "XDG_DATA_HOME='" + data.string() + "'",
         "the save folder " + data.string() + "/dara_SaveData/kestrelwind/save is longer than 260 bytes"},
        {"My Documents", 2, base, "the My Documents folder is unknown or longer than 260 bytes"},
    };
    // A file of the user's that a script names from the game folder.
    const std::filesystem::path victim = home / ".local" / "victim.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        std::ofstream(victim) << "keep";
        ASSERT_TRUE(WriteGame("int a = 5\n*SYSTEM_START\n    save_data file = \"y\", dno = 1, var = a\n"
                              "    file_op file = \"../.local/victim.txt\", delete = 1\n    end_program\n"));
        WriteFile("kvsfs.dat", Options({{21, c.mMode}}));
        std::error_code ec;
        std::filesystem::remove_all(game, ec);
        std::filesystem::copy(mGameDir, game, std::filesystem::copy_options::recursive);
        EXPECT_EQ(Run(game, c.mEnv), 0) << mStderr;
        EXPECT_NE(mStderr.find("kavren: " + c.mSays + ": saves go to the game's own folder save/ instead\n"),
                  std::string::npos) << mStderr;
        EXPECT_EQ(LinesStartingWith(mStderr, "kavren: ").size(), 1u) << mStderr;
        EXPECT_TRUE(std::filesystem::exists(game / "save" / "y.sd"));
        EXPECT_TRUE(std::filesystem::exists(victim));
    }
    std::error_code ec;
    std::filesystem::remove_all(top, ec);
}

TEST_F(RuntimeProgram, AGameFolderWhoseNameIsNotTextIsToldSo)
{
    if (RuntimeBinary().empty()) GTEST_SKIP() << "the runtime program is not built";
    ASSERT_TRUE(WriteGame("*SYSTEM_START\n    end_program\n"));
    const std::filesystem::path top = MakeTempDir("names");
    // "café" in Latin-1 (not UTF-8) and "ゲーム" in UTF-8, each holding the game.
    const std::filesystem::path latin1 = top / std::string("caf\xE9 game");
    const std::filesystem::path text = top / std::string("\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0");
    for (const std::filesystem::path& to : {latin1, text})
        std::filesystem::copy(mGameDir, to, std::filesystem::copy_options::recursive);
    EXPECT_EQ(Run(latin1), 1) << mStderr;
    const std::string says = "the game folder " + top.string() + "/caf\\xE9 game has a name that is not valid " +
                             "text (UTF-8): a game folder's name must be valid text; rename the folder";
    const std::vector<std::string> lines = LinesStartingWith(mStderr, "kavren: ");
    ASSERT_EQ(lines.size(), 1u) << mStderr;
    EXPECT_EQ(lines[0], "kavren: " + says);
    EXPECT_NE(mStderr.find("[kavren] " + says + "\n"), std::string::npos) << mStderr;
    EXPECT_EQ(mStderr.find("does not exist"), std::string::npos) << mStderr;
    // A name that is text is a game folder like any other.
    EXPECT_EQ(Run(text), 0) << mStderr;
    EXPECT_TRUE(LinesStartingWith(mStderr, "kavren: ").empty()) << mStderr;
    std::error_code ec;
    std::filesystem::remove_all(top, ec);
}

TEST_F(RuntimeProgram, AGameFolderLongerThanThePathLimitIsRefusedNotCutToItsParent)
{
    if (RuntimeBinary().empty()) GTEST_SKIP() << "the runtime program is not built";
    ASSERT_TRUE(WriteGame("*SYSTEM_START\n    end_program\n"));
    const std::filesystem::path top = MakeTempDir("long");
    // A parent folder of 100 bytes holding a game that would end well, and
    // in it a game folder of 300 bytes: a path cut at 260 bytes leads to
    // the parent.
    const std::string topText = top.string() + "/";
    ASSERT_LT(topText.size(), 90u);
    const std::filesystem::path parent = topText + std::string(100 - topText.size(), 'p');
    const std::filesystem::path game = parent.string() + "/" + std::string(300 - parent.string().size() - 1, 'g');
    ASSERT_EQ(game.string().size(), 300u);
    std::filesystem::create_directories(game);
    for (const std::filesystem::path& to : {parent, game}) {
        std::filesystem::copy(mGameDir, to, std::filesystem::copy_options::recursive |
                                                std::filesystem::copy_options::overwrite_existing);
    }
    const std::string says =
        "kavren: the game folder " + game.string() + " is too long: its path with the program's name must fit in 260 bytes\n";
    // Named by KAVREN_GAME_DIR.
    EXPECT_EQ(Run(game), 1) << mStderr;
    EXPECT_EQ(LinesStartingWith(mStderr, "kavren: ").size(), 1u) << mStderr;
    EXPECT_NE(mStderr.find(says), std::string::npos) << mStderr;
    // The program's own path: a link named kavren in the folder.
    std::filesystem::create_symlink(RuntimeBinary(), game / "kavren");
    const std::filesystem::path err = top / "stderr.txt";
    const std::string cmd = "env -u KAVREN_GAME_DIR KAVREN_PLATFORM=headless XDG_RUNTIME_DIR='" +
                            std::string(std::getenv("XDG_RUNTIME_DIR")) + "' timeout " +
                            std::to_string(kRunLimitMs / 1000) + " '" + (game / "kavren").string() +
                            "' >/dev/null 2>'" + err.string() + "'";
    const int status = std::system(cmd.c_str());
    const std::string said = ReadWhole(err);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << said;
    EXPECT_EQ(LinesStartingWith(said, "kavren: ").size(), 1u) << said;
    EXPECT_NE(said.find(says), std::string::npos) << said;
    // The parent's game itself runs and ends well.
    EXPECT_EQ(Run(parent), 0) << mStderr;
    std::error_code ec;
    std::filesystem::remove_all(top, ec);
}
