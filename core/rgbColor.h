#pragma once
// RGBColor: a colour of three 16-bit channels (0 to 65535), as drawing colours are stored in
// records and settings blocks.

#include <cstdint>

struct RGBColor {
    uint16_t red = 0;
    uint16_t green = 0;
    uint16_t blue = 0;
    bool operator==(const RGBColor&) const = default;
};
