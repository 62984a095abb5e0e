// Opening outside files for reading without ever waiting in the open: only
// regular files are opened; a FIFO (whose open would wait for a writer), a
// folder or a missing name give null at once.
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file.h"
#include "platform/text.h"
#include "platform_fixture.h"

namespace {

class OpenRegular : public PlatformTest {};

TEST_F(OpenRegular, OnlyRegularFilesOpenAndNothingWaits)
{
    const std::string root = EngineRoot();
    WriteFile("Pack.KPF", "KPF data");
    MakeDir("folder.kpf");
    ASSERT_EQ(mkfifo((mRoot + "/fifo.kpf").c_str(), 0600), 0);
    ASSERT_EQ(symlink((mRoot + "/fifo.kpf").c_str(), (mRoot + "/link.kpf").c_str()), 0);

    // A regular file reads as with PlatFileOpen, its name found ignoring case.
    PlatFile* f = PlatFileOpen((root + "\\pack.kpf").c_str(), PlatOpenMode::Read);
    ASSERT_NE(f, nullptr);
    char buf[16] = {};
    EXPECT_EQ(PlatFileRead(f, buf, 16), 8);
    EXPECT_EQ(std::string(buf, 8), "KPF data");
    EXPECT_EQ(PlatFileSize(f), 8);
    PlatFileClose(f);

    for (const char* name : {"\\fifo.kpf", "\\link.kpf", "\\folder.kpf", "\\missing.kpf"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(PlatFileOpen((root + name).c_str(), PlatOpenMode::Read), nullptr);
        EXPECT_NE(PlatFileLastError(), 0);
    }
    // The FIFO is still there, untouched, and no writer ever waited on it.
    struct stat st;
    ASSERT_EQ(lstat((mRoot + "/fifo.kpf").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
