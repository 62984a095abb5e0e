// The game folder of a fuzz target that reads files: made once per process.
#pragma once

#include <string>

// On the first call: the headless platform, the scramble tables and the
// compression companion, and a new temporary folder (its name starts with
// prefix; in memory where /dev/shm exists; removed at exit) made the game
// folder and the current directory. Returns that folder's real path; aborts
// when it cannot be made.
const std::string& SetUpFuzzGameDir(const char* prefix);
