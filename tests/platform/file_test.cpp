/*
 * Runs the platform file calls against real folders and files that SetUp() lays out before each
 * test. EngineRoot() names the test's root folder in the engine's spelling, while mRoot is the
 * same place as a real path, so a test feeds in the first and checks against the second. Engine
 * paths may use either slash, any letter case and CP932 bytes; the real names on disk are UTF-8
 * and keep their own case. Later steps in a test build on the files earlier ones left behind, so
 * their order matters.
 */
#include <sys/stat.h>

#include <vector>

#include "platform/file.h"
#include "platform/text.h"
#include "platform_fixture.h"

namespace {

class PlatformFiles : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        MakeDir("Data");
        MakeDir("Data/Sub Dir");
        WriteFile("Data/Sub Dir/File.TXT", "hello");
        MakeDir("\xE8\xA1\xA8\xE7\xA4\xBA");  // 表示
        WriteFile("\xE8\xA1\xA8\xE7\xA4\xBA/a.txt", "x");
        WriteFile("b.txt", "bb");
        WriteFile("A.txt", "a");
        WriteFile("_z.txt", "z");
    }
};

TEST_F(PlatformFiles, ResolvesEnginePathsIgnoringCase)
{
    const std::string root = EngineRoot();
    const std::string sjisFolder = PlatUtf8ToSjis("\xE8\xA1\xA8\xE7\xA4\xBA");
    // The second byte of 表 must not be taken for a separator, or the folder name would be cut in
    // two and never found.
    ASSERT_EQ(sjisFolder.substr(0, 2), "\x95\x5C");  // 表 ends in the byte of "\"
    // The rows mix separators and case, repeat separators, put a drive letter in front, and end in
    // a separator, which is dropped. In the row with ".", "x" does not exist, yet "x\\.." cancels
    // out and leaves Data.
    struct Case {
        std::string mEngine;
        std::string mReal;
    } cases[] = {
        {root + "\\data\\sub dir\\file.txt", mRoot + "/Data/Sub Dir/File.TXT"},
        {root + "/DATA/SUB DIR/FILE.txt", mRoot + "/Data/Sub Dir/File.TXT"},
        {root + "\\\\data//sub dir\\\\/file.txt", mRoot + "/Data/Sub Dir/File.TXT"},
        {"c:" + root + "\\Data\\Sub Dir\\File.TXT", mRoot + "/Data/Sub Dir/File.TXT"},
        {"C:\\" + root.substr(1) + "\\data", mRoot + "/Data"},
        {root + "\\" + sjisFolder + "\\A.TXT", mRoot + "/\xE8\xA1\xA8\xE7\xA4\xBA/a.txt"},
        {root + "\\data\\.\\x\\..\\sub dir", mRoot + "/Data/Sub Dir"},
        // Parts that do not exist are kept as written, after the last one that does.
        {root + "\\data\\NewDir\\X.txt", mRoot + "/Data/NewDir/X.txt"},
        {root + "\\data\\", mRoot + "/Data"},
    };
    for (const Case& c : cases) EXPECT_EQ(PlatResolvePath(c.mEngine.c_str()), c.mReal) << c.mEngine;

    ASSERT_TRUE(PlatSetCurrentDirectory((root + "\\DATA").c_str()));
    EXPECT_EQ(PlatResolvePath("sub dir\\file.txt"), mRoot + "/Data/Sub Dir/File.TXT");
    // The folder was set as "DATA" but comes back with its case on disk and a closing backslash.
    EXPECT_EQ(PlatGetCurrentDirectory(), root + "\\Data\\");
    EXPECT_FALSE(PlatSetCurrentDirectory((root + "\\missing").c_str()));
    EXPECT_EQ(PlatToEnginePath((mRoot + "/\xE8\xA1\xA8\xE7\xA4\xBA").c_str()), root + "\\" + sjisFolder);
}

TEST_F(PlatformFiles, ExactNameWinsAndNewFilesAreFound)
{
    // Both names can exist side by side only on a case-sensitive file system, so this test needs
    // one.
    WriteFile("Case.txt", "upper");
    WriteFile("case.txt", "lower");
    const std::string root = EngineRoot();
    EXPECT_EQ(PlatResolvePath((root + "\\case.txt").c_str()), mRoot + "/case.txt");
    EXPECT_EQ(PlatResolvePath((root + "\\Case.txt").c_str()), mRoot + "/Case.txt");
    // Neither file matches exactly here, so either is a correct answer.
    std::string any = PlatResolvePath((root + "\\CASE.TXT").c_str());
    EXPECT_TRUE(any == mRoot + "/Case.txt" || any == mRoot + "/case.txt") << any;

    // A name looked up while missing is found once it exists (the cached
    // listing follows the folder).
    EXPECT_EQ(PlatResolvePath((root + "\\data\\later.txt").c_str()), mRoot + "/Data/later.txt");
    // The write has to follow the first lookup: that one gives the name as asked, and the second
    // must give the spelling on disk.
    WriteFile("Data/LATER.txt", "1");
    EXPECT_EQ(PlatResolvePath((root + "\\data\\later.txt").c_str()), mRoot + "/Data/LATER.txt");
}

TEST_F(PlatformFiles, ListsFoldersSortedIgnoringCase)
{
    std::vector<PlatDirEntry> list;
    ASSERT_TRUE(PlatListDirectory(EngineRoot().c_str(), list));
    std::vector<std::string> names;
    for (const PlatDirEntry& e : list) names.push_back(e.mName);
    // Plain byte order would put "b.txt" after "Data" and "_z.txt". Here "_" sorts after the
    // letters, as it does when they are compared as capitals (0x5F after 0x5A).
    const std::vector<std::string> want = {"A.txt", "b.txt", "Data", "_z.txt", PlatUtf8ToSjis("\xE8\xA1\xA8\xE7\xA4\xBA")};
    EXPECT_EQ(names, want);
    EXPECT_FALSE(list[0].mIsDir);
    EXPECT_EQ(list[1].mSize, 2);
    EXPECT_TRUE(list[2].mIsDir);
    EXPECT_FALSE(PlatListDirectory((EngineRoot() + "\\missing").c_str(), list));
}

TEST_F(PlatformFiles, ReadsWritesCopiesMovesAndDeletes)
{
    const std::string root = EngineRoot();
    const std::string f = root + "\\DATA\\new.bin";
    PlatFile* w = PlatFileOpen(f.c_str(), PlatOpenMode::Write);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(PlatFileWrite(w, "0123456789", 10), 10);
    // Asked before the close, so the size must already count the ten bytes just written.
    EXPECT_EQ(PlatFileSize(w), 10);
    PlatFileClose(w);
    EXPECT_TRUE(PlatFileExists((root + "\\data\\NEW.BIN").c_str()));
    EXPECT_EQ(PlatGetFileSize(f.c_str()), 10);

    PlatFile* rw = PlatFileOpen(f.c_str(), PlatOpenMode::ReadWrite);
    ASSERT_NE(rw, nullptr);
    // Three back from the end of ten bytes is 7, so the read of 16 gets just three bytes and the
    // next one gets 0.
    EXPECT_EQ(PlatFileSeek(rw, -3, PlatSeek::End), 7);
    char buf[16] = {};
    EXPECT_EQ(PlatFileRead(rw, buf, 16), 3);
    EXPECT_EQ(std::string(buf, 3), "789");
    EXPECT_EQ(PlatFileRead(rw, buf, 16), 0);
    EXPECT_EQ(PlatFileSeek(rw, 2, PlatSeek::Begin), 2);
    // From "0123456789", "ab" replaces "23", the read takes "45", and "!" replaces "6". The file
    // is then "01ab45!789", and the append makes it eleven bytes.
    EXPECT_EQ(PlatFileWrite(rw, "ab", 2), 2);
    EXPECT_EQ(PlatFileTell(rw), 4);
    // C streams need a seek or flush between writing and reading; the caller here does neither.
    EXPECT_EQ(PlatFileRead(rw, buf, 2), 2);  // a read right after a write
    EXPECT_EQ(std::string(buf, 2), "45");
    EXPECT_EQ(PlatFileWrite(rw, "!", 1), 1);  // and a write right after a read
    PlatFileClose(rw);

    PlatFile* ap = PlatFileOpen(f.c_str(), PlatOpenMode::Append);
    ASSERT_NE(ap, nullptr);
    EXPECT_EQ(PlatFileWrite(ap, "Z", 1), 1);
    PlatFileClose(ap);
    PlatFile* r = PlatFileOpen(f.c_str(), PlatOpenMode::Read);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(PlatFileRead(r, buf, 16), 11);
    EXPECT_EQ(std::string(buf, 11), "01ab45!789Z");
    PlatFileClose(r);

    EXPECT_EQ(PlatFileOpen((root + "\\missing.bin").c_str(), PlatOpenMode::Read), nullptr);
    EXPECT_EQ(PlatFileOpen((root + "\\data").c_str(), PlatOpenMode::Read), nullptr);  // a folder is no file
    EXPECT_EQ(PlatGetFileSize((root + "\\missing.bin").c_str()), -1);

    const std::string copy = root + "\\copy.bin";
    // With the last argument true an existing target makes the copy fail; with false it is
    // overwritten.
    EXPECT_TRUE(PlatCopyFile(f.c_str(), copy.c_str(), true));
    EXPECT_FALSE(PlatCopyFile(f.c_str(), copy.c_str(), true));
    EXPECT_TRUE(PlatCopyFile(f.c_str(), copy.c_str(), false));
    EXPECT_EQ(PlatGetFileSize(copy.c_str()), 11);
    EXPECT_FALSE(PlatMoveFile(f.c_str(), copy.c_str()));  // never replaces
    EXPECT_TRUE(PlatMoveFile(copy.c_str(), (root + "\\moved.bin").c_str()));
    EXPECT_FALSE(PlatFileExists(copy.c_str()));
    EXPECT_TRUE(PlatDeleteFile((root + "\\MOVED.BIN").c_str()));
    EXPECT_FALSE(PlatDeleteFile((root + "\\moved.bin").c_str()));

    const std::string dir = root + "\\Data\\Made";
    EXPECT_TRUE(PlatCreateDirectory(dir.c_str()));
    EXPECT_TRUE(PlatCreateDirectory(dir.c_str()));  // exists afterwards
    EXPECT_TRUE(PlatDirectoryExists((root + "\\data\\made").c_str()));
    // Data still holds "Sub Dir", new.bin and Made, so it must stay; Made is empty and can go.
    EXPECT_FALSE(PlatRemoveDirectory((root + "\\data").c_str()));  // not empty
    EXPECT_TRUE(PlatRemoveDirectory((root + "\\data\\made").c_str()));
    EXPECT_FALSE(PlatDirectoryExists(dir.c_str()));
}

}  // namespace
