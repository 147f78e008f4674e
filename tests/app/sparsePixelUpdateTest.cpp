// The sparse-pixel update (31061) in the running program: the image window's hooks replace the
// sparse-image plot's own, so they must update the plot (its filtered caches and value extent)
// as well as pass the notice to the plot's window.
#include "SparseImagePlot.h"
#include "seqImageWindowHooks.h"

#include "../sequence/plots/sparseImageFixture.h"

#include <gtest/gtest.h>

TEST(SparsePixelUpdate, TheImageWindowsHooksUpdateTheSparsePlot)
{
    installSeqImageWindowHooks();
    sparsefix::SparseImage img(2, 3, 1, 16);
    SparseImagePlot plot(&img);
    plot.filter[0].mode = 1;
    plot.filter[0].k = 3;
    plot.plotValue(0, 0, 0);
    plot.computeValueExtent();
    ASSERT_TRUE(plot.hasFilteredCache(0));
    ASSERT_TRUE(plot.extentFrozen);
    int64_t result = -1;
    EXPECT_EQ(img.doMenuCommand(31061, 0, 0, &result), 0);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(plot.hasFilteredCache(0));
    EXPECT_FALSE(plot.extentFrozen);
}
