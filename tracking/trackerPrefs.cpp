#include "tracking/trackerPrefs.h"

#include "tracking/QDotTrackerRecord.h"

#include <algorithm>

TrackerRecord& lastTrackerRecord()
{
    static TrackerRecord record = defaultTrackerRecord();
    return record;
}

void loadTrackerPrefs(const std::vector<uint8_t>& block)
{
    if (block.size() == kTrackerRecordSize)
        std::copy(block.begin(), block.end(), lastTrackerRecord().begin());
}

void saveTrackerPrefs(std::vector<uint8_t>& block)
{
    block.assign(lastTrackerRecord().begin(), lastTrackerRecord().end());
}
