#pragma once
// The trend fields of the on-line window: the plotted peak values of the last 30 minutes in
// 2-minute bins, each shown as a percentage of the mean of the newest three bins (the last 6
// minutes), so that a drifting response shows at a glance.

#include <array>
#include <vector>

struct OnlineTrendPoint {
    double time = 0;    // seconds from the plot's time base
    double value = 0;
};

struct OnlineTrendFields {
    std::array<double, 15> percent{};   // field j shows bin 14 - j: the last field is the newest
    std::array<bool, 15> red{};         // within 95 to 105 %
};

// Points oldest first; recordingTime on the same time base. False (the fields stay as they
// are) until bins 0, 1 and 2 all hold points and their mean is above 0.
bool onlineTrendFields(const std::vector<OnlineTrendPoint>& points, double recordingTime, OnlineTrendFields* out);
