// What safe saving asks of the file layer: forcing a file to the disk,
// renaming over an old file, the error number of a failed call in the
// runtime's numbering, a caller's read buffer, and failing writes on demand.
#include <errno.h>
#include <limits.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <string>

#include "platform/file.h"
#include "platform/file_stream.h"
#include "platform_fixture.h"
#include "support/forced_end.h"

namespace {

class DurableFiles : public PlatformTest {
protected:
    void TearDown() override
    {
        PlatSetWriteFailAfter(-1);
        PlatSetFolderSyncFailure(0);
        PlatformTest::TearDown();
    }
    std::string Read(const std::string& enginePath)
    {
        PlatFile* f = PlatFileOpen(enginePath.c_str(), PlatOpenMode::Read);
        if (!f) return "<none>";
        char buf[4096];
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

TEST_F(DurableFiles, AFolderThatRefusesToSyncStillTakesTheRename)
{
    // Network and shared file systems answer a folder's fsync with EINVAL.
    const std::string root = EngineRoot();
    PlatSetFolderSyncFailure(EINVAL);
    WriteFile("a.sd", "old");
    WriteFile("a.tmp", "new");
    WriteFile("b.tmp", "second");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(PlatReplaceFile((root + "\\a.tmp").c_str(), (root + "\\a.sd").c_str()));
    EXPECT_TRUE(PlatReplaceFile((root + "\\b.tmp").c_str(), (root + "\\b.sd").c_str()));
    PlatFile* f = PlatFileCreateBeside((root + "\\c.sd").c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(PlatFileWrite(f, "third", 5), 5);
    EXPECT_TRUE(PlatFileCommit(f));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Read(root + "\\a.sd"), "new");
    EXPECT_EQ(Read(root + "\\b.sd"), "second");
    EXPECT_EQ(Read(root + "\\c.sd"), "third");
    // One line, however many renames.
    EXPECT_EQ(said, "kavren: the folder " + mRoot + " cannot be synced (" + std::strerror(EINVAL) +
                        "): files renamed into it are in place, but a power loss may undo the rename\n");
}

TEST_F(DurableFiles, AFileWrittenBesideItsNameReplacesItOnlyWhole)
{
    const std::string root = EngineRoot();
    const std::string name = root + "\\f.bin";
    WriteFile("f.bin", "old");
    ASSERT_EQ(chmod((mRoot + "/f.bin").c_str(), 0640), 0);
    // Dropped: the old file stays, nothing is left beside it.
    PlatFile* f = PlatFileCreateBeside(name.c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(PlatFileWrite(f, "dropped", 7), 7);
    EXPECT_EQ(Read(name), "old");
    PlatFileClose(f);
    EXPECT_EQ(Read(name), "old");
    EXPECT_FALSE(PlatFileExists((name + ".tmp").c_str()));
    // Committed: the new bytes, with the old file's permissions.
    f = PlatFileCreateBeside(name.c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(PlatFileWrite(f, "new", 3), 3);
    EXPECT_TRUE(PlatFileCommit(f));
    EXPECT_EQ(Read(name), "new");
    struct stat st {};
    ASSERT_EQ(stat((mRoot + "/f.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // A link is written through: it still leads to the file, which is new.
    ASSERT_EQ(symlink((mRoot + "/f.bin").c_str(), (mRoot + "/link.bin").c_str()), 0);
    f = PlatFileCreateBeside((root + "\\link.bin").c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(PlatFileWrite(f, "through", 7), 7);
    EXPECT_TRUE(PlatFileCommit(f));
    struct stat ls {};
    ASSERT_EQ(lstat((mRoot + "/link.bin").c_str(), &ls), 0);
    EXPECT_TRUE(S_ISLNK(ls.st_mode));
    EXPECT_EQ(Read(name), "through");
    // Refused where writing the name itself is refused.
    MakeDir("dir");
    EXPECT_EQ(PlatFileCreateBeside((root + "\\dir").c_str()), nullptr);
    EXPECT_EQ(PlatFileLastError(), 21);
    ASSERT_EQ(chmod((mRoot + "/f.bin").c_str(), 0444), 0);
    if (access((mRoot + "/f.bin").c_str(), W_OK) != 0) {
        EXPECT_EQ(PlatFileCreateBeside(name.c_str()), nullptr);
        EXPECT_EQ(PlatFileLastError(), 13);
        EXPECT_EQ(Read(name), "through");
    }
    // A write that fails (no space left) and is dropped keeps the old file.
    ASSERT_EQ(chmod((mRoot + "/f.bin").c_str(), 0644), 0);
    f = PlatFileCreateBeside(name.c_str());
    ASSERT_NE(f, nullptr);
    PlatSetWriteFailAfter(0);
    EXPECT_EQ(PlatFileWrite(f, "lost", 4), -1);
    PlatSetWriteFailAfter(-1);
    PlatFileClose(f);
    EXPECT_EQ(Read(name), "through");
    EXPECT_FALSE(PlatFileExists((name + ".tmp").c_str()));
}

TEST_F(DurableFiles, ACopyOrAStreamEndedByForceLeavesTheOldFileOrTheWholeNewOne)
{
    const std::string root = EngineRoot();
    std::string data;
    for (int i = 0; i < 200000; ++i) data += static_cast<char>('a' + i % 23);
    WriteFile("source.bin", data);
    const std::string source = root + "\\source.bin";
    const std::string target = root + "\\target.bin";
    struct Writer {
        const char* mWhat;
        std::function<void()> mWrite;
    };
    const Writer writers[] = {
        {"copy", [&] { PlatCopyFile(source.c_str(), target.c_str(), false); }},
        {"stream", [&] {
             FILE* f = PlatOpenWriteStream(target.c_str());
             if (f == nullptr) return;
             std::fwrite(data.data(), 1, data.size(), f);
             PlatCommitWriteStream(f);
         }},
    };
    const int64_t size = static_cast<int64_t>(data.size());
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.mWhat);
        WriteFile("target.bin", "old");
        for (int64_t cut : {int64_t{0}, int64_t{1}, int64_t{65536}, size - 1}) {
            const ForcedEnd end = RunWithFileLimit(w.mWrite, cut);
            EXPECT_EQ(end, ForcedEnd::Killed) << "cut at " << cut << ": " << ForcedEndName(end);
            EXPECT_EQ(Read(target), "old") << "cut at " << cut;
        }
        const ForcedEnd whole = RunWithFileLimit(w.mWrite, size);
        EXPECT_EQ(whole, ForcedEnd::Finished) << ForcedEndName(whole);
        EXPECT_EQ(PlatGetFileSize(target.c_str()), size);
        std::ifstream in(mRoot + "/target.bin", std::ios::binary);
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == data);
    }
    // A copy onto itself keeps the file; a copy that may not replace leaves
    // the old file alone.
    EXPECT_TRUE(PlatCopyFile(source.c_str(), source.c_str(), false));
    EXPECT_EQ(PlatGetFileSize(source.c_str()), size);
    WriteFile("target.bin", "old");
    EXPECT_FALSE(PlatCopyFile(source.c_str(), target.c_str(), true));
    EXPECT_EQ(Read(target), "old");
    // A stream dropped leaves nothing.
    FILE* f = PlatOpenWriteStream((root + "\\fresh.bin").c_str());
    ASSERT_NE(f, nullptr);
    std::fputs("x", f);
    PlatDiscardWriteStream(f);
    EXPECT_FALSE(PlatFileExists((root + "\\fresh.bin").c_str()));
    EXPECT_FALSE(PlatFileExists((root + "\\fresh.bin.tmp").c_str()));
}

}  // namespace
