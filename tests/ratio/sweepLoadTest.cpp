// Sweeps read as float planes: the flagged dark frame taken off when the sweep subtracts it, and
// the dead edge of the EEV37 PXL camera's frames cleared.
#include "ratio/SweepLoad.h"
#include "sequence/core/SeqImageOffline.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// 4 x 3 pixels of 16 bits, 3 frames: frame f, pixel i = 100 f + i + 7.
void makeSweepFrames(SeqImageOffline& im)
{
    ASSERT_EQ(im.setupNewImage(vec2<int>(1, 1), 2, 4, 3, 1, 3, 1,
                               [](SeqImageOnDisk* s) -> statusT {
                                   for (int64_t f = 0; f < 3; ++f) {
                                       auto* d = static_cast<uint16_t*>(s->rawDataPtr(f, 0, 0));
                                       for (int i = 0; i < 12; ++i)
                                           d[i] = uint16_t(100 * f + i + 7);
                                   }
                                   return 0;
                               },
                               nullptr, 0),
              0);
}

} // namespace

TEST(SweepLoad, TheFlaggedDarkFrameComesOffWhenTheSweepSubtractsIt)
{
    struct Case {
        const char* what;
        bool switchB, darkFlag, fixed, lastRoi;
        bool subtracted;
    } cases[] = {
        {"dark frame subtracted", true, true, false, false, true},
        {"switch off", false, true, false, false, false},
        {"no dark frame flagged", true, false, false, false, false},
        {"fixed values in its place", true, true, true, false, false},
        {"last ROI in its place", true, true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SeqImageOffline im(1);
        makeSweepFrames(im);
        im.stored.backgroundSwitchB = c.switchB;
        im.stored.frameLayoutFlags = uint16_t((c.darkFlag ? 1 : 0) | (c.lastRoi ? 2 : 0));
        im.stored.fixedBackgroundOn = c.fixed;
        SweepPlanes p;
        ASSERT_EQ(accumulateSweepPlanes(im, &p, false), 0);
        ASSERT_EQ(accumulateSweepPlanes(im, &p, true), 0);
        for (int64_t f = 0; f < 3; ++f)
            for (int i : {0, 11})
                EXPECT_FLOAT_EQ(p.plane(f, 0)[i], c.subtracted ? float(2 * 100 * f) : float(2 * (100 * f + i + 7)))
                    << "frame " << f << " pixel " << i;
    }
}

TEST(SweepLoad, TheEev37CamerasFirstTwoRowsAndFirstColumnAreCleared)
{
    SeqImageOffline im(1);
    makeSweepFrames(im);
    SweepPlanes p;
    ASSERT_EQ(accumulateSweepPlanes(im, &p, false), 0);
    clearCameraEdges(im, &p);
    EXPECT_FLOAT_EQ(p.plane(1, 0)[0], 107.0f) << "another camera keeps its edges";
    // The PVCAM record naming the chip and the camera.
    im.stored.cameraType = 1;
    std::memset(im.stored.cameraBytes, 0, sizeof im.stored.cameraBytes);
    std::memcpy(im.stored.cameraBytes + 0, "EEV37", 5);
    std::memcpy(im.stored.cameraBytes + 57, "PXL CCD Camera on SCSI", 22);
    clearCameraEdges(im, &p);
    for (int64_t f = 0; f < 3; ++f)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) {
                const int i = y * 4 + x;
                const float want = (y < 2 || x == 0) ? 0.0f : float(100 * f + i + 7);
                EXPECT_FLOAT_EQ(p.plane(f, 0)[i], want) << "frame " << f << " (" << x << ", " << y << ")";
            }
}

// Which differences keep two sweeps apart: each case changes one thing of a copy of one sweep.
TEST(SweepLoad, GeometryDifferencesAndRegressionTimeStampsAMillisecondApartStillCombine)
{
    struct Case {
        const char* what;
        void (*change)(SeqImageOffline&);
        int bits;
    } cases[] = {
        {"the same", [](SeqImageOffline&) {}, 0},
        {"frame 1 stamped a millisecond later",
         [](SeqImageOffline& im) {
             im.timeStamps = {0, 101, 200};
         },
         0},
        {"another exposure count", [](SeqImageOffline& im) { im.stored.durationUnit = 60; }, kGeomTiming},
        {"another time unit", [](SeqImageOffline& im) { im.timeUnitMs = 2.0; }, kGeomTiming},
        {"a dark frame flagged", [](SeqImageOffline& im) { im.stored.frameLayoutFlags = 1; }, kGeomTiming},
        // The region is the frame divided by the binning: it differs too.
        {"another binning", [](SeqImageOffline& im) { im.binning = vec2<int>(2, 1); }, kGeomBinning | kGeomRegion},
        // A frame of the same size taken at another place on the chip shows other cells.
        {"another place on the chip", [](SeqImageOffline& im) { im.fullRect.o = vec2<int>(8, 0); }, kGeomRegion},
        {"moved down the chip", [](SeqImageOffline& im) { im.fullRect.o = vec2<int>(0, 5); }, kGeomRegion},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SeqImageOffline a(1), b(1);
        for (SeqImageOffline* im : {&a, &b}) {
            makeSweepFrames(*im);
            im->timeStamps = {0, 100, 200};
            im->stored.durationUnit = 50;
        }
        c.change(b);
        EXPECT_EQ(compareImageGeometry(&a, &b), c.bits);
    }
    EXPECT_EQ(compareImageGeometry(nullptr, nullptr), kGeomMissing);
}

// Regression: the F2 flags of a record of two channels lay out no frame (F2 frames before and
// after the data belong to one-channel records), yet two such records whose flags differed were
// told apart, so a baseline or averaged sweep of the same layout was refused.
TEST(SweepLoad, RegressionF2FlagsKeepApartOneChannelSweepsOnly)
{
    struct Case {
        const char* what;
        int64_t channels;
        bool firstF2, lastF2;
        int bits;
    } cases[] = {
        {"one channel, the same flags", 1, false, false, 0},
        {"one channel, an F2 frame first", 1, true, false, kGeomTiming},
        {"one channel, an F2 frame last", 1, false, true, kGeomTiming},
        {"two channels, an F2 flag first", 2, true, false, 0},
        {"two channels, an F2 flag last", 2, false, true, 0},
        {"two channels, both F2 flags", 2, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SeqImageOffline a(1), b(1);
        for (SeqImageOffline* im : {&a, &b}) {
            ASSERT_EQ(im->setupNewImage(vec2<int>(1, 1), 2, 4, 3, c.channels, 5, 1,
                                        [](SeqImageOnDisk*) -> statusT { return 0; }, nullptr, 0),
                      0);
            im->stored.durationUnit = 50;
        }
        b.stored.firstF2 = c.firstF2;
        b.stored.lastF2 = c.lastF2 ? 1 : 0;
        EXPECT_EQ(compareImageGeometry(&a, &b), c.bits);
        EXPECT_EQ(compareImageGeometry(&b, &a), c.bits);
    }
}
