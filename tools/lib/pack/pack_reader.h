// Reads the names a pack holds, for tools that check what a game folder
// carries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The entry names of a pack in memory (CP932, as stored: lower-case, "\"
// separators), in index order. False when the bytes are no pack or the index
// runs past them.
bool ReadPackNames(const std::vector<uint8_t>& pack, std::vector<std::string>* names);
