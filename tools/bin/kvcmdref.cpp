// kvcmdref: writes the command reference for game authors.
//
//   kvcmdref [OUT.md]
//
// Without a file it prints the reference. tools/COMMANDS.md is its output;
// a test keeps the two equal.
#include "kvbin/command_reference.h"
#include "kvbin/reference_main.h"

int main(int argc, char** argv) { return WriteReferenceMain("kvcmdref", argc, argv, WriteCommandReference()); }
