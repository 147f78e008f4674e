// The line-compressed image of a sequence: its lines against numpy (frame means and the mean of
// the five brightest pixels by numpy.partition), its first line, its line times and its refusals.
#include "fitting/frap/lineCompressImage.h"
#include "sequence/core/SeqImageOffline.h"
#include "image/core/displayModes.h"
#include "tests/support/pythonPeer.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>

namespace {

constexpr int kLcW = 16, kLcH = 12;

// `frames` frames of `channels` channels of 16 x 12 unsigned 16-bit pixels, pixel i of channel c
// of frame k value(k, c, i), frame k at 100 k ms.
template <class F>
void makeLcChannelFrames(SeqImageOffline& seq, int64_t frames, int channels, F value)
{
    ASSERT_EQ(seq.setupNewImage(vec2<int>(1, 1), 2, kLcW, kLcH, channels, frames, 1,
                                [&](SeqImageOnDisk* im) -> statusT {
                                    for (int64_t k = 0; k < frames; ++k)
                                        for (int c = 0; c < channels; ++c) {
                                            auto* d = static_cast<uint16_t*>(im->rawDataPtr(k, c, 0));
                                            for (int i = 0; i < kLcW * kLcH; ++i)
                                                d[i] = uint16_t(value(k, c, i));
                                        }
                                    return 0;
                                },
                                nullptr, 0),
              0);
    seq.timeStamps.clear();
    for (int64_t k = 0; k < frames; ++k)
        seq.timeStamps.push_back(uint32_t(100 * k));
}

// One channel: pixel i of frame k value(k, i).
template <class F>
void makeLcFrames(SeqImageOffline& seq, int64_t frames, F value)
{
    makeLcChannelFrames(seq, frames, 1, [&](int64_t k, int, int i) { return value(k, i); });
}

// Seeded noise rising by 10 a frame.
void makeLineCompressSource(SeqImageOffline& seq, int64_t frames)
{
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> v(0, 4000);
    makeLcFrames(seq, frames, [&](int64_t k, int) { return v(rng) + 10 * k; });
    seq.setDataID("LC01", false);
}

const uint16_t* lcRow(SeqImageOnDisk& im, int64_t row, int64_t width)
{
    return static_cast<const uint16_t*>(im.rawDataPtr(0, 0, 0)) + row * width;
}

} // namespace

TEST(LineCompressImage, RowsAreTheFramesColumnMeansAndHighestFiveAsNumpy)
{
    QV_REQUIRE_PYTHON_MODULES("numpy");
    SeqImageOffline seq(1);
    makeLineCompressSource(seq, 20);
    const std::string bytes(static_cast<const char*>(seq.rawDataPtr(0, 0, 0)), size_t(20 * kLcW * kLcH * 2));
    const char* script = R"PY(
import sys, numpy as np
d = np.frombuffer(sys.stdin.buffer.read(), dtype='<u2').reshape(20, 12, 16).astype(np.int64)
mean = d.mean(axis=1).astype(np.int64)
top = np.partition(d, 12 - 5, axis=1)[:, 12 - 5:, :].mean(axis=1).astype(np.int64)
vert = d.mean(axis=2).astype(np.int64)
print(' '.join(str(v) for v in np.concatenate([mean.ravel(), top.ravel(), vert.ravel()])))
)PY";
    std::string out;
    ASSERT_TRUE(runPythonScript(script, bytes, std::string(), &out)) << out;
    std::istringstream in(out);
    std::vector<int64_t> want;
    for (int64_t x; in >> x;)
        want.push_back(x);
    ASSERT_EQ(want.size(), size_t(20 * 16 * 2 + 20 * 12));

    for (int algorithm : {0, 1}) {
        LineCompressRequest req;
        req.settings.highest = algorithm == 1;
        req.settings.average = algorithm == 0;
        req.settings.extremeN = 5;
        std::unique_ptr<SeqImageOnDisk> made;
        QString title;
        ASSERT_EQ(createLineCompressImage(seq, req, &made, &title), 0);
        EXPECT_EQ(title, QStringLiteral("LC01 compress"));
        EXPECT_EQ(req.from, 0);
        EXPECT_EQ(req.to, 19);
        SeqFrameGeometry g;
        ASSERT_TRUE(made->frameGeometry(&g));
        EXPECT_EQ(g.subregions.front().s.x, 16);
        EXPECT_EQ(g.subregions.front().s.y, 20);
        for (int64_t k = 0; k < 20; ++k)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(lcRow(*made, k, 16)[x], want[size_t(algorithm * 320 + k * 16 + x)]) << k << "," << x;
        EXPECT_NE(QString::fromLatin1(made->comment).indexOf(algorithm ? "algorhythm: highest" : "algorhythm: average"), -1)
            << made->comment;
    }
    // Vertical: every frame a column of row means.
    LineCompressRequest req;
    req.settings.highest = 0;
    req.settings.average = 1;
    req.settings.vertical = 1;
    std::unique_ptr<SeqImageOnDisk> made;
    ASSERT_EQ(createLineCompressImage(seq, req, &made, nullptr), 0);
    const auto* px = static_cast<const uint16_t*>(made->rawDataPtr(0, 0, 0));
    for (int64_t k = 0; k < 20; ++k)
        for (int y = 0; y < 12; ++y)
            ASSERT_EQ(px[y * 20 + k], want[size_t(640 + k * 12 + y)]);
}

TEST(LineCompressImage, FbaseFirstLineAndAFirstPassWithTheirTimes)
{
    SeqImageOffline seq(1);
    makeLineCompressSource(seq, 21);
    LineCompressRequest plain;
    plain.settings.highest = 0;
    plain.settings.average = 1;
    std::unique_ptr<SeqImageOnDisk> all;
    ASSERT_EQ(createLineCompressImage(seq, plain, &all, nullptr), 0);

    LineCompressRequest fb = plain;
    fb.settings.fbaseLineFirst = 1;
    fb.from = 3;
    fb.to = 12;
    std::unique_ptr<SeqImageOnDisk> made;
    ASSERT_EQ(createLineCompressImage(seq, fb, &made, nullptr), 0);
    SeqFrameGeometry g;
    ASSERT_TRUE(made->frameGeometry(&g));
    EXPECT_EQ(g.subregions.front().s.y, 11);
    for (int x = 0; x < 16; ++x) {
        EXPECT_EQ(lcRow(*made, 0, 16)[x], lcRow(*all, 0, 16)[x]) << "Fbase: the first frame";
        EXPECT_EQ(lcRow(*made, 1, 16)[x], lcRow(*all, 3, 16)[x]);
    }

    // A first pass over frames 0-4 and the range 5-20: 17 lines, line 0 the mean of 0-4.
    std::vector<double> times;
    LineCompressRequest pass = plain;
    pass.firstPassStart = 0;
    pass.firstPassCount = 5;
    pass.from = 5;
    pass.to = 20;
    pass.lineTimes = &times;
    ASSERT_EQ(createLineCompressImage(seq, pass, &made, nullptr), 0);
    ASSERT_TRUE(made->frameGeometry(&g));
    EXPECT_EQ(g.subregions.front().s.y, 17);
    for (int x = 0; x < 16; ++x) {
        double sum = 0;
        for (int k = 0; k < 5; ++k)
            sum += lcRow(*all, k, 16)[x];
        EXPECT_EQ(lcRow(*made, 0, 16)[x], uint16_t(sum / 5));
    }
    ASSERT_EQ(times.size(), 17u);
    EXPECT_EQ(times[0], 0);
    EXPECT_EQ(times[16], seq.frameTimeSec(20));
}

TEST(LineCompressImage, RegressionLineTimesAreThoseOfTheCompressedFrames)
{
    // Line i once took the time of frame i, not of the frame compressed into it.
    SeqImageOffline seq(1);
    makeLineCompressSource(seq, 12);
    std::vector<double> times;
    LineCompressRequest req;
    req.from = 4;
    req.to = 9;
    req.lineTimes = &times;
    std::unique_ptr<SeqImageOnDisk> made;
    ASSERT_EQ(createLineCompressImage(seq, req, &made, nullptr), 0);
    ASSERT_EQ(times.size(), 6u);
    for (size_t i = 0; i < times.size(); ++i)
        EXPECT_EQ(times[i], 100.0 * double(i + 4));
}

TEST(LineCompressImage, RatioToTheFirstFrameAndRefusals)
{
    SeqImageOffline seq(1);
    makeLineCompressSource(seq, 6);
    // F - Fbase in unsigned data: Fbase above F gives 0, not a negative value.
    seq.ratio.ratioMode = 3;
    LineCompressRequest req;
    req.settings.highest = 0;
    req.settings.average = 1;
    req.settings.ratio = 1;
    std::unique_ptr<SeqImageOnDisk> made, plainMade;
    ASSERT_EQ(createLineCompressImage(seq, req, &made, nullptr), 0);
    EXPECT_EQ(made->pixelType, 6);
    LineCompressRequest plain;
    plain.settings = req.settings;
    plain.settings.ratio = 0;
    ASSERT_EQ(createLineCompressImage(seq, plain, &plainMade, nullptr), 0);
    const auto* r = static_cast<const float*>(made->rawDataPtr(0, 0, 0));
    for (int64_t k = 0; k < 6; ++k)
        for (int x = 0; x < 16; ++x) {
            const double f = lcRow(*plainMade, k, 16)[x], b = lcRow(*plainMade, 0, 16)[x];
            ASSERT_FLOAT_EQ(r[k * 16 + x], float(b > f ? 0 : f - b));
        }
    EXPECT_NE(QString::fromLatin1(made->comment).indexOf("(ratio: F-Fbase Fbase=first frame)"), -1) << made->comment;
    // An active ROI that lies in no sub-region: 256, nothing made.
    seq.roiList.add(Roi(rectT<double>(500, 500, 10, 10)));
    seq.activeRoi = 0;
    LineCompressRequest roi;
    roi.settings.activeRoiOnly = 1;
    std::unique_ptr<SeqImageOnDisk> none;
    EXPECT_EQ(createLineCompressImage(seq, roi, &none, nullptr), 256);
    EXPECT_EQ(none, nullptr);
    // A ROI inside: its rectangle only.
    seq.removeAllRois();
    seq.roiList.add(Roi(rectT<double>(2, 3, 5, 4)));
    seq.activeRoi = 0;
    ASSERT_EQ(createLineCompressImage(seq, roi, &none, nullptr), 0);
    SeqFrameGeometry g;
    ASSERT_TRUE(none->frameGeometry(&g));
    EXPECT_EQ(g.subregions.front().s.x, 5);
    EXPECT_NE(QString::fromLatin1(none->comment).indexOf("area: active ROI only"), -1);
}

namespace {

// `frames` frames whose pixels are value(frame, x), the same down a column (so a column's mean
// is the value).
template <class F>
void makeColumnSource(SeqImageOffline& seq, int64_t frames, F value)
{
    makeLcFrames(seq, frames, [&](int64_t k, int i) { return value(k, i % kLcW); });
}

} // namespace

// A single-channel sequence with F2 planes before and after its series divides every frame by
// the two planes' lines interpolated in time (the step truncated toward zero in integer data);
// with only a plane before, by that plane's line.
TEST(LineCompressImage, FbaseOfF2PlanesIsInterpolatedInTime)
{
    struct Case {
        const char* what;
        bool last;
    } cases[] = {{"planes before and after", true}, {"a plane before only", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SeqImageOffline seq(1);
        // Frame 0 and 7: the F2 planes (100 + x, 200 + 3x); the frames between the data, 1000.
        makeColumnSource(seq, 8, [&c](int64_t k, int x) {
            return k == 0 ? 100 + x : (k == 7 && c.last) ? 200 + 3 * x : 1000;
        });
        seq.stored.firstF2 = true;
        seq.stored.lastF2 = c.last ? 1 : 0;
        seq.ratio.ratioMode = 4;
        LineCompressRequest req;
        req.settings.highest = 0;
        req.settings.average = 1;
        req.settings.ratio = 1;
        std::vector<double> times;
        req.lineTimes = &times;
        std::unique_ptr<SeqImageOnDisk> made;
        ASSERT_EQ(createLineCompressImage(seq, req, &made, nullptr), 0);
        const int64_t lines = c.last ? 6 : 7;
        ASSERT_EQ(req.from, 1);
        ASSERT_EQ(req.to, lines);
        ASSERT_EQ(made->pixelType, 6);
        const auto* r = static_cast<const float*>(made->rawDataPtr(0, 0, 0));
        for (int64_t k = 1; k <= lines; ++k)
            for (int x = 0; x < kLcW; ++x) {
                const int64_t a = 100 + x, b = 200 + 3 * x;
                const int64_t base = c.last ? a + (b - a) * (100 * k) / 700 : a;
                ASSERT_FLOAT_EQ(r[(k - 1) * kLcW + x], float(1000.0 / double(base))) << "frame " << k << " x " << x;
            }
    }
}

// A one-channel sequence whose Fbase comes from its F2 planes, with the last ROI as background:
// each plane's line loses the last ROI's mean in that plane (a frame of the sequence's one
// channel), as every frame's line loses it in its frame, so the Fbase line first is on the
// lines' footing. The planes' lines once lost a mean read from a second channel the sequence
// does not have.
TEST(LineCompressImage, RegressionTheF2PlanesLinesLoseTheLastRoisMeanInThemselves)
{
    struct Case {
        const char* what;
        bool last;
    } cases[] = {{"a plane before only", false}, {"planes before and after", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SeqImageOffline seq(1);
        // Column x of the plane before holds 300 + x, of the plane after 500 + x, of frame k
        // between them 1000 + 10 k + x: less its column 0, every line is x.
        const int64_t frames = 6;
        makeColumnSource(seq, frames, [&c](int64_t k, int x) {
            return k == 0 ? 300 + x : (k == frames - 1 && c.last) ? 500 + x : 1000 + 10 * int(k) + x;
        });
        seq.stored.firstF2 = true;
        seq.stored.lastF2 = c.last ? 1 : 0;
        seq.ratio.ratioMode = 4;
        seq.roiList.add(Roi(rectT<double>(4, 2, 4, 4)));
        seq.roiList.add(Roi(rectT<double>(0, 0, 1, kLcH)));
        LineCompressRequest req;
        req.settings.highest = 0;
        req.settings.average = 1;
        req.settings.fbaseLineFirst = 1;
        req.settings.subtractBackgroundRoi = 1;
        std::unique_ptr<SeqImageOnDisk> made;
        ASSERT_EQ(createLineCompressImage(seq, req, &made, nullptr), 0);
        ASSERT_EQ(req.from, 1);
        ASSERT_EQ(req.to, c.last ? frames - 2 : frames - 1);
        ASSERT_EQ(made->pixelType, 2);
        const int64_t lines = req.to - req.from + 2;
        ASSERT_EQ(made->fullRect.s.y, lines);
        for (int64_t line = 0; line < lines; ++line)
            for (int x = 0; x < kLcW; ++x)
                ASSERT_EQ(lcRow(*made, line, kLcW)[x], x) << "line " << line << " x " << x;
    }
}

// The ratio of each line to the first frame's by the sequence's ratio mode, a zero divisor giving
// 0: mode 0 leaves F as it is, 5 divides Fbase by F, the others F by Fbase; the comment names
// the division.
TEST(LineCompressImage, RatioModesDivideByTheFirstFramesLineAndAZeroDivisorGivesZero)
{
    // Frame 0: 0 in every fourth column, 100 + x elsewhere; frame k: 50 k + x, 0 in column 1 of
    // frame 2.
    const auto value = [](int64_t k, int x) -> int {
        if (k == 0)
            return x % 4 == 0 ? 0 : 100 + x;
        return k == 2 && x == 1 ? 0 : int(50 * k) + x;
    };
    struct Case {
        int mode;
        const char* comment;
    } cases[] = {{0, "(ratio: not divided F"},
                 {1, "(ratio: F/Fbase Fbase=first frame)"},
                 {4, "(ratio: F/Fbase Fbase=first frame)"},
                 {5, "(ratio: F/Fbase Fbase=first frame)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        SeqImageOffline seq(1);
        makeColumnSource(seq, 6, value);
        seq.setDataID("LR1", false);
        seq.ratio.ratioMode = c.mode;
        LineCompressRequest req;
        req.settings.highest = 0;
        req.settings.average = 1;
        req.settings.ratio = 1;
        std::unique_ptr<SeqImageOnDisk> made;
        ASSERT_EQ(createLineCompressImage(seq, req, &made, nullptr), 0);
        ASSERT_EQ(made->pixelType, 6);
        const auto* r = static_cast<const float*>(made->rawDataPtr(0, 0, 0));
        double lo = 1e300, hi = -1e300;
        for (int64_t k = 0; k < 6; ++k)
            for (int x = 0; x < kLcW; ++x) {
                const double f = value(k, x), b = value(0, x);
                const double want = c.mode == 0 ? f : c.mode == 5 ? (f != 0 ? b / f : 0) : (b != 0 ? f / b : 0);
                ASSERT_FLOAT_EQ(r[k * kLcW + x], float(want)) << "frame " << k << " x " << x;
                lo = std::min(lo, double(float(want)));
                hi = std::max(hi, double(float(want)));
            }
        // A ratio's display range is its own frame's, not the sequence's.
        ASSERT_NE(made->curDispRecord, nullptr);
        EXPECT_DOUBLE_EQ(made->curDispRecord->dispMin, lo);
        EXPECT_DOUBLE_EQ(made->curDispRecord->dispMax, hi);
        const QString comment = QString::fromLatin1(made->comment);
        EXPECT_TRUE(comment.endsWith(QLatin1String(c.comment))) << made->comment;
        EXPECT_TRUE(comment.startsWith(QLatin1String("line compressed image of LR1; area: whole frame; direction: "
                                                     "horizontal; algorhythm: average")))
            << made->comment;
    }
}

// With the dark-subtraction switch, the flagged dark frame's line is taken from every line (and
// the dark frame itself is not a line).
TEST(LineCompressImage, TheDarkFramesLineIsSubtracted)
{
    SeqImageOffline seq(1);
    makeColumnSource(seq, 6, [](int64_t k, int x) { return k == 0 ? 50 + x : 1000 + 10 * k + 2 * x; });
    seq.stored.frameLayoutFlags = 1;
    LineCompressRequest req;
    req.settings.highest = 0;
    req.settings.average = 1;
    req.settings.subtractBackgroundRoi = 1;
    std::unique_ptr<SeqImageOnDisk> plain, dark;
    ASSERT_EQ(createLineCompressImage(seq, req, &plain, nullptr), 0);
    seq.stored.backgroundSwitchB = true;
    LineCompressRequest again = req;
    again.from = again.to = -1;
    ASSERT_EQ(createLineCompressImage(seq, again, &dark, nullptr), 0);
    ASSERT_EQ(again.from, 1);
    for (int64_t k = 1; k <= 5; ++k)
        for (int x = 0; x < kLcW; ++x) {
            EXPECT_EQ(lcRow(*plain, k - 1, kLcW)[x], 1000 + 10 * k + 2 * x);
            ASSERT_EQ(lcRow(*dark, k - 1, kLcW)[x], 950 + 10 * k + x) << "frame " << k << " x " << x;
        }
}

namespace {

// Three channels whose pixels are value(frame, channel, x), the same down a column.
template <class F>
void makeThreeChannelSource(SeqImageOffline& seq, int64_t frames, F value)
{
    makeLcChannelFrames(seq, frames, 3, [&](int64_t k, int c, int i) { return value(k, c, i % kLcW); });
    seq.setDataID("LC3", false);
}

} // namespace

// One channel of three compressed (display mode F3) with the constant background on: the
// compressed channel's own background comes off every line (channel 3's, not channel 2's).
TEST(LineCompressImage, RegressionTheConstantBackgroundIsTheCompressedChannels)
{
    // Channel c of frame k: 1000 (c + 1) + 100 k + x; backgrounds 10, 20 and 30.
    SeqImageOffline seq(1);
    makeThreeChannelSource(seq, 6, [](int64_t k, int c, int x) { return 1000 * (c + 1) + 100 * k + x; });
    seq.stored.fixedBackgroundOn = true;
    seq.stored.backgroundValue[0] = 10;
    seq.stored.backgroundValue[1] = 20;
    seq.stored.backgroundValue[2] = 30;
    seq.dispMode = dispModes::kF3;
    LineCompressRequest req;
    req.settings.highest = 0;
    req.settings.average = 1;
    // Without a background ROI to subtract, the constant background is taken off.
    req.settings.subtractBackgroundRoi = 1;
    std::unique_ptr<SeqImageOnDisk> made;
    QString title;
    ASSERT_EQ(createLineCompressImage(seq, req, &made, &title), 0);
    EXPECT_EQ(title, QStringLiteral("LC3 compress(F3)"));
    ASSERT_EQ(made->pixelType, 2);
    for (int64_t k = 0; k < 6; ++k)
        for (int x = 0; x < kLcW; ++x)
            ASSERT_EQ(lcRow(*made, k, kLcW)[x], 3000 + 100 * k + x - 30) << "frame " << k << " x " << x;
}

// One channel of a multi-channel movie compressed without a ratio: its Fbase line is its own
// first frame (not the first frame of the range), whatever the ratio mode says of the others.
TEST(LineCompressImage, RegressionTheFbaseLineOfOneChannelShownIsItsFirstFrame)
{
    SeqImageOffline seq(1);
    makeThreeChannelSource(seq, 6, [](int64_t k, int c, int x) { return 1000 * (c + 1) + 100 * k + x; });
    seq.dispMode = dispModes::kF3;
    seq.ratio.ratioMode = 4;
    LineCompressRequest req;
    req.settings.highest = 0;
    req.settings.average = 1;
    req.settings.fbaseLineFirst = 1;
    req.from = 2;
    req.to = 5;
    std::unique_ptr<SeqImageOnDisk> made;
    ASSERT_EQ(createLineCompressImage(seq, req, &made, nullptr), 0);
    for (int x = 0; x < kLcW; ++x) {
        ASSERT_EQ(lcRow(*made, 0, kLcW)[x], 3000 + x) << "Fbase at x " << x;
        for (int64_t k = 2; k <= 5; ++k)
            ASSERT_EQ(lcRow(*made, k - 1, kLcW)[x], 3000 + 100 * k + x) << "frame " << k << " x " << x;
    }
}

namespace {

// A rectangle ROI at (x, 2, 4, 4) from frame 0 and at (moved, 2, 4, 4) from frame 3 on.
Roi lcMovingRoi(double x, double moved)
{
    Roi roi(rectT<double>(x, 2, 4, 4));
    Roi::Element later = *roi.elements.elementAt(0);
    later.startFrame = 3;
    later.rect = rectT<double>(moved, 2, 4, 4);
    later.rectDirty = false;
    roi.addElement(later);
    return roi;
}

// Row k of the compressed image of frames whose column x holds 100 k + x, shifted by s: element
// x is column x + s, 0 where that lies outside the row.
void expectShiftedRows(SeqImageOnDisk& made, const int shifts[6])
{
    for (int64_t k = 0; k < 6; ++k)
        for (int x = 0; x < kLcW; ++x) {
            const int from = x + shifts[k];
            const int want = from >= 0 && from < kLcW ? int(100 * k) + from : 0;
            ASSERT_EQ(lcRow(made, k, kLcW)[x], want) << "frame " << k << " x " << x;
        }
}

// The average of every column, following the first ROI.
LineCompressRequest lcFollowingFirstRoi()
{
    LineCompressRequest req;
    req.settings.highest = 0;
    req.settings.average = 1;
    req.settings.followRoi = 1;
    req.settings.followRoiIndex = 0;
    return req;
}

} // namespace

// A followed ROI that moves right by 2 at frame 3 shifts the lines from frame 3 on by 2 against
// its shape at frame 0; with F0 taken from an image of its own, against that image's ROI at its
// current frame.
TEST(LineCompressImage, FollowedRoiShiftsTheLinesAgainstItsReference)
{
    SeqImageOffline seq(1);
    makeColumnSource(seq, 6, [](int64_t k, int x) { return 100 * k + x; });
    seq.roiList.add(lcMovingRoi(2, 4));
    LineCompressRequest req = lcFollowingFirstRoi();
    std::unique_ptr<SeqImageOnDisk> made;
    ASSERT_EQ(createLineCompressImage(seq, req, &made, nullptr), 0);
    const int own[6] = {0, 0, 0, 2, 2, 2};
    expectShiftedRows(*made, own);
}

TEST(LineCompressImage, RegressionFollowedRoiOfAnExternalF0IsTheF0ImagesRoi)
{
    SeqImageOffline seq(1), f0(1);
    makeColumnSource(seq, 6, [](int64_t k, int x) { return 100 * k + x; });
    makeColumnSource(f0, 1, [](int64_t, int x) { return 10 + x; });
    seq.roiList.add(lcMovingRoi(2, 4));
    // The F0 image's ROI lies where the sequence's goes at frame 3.
    f0.roiList.add(Roi(rectT<double>(4, 2, 4, 4)));
    seq.f0Image = &f0;
    seq.ratio.f0mode = 3;
    seq.ratio.ratioMode = 1;
    ASSERT_TRUE(seq.ratio.usesExternalF0());
    LineCompressRequest req = lcFollowingFirstRoi();
    std::unique_ptr<SeqImageOnDisk> made;
    const statusT st = createLineCompressImage(seq, req, &made, nullptr);
    seq.f0Image = nullptr;
    ASSERT_EQ(st, 0);
    const int againstF0[6] = {-2, -2, -2, 0, 0, 0};
    expectShiftedRows(*made, againstF0);
}

// A sequence recorded from a sensor window at (8, 4), one region: its lines once came out all 0
// (the region, addressed from the frame's corner, was placed as if it lay 8 pixels left of it).
TEST(LineCompressImage, RegressionASequenceAwayFromTheSensorOriginIsCompressed)
{
    SeqImageOffline seq(1);
    makeColumnSource(seq, 4, [](int64_t k, int x) { return 100 * k + x; });
    seq.resetImageArea(rectT<int>(8, 4, kLcW, kLcH), rectT<int>(8, 4, kLcW, kLcH), vec2<int>(1, 1));
    for (const int vertical : {0, 1}) {
        SCOPED_TRACE(vertical ? "columns" : "rows");
        LineCompressRequest req;
        req.settings.highest = 0;
        req.settings.average = 1;
        req.settings.vertical = uint8_t(vertical);
        std::unique_ptr<SeqImageOnDisk> made;
        ASSERT_EQ(createLineCompressImage(seq, req, &made, nullptr), 0);
        const auto* px = static_cast<const uint16_t*>(made->rawDataPtr(0, 0, 0));
        for (int64_t k = 0; k < 4; ++k) {
            if (vertical) {
                // Row means: 100 k + 7.5, truncated.
                for (int y = 0; y < kLcH; ++y)
                    ASSERT_EQ(px[y * 4 + k], 100 * k + 7) << "frame " << k << " y " << y;
            } else {
                for (int x = 0; x < kLcW; ++x)
                    ASSERT_EQ(px[k * kLcW + x], 100 * k + x) << "frame " << k << " x " << x;
            }
        }
    }
}

// Its whole-frame compression sits at the sequence frame's origin on the sensor; the
// compression of an active ROI starts at 0, 0.
TEST(LineCompressImage, RegressionTheWholeFrameKeepsTheSequencesOrigin)
{
    SeqImageOffline seq(1);
    makeColumnSource(seq, 4, [](int64_t k, int x) { return 100 * k + x; });
    seq.resetImageArea(rectT<int>(8, 4, kLcW, kLcH), rectT<int>(8, 4, kLcW, kLcH), vec2<int>(1, 1));
    LineCompressRequest req;
    req.settings.highest = 0;
    req.settings.average = 1;
    std::unique_ptr<SeqImageOnDisk> made;
    ASSERT_EQ(createLineCompressImage(seq, req, &made, nullptr), 0);
    EXPECT_EQ(made->fullRect.o.x, 8);
    EXPECT_EQ(made->fullRect.o.y, 4);
    EXPECT_EQ(made->fullRect.s.x, kLcW);
    EXPECT_EQ(made->fullRect.s.y, 4);

    seq.roiList.add(Roi(rectT<double>(10, 6, 5, 4)));
    seq.activeRoi = 0;
    LineCompressRequest roi = req;
    roi.settings.activeRoiOnly = 1;
    ASSERT_EQ(createLineCompressImage(seq, roi, &made, nullptr), 0);
    EXPECT_EQ(made->fullRect.o.x, 0);
    EXPECT_EQ(made->fullRect.o.y, 0);
    EXPECT_EQ(made->fullRect.s.x, 5);
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(lcRow(*made, 0, 5)[x], 10 + x) << "the ROI's columns 10 to 14";
}

// Two sensor windows side by side, (8, 4) and (16, 4), each 8 x 12: the whole frame's line holds
// the first window's values, then the second's from its x origin on.
TEST(LineCompressImage, TwoSubRegionsSideBySideLieNextToEachOther)
{
    SeqImageOffline seq(1);
    // The frame's data: the two windows one after another, each row-major; window w of frame k
    // holds 100 k + 50 w + x in its column x.
    makeLcFrames(seq, 3, [](int64_t k, int i) { return 100 * k + 50 * (i / 96) + i % 8; });
    seq.resetImageArea(rectT<int>(8, 4, kLcW, kLcH), rectT<int>(8, 4, 8, kLcH), vec2<int>(1, 1));
    seq.subRects.push_back(rectT<int>(16, 4, 8, kLcH));
    ASSERT_EQ(seq.subregionCount(), 2);
    LineCompressRequest req;
    req.settings.highest = 0;
    req.settings.average = 1;
    std::unique_ptr<SeqImageOnDisk> made;
    ASSERT_EQ(createLineCompressImage(seq, req, &made, nullptr), 0);
    for (int64_t k = 0; k < 3; ++k)
        for (int x = 0; x < kLcW; ++x)
            ASSERT_EQ(lcRow(*made, k, kLcW)[x], 100 * k + (x < 8 ? x : 50 + x - 8)) << "frame " << k << " x " << x;
}

TEST(LineCompressImage, RegressionADisplayMinimumBelowThePixelRangeLeavesEveryPixelIn)
{
    // Column x of every frame: rows 0 to 2 hold 0, the other nine rows 90 + x. With dim pixels
    // ignored, a minimum below the 16-bit range has every pixel above it (the zeros count: the
    // mean is 9 (90 + x) / 12), one above the range has none (0), and 0 itself leaves the zeros
    // out (90 + x), as -0.5 does, which counts as its whole part. The minimum was cut to 0 and
    // left the zeros out in the first case too.
    SeqImageOffline seq(1);
    makeLcFrames(seq, 2, [](int64_t, int i) { return i / kLcW < 3 ? 0 : 90 + i % kLcW; });
    ASSERT_NE(seq.curDispRecord, nullptr);
    struct Case {
        double minimum;
        int expected(int x) const
        {
            if (std::trunc(minimum) < 0)
                return 9 * (90 + x) / 12;
            return minimum > 65535 ? 0 : 90 + x;
        }
    } cases[] = {{-50}, {-70000}, {-0.5}, {0}, {70000}};
    for (const Case& c : cases) {
        seq.curDispRecord->dispMin = c.minimum;
        LineCompressRequest req;
        req.settings.highest = 0;
        req.settings.average = 1;
        req.settings.ignoreUnderRange = 1;
        std::unique_ptr<SeqImageOnDisk> made;
        ASSERT_EQ(createLineCompressImage(seq, req, &made, nullptr), 0);
        for (int64_t k = 0; k < 2; ++k)
            for (int x = 0; x < kLcW; ++x)
                ASSERT_EQ(lcRow(*made, k, kLcW)[x], c.expected(x)) << "minimum " << c.minimum << " x " << x;
    }
}
