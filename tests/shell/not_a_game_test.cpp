// The built runtime started, as a user starts it, on folders that hold no
// game: besides the library notices it names the folder and what is missing
// on standard error, and ends with a failure status. And the frames that
// KAVREN_FRAMES asks for land in a folder that did not exist.
#include <sys/wait.h>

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
    // Runs the runtime headless on a game folder with extra environment;
    // standard error lands in mStderr. Returns the exit status (-1 when the
    // program did not exit by itself).
    int Run(const std::filesystem::path& gameDir, const std::string& env = "")
    {
        const std::filesystem::path err = mGameDir / "stderr.txt";
        const std::string cmd = "env KAVREN_PLATFORM=headless KAVREN_GAME_DIR='" + gameDir.string() +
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
        // The notices are still shown (headless: their box on standard error) ...
        EXPECT_NE(mStderr.find("[License Information]"), std::string::npos);
        // ... and one line names the folder as it was given and what is missing.
        const std::vector<std::string> lines = LinesStartingWith(mStderr, "kavren: ");
        ASSERT_EQ(lines.size(), 1u) << mStderr;
        EXPECT_EQ(lines[0], "kavren: " + dir.string() + ": " + c.mSays);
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
