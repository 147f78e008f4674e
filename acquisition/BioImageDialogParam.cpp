#include "acquisition/BioImageDialogParam.h"

#include <algorithm>

std::vector<uint8_t> fitRecord(const uint8_t* data, size_t length, size_t size)
{
    std::vector<uint8_t> out(size, 0);
    if (data)
        std::memcpy(out.data(), data, std::min(length, size));
    return out;
}
