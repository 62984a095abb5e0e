// kvmsgref: writes the messages reference for game authors.
//
//   kvmsgref [OUT.md]
//
// Without a file it prints the reference. tools/MESSAGES.md is its output;
// a test keeps the two equal.
#include "asm/message_reference.h"
#include "kvbin/reference_main.h"

int main(int argc, char** argv) { return WriteReferenceMain("kvmsgref", argc, argv, WriteMessageReference()); }
