#include "sequence/core/dispParamsCopy.h"

#include "sequence/core/SeqImageOnDisk.h"

#include <algorithm>
#include <iterator>

void copyDispParamsTo(const SeqImageOnDisk& source, SeqImageOnDisk& target)
{
    if (&source == &target)
        return;
    std::copy(std::begin(source.dispLut), std::end(source.dispLut), std::begin(target.dispLut));
    target.applyDispModeLut();
}
