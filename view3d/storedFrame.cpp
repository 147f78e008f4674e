#include "view3d/storedFrame.h"

#include "sequence/core/SeqImageOnDisk.h"

#include <algorithm>
#include <cstdlib>

rectT<int> storedFrameRect(const SeqImageOnDisk& image)
{
    const rectT<int> sub = image.subregionRect(0);
    if (sub.s.x != 0 && sub.s.y != 0)
        return rectT<int>(sub.o.x, sub.o.y, std::abs(sub.s.x), std::abs(sub.s.y));
    const int bx = std::max(image.binning.x, 1), by = std::max(image.binning.y, 1);
    return rectT<int>(0, 0, std::abs(image.fullRect.s.x) / bx, std::abs(image.fullRect.s.y) / by);
}
