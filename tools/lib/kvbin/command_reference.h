// The command reference for game authors (tools/COMMANDS.md): every command
// and parameter that kvbuild accepts, drawn from the command table and the
// descriptions kept beside it.
#pragma once

#include <string>
#include <vector>

// What a command does and returns, and what its parameters mean (by our
// parameter names: "name: meaning" lines; "a, b: meaning" for several).
struct KvCommandDoc {
    const char* mName;
    const char* mDoes;
    const char* mReturns;   // null: nothing
    const char* mParams;
};
const std::vector<KvCommandDoc>& StandardCommandDocs();

// The whole reference, Markdown.
std::string WriteCommandReference();
// Descriptions that name no command or parameter of the table (a renamed
// parameter leaves its text behind): one line each; empty when all match.
std::vector<std::string> StaleCommandDocs();
