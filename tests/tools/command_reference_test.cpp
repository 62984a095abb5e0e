// The command reference beside the tools is the one the command table and
// its descriptions make, and every description still names a command or
// parameter of the table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "asm/system_vars.h"
#include "kvbin/command_defs.h"
#include "kvbin/command_reference.h"

namespace {

std::filesystem::path CommittedReference()
{
    // The tests run from the build folder; the sources lie beside it.
    namespace fs = std::filesystem;
    for (fs::path p = fs::current_path(); !p.empty() && p != p.root_path(); p = p.parent_path())
        if (fs::exists(p / "tools" / "COMMANDS.md")) return p / "tools" / "COMMANDS.md";
    return fs::path(KAVREN_SOURCE_DIR) / "tools" / "COMMANDS.md";
}

TEST(CommandReference, CommittedFileIsTheGeneratedOne)
{
    std::ifstream in(CommittedReference(), std::ios::binary);
    ASSERT_TRUE(in) << CommittedReference();
    const std::string committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(committed == WriteCommandReference())
        << "tools/COMMANDS.md is out of date: remake it with kvcmdref tools/COMMANDS.md";
}

TEST(CommandReference, DescriptionsNameCommandsAndParametersOfTheTable)
{
    for (const std::string& stale : StaleCommandDocs()) ADD_FAILURE() << stale;
    // Every command of the table has its heading; a named parameter its row.
    const std::string text = WriteCommandReference();
    const std::vector<KvCommandDef>& defs = StandardCommandDefs();
    for (size_t n = 0; n < defs.size(); ++n) {
        EXPECT_NE(text.find("## " + std::to_string(n) + " `" + defs[n].mName + "`\n"), std::string::npos) << n;
        if (CommandIsOpenEnded(static_cast<int32_t>(n))) continue;
        for (size_t id = 0; id < defs[n].mParams.size(); ++id) {
            const std::string& name = defs[n].mParams[id].mName;
            if (name == "p" + std::to_string(id)) continue;
            EXPECT_NE(text.find("| " + std::to_string(id) + " | `" + name + "` |"), std::string::npos)
                << defs[n].mName << " " << name;
        }
    }
    // Every system variable has its row, with a meaning.
    for (const SystemVarDef& v : StandardSystemVars()) {
        if (!v.mFirstOfRow) continue;
        EXPECT_NE(text.find("| " + std::to_string(v.mId) + (v.mRowLast != v.mId ? "-" : " |")), std::string::npos)
            << v.mName;
        EXPECT_NE(std::string(v.mMeaning), "") << v.mName;
    }
}

}  // namespace
