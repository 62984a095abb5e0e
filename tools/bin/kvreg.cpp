// kvreg: puts a text value into the desktop runtime's registry, or shows one.
//
//   kvreg set <key path> <value name> <text>
//   kvreg get <key path> <value name>
//
// The key path begins with its root ("HKEY_CURRENT_USER\Software\MyGame",
// "/" also separates); the value name "" is the key's default value. The
// files are those the runtime reads: $XDG_CONFIG_HOME/kavren/registry/
// (~/.config/kavren/registry/ without it), one per root.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/registry.h"
#include "registry/registry_tool.h"

int main(int argc, char** argv)
{
    const bool set = argc == 5 && std::strcmp(argv[1], "set") == 0;
    const bool get = argc == 4 && std::strcmp(argv[1], "get") == 0;
    if (!set && !get) {
        std::fprintf(stderr, "usage: kvreg set <key path> <value name> <text>\n"
                             "       kvreg get <key path> <value name>\n");
        return 2;
    }
    std::string error;
    RegistryValue value;
    const std::string folder = PlatRegistryFolder();
    const bool ok = set ? SetRegistryText(folder, argv[2], argv[3], argv[4], &error)
                        : GetRegistryValue(folder, argv[2], argv[3], &value, &error);
    if (!ok) {
        std::fprintf(stderr, "kvreg: %s\n", error.c_str());
        return 1;
    }
    if (get) std::printf("%s\n", ShowRegistryValue(value).c_str());
    return 0;
}
