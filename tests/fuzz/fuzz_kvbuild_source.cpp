// kvbuild's reader of a game's source: the project settings (project.kvp)
// and the script files (.kvs), all in memory, into the compiled project
// files. The input is split at form feeds (byte 0x0C): the first part is
// project.kvp, each further part one script file, in script file index
// order. The literal images and sounds are looked up among a few game files
// as a build does; nothing is written.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "asm/game_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts;
    size_t at = 0;
    for (;;) {
        const size_t end = input.find('\f', at);
        parts.push_back(input.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    std::vector<AsmDiagnostic> diags;
    AsmProgram program;
    bool ok = ParseProjectSettings(parts[0], "project.kvp", program.mSettings, diags);
    std::vector<AsmSourceFile> scripts;
    for (size_t i = 1; i < parts.size(); ++i) {
        std::string name = std::to_string(i);
        scripts.push_back({"s" + std::string(name.size() < 2 ? 2 - name.size() : 0, '0') + name + ".kvs", parts[i]});
    }
    if (scripts.empty()) return 0;
    ok = AssembleScripts(scripts, program, diags) && ok;
    if (!ok) {
        for (const AsmDiagnostic& d : diags) (void)d.Format();
        return 0;
    }
    static const std::set<std::string> kGameFiles = {"bg.png", "title.png", "bgm.ogg", "se\\click.wav"};
    WarnMissingResources(program, kGameFiles, diags);
    for (const AsmDiagnostic& d : diags) (void)d.Format();
    (void)BuildKvbinFiles(program);
    return 0;
}
