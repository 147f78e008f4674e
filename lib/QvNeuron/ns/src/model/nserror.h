#pragma once
// The neuron library's error word and its text output.
//
// An error word holds the level in its high 16 bits and the code in its low 16 bits; a word is a
// failure when its code is not 0. Levels: 2 recoverable, 3 critical.
//
// Output: ns_print writes a text as it is, ns_println the text and a line end, ns_log_entry a
// trace line of a level (1 for entry traces). They go to the installed sinks; without a sink
// printed text goes to standard output and trace lines are dropped.

#include <cstdint>
#include <functional>
#include <string>

using nserror = uint32_t;

enum : uint32_t {
    NS_ERROR_LEVEL_RECOVERABLE = 2,
    NS_ERROR_LEVEL_CRITICAL = 3,
};

enum : uint32_t {
    NS_ERROR_INVAL = 28,     // "Invalid argument."
    NS_ERROR_NAMETOOLONG = 37,
    NS_ERROR_NOENT = 45,     // "No such file or directory."
    NS_ERROR_NOMEM = 49,     // "Not enough space."
    NS_ERROR_IO = 55,        // "Input/output error."
};

constexpr nserror ns_error_make(uint32_t code, uint32_t level) { return (level << 16) | (code & 0xFFFFu); }
constexpr uint32_t ns_error_code(nserror e) { return e & 0xFFFFu; }
constexpr uint32_t ns_error_level(nserror e) { return e >> 16; }
constexpr bool ns_error_is_failure(nserror e) { return ns_error_code(e) != 0; }
// The text of an error word's code ("Invalid argument." ...); "" for 0, "Unknown error." for a
// code without text.
const char* ns_error_code_to_string(nserror e);

void ns_print(const std::string& text);
void ns_println(const std::string& text);
void ns_log_entry(int level, const std::string& text);

using NsTextSink = std::function<void(const std::string& text)>;
void ns_set_print_sink(NsTextSink sink);
void ns_set_log_sink(std::function<void(int level, const std::string& text)> sink);
