// kvreg's library: a text value written into the registry files is the one
// the runtime's registry read finds, in the file of its root; values show by
// their type and whole; a damaged file is named and left as it is.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "registry/registry_tool.h"
#include "support/temp_folder.h"
#include "windows/dialogs.h"

namespace {

std::string RegFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs kvreg with the registry folder below root; its status, standard
// output and standard error.
int RunKvreg(const std::filesystem::path& root, const std::string& args, std::string* out, std::string* err)
{
    const char* bin = std::getenv("KAVREN_TEST_BIN");
    if (bin == nullptr) return -1;
    const std::string run = "XDG_CONFIG_HOME='" + root.string() + "' " + bin + "/kvreg " + args + " >'" +
                            (root / "out.txt").string() + "' 2>'" + (root / "err.txt").string() + "'";
    const int status = std::system(run.c_str());
    *out = RegFileBytes(root / "out.txt");
    *err = RegFileBytes(root / "err.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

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
    RegistryValue back;
    ASSERT_TRUE(GetRegistryValue(folder, "HKEY_CURRENT_USER\\software\\mygame", "PLAYER", &back, &error)) << error;
    EXPECT_EQ(back.mType, REG_SZ);
    EXPECT_EQ(ShowRegistryValue(back), "\xE5\xA4\xAA\xE9\x83\x8E");

    // The headless runtime keeps its registry in memory: what kvreg wrote is
    // only in the folder's file, where the runtime pointed at it reads it.
    char buffer[1024] = {};
    EXPECT_NE(ReadRegistryValue(HKEY_CURRENT_USER, "Software\\MyGame", "player", buffer, sizeof(buffer)), 0);
    PlatTestSetRegistryFolder(folder);
    EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, "Software\\MyGame", "player", buffer, sizeof(buffer)), 0);
    EXPECT_STREQ(buffer, "\x91\xBE\x98\x59");  // the same name in code page 932
    EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, "Software\\MyGame", "", buffer, sizeof(buffer)), 0);
    EXPECT_STREQ(buffer, "default text");
    PlatTestSetRegistryFolder("");

    // A path without a root, and an empty part, are refused.
    EXPECT_FALSE(SetRegistryText(folder, "Software/MyGame", "x", "y", &error));
    EXPECT_NE(error.find("no root"), std::string::npos);
    EXPECT_FALSE(SetRegistryText(folder, "HKEY_CURRENT_USER\\\\Software", "x", "y", &error));
    EXPECT_FALSE(GetRegistryValue(folder, "HKEY_CURRENT_USER\\Software\\MyGame", "nobody", &back, &error));
    EXPECT_EQ(error, "no such value");
    std::filesystem::remove_all(folder);
}

// Every value read whole, exactly as long as it is stored (the sanitizers
// see a read past it), shown by its type.
TEST(RegistryTool, ValuesShowByTheirTypeAndWhole)
{
    const std::string folder = MakeTempFolder("kvreg_");
    ASSERT_FALSE(folder.empty());
    struct Case {
        const char* mWhat;
        uint32_t mType;
        std::vector<uint8_t> mData;
        std::string mShown;
    };
    const std::string longText(10000, 'x');
    std::vector<uint8_t> longData(longText.begin(), longText.end());
    longData.push_back(0);
    const Case cases[] = {
        {"text", REG_SZ, {'T', 'a', 'r', 'o', 0}, "Taro"},
        {"text without its zero byte", REG_SZ, {'a', 'b', 'c'}, "abc"},
        {"text over 4096 bytes", REG_SZ, longData, longText},
        {"code page 932 text", REG_SZ, {0x91, 0xBE, 0x98, 0x59, 0}, "\xE5\xA4\xAA\xE9\x83\x8E"},
        {"text up to its first zero byte", REG_EXPAND_SZ, {'%', 'A', '%', 0, 'z', 0}, "%A%"},
        {"texts", REG_MULTI_SZ, {'a', 0, 'b', 'c', 0, 0}, "a\nbc"},
        {"number", REG_DWORD, {42, 0, 0, 0}, "42"},
        {"largest number", REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}, "4294967295"},
        {"big-endian number", REG_DWORD_BIG_ENDIAN, {0, 0, 1, 0}, "256"},
        {"64-bit number", REG_QWORD, {0, 0, 0, 0, 0, 1, 0, 0}, "1099511627776"},
        {"number of the wrong size", REG_DWORD, {1, 2, 3}, "01 02 03"},
        {"binary", REG_BINARY, {0x00, 0xFF, 0x1A}, "00 ff 1a"},
        {"empty binary", REG_BINARY, {}, ""},
        {"no type", REG_NONE, {0x7F}, "7f"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        const std::string name = "v" + std::to_string(n++);
        PlatRegFile file;
        ASSERT_EQ(PlatRegFileSetValue(folder, HKEY_CURRENT_USER, "Kv", name.c_str(), c.mType, c.mData.data(),
                                      static_cast<uint32_t>(c.mData.size()), &file),
                  ERROR_SUCCESS);
        RegistryValue value;
        std::string error;
        ASSERT_TRUE(GetRegistryValue(folder, "HKEY_CURRENT_USER\\Kv", name, &value, &error)) << error;
        EXPECT_EQ(value.mType, c.mType);
        EXPECT_EQ(value.mData, c.mData);
        EXPECT_EQ(ShowRegistryValue(value), c.mShown);
    }
    std::filesystem::remove_all(folder);
}

// A file that holds no store is named, never read as empty and never
// replaced; an empty file holds nothing and is an empty store.
TEST(RegistryTool, DamagedFilesAreNamedAndLeftAlone)
{
    const std::filesystem::path folder = MakeTempFolder("kvreg_");
    ASSERT_FALSE(folder.empty());
    const std::filesystem::path file = folder / "HKEY_CURRENT_USER.reg";
    std::string error;
    ASSERT_TRUE(SetRegistryText(folder.string(), "HKEY_CURRENT_USER\\Kv", "v", "x", &error)) << error;
    const std::string good = RegFileBytes(file);
    for (const std::string& damaged : {good.substr(0, good.size() - 1), std::string("KVRG"), std::string(1, '\0')}) {
        SCOPED_TRACE(damaged.size());
        std::ofstream(file, std::ios::binary | std::ios::trunc) << damaged;
        RegistryValue value;
        EXPECT_FALSE(GetRegistryValue(folder.string(), "HKEY_CURRENT_USER\\Kv", "v", &value, &error));
        EXPECT_EQ(error, file.string() + ": the registry file is damaged; no value can be read from it");
        EXPECT_FALSE(SetRegistryText(folder.string(), "HKEY_CURRENT_USER\\Kv", "w", "y", &error));
        EXPECT_EQ(error, file.string() +
                             ": the registry file is damaged; it is left as it is (move it away to start a new one)");
        EXPECT_EQ(RegFileBytes(file), damaged);
    }

    // A folder where the file should be cannot be read.
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    RegistryValue value;
    EXPECT_FALSE(GetRegistryValue(folder.string(), "HKEY_CURRENT_USER\\Kv", "v", &value, &error));
    EXPECT_EQ(error, file.string() + ": the registry file cannot be read (Is a directory)");
    std::filesystem::remove(file);

    // An empty file: no value in it, and a value set makes it a store.
    std::ofstream(file, std::ios::binary | std::ios::trunc).flush();
    EXPECT_FALSE(GetRegistryValue(folder.string(), "HKEY_CURRENT_USER\\Kv", "v", &value, &error));
    EXPECT_EQ(error, "no such value");
    ASSERT_TRUE(SetRegistryText(folder.string(), "HKEY_CURRENT_USER\\Kv", "v", "again", &error)) << error;
    ASSERT_TRUE(GetRegistryValue(folder.string(), "HKEY_CURRENT_USER\\Kv", "v", &value, &error)) << error;
    EXPECT_EQ(ShowRegistryValue(value), "again");
    std::filesystem::remove_all(folder);
}

// The program finds the runtime's folder from the environment (also when
// the runtime would run headless), says what it finds and ends with status 1
// on a damaged file.
TEST(RegistryTool, KvregUsesTheRuntimesFolderAndNamesADamagedFile)
{
    const std::filesystem::path root = MakeTempFolder("kvreg_");
    ASSERT_FALSE(root.empty());
    std::string out, err;
    ASSERT_EQ(RunKvreg(root, "set HKEY_CURRENT_USER/Software/MyGame player Taro", &out, &err), 0) << err;
    const std::filesystem::path file = root / "kavren" / "registry" / "HKEY_CURRENT_USER.reg";
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
    ASSERT_EQ(RunKvreg(root, "get HKEY_CURRENT_USER/Software/MyGame player", &out, &err), 0) << err;
    EXPECT_EQ(out, "Taro\n");
    PlatRegFile described;
    const uint8_t number[4] = {7, 1, 0, 0};
    ASSERT_EQ(PlatRegFileSetValue((root / "kavren" / "registry").string(), HKEY_CURRENT_USER, "Software\\MyGame",
                                  "count", REG_DWORD, number, 4, &described),
              ERROR_SUCCESS);
    EXPECT_EQ(described.mPath, file.string());
    ASSERT_EQ(RunKvreg(root, "get HKEY_CURRENT_USER/Software/MyGame count", &out, &err), 0) << err;
    EXPECT_EQ(out, "263\n");

    std::ofstream(file, std::ios::binary | std::ios::trunc) << "KVRG damaged";
    EXPECT_EQ(RunKvreg(root, "get HKEY_CURRENT_USER/Software/MyGame player", &out, &err), 1);
    EXPECT_EQ(err, "kvreg: " + file.string() + ": the registry file is damaged; no value can be read from it\n");
    EXPECT_EQ(RunKvreg(root, "set HKEY_CURRENT_USER/Software/MyGame player Jiro", &out, &err), 1);
    EXPECT_NE(err.find(file.string() + ": the registry file is damaged; it is left as it is"), std::string::npos) << err;
    EXPECT_EQ(RegFileBytes(file), "KVRG damaged");
    std::filesystem::remove_all(root);
}

TEST(RegistryTool, TheFolderComesFromTheEnvironment)
{
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    const std::string keptXdg = oldXdg != nullptr ? oldXdg : "";
    const char* oldHome = std::getenv("HOME");
    const std::string keptHome = oldHome != nullptr ? oldHome : "";
    setenv("HOME", "/home/player", 1);
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(PlatRegistryFolder(), "/cfg/kavren/registry");
    setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
    EXPECT_EQ(PlatRegistryFolder(), "/home/player/.config/kavren/registry");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(PlatRegistryFolder(), "/home/player/.config/kavren/registry");
    if (oldXdg != nullptr) setenv("XDG_CONFIG_HOME", keptXdg.c_str(), 1);
    if (oldHome != nullptr) setenv("HOME", keptHome.c_str(), 1);
    else unsetenv("HOME");
}
