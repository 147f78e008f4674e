#pragma once
// FluoView TIFF files for the tests: planes of 2 x 2 16-bit pixels whose IFD n holds
// base + n x 10 + i (i = 0 ... 3), with the dimension records of tag 34361 (plane (c, t, z) is
// IFD (frames x c + t) x slices + z). And the program-wide on-disk option set for a scope.

#include "sequence/core/SeqImageOnDisk.h"
#include "tests/image/formats/tiffTestFiles.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace tifftest {

// The value of tag 34361: ten dimension records of 100 bytes from byte 284.
inline std::string dimensionRecords(const Writer& wr, bool be, std::vector<std::tuple<char, uint32_t, double>> dims)
{
    std::string v(284 + 1000, '\0');
    for (size_t r = 0; r < dims.size(); ++r) {
        const size_t base = 284 + r * 100;
        v[base] = std::get<0>(dims[r]);
        std::string size;
        wr.u32(size, std::get<1>(dims[r]));
        v.replace(base + 16, 4, size);
        double d = std::get<2>(dims[r]);
        char raw[8];
        std::memcpy(raw, &d, 8);
        if (be)
            std::reverse(raw, raw + 8);
        v.replace(base + 28, 8, std::string(raw, 8));
    }
    return v;
}

// IFD n holds the 2 x 2 plane base + n x 10 + i (i = 0 ... 3).
inline QByteArray fluoviewFile(bool be, int ifds, std::vector<std::tuple<char, uint32_t, double>> dims, const std::string& description,
                        uint32_t base = 0)
{
    Writer wr(be);
    std::vector<Page> pages;
    for (int n = 0; n < ifds; ++n) {
        std::string plane;
        for (int i = 0; i < 4; ++i)
            wr.u16(plane, uint32_t(base + n * 10 + i));
        Page p;
        p.entries = {shortTag(256, {2}), shortTag(257, {2}), shortTag(258, {16})};
        if (n == 0) {
            p.entries.push_back(bytesTag(34361, dimensionRecords(wr, be, dims)));
            if (!description.empty())
                p.entries.push_back(textTag(270, description));
        }
        p.strips = {plane};
        pages.push_back(p);
    }
    return wr.build(pages);
}

// The option under which file-backed images leave their frames on disk, for one scope.
struct OnDiskOption {
    bool saved = SeqImageOnDisk::keepOnDiskOption;
    explicit OnDiskOption(bool on) { SeqImageOnDisk::keepOnDiskOption = on; }
    ~OnDiskOption() { SeqImageOnDisk::keepOnDiskOption = saved; }
    OnDiskOption(const OnDiskOption&) = delete;
    OnDiskOption& operator=(const OnDiskOption&) = delete;
};

} // namespace tifftest
