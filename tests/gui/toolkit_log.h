// The toolkit's warnings and criticals (GLib's log of GTK, GDK, GLib and the
// libraries beside them) in this process, and the same lines in the standard
// error of a runtime started as a process of its own: every GUI test fails on
// any of them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Starts keeping them (once per process; later calls do nothing). Each line
// still goes to standard error as before.
void WatchToolkitLog();
// How many were kept so far, and the ones kept since such a count.
size_t ToolkitLogCount();
std::vector<std::string> ToolkitProblemsSince(size_t count);
// The lines of a text (a child's standard error) that the toolkit's log
// writes for a warning or a critical.
std::vector<std::string> ToolkitProblemLines(const std::string& text);
