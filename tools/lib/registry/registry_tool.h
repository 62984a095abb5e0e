// The registry files of the desktop runtime, written and read from outside
// it: one file per root below $XDG_CONFIG_HOME/kavren/registry/ (or
// ~/.config/kavren/registry/), through the runtime's own store.
#pragma once

#include <string>

// The folder of the registry files for this environment.
std::string RegistryFolder();
// A text value (REG_SZ, UTF-8 given, CP932 stored) under a key path that
// begins with its root ("HKEY_CURRENT_USER\Software\Game"; "/" also
// separates); an empty name is the key's default value. False with a reason.
bool SetRegistryText(const std::string& folder, const std::string& keyPath, const std::string& name,
                     const std::string& text, std::string* error);
// Reads such a value back (UTF-8).
bool GetRegistryText(const std::string& folder, const std::string& keyPath, const std::string& name,
                     std::string* text, std::string* error);
