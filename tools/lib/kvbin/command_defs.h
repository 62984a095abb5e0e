// The command definitions of "kvc.kbn": our names for the 121 commands and
// their parameters, each parameter's ArgKind and ArgCheck; the 37 errno texts
// and the key-number map that the same file carries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "kvbin/kvbin_files.h"

constexpr int32_t kKvCommandCount = 121;

// The 121 definitions, command 0 first (names in ASCII, so already CP932).
const std::vector<KvCommandDef>& StandardCommandDefs();
// True for a command whose parameters are left open-ended: ids 0 to 99,
// numbers, unchecked (its parameter list has not been settled yet).
bool CommandIsOpenEnded(int32_t command);
// Command number by name; -1 when unknown.
int32_t FindCommandByName(const std::string& name);
// The first of the names nearest to a word (fewest letters to change, add or
// remove), names that the word begins first; empty when there is none. A
// name that the word does not begin counts only within maxDistance changes.
std::string NearestName(const std::string& word, const std::vector<std::string>& names,
                        size_t maxDistance = SIZE_MAX);
// The same over several lists, taken as one in their order.
std::string NearestName(const std::string& word, std::initializer_list<const std::vector<std::string>*> lists,
                        size_t maxDistance = SIZE_MAX);
// The command name nearest to a word (fewest letters to change, add or
// remove), for "did you mean"; placeholder names of unused numbers are left out.
// Empty (here and for parameters) for a word longer than 64 bytes.
std::string NearestCommandName(const std::string& word);
// The named parameter of a command nearest to a word, likewise ("p<id>"
// placeholders left out); empty when the command names none.
std::string NearestParamName(int32_t command, const std::string& word);
// Parameter id by name within a command; -1 when unknown.
int32_t FindParamByName(int32_t command, const std::string& name);

// The 37 runtime error texts by errno (CP932).
std::vector<std::string> StandardErrnoTexts();
// Key number -> key index (mouse buttons, letters, digits, function and
// cursor keys by their virtual-key codes).
void StandardKeyMap(uint8_t keyMap[256]);

// The whole "kvc.kbn".
std::vector<uint8_t> WriteStandardCommandFile();
