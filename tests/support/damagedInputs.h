#pragma once
// The shared collection of damaged files that once broke a reader, read in place (they are
// never copied into the project). Inputs whose name starts "image_misc-" carry one selector
// byte in front that names the reader; `dropSelector` leaves the reader's file alone.

#include "tests/support/testPaths.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace damaged {

inline std::string path(const std::string& name)
{
    std::string p = QV_SAMPLES_DIR;
    p.append("/../damaged-inputs/");
    p.append(name);
    return p;
}

// The bytes of the input; empty when it cannot be read (tests check that first).
inline std::vector<uint8_t> bytes(const std::string& name, bool dropSelector = false)
{
    std::ifstream in(path(name), std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (dropSelector && !b.empty())
        b.erase(b.begin());
    return b;
}

} // namespace damaged
