#include "view3d/view3dPrefRecord.h"

#include "view3d/BioImage3D.h"

#include <algorithm>

namespace view3d {

bool fillPrefRecord(std::vector<uint8_t>& block)
{
    const Record& r = sharedDefaultRecord();
    block.assign(r.begin(), r.end());
    return true;
}

bool takePrefRecord(const std::vector<uint8_t>& block)
{
    if (block.size() < kRecordSize)
        return false;
    std::copy_n(block.begin(), kRecordSize, sharedDefaultRecord().begin());
    return true;
}

} // namespace view3d
