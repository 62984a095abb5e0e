// kvbuild's whole road: the hello example built into a game folder (a pack
// holding the project files), registered and started by the engine, and its
// task "SYSTEM" run from "SYSTEM_START" until command 13 ends the game.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "asm/game_builder.h"
#include "include/engine_state.h"
#include "include/game_window.h"
#include "include/object_node.h"
#include "include/project_config.h"
#include "include/script_file.h"
#include "include/task_record.h"
#include "objects/object_tree.h"
#include "include/script_variable.h"
#include "objects/roots.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "resources/packs.h"
#include "resources/zlib_link.h"
#include "shell/messages.h"
#include "vm/expr.h"
#include "vm/machine.h"
#include "vm/project_files.h"


namespace fs = std::filesystem;

namespace {

std::string SourceRoot()
{
    // The tests run from the build folder; the sources lie beside it.
    for (fs::path p = fs::current_path(); !p.empty() && p != p.root_path(); p = p.parent_path()) {
        if (fs::exists(p / "tools" / "examples" / "hello" / "project.kvp")) return p.string();
    }
    fs::path here = fs::path(KAVREN_SOURCE_DIR);
    return here.string();
}

TEST(GameFolder, BuildsAPackThatTheEngineStartsAndRuns)
{
    const fs::path game = fs::temp_directory_path() / ("kvbuild_test_" + std::to_string(::getpid()));
    fs::remove_all(game);
    std::vector<AsmDiagnostic> diags;
    ASSERT_TRUE(BuildGameFolder((fs::path(SourceRoot()) / "tools" / "examples" / "hello").string(), game.string(),
                                GameBuildOptions(), diags))
        << (diags.empty() ? std::string() : diags[0].Format());
    ASSERT_TRUE(fs::exists(game / "data.kpf"));
    EXPECT_FALSE(fs::exists(game / "kvbin"));

    const std::string before = PlatGetCurrentDirectory();
    ASSERT_TRUE(PlatSetCurrentDirectory(PlatToEnginePath(game.c_str()).c_str()));
    ResetReportState();
    g_bQuitRequested = 0;
    InitScrambleTables();
    ASSERT_EQ(LoadZlibCompanion(), 0);   // the entries are compressed
    InstallExprOpcodes(1);
    ASSERT_EQ(RegisterPacks(), 0);
    EXPECT_EQ(g_bDataPacked, 1);   // the pack holds "kvbin\kvcfg.kbn"

    GameWindow main = GameWindow();
    g_apWindows[0] = &main;
    ASSERT_EQ(LoadProjectConfig(), 0) << g_szErrorText;
    EXPECT_EQ(main.mGameWidth, 640);
    EXPECT_EQ(main.mGameHeight, 480);
    EXPECT_STREQ(g_szTitle, "\x83\x6E\x83\x8D\x81\x5B");   // the title in code page 932
    EXPECT_EQ(g_bDebugMode, 1);

    CreateRootTrees();
    ASSERT_EQ(StartScripts(), 0) << g_szErrorText;
    // "SYSTEM" stands at "SYSTEM_START" with the file's tables.
    ObjectNode* system = FindObject(g_pTaskRoot, "SYSTEM", FindLeaf);
    ASSERT_NE(system, nullptr);
    TaskRecord* task = static_cast<TaskRecord*>(system->mPayload);
    ASSERT_NE(task, nullptr);
    int32_t start = FindLabel("SYSTEM_START", 12);
    ASSERT_GE(start, 0);
    EXPECT_EQ(task->mIp, g_pLabels[start].mIp);
    ASSERT_NE(g_ppScriptFiles[0], nullptr);
    EXPECT_GT(g_ppScriptFiles[0]->mCount, 10);

    // The task runs through its instructions until command 13 ends the game.
    int32_t frames = 0;
    while (g_bQuitRequested == 0 && frames < 1000) {
        ++g_taskPassCount;   // one pass per frame, as the frame tick counts them
        RunTaskTree(g_pTaskRoot);
        PlatSleep(1);
        ++frames;
    }
    EXPECT_EQ(g_bQuitRequested, 1);
    EXPECT_STREQ(g_szErrorText, "");   // ended by command 13, not by a report

    g_apWindows[0] = nullptr;
    g_bQuitRequested = 0;
    ResetProjectTables();
    ClearPackRegistry();
    PlatSetCurrentDirectory(before.c_str());
    fs::remove_all(game);
}

}  // namespace

namespace {

void WriteText(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

TEST(GameFolder, LooseProjectFilesAndSourceErrors)
{
    const fs::path root = fs::temp_directory_path() / ("kvbuild_src_" + std::to_string(::getpid()));
    fs::remove_all(root);
    WriteText(root / "src" / "project.kvp", "title = \"t\"\n");
    WriteText(root / "src" / "main.kvs", "*SYSTEM_START\nend_program\n");
    WriteText(root / "src" / "files" / "BG" / "Sky.png", "png");
    std::vector<AsmDiagnostic> diags;
    GameBuildOptions loose;
    loose.mLooseKvbin = true;
    ASSERT_TRUE(BuildGameFolder((root / "src").string(), (root / "game").string(), loose, diags));
    for (const char* name : {"kvcfg.kbn", "kve.kbn", "kvc.kbn", "kvt.kbn", "kvt_list.kbn", "kvv.kbn", "kvl.kbn",
                             "kvt00000.kbn"})
        EXPECT_TRUE(fs::exists(root / "game" / "kvbin" / name)) << name;
    EXPECT_TRUE(fs::exists(root / "game" / "data.kpf"));
    EXPECT_EQ(PackEntryName("BG/Sky.png"), "bg\\sky.png");

    // Two files that the lookup cannot tell apart.
    WriteText(root / "src" / "files" / "bg" / "sky.png", "png");
    diags.clear();
    EXPECT_FALSE(BuildGameFolder((root / "src").string(), (root / "game2").string(), GameBuildOptions(), diags));
    ASSERT_FALSE(diags.empty());
    EXPECT_NE(diags[0].mMessage.find("bg\\sky.png"), std::string::npos);
    fs::remove_all(root / "src" / "files");

    // A script error names its file and line; nothing is written.
    WriteText(root / "src" / "sub" / "b.kvs", "\nwait frames = )\n");
    diags.clear();
    EXPECT_FALSE(BuildGameFolder((root / "src").string(), (root / "game3").string(), GameBuildOptions(), diags));
    ASSERT_FALSE(diags.empty());
    EXPECT_EQ(diags[0].Format().substr(0, 9), "sub/b.kvs");
    EXPECT_EQ(diags[0].mLine, 2);
    EXPECT_FALSE(fs::exists(root / "game3"));
    fs::remove_all(root);
}

// A source folder without its project settings is told so, by the file's path.
TEST(GameFolder, MissingProjectSettingsAreNamed)
{
    const fs::path root = fs::temp_directory_path() / ("kvbuild_nokvp_" + std::to_string(::getpid()));
    fs::remove_all(root);
    WriteText(root / "src" / "main.kvs", "*SYSTEM_START\nend_program\n");
    std::vector<AsmDiagnostic> diags;
    EXPECT_FALSE(BuildGameFolder((root / "src").string(), (root / "game").string(), GameBuildOptions(), diags));
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_EQ(diags[0].Format(), (root / "src" / "project.kvp").string() +
                                     ": missing: a source folder holds its project settings in project.kvp (see "
                                     "tools/README.md)");
    EXPECT_FALSE(fs::exists(root / "game"));
    fs::remove_all(root);
}

// A game folder that is the source folder or lies inside it (however it is
// written: a trailing separator, "..", a link) is refused with one message
// before anything is written; a folder beside it whose name merely begins
// with the source's name is built.
TEST(GameFolder, GameFolderInsideTheSourceIsRefused)
{
    const fs::path root = fs::temp_directory_path() / ("kvbuild_inside_" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path src = root / "src";
    WriteText(src / "project.kvp", "title = \"t\"\n");
    WriteText(src / "main.kvs", "*SYSTEM_START\nend_program\n");
    fs::create_directories(src / "sub");
    fs::create_directory_symlink(src, root / "link");
    const std::string inside[] = {
        src.string(),
        src.string() + "/",
        (src / "game").string(),
        (src / "sub" / ".." / "game").string(),
        (root / "link").string(),
        (root / "link" / "game").string(),
        (root / "other" / ".." / "src" / "sub" / "game").string(),
    };
    for (const std::string& game : inside) {
        SCOPED_TRACE(game);
        std::vector<AsmDiagnostic> diags;
        EXPECT_FALSE(BuildGameFolder(src.string(), game, GameBuildOptions(), diags));
        ASSERT_EQ(diags.size(), 1u);
        EXPECT_EQ(diags[0].Format(), game + ": the game folder is the source folder or lies inside it: give a game "
                                            "folder outside " + src.string());
        EXPECT_FALSE(fs::exists(src / "data.kpf"));
        EXPECT_FALSE(fs::exists(src / "game"));
        EXPECT_FALSE(fs::exists(src / "sub" / "game"));
    }
    // The source given through the link is the same folder.
    std::vector<AsmDiagnostic> diags;
    EXPECT_FALSE(BuildGameFolder((root / "link").string(), (src / "game").string(), GameBuildOptions(), diags));
    EXPECT_FALSE(fs::exists(src / "game"));
    diags.clear();
    EXPECT_TRUE(BuildGameFolder(src.string(), (root / "src2").string(), GameBuildOptions(), diags))
        << (diags.empty() ? std::string() : diags[0].Format());
    EXPECT_TRUE(fs::exists(root / "src2" / "data.kpf"));
    fs::remove_all(root);
}

// Files below the source's loose/ folder (movies, which must exist as plain
// files) are copied beside the pack with their folders; a copy that cannot be
// made fails the build and names the file.
TEST(GameFolder, LooseFolderIsCopiedBesideThePack)
{
    const fs::path root = fs::temp_directory_path() / ("kvbuild_loose_" + std::to_string(::getpid()));
    fs::remove_all(root);
    WriteText(root / "src" / "project.kvp", "title = \"t\"\n");
    WriteText(root / "src" / "main.kvs", "*SYSTEM_START\nend_program\n");
    WriteText(root / "src" / "loose" / "movies" / "intro.ogv", "OggS movie");
    WriteText(root / "src" / "loose" / "clip.mpg", "mpeg");
    std::vector<AsmDiagnostic> diags;
    ASSERT_TRUE(BuildGameFolder((root / "src").string(), (root / "game").string(), GameBuildOptions(), diags))
        << (diags.empty() ? std::string() : diags[0].Format());
    auto read = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    EXPECT_TRUE(fs::exists(root / "game" / "data.kpf"));
    EXPECT_EQ(read(root / "game" / "movies" / "intro.ogv"), "OggS movie");
    EXPECT_EQ(read(root / "game" / "clip.mpg"), "mpeg");
    EXPECT_FALSE(fs::exists(root / "game" / "loose"));

    // A folder in the way of a copy.
    fs::create_directories(root / "game2" / "clip.mpg");
    diags.clear();
    EXPECT_FALSE(BuildGameFolder((root / "src").string(), (root / "game2").string(), GameBuildOptions(), diags));
    ASSERT_FALSE(diags.empty());
    EXPECT_NE(diags.back().Format().find("loose/clip.mpg"), std::string::npos) << diags.back().Format();
    fs::remove_all(root);
}

}  // namespace

namespace {

// Images and sounds named by literals are looked up among the game's files
// as the runtime looks them up (case and separators folded, "./" and "../"
// resolved, a name without a known extension tried with the project's
// extension order, kcg images under their ".png" name, packed files, the
// further folders' files and plain files beside the pack). A name that no
// file answers is a warning with its file and line; the build goes on.
TEST(GameFolder, LiteralImagesAndSoundsThatNoFileAnswersAreWarned)
{
    const fs::path root = fs::temp_directory_path() / ("kvbuild_names_" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path src = root / "src";
    WriteText(src / "project.kvp", "title = \"t\"\nimage_order = png, bmp\n");
    WriteText(src / "files" / "BG" / "Sky.png", "png");
    WriteText(src / "files" / "gem.kcg", "kcg");
    WriteText(src / "files" / "se" / "click.wav", "wav");
    WriteText(src / "loose" / "pics" / "extra.bmp", "bmp");
    WriteText(src / "loose" / "pics" / "photo.jpg", "jpg");
    WriteText(root / "made" / "music.ogg", "ogg");
    WriteText(src / "main.kvs",
              "string n = \"nowhere\"\n"
              "*SYSTEM_START\n"
              "layer name = \"a\", image = \"bg/sky\", order = 1\n"             // 3
              "layer name = \"b\", image = \"BG\\\\SKY.PNG\", order = 2\n"      // 4
              "layer name = \"c\", image = \"./bg/../bg/sky\", order = 3\n"     // 5
              "layer name = \"d\", image = \"gem\", order = 4\n"                // 6
              "layer name = \"e\", image = \"gem.kcg\", order = 5\n"            // 7: never tried
              "layer name = \"f\", image = \"pics/extra\", order = 6\n"         // 8
              "layer name = \"g\", image = \"pics/photo\", order = 7\n"         // 9: jpg not in the order
              "layer name = \"h\", image = \"pics/photo.jpg\", order = 8\n"     // 10
              "layer name = \"i\", image = n, order = 9\n"                      // 11: not a literal
              "sound path = \"s\", file = \"se/click\"\n"                       // 12
              "sound path = \"m\", file = \"music\"\n"                          // 13
              "sound path = \"x\", file = \"se/Boom\"\n"                        // 14
              "end_program\n");
    GameBuildOptions options;
    options.mExtraFileDirs.push_back((root / "made").string());
    std::vector<AsmDiagnostic> diags;
    ASSERT_TRUE(BuildGameFolder(src.string(), (root / "game").string(), options, diags));
    std::string text;
    for (const AsmDiagnostic& d : diags) {
        EXPECT_TRUE(d.mWarning) << d.Format();
        text += d.Format() + "\n";
    }
    EXPECT_EQ(text,
              "main.kvs:7: warning: no file of the game is the image \"gem.kcg\" (tried gem.kcg.png, gem.kcg.bmp)\n"
              "main.kvs:9: warning: no file of the game is the image \"pics/photo\" (tried pics\\photo.png, "
              "pics\\photo.bmp)\n"
              "main.kvs:14: warning: no file of the game is the sound \"se/Boom\" (tried se\\boom.ogg, se\\boom.wav)\n");
    EXPECT_TRUE(fs::exists(root / "game" / "data.kpf"));

    // In development mode the runtime reads the game's files from files/
    // only: the plain files of loose/ answer nothing there.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> kvbin;
    diags.clear();
    ASSERT_TRUE(CompileSourceFolder(src.string(), kvbin, diags));
    std::string dev;
    for (const AsmDiagnostic& d : diags) dev += std::to_string(d.mLine) + " ";
    EXPECT_EQ(dev, "7 8 9 10 13 14 ");
    fs::remove_all(root);
}

}  // namespace
