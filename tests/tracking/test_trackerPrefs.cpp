// The tracker's last settings in the preference file: only a block of the record's exact size
// is taken; a save always gives the full record.
#include "tracking/trackerPrefs.h"

#include <algorithm>

#include <gtest/gtest.h>

TEST(TrackerPrefs, OnlyABlockOfTheExactSizeReplacesTheLastSettings)
{
    lastTrackerRecord().fill(0);
    std::vector<uint8_t> stored(kTrackerRecordSize);
    for (size_t i = 0; i < stored.size(); ++i)
        stored[i] = uint8_t(i * 7 + 1);
    loadTrackerPrefs(stored);
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), lastTrackerRecord().begin()));

    // An older (shorter), a longer and an empty record are ignored.
    for (size_t size : {size_t(0), size_t(4), kTrackerRecordSize - 1, kTrackerRecordSize + 1}) {
        loadTrackerPrefs(std::vector<uint8_t>(size, 0xEE));
        EXPECT_TRUE(std::equal(stored.begin(), stored.end(), lastTrackerRecord().begin())) << size;
    }

    std::vector<uint8_t> block(4, 0);   // a new variable record starts with 4 bytes
    saveTrackerPrefs(block);
    EXPECT_EQ(block, stored);
    lastTrackerRecord().fill(0);
}
