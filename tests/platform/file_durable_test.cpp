// What safe saving asks of the file layer: forcing a file to the disk,
// renaming over an old file, the error number of a failed call in the
// runtime's numbering, a caller's read buffer, and failing writes on demand.
#include <limits.h>

#include <string>

#include "platform/file.h"
#include "platform_fixture.h"

namespace {

class DurableFiles : public PlatformTest {
protected:
    void TearDown() override
    {
        PlatSetWriteFailAfter(-1);
        PlatformTest::TearDown();
    }
    std::string Read(const std::string& enginePath)
    {
        PlatFile* f = PlatFileOpen(enginePath.c_str(), PlatOpenMode::Read);
        if (!f) return "<none>";
        char buf[256];
        int64_t n = PlatFileRead(f, buf, sizeof buf);
        PlatFileClose(f);
        return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
    }
};

TEST_F(DurableFiles, SyncedFileReplacesTheOldOneInOneStep)
{
    const std::string root = EngineRoot();
    WriteFile("save.sd", "old");
    const std::string tmp = root + "\\save.sd.tmp";
    PlatFile* f = PlatFileOpen(tmp.c_str(), PlatOpenMode::Write);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(PlatFileWrite(f, "new bytes", 9), 9);
    EXPECT_TRUE(PlatFileSync(f));
    PlatFileClose(f);
    EXPECT_FALSE(PlatMoveFile(tmp.c_str(), (root + "\\SAVE.SD").c_str()));   // a move never replaces
    EXPECT_TRUE(PlatReplaceFile(tmp.c_str(), (root + "\\SAVE.SD").c_str()));
    EXPECT_EQ(Read(root + "\\save.sd"), "new bytes");
    EXPECT_FALSE(PlatFileExists(tmp.c_str()));
    // Onto a name that does not exist yet, too.
    WriteFile("b.tmp", "b");
    EXPECT_TRUE(PlatReplaceFile((root + "\\b.tmp").c_str(), (root + "\\b.sd").c_str()));
    EXPECT_EQ(Read(root + "\\b.sd"), "b");
    EXPECT_FALSE(PlatReplaceFile((root + "\\missing").c_str(), (root + "\\b.sd").c_str()));
    EXPECT_EQ(PlatFileLastError(), 2);
    EXPECT_EQ(Read(root + "\\b.sd"), "b");
}

TEST_F(DurableFiles, FailedCallsGiveTheRuntimesErrorNumbers)
{
    const std::string root = EngineRoot();
    WriteFile("plain", "x");
    MakeDir("dir");
    struct Case {
        std::string mPath;
        PlatOpenMode mMode;
        int32_t mNumber;
    };
    const Case cases[] = {
        {root + "\\missing.sd", PlatOpenMode::Read, 2},            // ENOENT
        {root + "\\plain\\x.sd", PlatOpenMode::Write, 20},         // ENOTDIR
        {root + "\\dir", PlatOpenMode::Write, 21},                 // EISDIR
        {root + "\\dir", PlatOpenMode::Read, 21},
        {root + "\\" + std::string(NAME_MAX + 1, 'n'), PlatOpenMode::Write, 38},   // ENAMETOOLONG
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlatFileOpen(c.mPath.c_str(), c.mMode), nullptr) << c.mNumber;
        EXPECT_EQ(PlatFileLastError(), c.mNumber) << c.mPath.substr(0, 80);
    }
    EXPECT_FALSE(PlatCreateDirectory((root + "\\plain\\sub").c_str()));
    EXPECT_EQ(PlatFileLastError(), 20);
}

TEST_F(DurableFiles, WritesFailOnDemandWithNoSpaceLeft)
{
    const std::string path = EngineRoot() + "\\cut.bin";
    PlatFile* f = PlatFileOpen(path.c_str(), PlatOpenMode::Write);
    ASSERT_NE(f, nullptr);
    PlatSetWriteFailAfter(5);
    EXPECT_EQ(PlatFileWrite(f, "abc", 3), 3);
    EXPECT_EQ(PlatFileWrite(f, "defg", 4), 2);   // two bytes fit
    EXPECT_EQ(PlatFileLastError(), 28);
    EXPECT_EQ(PlatFileWrite(f, "h", 1), -1);
    EXPECT_EQ(PlatFileLastError(), 28);
    PlatSetWriteFailAfter(-1);
    EXPECT_EQ(PlatFileWrite(f, "ij", 2), 2);
    PlatFileClose(f);
    EXPECT_EQ(Read(path), "abcdeij");
    PlatSetWriteFailAfter(0);
    f = PlatFileOpen(path.c_str(), PlatOpenMode::Write);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(PlatFileWrite(f, "k", 1), -1);
    PlatFileClose(f);
}

TEST_F(DurableFiles, ReadsThroughTheCallersBuffer)
{
    std::string data;
    for (int i = 0; i < 5000; ++i) data += static_cast<char>('a' + i % 26);
    WriteFile("big.bin", data);
    static char s_buffer[1024];
    PlatFile* f = PlatFileOpen((EngineRoot() + "\\big.bin").c_str(), PlatOpenMode::Read);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(PlatFileSetBuffer(f, s_buffer, sizeof s_buffer));
    std::string got(5000, '\0');
    EXPECT_EQ(PlatFileSeek(f, 4000, PlatSeek::Begin), 4000);
    EXPECT_EQ(PlatFileRead(f, &got[4000], 1000), 1000);
    EXPECT_EQ(PlatFileSeek(f, 0, PlatSeek::Begin), 0);
    EXPECT_EQ(PlatFileRead(f, &got[0], 4000), 4000);
    EXPECT_EQ(got, data);
    PlatFileClose(f);
}

}  // namespace
