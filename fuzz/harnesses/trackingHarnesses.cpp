// The quantum-dot tracker's results element of an image file.

#include "fuzz/harnesses/qvFuzz.h"

#include "sequence/core/QDotTrajectories.h"
#include "tracking/QDotTrackerRecord.h"

#include <memory>

// The first byte's bit 0 says the bytes are not in this machine's order; the rest is the body.
int qvFuzzQDotResults(const uint8_t* data, size_t size)
{
    if (!data || size < 1)
        return 256;
    std::unique_ptr<QDotTrackerT> tracker;
    const statusT st = readTrackerElement(nullptr, data + 1, size - 1, (data[0] & 1) == 0, &tracker);
    // What was read is written again, as saving the image does.
    if (tracker) {
        volatile size_t keep = trackerElementBody(*tracker).size();
        (void)keep;
    }
    return st;
}

std::vector<uint8_t> qvFuzzQDotResultsSeed()
{
    QDotTrackerT t(nullptr);
    t.params.initialD = 0.02f;
    t.params.threshold = 6.25f;
    t.params.maxFrameGap = 3;
    t.params.msdWindow = 12;
    t.spots.resize(2);
    t.spots[0].segments.resize(2);
    t.spots[0].segments[0].points = {CoordT{1.5, 2.25, 0, 9}, CoordT{1.75, 2.5, 1, 0}};
    t.spots[0].segments[1].points = {CoordT{3, 4, 5, 0}};
    t.spots[1].verified = 1;
    t.spots[1].segments.resize(1);
    std::vector<uint8_t> seed{0};
    const std::vector<uint8_t> body = trackerElementBody(t);
    seed.insert(seed.end(), body.begin(), body.end());
    return seed;
}
