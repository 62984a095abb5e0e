// kvreg's library: a text value written into the registry files is the one
// the runtime's registry read finds, in the file of its root.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/registry.h"
#include "registry/registry_tool.h"
#include "support/temp_folder.h"
#include "windows/dialogs.h"

namespace {

TEST(RegistryTool, WrittenTextIsWhatTheRuntimeReads)
{
    const std::string folder = MakeTempFolder("kvreg_");
    ASSERT_FALSE(folder.empty());
    std::string error;
    ASSERT_TRUE(SetRegistryText(folder, "HKEY_CURRENT_USER/Software/MyGame", "player",
                                "\xE5\xA4\xAA\xE9\x83\x8E", &error))
        << error;
    ASSERT_TRUE(SetRegistryText(folder, "HKEY_CURRENT_USER\\Software\\MyGame", "", "default text", &error)) << error;
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(folder) / "HKEY_CURRENT_USER.reg"));
    std::string back;
    ASSERT_TRUE(GetRegistryText(folder, "HKEY_CURRENT_USER\\software\\mygame", "PLAYER", &back, &error)) << error;
    EXPECT_EQ(back, "\xE5\xA4\xAA\xE9\x83\x8E");

    PlatTestSetRegistryFolder(folder);
    char buffer[1024] = {};
    EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, "Software\\MyGame", "player", buffer, sizeof(buffer)), 0);
    EXPECT_STREQ(buffer, "\x91\xBE\x98\x59");  // the same name in code page 932
    EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, "Software\\MyGame", "", buffer, sizeof(buffer)), 0);
    EXPECT_STREQ(buffer, "default text");
    PlatTestSetRegistryFolder("");

    // A path without a root, and an empty part, are refused.
    EXPECT_FALSE(SetRegistryText(folder, "Software/MyGame", "x", "y", &error));
    EXPECT_NE(error.find("no root"), std::string::npos);
    EXPECT_FALSE(SetRegistryText(folder, "HKEY_CURRENT_USER\\\\Software", "x", "y", &error));
    std::filesystem::remove_all(folder);
}

}  // namespace
