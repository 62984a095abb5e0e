#include "gui/toolkit_log.h"

#include <glib.h>

#include <mutex>
#include <sstream>

namespace {

std::mutex g_mxProblems;
std::vector<std::string> g_aProblems;

GLogWriterOutput KeepProblems(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data)
{
    if ((level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) != 0) {
        std::string domain, message;
        for (gsize i = 0; i < count; ++i) {
            const std::string key = fields[i].key;
            const char* value = static_cast<const char*>(fields[i].value);
            if (value == nullptr || (key != "GLIB_DOMAIN" && key != "MESSAGE")) continue;
            // A length of -1: a text ending in a zero byte.
            const std::string text = fields[i].length < 0 ? std::string(value)
                                                          : std::string(value, static_cast<size_t>(fields[i].length));
            (key == "MESSAGE" ? message : domain) = text;
        }
        const char* kind = (level & G_LOG_LEVEL_WARNING) != 0 ? "WARNING" : "CRITICAL";
        std::lock_guard<std::mutex> lk(g_mxProblems);
        g_aProblems.push_back((domain.empty() ? std::string("?") : domain) + "-" + kind + ": " + message);
    }
    return g_log_writer_default(level, fields, count, data);
}

}  // namespace

void WatchToolkitLog()
{
    static std::once_flag once;
    std::call_once(once, [] { g_log_set_writer_func(KeepProblems, nullptr, nullptr); });
}

size_t ToolkitLogCount()
{
    std::lock_guard<std::mutex> lk(g_mxProblems);
    return g_aProblems.size();
}

std::vector<std::string> ToolkitProblemsSince(size_t count)
{
    std::lock_guard<std::mutex> lk(g_mxProblems);
    return count < g_aProblems.size() ? std::vector<std::string>(g_aProblems.begin() + static_cast<std::ptrdiff_t>(count),
                                                                 g_aProblems.end())
                                      : std::vector<std::string>();
}

std::vector<std::string> ToolkitProblemLines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find("-WARNING **") != std::string::npos || line.find("-CRITICAL **") != std::string::npos)
            out.push_back(line);
    return out;
}
