// Shared set-up for the platform tests: the headless back end started per
// test and reset after it, and a scratch folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/headless.h"
#include "platform/platform.h"
#include "support/wait_until.h"

class PlatformTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("KAVREN_PLATFORM", "headless", 1);
        ASSERT_EQ(PlatInit("kavren-test"), PlatBackend::Headless);
        char tmpl[] = "/tmp/kvplat-XXXXXX";
        char* d = mkdtemp(tmpl);
        ASSERT_NE(d, nullptr);
        mRoot = d;
        char cwd[4096];
        mOldCwd = getcwd(cwd, sizeof(cwd)) != nullptr ? cwd : "/";
    }
    void TearDown() override
    {
        PlatShutdown();
        if (chdir(mOldCwd.c_str()) != 0) {
        }
        std::string cmd = "rm -rf '" + mRoot + "'";
        if (std::system(cmd.c_str()) != 0) {
        }
    }
    // Writes a file below the scratch folder (real, UTF-8 relative path).
    void WriteFile(const std::string& rel, const std::string& data)
    {
        std::ofstream(mRoot + "/" + rel, std::ios::binary) << data;
    }
    void MakeDir(const std::string& rel) { ASSERT_EQ(mkdir((mRoot + "/" + rel).c_str(), 0755), 0) << rel; }
    // The scratch folder as an engine path (CP932, "\").
    std::string EngineRoot() { return PlatToEnginePath(mRoot.c_str()); }

    std::string mRoot;
    std::string mOldCwd;
};
