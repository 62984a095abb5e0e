// The test E-mote runtime's presence library: the engine only looks for it.
extern "C" __attribute__((visibility("default"))) int VevevAdoredVersion() { return 1; }
