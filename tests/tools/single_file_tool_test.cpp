// kvsingle: the runtime with a game's pack (and a preview) appended, run as
// a program of its own.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "asm/game_builder.h"
#include "platform/resources.h"
#include "single/single_file_writer.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Stores v least significant byte first, the byte order BMP headers use, so 54 becomes 36 00 00 00
// in hex. The caller has to size b beforehand; nothing here grows it.
void Put32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The reverse of Put32. Each byte is widened to uint32_t before its shift, because a byte of 0x80
// or more shifted by 24 as a plain int would run into the sign bit.
uint32_t Get32(const Bytes& b, size_t at)
{
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// A 24-bit BMP file as paint programs write it: rows padded to 4 bytes.
// Pixel (x, y) from the top is B = x, G = y, R = 7.
Bytes PaddedBmp(int32_t w, int32_t h, bool topDown)
{
    // Rounds the row length up to a multiple of 4. For w = 3 that is (9 + 3) & ~3 = 12, so each
    // row carries 3 bytes of padding that the conversion has to drop.
    const uint32_t stride = (static_cast<uint32_t>(w) * 3 + 3) & ~3u;
    // The zero fill covers the header fields not set below as well as the padding at the end of
    // each row.
    Bytes b(54 + stride * static_cast<uint32_t>(h), 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, static_cast<uint32_t>(b.size()));
    Put32(b, 10, 54);
    Put32(b, 14, 40);
    Put32(b, 18, static_cast<uint32_t>(w));
    // A negative height is how a BMP header says that its rows run from the top down.
    Put32(b, 22, static_cast<uint32_t>(topDown ? -h : h));
    b[26] = 1;
    b[28] = 24;
    for (int32_t y = 0; y < h; ++y) {
        // With h = 2 and bottom-up order, y = 0 goes to file row 1 and y = 1 to file row 0. Only
        // the storage order depends on topDown; the picture stays the same.
        const int32_t fileRow = topDown ? y : h - 1 - y;
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = &b[54 + static_cast<size_t>(fileRow) * stride + static_cast<size_t>(x) * 3];
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = 7;
        }
    }
    return b;
}

// Builds the bytes of a make-believe runtime: 40 filler bytes, then the requested number of
// overlay slots, then a lone tag. The first slot's value therefore lies at 40 +
// kPlatOverlaySlotTagBytes, an offset the slot test relies on.
Bytes Runtime(int32_t slots)
{
    Bytes r(40, 0x90);
    for (int32_t i = 0; i < slots; ++i) {
        r.insert(r.end(), kPlatOverlaySlotTag, kPlatOverlaySlotTag + kPlatOverlaySlotTagBytes);
        // The four bytes between tag and end mark are the field that BuildSingleFile overwrites
        // with the offset of the appended data.
        r.insert(r.end(), {4, 0, 0, 0});
        r.insert(r.end(), kPlatOverlaySlotEnd, kPlatOverlaySlotEnd + kPlatOverlaySlotEndBytes);
    }
    // A copy of the tag alone is no slot.
    r.insert(r.end(), kPlatOverlaySlotTag, kPlatOverlaySlotTag + sizeof(kPlatOverlaySlotTag));
    return r;
}

// Both row orders of the same picture have to give identical output, so the expectations sit
// inside the loop and do not depend on topDown.
TEST(SingleFileWriter, PreviewBecomesUnpaddedBottomUpRows)
{
    for (bool topDown : {false, true}) {
        SCOPED_TRACE(topDown);
        Bytes out;
        std::string error;
        ASSERT_TRUE(ConvertPreviewBitmap(PaddedBmp(3, 2, topDown), &out, &error)) << error;
        // 54 header bytes and two rows of 9 make 72 bytes, where the padded input had 54 + 2 * 12
        // = 78.
        ASSERT_EQ(out.size(), 54u + 3u * 3u * 2u);
        EXPECT_EQ(Get32(out, 22), 2u);  // positive height: bottom-up
        EXPECT_EQ(out[28], 24);
        // The file's first row is the picture's bottom row.
        EXPECT_EQ((Bytes(out.begin() + 54, out.begin() + 63)), (Bytes{0, 1, 7, 1, 1, 7, 2, 1, 7}));
        EXPECT_EQ((Bytes(out.begin() + 63, out.end())), (Bytes{0, 0, 7, 1, 0, 7, 2, 0, 7}));
    }
    Bytes out;
    std::string error;
    Bytes eightBit = PaddedBmp(3, 2, false);
    // Byte 28 is the low byte of the bit depth. Nothing else is altered, so the refusal can only
    // come from the depth.
    eightBit[28] = 8;
    EXPECT_FALSE(ConvertPreviewBitmap(eightBit, &out, &error));
    Bytes cut = PaddedBmp(3, 2, false);
    // 60 bytes leave a whole header but only 6 of the 24 pixel bytes it announces.
    cut.resize(60);
    EXPECT_FALSE(ConvertPreviewBitmap(cut, &out, &error));
}

// The appended block is a 16-byte header starting with KVER, then the preview, then the pack. Its
// offset is read back from the patched slot, which is how the test finds the block in the output.
TEST(SingleFileWriter, SlotIsPatchedAndTheDataAppended)
{
    const Bytes pack = {'K', 'P', 'F', 0, 1, 2};
    const Bytes preview(60, 9);
    Bytes out;
    std::string error;
    ASSERT_TRUE(BuildSingleFile(Runtime(1), pack, preview, &out, &error)) << error;
    const Bytes runtime = Runtime(1);
    const uint32_t overlay = Get32(out, 40 + kPlatOverlaySlotTagBytes);
    // The block starts right behind the untouched length of the runtime; patching the slot
    // replaces bytes and inserts none.
    EXPECT_EQ(overlay, runtime.size());
    EXPECT_EQ((Bytes(out.begin() + overlay, out.begin() + overlay + 4)), (Bytes{'K', 'V', 'E', 'R'}));
    EXPECT_EQ(Get32(out, overlay + 4), 16u + 60u);  // the pack behind the preview
    EXPECT_EQ(Get32(out, overlay + 8), 60u);
    // 16 header bytes and 60 preview bytes put the pack at 76, and it runs to the very end of the
    // file.
    EXPECT_EQ((Bytes(out.begin() + overlay + 76, out.end())), pack);
    // No slot, two slots, or a runtime that carries data already.
    for (const Bytes& bad : {Runtime(0), Runtime(2), out}) {
        Bytes again;
        // The third input is the result built above: it still has exactly one slot, but that slot
        // already points at an appended block, so it must not be taken for a bare runtime.
        EXPECT_FALSE(BuildSingleFile(bad, pack, {}, &again, &error));
    }
}

// A folder whose pack holds no project files (a --loose build) makes no
// single file; a game folder's other files are named as left out.
TEST(SingleFileWriter, LooseBuildsAreRefusedAndWhatIsLeftOutIsNamed)
{
    const fs::path root = MakeTempFolder("kvsingle_loose_");
    ASSERT_FALSE(root.empty());
    fs::create_directories(root / "src" / "files");
    fs::create_directories(root / "src" / "loose" / "movies");
    std::ofstream(root / "src" / "project.kvp") << "width = 320\nheight = 240\n";
    std::ofstream(root / "src" / "main.kvs") << "*SYSTEM_START\n    end_program\n";
    std::ofstream(root / "src" / "files" / "a.txt") << "a";
    std::ofstream(root / "src" / "loose" / "movies" / "intro.ogv") << "clip";
    // Writing a single file does not run the runtime, so the made-up bytes are enough here.
    const Bytes runtime = Runtime(1);
    std::ofstream(root / "runtime", std::ios::binary)
        .write(reinterpret_cast<const char*>(runtime.data()), static_cast<std::streamsize>(runtime.size()));

    std::vector<AsmDiagnostic> diags;
    GameBuildOptions loose;
    loose.mLooseKvbin = true;
    ASSERT_TRUE(BuildGameFolder((root / "src").string(), (root / "loose_game").string(), loose, diags));
    std::string error;
    EXPECT_FALSE(WriteSingleFile((root / "runtime").string(), (root / "loose_game").string(), "",
                                 (root / "out1").string(), &error));
    EXPECT_EQ(error, (root / "loose_game" / "data.kpf").string() +
                         ": the pack holds no project files (kvbin\\kvcfg.kbn), so its single file would not be a "
                         "game; build the game without --loose");
    // A refusal must not leave a partial output file behind.
    EXPECT_FALSE(fs::exists(root / "out1"));

    ASSERT_TRUE(BuildGameFolder((root / "src").string(), (root / "game").string(), GameBuildOptions(), diags));
    // These three additions probe the list of left-out things: a plain file, a folder with nothing
    // in it, and a symbolic link.
    std::ofstream(root / "game" / "kvcfg.dat") << "settings";
    fs::create_directories(root / "game" / "empty");
    fs::create_symlink(root / "runtime", root / "game" / "kavren");
    std::vector<std::string> leftOut;
    ASSERT_TRUE(WriteSingleFile((root / "runtime").string(), (root / "game").string(), "", (root / "out2").string(),
                                &error, &leftOut))
        << error;
    // The empty folder and the link give no entry, and neither does the pack, which goes into the
    // single file. A folder counts as one entry with its number of files, so intro.ogv appears
    // only through "movies/ (1 file)".
    EXPECT_EQ(leftOut, (std::vector<std::string>{"kvcfg.dat", "movies/ (1 file)"}));
    EXPECT_NE(LeftOutWarning(leftOut).find("left out of it: kvcfg.dat, movies/ (1 file). "), std::string::npos);
    fs::remove_all(root);
}

// The runtime of this build with a game appended runs headless on its own,
// its companion libraries beside it, and reads the game from its pack even
// where a loose file of the same name lies beside it.
TEST(SingleFileWriter, BuiltGameRunsAsAProgram)
{
    const char* bin = std::getenv("KAVREN_TEST_BIN");
    // The variable has to name the folder with the built programs. This stops the test before a
    // null pointer could reach the std::string constructor below.
    ASSERT_NE(bin, nullptr);
    const fs::path root = MakeTempFolder("kvsingle_");
    ASSERT_FALSE(root.empty());
    fs::create_directories(root / "src" / "files");
    fs::create_directories(root / "run");
    std::ofstream(root / "src" / "project.kvp") << "width = 320\nheight = 240\nvisible = 0\n";
    // The headless game has no other output the test reads, so it reports what it loaded by making
    // one of two folders in its working directory.
    std::ofstream(root / "src" / "main.kvs") << "string lines[4]\n"
                                                 "*SYSTEM_START\n"
                                                 "    csv_load file = \"msg.csv\", out = lines\n"
                                                 "    if lines[0] == \"packed\"\n"
                                                 "        file_op folder = \"saw_packed\", mkdir = 1\n"
                                                 "    else\n"
                                                 "        file_op folder = \"saw_other\", mkdir = 1\n"
                                                 "    endif\n"
                                                 "    end_program\n";
    std::ofstream(root / "src" / "files" / "msg.csv") << "packed,";
    std::vector<AsmDiagnostic> diags;
    ASSERT_TRUE(BuildGameFolder((root / "src").string(), (root / "game").string(), GameBuildOptions(), diags));
    const std::string kvsingle = std::string(bin) + "/kvsingle " + bin + "/kavren '" + (root / "game").string() +
                                 "' '" + (root / "run" / "kavren-game").string() + "'";
    ASSERT_EQ(std::system(kvsingle.c_str()), 0);
    // Companion libraries are looked for only in the runtime's own folder, so links beside the new
    // program are needed before its first run.
    for (const char* lib : {"libkvzlb.so", "libkvpng.so", "libkvsnp.so"}) {
        fs::create_symlink(fs::path(bin) / lib, root / "run" / lib);
    }
    // The decoy: had the loose file won over the pack, lines[0] would be "loose" and the script
    // would make saw_other.
    std::ofstream(root / "run" / "msg.csv") << "loose,";
    // The cd makes the folder with the decoy the working directory. KAVREN_GAME_DIR is unset so
    // that a value inherited from the caller plays no part, and timeout turns a hang into exit
    // status 124, which fails the check below.
    const std::string run = "cd '" + (root / "run").string() +
                            "' && env -u KAVREN_GAME_DIR KAVREN_PLATFORM=headless timeout " + std::to_string(kRunLimitMs / 1000) +
                            " ./kavren-game";
    const int status = std::system(run.c_str());
    // WEXITSTATUS means something only for a normal exit, so this has to hold first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(fs::is_directory(root / "run" / "saw_packed"));
    EXPECT_FALSE(fs::exists(root / "run" / "saw_other"));

    // Without its companions beside it the program shows each library's box
    // and names on standard error the file it looked for and where.
    for (const char* lib : {"libkvzlb.so", "libkvpng.so", "libkvsnp.so"}) fs::remove(root / "run" / lib);
    // The error text goes to a file outside the run folder, where it can be read back after the
    // program has ended.
    const fs::path err = root / "stderr.txt";
    std::system((run + " >/dev/null 2>'" + err.string() + "'").c_str());
    std::ifstream in(err);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The messages are compared with full paths, so symbolic links in the temporary folder's path
    // are resolved first.
    const std::string dir = fs::canonical(root / "run").string();
    // The message shows the library under its DLL name, while the file looked for on disk has the
    // .so name; both must appear together.
    const std::pair<const char*, const char*> libs[] = {
        {"KVZLB.DLL", "libkvzlb.so"}, {"KVPNG.DLL", "libkvpng.so"}, {"KVSNP.DLL", "libkvsnp.so"}};
    for (const auto& [name, file] : libs) {
        EXPECT_NE(said.find(std::string("] ") + name + " エラーです。"), std::string::npos) << name << "\n" << said;
        EXPECT_NE(said.find(std::string("kavren: ") + name + ": " + dir + "/" + file +
                            " not found (companion libraries are looked for only in the runtime's folder, " + dir + ")"),
                  std::string::npos)
            << name << "\n" << said;
    }
    fs::remove_all(root);
}

}  // namespace
