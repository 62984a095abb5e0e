// The registry store: typed values under keys that ignore case, its file
// (atomic rewrites, damaged files left alone) and the store's reader.
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "platform/common/registry_store.h"
#include "platform/registry.h"
#include "platform_fixture.h"
#include "support/own_files.h"

namespace {

class Registry : public PlatformTest {
protected:
    void TearDown() override
    {
        PlatTestSetRegistryFolder("");
        PlatTestClearRegistry();
        PlatformTest::TearDown();
    }
    static int32_t Read(uint32_t root, const char* key, const char* name, std::string* out, uint32_t room = 64)
    {
        std::string buf(room, '\0');
        uint32_t size = room, type = 0;
        const int32_t rc = PlatRegQueryValue(root, key, name, &type, reinterpret_cast<uint8_t*>(buf.data()), &size);
        if (rc == ERROR_SUCCESS) *out = buf.substr(0, size);
        return rc;
    }
    static void Set(uint32_t root, const char* key, const char* name, const std::string& data)
    {
        ASSERT_EQ(PlatRegSetValue(root, key, name, REG_SZ, data.data(), static_cast<uint32_t>(data.size())),
                  ERROR_SUCCESS);
    }
    std::string FileBytes(const std::string& name)
    {
        std::ifstream in(mRoot + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

}  // namespace

TEST_F(Registry, ValuesUnderKeysThatIgnoreCase)
{
    for (bool files : {false, true}) {
        PlatTestClearRegistry();
        PlatTestSetRegistryFolder(files ? mRoot : "");
        Set(HKEY_CURRENT_USER, "Software\\Kv\\Game", "Name", "abc");
        Set(HKEY_CURRENT_USER, "Software\\Kv\\Game", "", "default");
        std::string v;
        EXPECT_EQ(Read(HKEY_CURRENT_USER, "SOFTWARE\\kv\\gAME", "name", &v), ERROR_SUCCESS) << files;
        EXPECT_EQ(v, "abc");
        EXPECT_EQ(Read(HKEY_CURRENT_USER, "Software\\Kv\\Game", "", &v), ERROR_SUCCESS);
        EXPECT_EQ(v, "default");
        // Another root is another store; a buffer too small says so.
        EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, "Software\\Kv\\Game", "Name", &v), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(Read(HKEY_CURRENT_USER, "Software\\Kv\\Game", "Name", &v, 2), ERROR_MORE_DATA);
        // The keys above were made on the way; a key with a sub key stays.
        uint32_t subKeys = 9, values = 9;
        EXPECT_EQ(PlatRegQueryKey(HKEY_CURRENT_USER, "Software\\Kv", &subKeys, &values), ERROR_SUCCESS);
        EXPECT_EQ(subKeys, 1u);
        EXPECT_EQ(values, 0u);
        EXPECT_EQ(PlatRegDeleteKey(HKEY_CURRENT_USER, "Software\\Kv"), ERROR_ACCESS_DENIED);
        EXPECT_EQ(PlatRegDeleteValue(HKEY_CURRENT_USER, "software\\kv\\game", "NAME"), ERROR_SUCCESS);
        EXPECT_EQ(PlatRegDeleteValue(HKEY_CURRENT_USER, "software\\kv\\game", "NAME"), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(PlatRegDeleteKey(HKEY_CURRENT_USER, "Software\\Kv\\Game"), ERROR_SUCCESS);
        EXPECT_EQ(Read(HKEY_CURRENT_USER, "Software\\Kv\\Game", "", &v), ERROR_FILE_NOT_FOUND);
    }
    // Each root has a file of its own; no temporary file is left behind.
    struct stat st {};
    EXPECT_EQ(stat((mRoot + "/HKEY_CURRENT_USER.reg").c_str(), &st), 0);
    EXPECT_EQ(OwnFilesLeft(mRoot), std::vector<std::string>());
}

TEST_F(Registry, HostileKeyPathsReachNoOtherFile)
{
    PlatTestSetRegistryFolder(mRoot);
    Set(HKEY_CURRENT_USER, "..\\..\\HKEY_LOCAL_MACHINE", "v", "x");
    std::string v;
    // ".." is a key name like any other: it stays in the user's file.
    EXPECT_EQ(Read(HKEY_CURRENT_USER, "..\\..\\hkey_local_machine", "v", &v), ERROR_SUCCESS);
    EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, "", "v", &v), ERROR_FILE_NOT_FOUND);
    struct stat st {};
    EXPECT_NE(stat((mRoot + "/HKEY_LOCAL_MACHINE.reg").c_str(), &st), 0);
    const std::string longPart(256, 'a');
    for (const std::string& bad : {std::string("a\\\\b"), std::string("\\a"), std::string("a\\"), longPart}) {
        EXPECT_EQ(PlatRegSetValue(HKEY_CURRENT_USER, bad.c_str(), "v", REG_SZ, "x", 1), ERROR_INVALID_PARAMETER) << bad;
        EXPECT_EQ(Read(HKEY_CURRENT_USER, bad.c_str(), "v", &v), ERROR_INVALID_PARAMETER) << bad;
    }
    EXPECT_EQ(PlatRegSetValue(HKEY_CURRENT_USER, std::string(255, 'a').c_str(), "v", REG_SZ, "x", 1), ERROR_SUCCESS);
    // An unknown root has no file.
    EXPECT_EQ(PlatRegSetValue(0x80000010u, "a", "v", REG_SZ, "x", 1), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, ADamagedFileReadsAsEmptyAndIsNeverRewritten)
{
    PlatTestSetRegistryFolder(mRoot);
    Set(HKEY_CURRENT_USER, "Kv", "v", "x");
    std::string good = FileBytes("HKEY_CURRENT_USER.reg");
    const std::string damaged = good.substr(0, good.size() - 1);
    WriteFile("HKEY_CURRENT_USER.reg", damaged);
    std::string v;
    EXPECT_EQ(Read(HKEY_CURRENT_USER, "Kv", "v", &v), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(PlatRegSetValue(HKEY_CURRENT_USER, "Kv", "w", REG_SZ, "y", 1), ERROR_CANTWRITE);
    EXPECT_EQ(PlatRegDeleteKey(HKEY_CURRENT_USER, "Kv"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FileBytes("HKEY_CURRENT_USER.reg"), damaged);
}

// An empty file (as a full disk or a crash may leave) holds nothing to lose:
// it reads as an empty store, and the next change writes a whole store.
TEST_F(Registry, AnEmptyFileIsAnEmptyStore)
{
    PlatTestSetRegistryFolder(mRoot);
    WriteFile("HKEY_CURRENT_USER.reg", "");
    std::string v;
    EXPECT_EQ(Read(HKEY_CURRENT_USER, "Kv", "v", &v), ERROR_FILE_NOT_FOUND);
    Set(HKEY_CURRENT_USER, "Kv", "v", "x");
    EXPECT_EQ(Read(HKEY_CURRENT_USER, "Kv", "v", &v), ERROR_SUCCESS);
    EXPECT_EQ(v, "x");
    RegStore back;
    const std::string bytes = FileBytes("HKEY_CURRENT_USER.reg");
    EXPECT_TRUE(RegStoreParse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &back));
}

TEST(RegistryStore, TheReaderRefusesEveryDamage)
{
    RegStore s;
    s.mKeys.push_back(RegStoreKey{"A\\B", {RegStoreValue{"v", REG_SZ, {'x', 0}}}});
    const std::vector<uint8_t> good = RegStoreSerialise(s);
    RegStore back;
    ASSERT_TRUE(RegStoreParse(good.data(), good.size(), &back));
    ASSERT_EQ(back.mKeys.size(), 1u);
    EXPECT_EQ(back.mKeys[0].mValues[0].mData.size(), 2u);
    struct Case {
        const char* mWhat;
        std::vector<uint8_t> mBytes;
    };
    auto with = [&](size_t at, uint8_t b) {
        std::vector<uint8_t> v = good;
        v[at] = b;
        return v;
    };
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0);
    RegStore dup;
    dup.mKeys = {RegStoreKey{"a", {}}, RegStoreKey{"A", {}}};
    RegStore dupValue;
    dupValue.mKeys = {RegStoreKey{"a", {RegStoreValue{"v", 1, {}}, RegStoreValue{"V", 1, {}}}}};
    RegStore emptyPart;
    emptyPart.mKeys = {RegStoreKey{"a\\\\b", {}}};
    const Case cases[] = {
        {"magic", with(0, 'X')},
        {"version", with(4, 2)},
        {"key count beyond the data", with(8, 9)},
        {"path length beyond the data", with(12, 200)},
        {"value data length beyond the data", with(good.size() - 6, 0xFF)},
        {"trailing bytes", trailing},
        {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"empty", {}},
        {"a key twice", RegStoreSerialise(dup)},
        {"a value twice", RegStoreSerialise(dupValue)},
        {"an empty path part", RegStoreSerialise(emptyPart)},
    };
    for (const Case& c : cases) {
        RegStore out;
        out.mKeys.push_back(RegStoreKey{});
        EXPECT_FALSE(RegStoreParse(c.mBytes.data(), c.mBytes.size(), &out)) << c.mWhat;
        EXPECT_TRUE(out.mKeys.empty()) << c.mWhat;
    }
    EXPECT_TRUE(RegStoreSameName("\x83\x41" "a", "\x83\x41" "A"));
    // A trail byte that looks like a letter is not folded.
    EXPECT_FALSE(RegStoreSameName("\x83\x61", "\x83\x41"));
    (void)Bytes;
}
