#pragma once
// A colour table that an image file brings with it (Argus, IPLab): a name, the table index the
// image selects it by (-1: the image's own table), and 256 red, green and blue values (16-bit).

#include <QString>

#include <array>
#include <cstdint>

struct ImageOwnColorTable {
    QString name;
    int index = -1;
    std::array<uint16_t, 256> red{}, green{}, blue{};
};
