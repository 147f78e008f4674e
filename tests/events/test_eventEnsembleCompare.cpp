#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "events/eventEnsembleCompare.h"

TEST(EventEnsembleCompare, Table)
{
    struct Case {
        double a, b;
        int expect;
    } cases[] = {
        {1.0, 2.0, -1}, {2.0, 1.0, 1}, {2.0, 2.0, 0}, {NAN, 2.0, 1}, {2.0, NAN, 1}, {NAN, NAN, 1},
        {-0.0, 0.0, 0}, {-INFINITY, INFINITY, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eventEnsembleCompareDoubles(&c.a, &c.b), c.expect) << c.a << " " << c.b;
}

TEST(EventEnsembleCompare, SortsAscending)
{
    double v[6] = {3.5, -1.0, 2.0, 10.0, -7.25, 0.0};
    std::qsort(v, 6, sizeof(double), eventEnsembleCompareDoubles);
    for (int i = 1; i < 6; ++i)
        EXPECT_LE(v[i - 1], v[i]);
}
