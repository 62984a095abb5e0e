// A source folder to a game folder.
//
// Source folder:
//   project.kvp        the project settings
//   **/*.kvs           script files (script file index in path order)
//   files/**           the game's own files (images, sounds, ...)
//   loose/**           files that must exist as plain files (movies)
// Game folder:
//   data.kpf           a pack with "kvbin\*.kbn" and every file of files/
//                      (a pack that holds "kvbin\kvcfg.kbn" marks the game
//                      as packed, so the engine starts it as a finished game)
//   kvbin\*.kbn        with the loose option instead: the project files as
//                      loose files, the pack holding only the game's files
//   **                 every file of loose/ at its path below loose/
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "asm/assembler.h"

struct GameBuildOptions {
    bool mLooseKvbin = false;
    std::string mPackName = "data.kpf";
    // Further folders whose files are packed like those of files/ (files
    // made at build time), by their path inside the folder.
    std::vector<std::string> mExtraFileDirs;
};

// Reads, assembles and writes. False with diagnostics (file and line) when
// the source has errors or a file cannot be read or written.
bool BuildGameFolder(const std::string& sourceDir, const std::string& gameDir, const GameBuildOptions& options,
                     std::vector<AsmDiagnostic>& diags);

// Reads and assembles a source folder into its compiled project files (the
// names without "kvbin\\", the bytes). False with diagnostics.
bool CompileSourceFolder(const std::string& sourceDir, std::vector<std::pair<std::string, std::vector<uint8_t>>>& kvbin,
                         std::vector<AsmDiagnostic>& diags);

// Warns, with file and line, about every image and sound named by a literal
// that none of the game's files (gameFiles: their lookup names) answers as
// the runtime looks it up (the same names tried, with the project's
// extension orders).
void WarnMissingResources(const AsmProgram& program, const std::set<std::string>& gameFiles,
                          std::vector<AsmDiagnostic>& diags);

// The pack-entry form of a relative path: CP932, ASCII letters lower-cased,
// "\" separators.
std::string PackEntryName(const std::string& utf8RelativePath);
