#include <gtest/gtest.h>

#include "FrameInSheet.h"

#include <cstdint>
#include <cstring>
#include <vector>

TEST(FrameInSheet, GridCountsBelowOneReachedTheFramePlacement)
{
    struct Case {
        int16_t columns, rows;
        int16_t wantColumns, wantRows;
    };
    const Case cases[] = {{2, 3, 2, 3}, {0, 3, 1, 3}, {2, 0, 2, 1}, {-2, -3, 1, 1}, {0, 0, 1, 1}};
    for (const Case& c : cases) {
        MacAdPrintDialog d;
        std::vector<uint8_t> record = d.fillPageSettings();
        ASSERT_EQ(size_t(MacAdPrintDialog::kPageSettingsSize), record.size());
        std::memcpy(record.data() + 12, &c.columns, 2);
        std::memcpy(record.data() + 14, &c.rows, 2);
        ASSERT_EQ(0, d.takePageSettings(record));
        EXPECT_EQ(c.wantColumns, d.gridCounts[0]) << c.columns << " x " << c.rows;
        EXPECT_EQ(c.wantRows, d.gridCounts[1]) << c.columns << " x " << c.rows;
        EXPECT_EQ(int(c.wantColumns) * c.wantRows, d.framesPerSheet());
    }
}
