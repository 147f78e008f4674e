// StackReg from the image option menu (4066): frames translated by known sub-pixel amounts are
// registered against the first, the shift table takes the shifts, the corrected frames line up,
// and the Log reports the largest shift. Also the result-text records, bounded by the frames.
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/stackRegAlign.h"
#include "sequence/core/view/ImageOptionDialogs.h"
#include "sequence/core/view/ImageOptionItems.h"
#include "ui/wincNS.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

namespace {

struct Blob {
    double x, y, height;
};

// A texture of Gaussian blobs (sigma 2.5) evaluated at (x - tx, y - ty): an exact translation.
std::vector<Blob> blobs()
{
    std::mt19937 rng(20261219);
    std::uniform_real_distribution<double> pos(8, 56), amp(500, 3000);
    std::vector<Blob> b(24);
    for (Blob& one : b)
        one = {pos(rng), pos(rng), amp(rng)};
    return b;
}

double textureAt(const std::vector<Blob>& b, double x, double y)
{
    double v = 200;
    for (const Blob& one : b)
        v += one.height * std::exp(-((x - one.x) * (x - one.x) + (y - one.y) * (y - one.y)) / (2 * 2.5 * 2.5));
    return v;
}

constexpr int kSide = 64;

template <class Image = SeqImageOffline>
std::unique_ptr<Image> translatedFrames(const std::vector<std::pair<double, double>>& shifts)
{
    const std::vector<Blob> b = blobs();
    auto img = std::make_unique<Image>();
    const int frames = int(shifts.size());
    EXPECT_EQ(img->setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, kSide, kSide, 1, frames, 1,
                                 [&](SeqImageOnDisk* s) -> statusT {
                                     for (int f = 0; f < frames; ++f) {
                                         auto* p = static_cast<uint16_t*>(s->rawDataPtr(f, 0, 0));
                                         for (int y = 0; y < kSide; ++y)
                                             for (int x = 0; x < kSide; ++x)
                                                 p[y * kSide + x] = uint16_t(std::lround(
                                                     textureAt(b, x - shifts[size_t(f)].first, y - shifts[size_t(f)].second)));
                                     }
                                     return 0;
                                 },
                                 nullptr, 0),
              0);
    return img;
}

// Mean absolute difference of frame f (as corrected) from frame 0 inside a 16-pixel margin.
double misfit(SeqImageOffline* img, int64_t f)
{
    heapT<float> ref, cur;
    BioImage* bio = img;
    EXPECT_EQ(bio->averageFrames(0, 0, 1, ref, 0), 0);
    EXPECT_EQ(bio->averageFrames(0, f, 1, cur, 0), 0);
    double sum = 0;
    int n = 0;
    for (int y = 16; y < kSide - 16; ++y)
        for (int x = 16; x < kSide - 16; ++x, ++n)
            sum += std::abs(double(ref.data()[y * kSide + x]) - double(cur.data()[y * kSide + x]));
    return sum / n;
}

// The same for the stored frames as they are.
double storedMisfit(SeqImageOffline* img, int64_t f)
{
    const auto* ref = static_cast<const uint16_t*>(img->rawDataPtr(0, 0, 0));
    const auto* cur = static_cast<const uint16_t*>(img->rawDataPtr(f, 0, 0));
    double sum = 0;
    int n = 0;
    for (int y = 16; y < kSide - 16; ++y)
        for (int x = 16; x < kSide - 16; ++x, ++n)
            sum += std::abs(double(ref[y * kSide + x]) - double(cur[y * kSide + x]));
    return sum / n;
}

// A sequence whose frames the user can leave out (the frame table of its packet).
class SequenceLeavingFramesOut : public SeqImageOffline {
public:
    std::vector<uint8_t> marks;
    const uint8_t* frameTable(int, int64_t* entries) override
    {
        *entries = int64_t(marks.size() / 8);
        return marks.empty() ? nullptr : marks.data();
    }
};

} // namespace

TEST(StackReg, MenuCommandStoresTheShiftsOfTranslatedFramesWithinATenthOfAPixel)
{
    const std::vector<std::pair<double, double>> t = {{0, 0}, {2.5, -1.25}, {-3, 4}, {0.4, 0.7}, {6, -5.5}};
    auto img = translatedFrames(t);
    QStringList log;
    setLogAppender([&](const QString& line) { log << line; });
    const double before = storedMisfit(img.get(), 4);
    ASSERT_EQ(doImageOptionCommandWith(img.get(), nullptr, 4066, ImageDialogPass{}), 0);
    const BioImage::DeformCorrectT& dc = img->deformCorrect;
    ASSERT_TRUE(dc.hasTable());
    ASSERT_EQ(dc.shifts.w_, 5);
    EXPECT_EQ(dc.shifts.at(0, 0)->dx, 0);
    for (int64_t f = 1; f < 5; ++f) {
        // The table holds where each frame's content lies against the first.
        EXPECT_NEAR(dc.shifts.at(f, 0)->dx, t[size_t(f)].first, 0.1) << f;
        EXPECT_NEAR(dc.shifts.at(f, 0)->dy, t[size_t(f)].second, 0.1) << f;
    }
    // The corrected frame now lies on the reference (to the whole pixel: without rotation the
    // correction moves whole pixels).
    EXPECT_LT(misfit(img.get(), 4), before / 3);
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0], "stackReg: maximun shift was (6.0, -5.5) at frame 5");
    setLogAppender(nullptr);
}

// The smoothed reference frame of a ratio display kept the smoothing of the frames as they were
// before the alignment (its key, frame and window, had not changed): it is made again from the
// aligned frames, through the menu command as a user aligns them.
TEST(StackReg, TheSmoothedReferenceFrameFollowsTheAlignment)
{
    auto img = translatedFrames({{0, 0}, {3, -2}});
    heapT<float> before, after, corrected;
    ASSERT_EQ(img->smoothForDisplay(1, 0, before, vec2<int>(1, 1), 0), 0);
    const auto* stored = static_cast<const uint16_t*>(img->rawDataPtr(1, 0, 0));
    ASSERT_EQ(before.count(), kSide * kSide);
    for (int i = 0; i < kSide * kSide; ++i)
        ASSERT_EQ(before.data()[i], float(stored[i])) << i;
    QStringList log;
    setLogAppender([&](const QString& line) { log << line; });
    ASSERT_EQ(doImageOptionCommandWith(img.get(), nullptr, 4066, ImageDialogPass{}), 0);
    setLogAppender(nullptr);
    ASSERT_EQ(img->smoothForDisplay(1, 0, after, vec2<int>(1, 1), 0), 0);
    BioImage* bio = img.get();
    ASSERT_EQ(bio->averageFrames(0, 1, 1, corrected, 0), 0);
    ASSERT_EQ(after.count(), corrected.count());
    int moved = 0;
    for (int i = 0; i < kSide * kSide; ++i) {
        EXPECT_EQ(after.data()[i], corrected.data()[i]) << i;
        moved += after.data()[i] != before.data()[i];
    }
    EXPECT_GT(moved, kSide * kSide / 2);
}

TEST(StackReg, OneFrameIsAnErrorInTheLogAndNoTable)
{
    auto img = translatedFrames({{0, 0}});
    QStringList log;
    setLogAppender([&](const QString& line) { log << line; });
    EXPECT_NE(stackreg::stackReg(img.get(), [](const QString& l) { appendToLog(l); }), 0);
    EXPECT_FALSE(img->deformCorrect.hasTable());
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith("stackReg: error: "));
    setLogAppender(nullptr);
}

TEST(StackReg, ResultTextRecordsAreBoundedByTheFrames)
{
    // Twelve numbers: two records, the last two numbers ignored.
    const QByteArray twelve = "1 12.5 10 10 10\n2 9 11 10 10\n3 4";
    const std::vector<stackreg::ShiftRecord> r = stackreg::parseResultText(twelve, 100);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].frame, 1);
    EXPECT_DOUBLE_EQ(r[0].dx(), 2.5);
    EXPECT_DOUBLE_EQ(r[1].dy(), 1);
    // A result naming more frames than the image has: only as many records as frames to align
    // (the plug-in's list used to grow past the frames and shift frames that do not exist).
    QByteArray many;
    for (int i = 1; i <= 50; ++i)
        many += QByteArray::number(i) + " 1 1 0 0 ";
    EXPECT_EQ(stackreg::parseResultText(many, 3).size(), 3u);
    EXPECT_TRUE(stackreg::parseResultText(many, 0).empty());
    auto img = translatedFrames({{0, 0}, {1, 1}, {2, 2}});
    stackreg::LargestShift largest;
    ASSERT_TRUE(stackreg::applyShifts(img.get(), stackreg::parseResultText(many, 50), &largest));
    EXPECT_EQ(img->deformCorrect.shifts.w_, 3);
    // Equal shifts: the earlier record is the largest, reported as its index plus 2.
    EXPECT_EQ(largest.frame, 2);
}

// Frames left out of the measurements have no mean to align: StackReg failed as a whole once one
// was among the frames. They keep no shift, and when the first frame is left out the first one
// kept is the frame the others are aligned to.
TEST(StackReg, RegressionFramesLeftOutKeepNoShiftAndTheOthersAreAligned)
{
    const std::vector<std::pair<double, double>> t = {{0, 0}, {2.5, -1.0}, {-3, 4}, {6, -5.5}};
    const struct {
        std::vector<int> leftOut;
        int reference;
        const char* logged;
    } cases[] = {
        {{2}, 0, "stackReg: maximun shift was (6.0, -5.5) at frame 4"},
        {{0}, 1, "stackReg: maximun shift was (-5.5, 5.0) at frame 3"},
        {{0, 2}, 1, "stackReg: maximun shift was (3.5, -4.5) at frame 4"},
    };
    for (const auto& c : cases) {
        auto img = translatedFrames<SequenceLeavingFramesOut>(t);
        img->marks.assign(8 * t.size(), 0);
        for (int f : c.leftOut) {
            img->marks[size_t(8 * f)] = 1;
            // What a left-out frame holds plays no part.
            auto* p = static_cast<uint16_t*>(img->rawDataPtr(f, 0, 0));
            std::fill(p, p + kSide * kSide, uint16_t(60000 - 1000 * f));
        }
        QStringList log;
        setLogAppender([&](const QString& line) { log << line; });
        ASSERT_EQ(doImageOptionCommandWith(img.get(), nullptr, 4066, ImageDialogPass{}), 0) << c.reference;
        setLogAppender(nullptr);
        const BioImage::DeformCorrectT& dc = img->deformCorrect;
        ASSERT_TRUE(dc.hasTable());
        ASSERT_EQ(dc.shifts.w_, int64_t(t.size()));
        const auto& ref = t[size_t(c.reference)];
        for (int64_t f = 0; f < int64_t(t.size()); ++f) {
            const bool out = std::find(c.leftOut.begin(), c.leftOut.end(), int(f)) != c.leftOut.end();
            const double wantX = out ? 0 : t[size_t(f)].first - ref.first;
            const double wantY = out ? 0 : t[size_t(f)].second - ref.second;
            EXPECT_NEAR(dc.shifts.at(f, 0)->dx, wantX, 0.1) << c.reference << " frame " << f;
            EXPECT_NEAR(dc.shifts.at(f, 0)->dy, wantY, 0.1) << c.reference << " frame " << f;
        }
        ASSERT_EQ(log.size(), 1);
        EXPECT_EQ(log[0], c.logged);
    }
    // Every frame left out: nothing to align to, an error and no table.
    auto img = translatedFrames<SequenceLeavingFramesOut>(t);
    img->marks.assign(8 * t.size(), 1);
    QStringList log;
    setLogAppender([&](const QString& line) { log << line; });
    EXPECT_NE(stackreg::stackReg(img.get(), [](const QString& l) { appendToLog(l); }), 0);
    setLogAppender(nullptr);
    EXPECT_FALSE(img->deformCorrect.hasTable());
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith("stackReg: error: "));
}
