// Leaks of other libraries that every test program may meet, known to the
// leak checker from the start.
//
// fontconfig loses a block while it parses its configuration files (once per
// process, on its first use, inside the XML parser's callbacks). The library
// is built without frame pointers, so the leak's recorded stack ends in
// fontconfig itself and only the library's name can tell it.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
