// Set-up and copies of tracker records, the record comparator and the
// per-frame display block.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "tracking/BacteriaTracker.h"
#include "tracking/DotTrackerParam.h"
#include "tracking/SeqImageQdotTracker.h"
#include "platform/dispatch/qvDispatch.h"

namespace {

// Records the frames selected and the thread they were selected on.
class RecordingSequence : public SeqImage {
public:
    std::vector<int64_t> frames;
    std::vector<bool> onMain;
    std::vector<bool> flags;
    int selectFrame(int64_t frame, bool flag) override
    {
        frames.push_back(frame);
        onMain.push_back(qvIsMainThread());
        flags.push_back(flag);
        return SeqImage::selectFrame(frame, flag);
    }
};

matT<double> matrix(int w, int h, double first)
{
    matT<double> m(vec2<int>(w, h));
    for (int64_t i = 0; i < m.count(); ++i)
        *m.elementAt(i) = first + static_cast<double>(i);
    return m;
}

BacteriaTracker::trackRecord sampleRecord()
{
    BacteriaTracker::trackRecord r;
    r.value = 0x123456789LL;
    r.pattern = matrix(3, 2, 1.0);
    r.patterns1.add(matrix(2, 2, 10.0));
    r.patterns2.add(matrix(1, 3, 20.0));
    r.patterns2.add(matrix(2, 1, 30.0));
    EXPECT_EQ(r.points.resize(2), 0);
    r.points.data()[1] = vec2<int>(7, -8);
    return r;
}

void expectSameRecord(const BacteriaTracker::trackRecord& c, const BacteriaTracker::trackRecord& r)
{
    EXPECT_EQ(c.value, r.value);
    EXPECT_EQ(c.pattern.w_, 3);
    EXPECT_EQ(c.pattern.h_, 2);
    EXPECT_EQ(*c.pattern.at(2, 1), 6.0);
    EXPECT_NE(c.pattern.data(), r.pattern.data());
    ASSERT_EQ(c.patterns1.count(), 1);
    EXPECT_EQ(*c.patterns1.elementAt(0)->at(1, 1), 13.0);
    EXPECT_NE(c.patterns1.elementAt(0), r.patterns1.elementAt(0));
    ASSERT_EQ(c.patterns2.count(), 2);
    EXPECT_EQ(c.patterns2.elementAt(1)->w_, 2);
    EXPECT_EQ(*c.patterns2.elementAt(1)->at(1, 0), 31.0);
    ASSERT_EQ(c.points.count(), 2);
    EXPECT_EQ(c.points.data()[1], vec2<int>(7, -8));
    EXPECT_NE(c.points.data(), r.points.data());
}

} // namespace

TEST(QdotTracker, ConstructionSetsFieldsAndAppendsCode110)
{
    SeqImageQdotTracker t;
    EXPECT_EQ(t.region.o.x, 0.0);
    EXPECT_EQ(t.region.s.y, 0.0);
    EXPECT_FALSE(t.flag);
    EXPECT_EQ(t.parameter, 50);
    EXPECT_EQ(t.extra, 0);
    ASSERT_EQ(t.codeList2.count(), 8);
    EXPECT_EQ(*t.codeList2.last(), 110);
    EXPECT_EQ(*t.codeList2.elementAt(6), 111);
}

TEST(BacteriaTrackerRecord, CopyConstructor)
{
    BacteriaTracker::trackRecord r = sampleRecord();
    BacteriaTracker::trackRecord c(r);
    expectSameRecord(c, r);
}

TEST(BacteriaTrackerRecord, ReportingCopy)
{
    BacteriaTracker::trackRecord r = sampleRecord();
    BacteriaTracker::trackRecord c;
    c.patterns1.add(matrix(1, 1, -1.0));
    c.patterns1.add(matrix(1, 1, -2.0));
    EXPECT_EQ(c.copyFrom(r), 0);
    expectSameRecord(c, r);
    EXPECT_EQ(c.copyFrom(c), 0);
    EXPECT_EQ(c.patterns2.count(), 2);
}

TEST(BacteriaTrackerRecord, ComparatorForQsort)
{
    struct Case {
        double a, b;
        int expect;
    } cases[] = {
        {1.0, 2.0, -1}, {2.0, 1.0, 1}, {2.0, 2.0, 0}, {NAN, 2.0, 0}, {2.0, NAN, 0}, {-INFINITY, 0.0, -1},
    };
    for (const Case& c : cases) {
        double ra[4] = {99, 99, c.a, 99};
        double rb[4] = {-99, -99, c.b, -99};
        EXPECT_EQ(BacteriaTracker::compareByThirdValue(ra, rb), c.expect) << c.a << " " << c.b;
    }
    double records[3][3] = {{0, 0, 5}, {1, 1, -2}, {2, 2, 3}};
    std::qsort(records, 3, sizeof records[0], BacteriaTracker::compareByThirdValue);
    EXPECT_EQ(records[0][0], 1);
    EXPECT_EQ(records[1][0], 2);
    EXPECT_EQ(records[2][0], 0);
}

TEST(BacteriaTrackerFrames, OnTheMainThreadSelectsAtOnce)
{
    RecordingSequence seq;
    auto block = BacteriaTracker::frameDisplayBlock(&seq);
    block(3);
    ASSERT_EQ(seq.frames.size(), 1u);
    EXPECT_EQ(seq.frames[0], 3);
    EXPECT_TRUE(seq.onMain[0]);
    EXPECT_TRUE(seq.flags[0]);
    EXPECT_EQ(seq.currentFrame, 3);
}

TEST(BacteriaTrackerFrames, FromAWorkerWaitsForTheMainThread)
{
    ASSERT_TRUE(qvIsMainThread());
    RecordingSequence seq;
    auto block = BacteriaTracker::frameDisplayBlock(&seq);
    std::atomic<int> returned{0};
    std::vector<int64_t> seenAfterReturn;
    std::thread worker([&] {
        for (int64_t f = 0; f < 3; ++f) {
            block(f);
            // The block returned: the frame was shown before it did.
            seenAfterReturn.push_back(static_cast<int64_t>(seq.frames.size()));
            ++returned;
        }
    });
    EXPECT_TRUE(qvRunMainQueueUntil([&] { return returned.load() == 3; }, dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_SEC)));
    worker.join();
    EXPECT_EQ(seq.frames, (std::vector<int64_t>{0, 1, 2}));
    EXPECT_EQ(seenAfterReturn, (std::vector<int64_t>{1, 2, 3}));
    for (bool m : seq.onMain)
        EXPECT_TRUE(m);
}

TEST(DotTracker, ParameterListsStartEmptyWithStep1000)
{
    DotTrackerParam p;
    EXPECT_EQ(p.values1.increaseNumForExpansion, 1000);
    EXPECT_EQ(p.values2.increaseNumForExpansion, 1000);
    EXPECT_EQ(p.indexes.increaseNumForExpansion, 1000);
    EXPECT_EQ(p.values3.increaseNumForExpansion, 1000);
    EXPECT_EQ(p.values3.capacity(), 0);
}
