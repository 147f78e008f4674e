#pragma once
// The trajectories of an image sequence that its trackers produce: the tracker object of the
// image holds a list of trajectories (spotT), each a list of chunks (segmentT), each a list of
// positions (CoordT) in pixels with their frame. The image owns at most one such object.

#include <cstdint>
#include <vector>

class SeqImageOnDisk;

struct CoordT {
    double x = 0, y = 0;   // pixels, as tracked
    int64_t frame = 0;
    int32_t kind = 0;      // class word of the point
};

struct segmentT {
    std::vector<CoordT> points;
};

struct spotT {
    std::vector<segmentT> segments;
};

class QDotTrackerT {
public:
    explicit QDotTrackerT(SeqImageOnDisk* owner) : image(owner) {}
    QDotTrackerT(const QDotTrackerT&) = delete;
    QDotTrackerT& operator=(const QDotTrackerT&) = delete;

    SeqImageOnDisk* image = nullptr;   // not owned
    std::vector<spotT> spots;
};
