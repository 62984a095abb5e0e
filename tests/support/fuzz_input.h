// The end of one fuzz input, shared by the fuzz targets.
#pragma once

// Clears what an input's reports left behind: the report state, the quit
// request and the headless back end's call log. A target calls it after every
// input: a log line that outlives the input makes libFuzzer scan the whole
// heap for leaks after it, which costs more than most inputs themselves.
void EndFuzzInput();
