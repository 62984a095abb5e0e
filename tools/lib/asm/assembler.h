// The assembler of the readable source form: project settings and script
// files in, the compiled project files of a game ("kvbin\*.kbn") out.
//
// Script files (UTF-8), one statement per line; "//" starts a comment:
//   *NAME                       a label
//   int NAME[d1, d2] = 5        a global variable (also real, string);
//   local string NAME = "x"     a variable of this file only;
//   ... group 3                 its variable group (default 0)
//   x = expr, x += expr, a[i] -= expr, x[] = 0 (every element), also *= /= %= &= |= ^=
//   if expr / elif expr / else / endif
//   loop [count] / endloop      (no count: endless)
//   goto NAME                   jump to a label
//   gosub NAME, i1 = 5, s1 = "x"   call a label with arguments
//   wait frames = 30            any command by our name or its number, with its
//   104 1 = 500                 parameters by name or id (=, +=, -=, *=, /=)
//                               or by position (ids 0, 1, ... in order)
// Project settings ("key = value" lines): see ParseProjectSettings.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kvbin/kvbin_files.h"

struct AsmSourceFile {
    std::string mPath;           // relative path, "/" separators, UTF-8
    std::string mText;           // UTF-8
};

struct AsmDiagnostic {
    std::string mFile;
    int32_t mLine = 0;
    std::string mMessage;
    bool mWarning = false;       // a warning does not fail the build
    std::string Format() const;  // "file:line: message", "file:line: warning: message"
};

// An image or sound file that a statement names by a text literal (the layer
// command's image, the sound command's file).
struct AsmResourceUse {
    bool mSound = false;
    std::string mName;           // CP932, as written
    std::string mFile;
    int32_t mLine = 0;
};

struct AsmProgram {
    KvProjectSettings mSettings;
    std::vector<KvScriptFileEntry> mFileList;
    std::vector<std::vector<KvInstr>> mScripts;   // by script file index
    std::vector<KvVarDef> mVars;                   // the game's (the system variables come first in kvv.kbn)
    int32_t mMaxVarId = 0;
    std::vector<KvLabel> mLabels;
    std::vector<AsmResourceUse> mResourceUses;
};

// Project settings: title, width, height, visible, image_order (e.g.
// png,bmp,jpg,gif,webp,psb), sound_order (ogg,wav), game_thread, debug,
// sound (0 off, 1 on, 2 required), resizable, framed, loose_first_unpacked,
// loose_first_packed, kvt_value. Unknown keys are errors.
bool ParseProjectSettings(const std::string& text, const std::string& fileName, KvProjectSettings& settings,
                          std::vector<AsmDiagnostic>& diags);

// Assembles the script files (their order is the script file index).
bool AssembleScripts(const std::vector<AsmSourceFile>& files, AsmProgram& program,
                     std::vector<AsmDiagnostic>& diags);

// Every project file of the program: name ("kvcfg.kbn", ...) and bytes.
std::vector<std::pair<std::string, std::vector<uint8_t>>> BuildKvbinFiles(const AsmProgram& program);
