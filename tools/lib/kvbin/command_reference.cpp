#include "kvbin/command_reference.h"

#include <map>
#include <sstream>

#include "asm/system_vars.h"
#include "include/command_args.h"
#include "kvbin/command_defs.h"

namespace {

const char* KindText(uint8_t kind)
{
    switch (kind) {
    case kArgString: return "text";
    case kArgCode: return "expression";
    default: return "number";
    }
}

std::string CheckText(uint8_t check)
{
    static const char* const kRanges[] = {
        "",           "0 or more",  "1 or more",  "0-1",         "0-2",         "0-3",         "1-3",
        "0-4",        "0-8",        "1-8",        "0-15",        "0-18",        "0-256",       "1-256",
        "0-512",      "0-1024",     "1-1024",     "128-1024",    "0-2048",      "1-2048",      "0-8192",
        "1-8192",     "16-8192",    "128-8192",   "-1 or a colour 0xRRGGBB",    "a colour 0xRRGGBB",
        "0 to the game width - 1",  "0 to the game height - 1", "0-3",
    };
    static_assert(sizeof kRanges / sizeof kRanges[0] == kArgCheckCount);
    return check < kArgCheckCount ? kRanges[check] : "";
}

std::string Trimmed(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return std::string();
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// "a, b: text" lines -> name -> text.
std::map<std::string, std::string> ParamTexts(const char* params)
{
    std::map<std::string, std::string> out;
    std::istringstream in(params != nullptr ? params : "");
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.find(": ");
        if (colon == std::string::npos) continue;
        const std::string text = Trimmed(line.substr(colon + 2));
        std::istringstream names(line.substr(0, colon));
        std::string name;
        while (std::getline(names, name, ',')) out[Trimmed(name)] = text;
    }
    return out;
}

const KvCommandDoc* DocOf(const std::string& name)
{
    for (const KvCommandDoc& d : StandardCommandDocs())
        if (name == d.mName) return &d;
    return nullptr;
}

// What the numbers without a command of their own do, by their names.
const char* PlaceholderText(const std::string& name)
{
    if (name.rfind("unknown", 0) == 0)
        return "No command has this number: running it stops the game with an internal-error message (900050).";
    if (name.rfind("nop", 0) == 0 || name.rfind("empty", 0) == 0) return "Does nothing.";
    if (name.rfind("check_args", 0) == 0) return "Checks its parameters and does nothing else.";
    return nullptr;
}

// A table cell: "|" would end it.
std::string Cell(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '|') out += "\\|";
        else out += c;
    }
    return out;
}

// The system variables, one row per row of their table.
void WriteSystemVariables(std::ostringstream& md)
{
    md << "## System variables\n\n"
          "Values that the runtime makes when they are read, by name in any\n"
          "expression (ids below 1000; `@id` also works). Elements are given in `[ ]`;\n"
          "the lists of arguments and results use elements 1 to 16. Those marked\n"
          "writable can be assigned; assigning any other stops the game with message\n"
          "101150. Integers, like every integer variable, are 64-bit. A row of\n"
          "several ids is one name per id: `sys_key_hold_0` to `sys_key_hold_128`.\n\n"
          "| id | name | type | elements | meaning |\n| --- | --- | --- | --- | --- |\n";
    static const char* const kTypes[] = {"", "integer", "real", "text"};
    for (const SystemVarDef& v : StandardSystemVars()) {
        if (!v.mFirstOfRow) continue;
        std::string id = std::to_string(v.mId), name = "`" + v.mName + "`";
        if (v.mRowLast != v.mId) {
            const int32_t first = v.mRowName == "sys_mouse_x_window" || v.mRowName == "sys_mouse_y_window" ? 1 : 0;
            id += "-" + std::to_string(v.mRowLast);
            name = "`" + v.mRowName + "_" + std::to_string(first) + "` to `" + v.mRowName + "_" +
                   std::to_string(first + v.mRowLast - v.mId) + "`";
        }
        const std::string elements = v.mDims.empty() ? "-" : "0-" + std::to_string(v.mDims[0] - 1);
        md << "| " << id << " | " << name << " | " << (v.mType <= 3 ? kTypes[v.mType] : "") << " | " << elements
           << " | " << Cell(v.mMeaning) << " |\n";
    }
    md << "\n";
}

}  // namespace

std::string WriteCommandReference()
{
    const std::vector<KvCommandDef>& defs = StandardCommandDefs();
    std::ostringstream md;
    md << "# Script commands\n\n"
          "<!-- Made by kvcmdref from tools/lib/kvbin/command_defs.cpp and command_docs.cpp; do not edit. -->\n\n"
          "Every command that kvbuild accepts, by its number (0 to 120) and our name,\n"
          "with its parameters by id and name. A statement names the command and then\n"
          "gives parameters by name (`wait frames = 30`), by id (`104 0 = 30`) or by\n"
          "position (ids 0, 1, ... before any named one: `wait 30`); `+=`, `-=`, `*=`\n"
          "and `/=` instead of `=` give the parameter an operator, which the\n"
          "parameters marked \"with an operator\" combine with the current value.\n\n"
          "Values: *number* parameters take an integer expression, *text* parameters a\n"
          "text expression, *expression* parameters are kept as code that the command\n"
          "evaluates itself. A range is checked when the command runs: a value outside\n"
          "it stops the game with a numbered message. Query commands write their\n"
          "answer into the variable that `out` names (`out = x`, or `out = &x` for\n"
          "the reference); `q_...` parameters choose what is asked, and the first one\n"
          "given (in the command's own order) decides.\n\n"
          "A name with a number in it (`unknown16`, `nop9`, `check_args15`) holds a\n"
          "place that games do not use. Ids between named parameters are accepted as\n"
          "`p<id>` (`p11`) and left out of the tables.\n\n"
          "Remade with `kvcmdref tools/COMMANDS.md` after a change of the command table\n"
          "or of the descriptions; a test keeps the two equal.\n\n";
    for (size_t n = 0; n < defs.size(); ++n) {
        const KvCommandDef& def = defs[n];
        const KvCommandDoc* doc = DocOf(def.mName);
        md << "## " << n << " `" << def.mName << "`\n\n";
        if (doc != nullptr && doc->mDoes != nullptr && doc->mDoes[0] != '\0') {
            md << doc->mDoes << "\n\n";
        } else if (const char* text = PlaceholderText(def.mName)) {
            md << text << "\n\n";
        }
        if (doc != nullptr && doc->mReturns != nullptr) md << "Returns: " << doc->mReturns << "\n\n";
        if (CommandIsOpenEnded(static_cast<int32_t>(n))) {
            md << "Parameters: ids 0 to 99, numbers, unchecked (`p0` to `p99`).\n\n";
            continue;
        }
        if (def.mParams.empty()) {
            md << "No parameters.\n\n";
            continue;
        }
        const std::map<std::string, std::string> texts = ParamTexts(doc != nullptr ? doc->mParams : nullptr);
        md << "| id | name | value | meaning |\n| --- | --- | --- | --- |\n";
        for (size_t id = 0; id < def.mParams.size(); ++id) {
            const KvParamDef& p = def.mParams[id];
            // An id that no name was given for is a placeholder ("p8").
            if (p.mName == "p" + std::to_string(id) && texts.count(p.mName) == 0) continue;
            std::string value = KindText(p.mKind);
            const std::string range = CheckText(p.mCheck);
            if (!range.empty()) value += ", " + range;
            const auto it = texts.find(p.mName);
            md << "| " << id << " | `" << p.mName << "` | " << value << " | "
               << Cell(it != texts.end() ? it->second : std::string()) << " |\n";
        }
        md << "\n";
    }
    WriteSystemVariables(md);
    return md.str();
}

std::vector<std::string> StaleCommandDocs()
{
    std::vector<std::string> stale;
    for (const KvCommandDoc& doc : StandardCommandDocs()) {
        const int32_t command = FindCommandByName(doc.mName);
        if (command < 0) {
            stale.push_back(std::string("no command \"") + doc.mName + "\"");
            continue;
        }
        for (const auto& [name, text] : ParamTexts(doc.mParams))
            if (FindParamByName(command, name) < 0)
                stale.push_back(std::string(doc.mName) + ": no parameter \"" + name + "\"");
    }
    return stale;
}
