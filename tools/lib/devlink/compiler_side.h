// The compiler's side of the development compiler link: kvbuild started by
// the runtime as "system\KVCom\KVCom.exe kv" compiles the source-form game
// folder that shared block 1 names, hands the compiled project files over in
// shared block 2 and names the folder's "files\" as the data folder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// The records of block 2: name length (with its zero), name, size, data.
std::vector<uint8_t> BuildHandOverBlock(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files);

// Runs the exchange with the waiting runtime. Messages (compile errors) go to
// errors and, when the compile fails, to the runtime as the messages file. Returns the process exit code: 0 compiled and handed over, 1 a
// compile error (reported to the runtime as a failure) or no runtime waiting.
int RunAsScriptCompiler(std::FILE* errors, uint32_t ackWaitMs = 60000);
