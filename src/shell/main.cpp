#include "shell/entry.h"

int main(int argc, char** argv) { return KavrenMain(argc, argv); }
