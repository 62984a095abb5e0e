// What safe saving asks of the file layer: forcing a file to the disk,
// renaming over an old file, the error number of a failed call in the
// runtime's numbering, a caller's read buffer, and failing writes on demand.
#include <errno.h>
#include <limits.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <string>

#include "platform/file.h"
#include "platform/file_stream.h"
#include "platform/registry.h"
#include "platform_fixture.h"
#include "support/forced_end.h"
#include "support/own_files.h"

namespace {

class DurableFiles : public PlatformTest {
protected:
    void TearDown() override
    {
        PlatSetWriteFailAfter(-1);
        PlatSetFolderSyncFailure(0);
        PlatSetFileCreateFailure(0);
        PlatSetPredictableOwnNames(false);
        PlatTestSetRegistryFolder("");
        PlatTestClearRegistry();
        PlatformTest::TearDown();
    }
    // The bytes of a file below the scratch folder (real relative path).
    std::string Bytes(const std::string& rel)
    {
        std::ifstream in(mRoot + "/" + rel, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    struct stat Lstat(const std::string& rel)
    {
        struct stat st {};
        lstat((mRoot + "/" + rel).c_str(), &st);
        return st;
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
    EXPECT_EQ(FolderNames(mRoot), std::vector<std::string>{"f.bin"});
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
    EXPECT_EQ(OwnFilesLeft(mRoot), std::vector<std::string>());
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
    // The forced ends left their own files, which nothing after them uses or
    // trips over; a stream dropped leaves nothing.
    const std::vector<std::string> left = OwnFilesLeft(mRoot);
    for (const std::string& name : left) EXPECT_EQ(name.rfind(".target.bin.", 0), 0u) << name;
    FILE* f = PlatOpenWriteStream((root + "\\fresh.bin").c_str());
    ASSERT_NE(f, nullptr);
    std::fputs("x", f);
    PlatDiscardWriteStream(f);
    EXPECT_FALSE(PlatFileExists((root + "\\fresh.bin").c_str()));
    EXPECT_EQ(OwnFilesLeft(mRoot), left);
}

// Every way of writing a file beside its name, as the save, image, service
// and copy code uses them, writing "new <what>" over the name.
struct BesideForm {
    const char* mWhat;
    std::function<bool(const std::string& enginePath, const std::string& bytes)> mWrite;
};
const BesideForm kBesideForms[] = {
    {"file", [](const std::string& path, const std::string& bytes) {
         PlatFile* f = PlatFileCreateBeside(path.c_str());
         if (f == nullptr) return false;
         const int64_t n = static_cast<int64_t>(bytes.size());
         if (PlatFileWrite(f, bytes.data(), n) != n) {
             PlatFileClose(f);
             return false;
         }
         return PlatFileCommit(f);
     }},
    {"stream", [](const std::string& path, const std::string& bytes) {
         FILE* f = PlatOpenWriteStream(path.c_str());
         if (f == nullptr) return false;
         if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
             PlatDiscardWriteStream(f);
             return false;
         }
         return PlatCommitWriteStream(f);
     }},
    {"copy", [](const std::string& path, const std::string& bytes) {
         const std::string source = path + ".source";
         FILE* f = std::fopen(PlatResolvePath(source.c_str()).c_str(), "wb");
         if (f == nullptr) return false;
         std::fwrite(bytes.data(), 1, bytes.size(), f);
         std::fclose(f);
         const bool ok = PlatCopyFile(source.c_str(), path.c_str(), false);
         PlatDeleteFile(source.c_str());
         return ok;
     }},
};

TEST_F(DurableFiles, OwnFilesBesideANameFollowAndRemoveNothingThatStandsThere)
{
    const std::string root = EngineRoot();
    const std::string outside = mRoot + "/outside";
    MakeDir("outside");
    MakeDir("d");
    PlatSetPredictableOwnNames(true);
    struct Obstacle {
        const char* mWhat;
        bool mOldNameIsLink;  // "<name>.tmp": a link leading outside, else the user's own file
    };
    for (const BesideForm& form : kBesideForms) {
        for (const Obstacle& o : {Obstacle{"a link at <name>.tmp", true}, Obstacle{"a user's <name>.tmp", false}}) {
            for (bool existed : {false, true}) {
                SCOPED_TRACE(std::string(form.mWhat) + ", " + o.mWhat + (existed ? ", over an old file" : ", new"));
                ASSERT_EQ(std::system(("rm -rf '" + mRoot + "/d' '" + outside + "' && mkdir '" + mRoot + "/d' '" +
                                       outside + "'")
                                          .c_str()),
                          0);
                WriteFile("outside/a", "outside a");
                WriteFile("outside/b", "outside b");
                if (existed) WriteFile("d/f.sd", "old");
                if (o.mOldNameIsLink) ASSERT_EQ(symlink((outside + "/a").c_str(), (mRoot + "/d/f.sd.tmp").c_str()), 0);
                else WriteFile("d/f.sd.tmp", "the user's");
                // The first own name leads outside; the second is what a
                // killed run left.
                ASSERT_EQ(symlink((outside + "/b").c_str(), (mRoot + "/d/.f.sd.000000000000").c_str()), 0);
                WriteFile("d/.f.sd.000000000001", "left by a killed run");
                const std::vector<std::string> before = FolderNames(mRoot + "/d");
                ASSERT_TRUE(form.mWrite(root + "\\d\\f.sd", std::string("new ") + form.mWhat));
                EXPECT_EQ(Bytes("outside/a"), "outside a");
                EXPECT_EQ(Bytes("outside/b"), "outside b");
                EXPECT_EQ(Bytes("d/.f.sd.000000000001"), "left by a killed run");
                EXPECT_TRUE(S_ISLNK(Lstat("d/.f.sd.000000000000").st_mode));
                if (o.mOldNameIsLink) EXPECT_TRUE(S_ISLNK(Lstat("d/f.sd.tmp").st_mode));
                else EXPECT_EQ(Bytes("d/f.sd.tmp"), "the user's");
                EXPECT_TRUE(S_ISREG(Lstat("d/f.sd").st_mode));
                EXPECT_EQ(Bytes("d/f.sd"), std::string("new ") + form.mWhat);
                std::vector<std::string> after = before;
                if (!existed) after.push_back("f.sd");
                std::sort(after.begin(), after.end());
                EXPECT_EQ(FolderNames(mRoot + "/d"), after);
                EXPECT_EQ(FolderNames(outside), (std::vector<std::string>{"a", "b"}));
            }
        }
    }
    // A folder full of names in the way: the write fails (file exists) and
    // nothing there is touched.
    for (int i = 0; i < 100; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "d/.g.sd.%012d", i);
        WriteFile(name, "taken");
    }
    WriteFile("d/g.sd", "old g");
    const size_t names = FolderNames(mRoot + "/d").size();
    EXPECT_FALSE(kBesideForms[0].mWrite(root + "\\d\\g.sd", "new g"));
    EXPECT_EQ(PlatFileLastError(), 17);
    EXPECT_EQ(Bytes("d/g.sd"), "old g");
    EXPECT_EQ(Bytes("d/.g.sd.000000000099"), "taken");
    EXPECT_EQ(FolderNames(mRoot + "/d").size(), names);
}

TEST_F(DurableFiles, OwnNamesAreRandomFitTheFolderAndKeepTheUsualPermissions)
{
    const std::string root = EngineRoot();
    const mode_t oldMask = umask(022);
    // Drawn at random: the names of two files written at once differ, and
    // neither is left behind. A new name gets the umask's permissions.
    PlatFile* a = PlatFileCreateBeside((root + "\\n.sd").c_str());
    PlatFile* b = PlatFileCreateBeside((root + "\\n.sd").c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    std::vector<std::string> own = OwnFilesLeft(mRoot);
    ASSERT_EQ(own.size(), 2u);
    EXPECT_NE(own[0], own[1]);
    for (const std::string& name : own) {
        EXPECT_EQ(name.rfind(".n.sd.", 0), 0u) << name;
        EXPECT_EQ(Lstat(name).st_mode & 07777, 0644u) << name;
    }
    EXPECT_EQ(PlatFileWrite(a, "a", 1), 1);
    EXPECT_EQ(PlatFileWrite(b, "b", 1), 1);
    EXPECT_TRUE(PlatFileCommit(a));
    EXPECT_TRUE(PlatFileCommit(b));
    EXPECT_EQ(Bytes("n.sd"), "b");
    EXPECT_EQ(FolderNames(mRoot), std::vector<std::string>{"n.sd"});
    EXPECT_EQ(Lstat("n.sd").st_mode & 07777, 0644u);
    // Over an old file the new one has the old one's permissions from the start.
    ASSERT_EQ(chmod((mRoot + "/n.sd").c_str(), 0664), 0);
    a = PlatFileCreateBeside((root + "\\n.sd").c_str());
    ASSERT_NE(a, nullptr);
    own = OwnFilesLeft(mRoot);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(Lstat(own[0]).st_mode & 07777, 0664u);
    EXPECT_TRUE(PlatFileCommit(a));
    EXPECT_EQ(Lstat("n.sd").st_mode & 07777, 0664u);
    umask(oldMask);
    // A name as long as a folder allows: its own file's name is cut to fit.
    const std::string longName(NAME_MAX, 'x');
    PlatFile* f = PlatFileCreateBeside((root + "\\" + longName).c_str());
    ASSERT_NE(f, nullptr) << PlatFileLastError();
    EXPECT_EQ(PlatFileWrite(f, "long", 4), 4);
    EXPECT_TRUE(PlatFileCommit(f));
    EXPECT_EQ(Bytes(longName), "long");
    EXPECT_EQ(OwnFilesLeft(mRoot), std::vector<std::string>());
}

TEST_F(DurableFiles, AFolderThatRefusesNewFilesHasItsFilesWrittenInPlace)
{
    // An installed game folder that may not be written, with files in it
    // that may (the tests run as root, so the refusal is injected).
    const std::string root = EngineRoot();
    PlatTestSetRegistryFolder(mRoot);
    ASSERT_EQ(PlatRegSetValue(HKEY_CURRENT_USER, "Software\\Kv", "v", REG_SZ, "before", 6), ERROR_SUCCESS);
    const std::string oldLong(5000, 'o');
    for (const BesideForm& form : kBesideForms) WriteFile(std::string(form.mWhat) + ".sd", oldLong);
    WriteFile("dropped.sd", "old");
    std::vector<ino_t> inodes;
    for (const BesideForm& form : kBesideForms) inodes.push_back(Lstat(std::string(form.mWhat) + ".sd").st_ino);
    const ino_t registryInode = Lstat("HKEY_CURRENT_USER.reg").st_ino;
    for (int refusal : {EACCES, EPERM}) {
        SCOPED_TRACE(std::strerror(refusal));
        PlatSetFileCreateFailure(refusal);
        testing::internal::CaptureStderr();
        for (size_t i = 0; i < std::size(kBesideForms); ++i) {
            const BesideForm& form = kBesideForms[i];
            const std::string rel = std::string(form.mWhat) + ".sd";
            EXPECT_TRUE(form.mWrite(root + "\\" + rel, std::string("new ") + form.mWhat)) << form.mWhat;
            EXPECT_EQ(Bytes(rel), std::string("new ") + form.mWhat) << form.mWhat;
            EXPECT_EQ(Lstat(rel).st_ino, inodes[i]) << form.mWhat << ": written in place";
        }
        // The registry's store likewise.
        EXPECT_EQ(PlatRegSetValue(HKEY_CURRENT_USER, "Software\\Kv", "v", REG_SZ, "after", 5), ERROR_SUCCESS);
        EXPECT_EQ(Lstat("HKEY_CURRENT_USER.reg").st_ino, registryInode);
        // Dropped before the commit: the old file keeps its bytes.
        PlatFile* f = PlatFileCreateBeside((root + "\\dropped.sd").c_str());
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(PlatFileWrite(f, "never", 5), 5);
        PlatFileClose(f);
        EXPECT_EQ(Bytes("dropped.sd"), "old");
        // A file that is not there yet cannot be made at all.
        EXPECT_EQ(PlatFileCreateBeside((root + "\\absent.sd").c_str()), nullptr);
        EXPECT_EQ(PlatFileLastError(), refusal == EACCES ? 13 : 1);
        EXPECT_FALSE(PlatFileExists((root + "\\absent.sd").c_str()));
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said, "kavren: the folder " + mRoot + " refuses new files (" + std::strerror(refusal) +
                            "): files in it are written in place, and a crash while one is written may leave it "
                            "damaged\n");
    }
    uint32_t type = 0, size = 16;
    char value[16] = {};
    EXPECT_EQ(PlatRegQueryValue(HKEY_CURRENT_USER, "Software\\Kv", "v", &type, reinterpret_cast<uint8_t*>(value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::string(value, size), "after");
    // Any other failure to make the new file is a failure, never a write in place.
    PlatSetFileCreateFailure(ENOSPC);
    EXPECT_FALSE(kBesideForms[0].mWrite(root + "\\file.sd", "no room"));
    EXPECT_EQ(PlatFileLastError(), 28);
    EXPECT_EQ(Bytes("file.sd"), "new file");
    EXPECT_EQ(OwnFilesLeft(mRoot), std::vector<std::string>());
}

}  // namespace
