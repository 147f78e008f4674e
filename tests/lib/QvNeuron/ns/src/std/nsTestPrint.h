#pragma once
// Collects what the library prints while a test runs, with printing switched on.

#include "lib/QvNeuron/ns/src/std/nserror.h"

#include <string>

struct NsPrintCapture {
    std::string text;
    NsPrintCapture()
    {
        ns_print_set_enabled(true);
        ns_platform_set_print_handler([this](const char* t) { text += t; });
    }
    ~NsPrintCapture()
    {
        ns_platform_set_print_handler({});
        ns_print_set_enabled(false);
    }
};
