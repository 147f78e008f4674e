#include "lib/QvNeuron/ns/src/model/nserror.h"

#include <cstdio>
#include <mutex>

namespace {

struct Sinks {
    std::mutex lock;
    NsTextSink print;
    std::function<void(int, const std::string&)> log;
};

Sinks& sinks()
{
    static Sinks s;
    return s;
}

} // namespace

const char* ns_error_code_to_string(nserror e)
{
    switch (ns_error_code(e)) {
    case 0: return "";
    case NS_ERROR_INVAL: return "Invalid argument.";
    case NS_ERROR_NAMETOOLONG: return "Filename too long.";
    case NS_ERROR_NOENT: return "No such file or directory.";
    case NS_ERROR_NOMEM: return "Not enough space.";
    case NS_ERROR_IO: return "Input/output error.";
    default: return "Unknown error.";
    }
}

void ns_print(const std::string& text)
{
    NsTextSink sink;
    {
        std::lock_guard<std::mutex> g(sinks().lock);
        sink = sinks().print;
    }
    if (sink) {
        sink(text);
    } else {
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
    }
}

void ns_println(const std::string& text) { ns_print(text + "\n"); }

void ns_log_entry(int level, const std::string& text)
{
    std::function<void(int, const std::string&)> sink;
    {
        std::lock_guard<std::mutex> g(sinks().lock);
        sink = sinks().log;
    }
    if (sink)
        sink(level, text);
}

void ns_set_print_sink(NsTextSink sink)
{
    std::lock_guard<std::mutex> g(sinks().lock);
    sinks().print = std::move(sink);
}

void ns_set_log_sink(std::function<void(int level, const std::string& text)> sink)
{
    std::lock_guard<std::mutex> g(sinks().lock);
    sinks().log = std::move(sink);
}
