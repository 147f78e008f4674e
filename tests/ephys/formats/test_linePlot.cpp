#include <gtest/gtest.h>

#include "plot/LinePlot.h"
#include "core/refsT.h"

TEST(LinePlot, DefaultState)
{
    refsT<LinePlot> lines;
    LinePlot* p = lines.addNew();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(lines.count(), 1);
    EXPECT_EQ(lines.elementAt(0), p);
    EXPECT_EQ(p->scale.x, 1.0);
    EXPECT_EQ(p->scale.y, 1.0);
    EXPECT_EQ(p->units.count(), 0);
    EXPECT_EQ(p->units.capacity(), 5000);
    EXPECT_EQ(p->units.increaseNumForExpansion, 5000);
    LinePlot* q = lines.addNew();
    EXPECT_NE(q, p);
    EXPECT_EQ(lines.last(), q);
}

TEST(LinePlot, UnitsGrowInSteps)
{
    LinePlot line;
    ASSERT_EQ(line.units.resize(5001), 0);
    EXPECT_EQ(line.units.capacity(), 10000);
}
