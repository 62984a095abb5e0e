// The registry files of the desktop runtime, written and read from outside
// it: one file per root in a folder (the runtime's is PlatRegistryFolder()),
// through the runtime's own store.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A text value (REG_SZ, UTF-8 given, CP932 stored) under a key path that
// begins with its root ("HKEY_CURRENT_USER\Software\Game"; "/" also
// separates); an empty name is the key's default value. False with a reason
// (a damaged file is named and left as it is).
bool SetRegistryText(const std::string& folder, const std::string& keyPath, const std::string& name,
                     const std::string& text, std::string* error);

struct RegistryValue {
    uint32_t mType = 0;
    std::vector<uint8_t> mData;
};
// A value of any type and size. False with a reason.
bool GetRegistryValue(const std::string& folder, const std::string& keyPath, const std::string& name,
                      RegistryValue* value, std::string* error);
// A value as kvreg shows it: text (REG_SZ, REG_EXPAND_SZ up to the first zero
// byte; REG_MULTI_SZ one text a line) in UTF-8, a number (REG_DWORD,
// REG_DWORD_BIG_ENDIAN, REG_QWORD of their size) in decimal, anything else as
// hexadecimal bytes separated by blanks.
std::string ShowRegistryValue(const RegistryValue& value);
