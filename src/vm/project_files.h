// The project files of "kvbin" read at start-up, and the tables they fill.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/task_record.h"

constexpr int32_t kErrnoTextCount = 37;
constexpr int32_t kKeyMapSize = 256;
constexpr int32_t kVariableFileVersion = 555;

// Command definitions ("kvbin\kvc.kbn"), by command number 0..120.
extern const char* g_ppCmdNames[121];
extern const char** g_pppCmdParamNames[121];
extern const uint8_t* g_ppCmdParamKinds[121];
extern const uint8_t* g_ppCmdParamChecks[121];
extern int32_t g_anCmdParamCount[121];        // parameters in the definition
extern uint32_t g_nCmdTableStamp;             // changes whenever the definitions are cleared
extern const char* g_errnoTexts[kErrnoTextCount];
extern uint8_t g_keyMap[kKeyMapSize];
extern CommandHandler g_commandHandlers[121];

// "kvbin\kvt.kbn": the int32 at offset 12.
extern int32_t g_nVariableFileValue;
// "kvbin\kvv.kbn", kept whole.
extern uint8_t* g_pVarDefs;
extern size_t g_nVarDefsSize;

// Each loader: 0 on success; failures are reported.
int32_t LoadMessageTable();
int32_t LoadCommandTable();
int32_t LoadVariableCount();
int32_t LoadScriptFileList();
int32_t AllocScriptFiles();
int32_t LoadVariableDefinitions();
int32_t InitVariables(int32_t key);
int32_t LoadLabels();
// 0 ready, 1 a project file failed (reported), -1 the task "SYSTEM" is missing.
int32_t StartScripts();

// The same loaders over a file image. The image must come from malloc; the
// loaders that keep it take it over (also on failure), the others free it.
int32_t ParseMessageTable(uint8_t* image, size_t size);
int32_t ParseCommandTable(uint8_t* image, size_t size);
int32_t ParseVariableCount(uint8_t* image, size_t size);
int32_t ParseScriptFileList(uint8_t* image, size_t size);
int32_t ParseVariableDefinitions(uint8_t* image, size_t size);
int32_t ParseLabels(uint8_t* image, size_t size);

// Binds every slot of g_commandHandlers: CmdUnknown, then the fixed handlers.
void BindCommandHandlers();

// Finds a project file in the configured sources and reads it whole into a
// malloc'd block. 0 success; -1 after the report (104060 missing, 104010
// unreadable, 901040 pack unopenable); quiet: no report for a missing file.
int32_t ReadProjectFile(const char* name, uint8_t** data, size_t* size, bool quietWhenMissing);

// Frees every table of the project files (tests, shutdown).
void ResetProjectTables();
