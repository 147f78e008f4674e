// The particle time courses of the Analyze report on a small sequence whose particles are
// placed by hand: the plot tables against counts, areas and sums worked out from the placed
// pixels, the bit planes, the particle image and the plot windows' places.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "sequence/measure/SeqImageAnalyze.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/measure/SeqParticleTimeCourse.h"
#include "platform/files/commandPeriod.h"
#include "core/pref.h"
#include "tests/support/pythonPeer.h"

#include <QTemporaryFile>

#include <random>
#include <sstream>

namespace {

// 8 x 6 pixels, 16-bit, 3 frames, background 10; threshold 100 (method 1), minimum 1 pixel.
// ROI 1 (columns 0-3): frame 0 one particle {150, 250}; frame 1 particles {120} and
// {200, 300, 400}; frame 2 none. ROI 2 (columns 4-7): one pixel of 400 in every frame.
struct Placed {
    int frame, x, y;
    uint16_t v;
};
const Placed kPlaced[] = {
    {0, 1, 1, 150}, {0, 2, 1, 250},                                    // one particle of 2
    {1, 0, 4, 120}, {1, 2, 2, 200}, {1, 2, 3, 300}, {1, 3, 3, 400},   // 1 and 3 pixels
    {0, 6, 2, 400}, {1, 6, 2, 400}, {2, 6, 2, 400},
};

void makeTimeCourseImage(SeqImageOffline& img)
{
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 8, 6, 1, 3, 1,
                                [](SeqImageOnDisk* im) -> statusT {
                                    for (int f = 0; f < 3; ++f) {
                                        auto* p = static_cast<uint16_t*>(im->rawDataPtr(f, 0, 0));
                                        for (int i = 0; i < 48; ++i)
                                            p[i] = 10;
                                        for (const Placed& q : kPlaced)
                                            if (q.frame == f)
                                                p[q.y * 8 + q.x] = q.v;
                                    }
                                    return 0;
                                },
                                nullptr, 0),
              0);
    std::strncpy(img.dataID, "cells01", sizeof img.dataID);
    img.timeStamps = {0, 500, 1000};
    img.roiList.add(Roi(rectT<double>(0, 0, 4, 6)));
    img.roiList.add(Roi(rectT<double>(4, 0, 4, 6)));
}

struct ParticlePrefs {
    ParticlePrefs()
    {
        Pref(QStringLiteral("SeqImageParticleAnalysis_method")).setValue(1);
        Pref(QStringLiteral("SeqImageParticleAnalysis_thresFixval")).setValue(100.0f);
        Pref(QStringLiteral("SeqImageParticleAnalysis_minpix")).setValue(1);
    }
    ~ParticlePrefs()
    {
        for (const char* key : {"SeqImageParticleAnalysis_method", "SeqImageParticleAnalysis_thresFixval",
                                "SeqImageParticleAnalysis_minpix"})
            Pref(QString::fromLatin1(key)).setValue(QVariant());
    }
};

SeqImageAnalyzeParam allPlots()
{
    SeqImageAnalyzeParam p;
    p.analyzeParticles = true;
    p.plotParticleN = p.plotParticleArea = p.plotParticlePixSum = p.plotParticlePixMean = true;
    return p;
}

bool samePlace(const rectT<int>& a, const rectT<int>& b) { return a.o == b.o && a.s == b.s; }

// The particle images shown, kept for the test.
struct ShownImages {
    std::vector<std::unique_ptr<SeqImageOnDisk>> images;
    std::vector<QString> titles;
    std::function<void(std::unique_ptr<SeqImageOnDisk>, const QString&)> saved = particleImageShower();
    ShownImages()
    {
        particleImageShower() = [this](std::unique_ptr<SeqImageOnDisk> img, const QString& title) {
            images.push_back(std::move(img));
            titles.push_back(title);
        };
    }
    ~ShownImages() { particleImageShower() = saved; }
};

TEST(SeqParticleTimeCourse, tablesHoldCountsAreasSumsAndIntensitiesOfEveryFrame)
{
    ParticlePrefs prefs;
    SeqImageOffline img;
    makeTimeCourseImage(img);
    SeqImageAnalyzeResult res;
    ASSERT_EQ(seqImageAnalyzeRois(&img, allPlots(), &res), 0);
    SeqParticleTimeCourses* tc = SeqParticleTimeCourses::find(&img);
    ASSERT_NE(tc, nullptr);
    const SeqParticlePlotSet& set = tc->plots;

    // Worked out from the placed pixels: (frame, ROI) -> count, mean area, mean sum, mean
    // intensity (mean of sum / area over the particles).
    struct Expect {
        int frame, roi;
        float n, area, sum, intensity;
    };
    const float nan = std::nanf("");
    const Expect cases[] = {
        {0, 0, 1, 2, 400, 200},
        {1, 0, 2, 2, (120 + 900) / 2.f, (120 + 300) / 2.f},
        {2, 0, 0, 0, 0, nan},
        {0, 1, 1, 1, 400, 400}, {1, 1, 1, 1, 400, 400}, {2, 1, 1, 1, 400, 400},
    };
    for (const Expect& e : cases) {
        const float want[4] = {e.n, e.area, e.sum, e.intensity};
        for (int m = 0; m < 4; ++m) {
            const SeqParticlePlotTable& t = set.table(SeqParticlePlotSet::index(m, 0));
            ASSERT_EQ(t.roiCount, 2);
            ASSERT_EQ(t.frameCount, 3);
            const float got = t.at(e.frame, e.roi);
            if (std::isnan(want[m]))
                EXPECT_TRUE(std::isnan(got)) << "measure " << m << " frame " << e.frame;
            else
                EXPECT_FLOAT_EQ(got, want[m]) << "measure " << m << " frame " << e.frame << " roi " << e.roi;
        }
    }
    // Ranges: the not-a-number intensity of frame 2 is left out.
    const SeqParticlePlotTable& n = set.table(SeqParticlePlotSet::index(0, 0));
    EXPECT_EQ(n.rangeMin, 0);
    EXPECT_EQ(n.rangeMax, 2);
    const SeqParticlePlotTable& intensity = set.table(SeqParticlePlotSet::index(3, 0));
    EXPECT_EQ(intensity.rangeMin, 200);
    EXPECT_EQ(intensity.rangeMax, 400);

    // The plots of F1 are shown, named after measure and channel; the other channels' are not.
    for (int m = 0; m < 4; ++m)
        for (int c = 0; c < 5; ++c) {
            const SeqParticlePlotWindow* w = set.window(SeqParticlePlotSet::index(m, c));
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(w->isVisible(), c == 0) << m << ", " << c;
        }
    EXPECT_EQ(SeqParticlePlotSet::name(0, 0), QStringLiteral("particleN[f1]"));
    EXPECT_EQ(SeqParticlePlotSet::name(3, 2), QStringLiteral("particlePixMean[F3]"));
    EXPECT_EQ(SeqParticlePlotSet::name(2, 4), QStringLiteral("particlePixSum[ratio]"));

    // The planes hold each frame's particle pixels: ROI 1's (1, 1) in frame 0, not in frame 1.
    EXPECT_EQ(tc->mapSizes[0], vec2<int>(4, 6));
    ASSERT_EQ(tc->planes[0][0].size(), size_t(3 * (24 / 8 + 1)));
    for (int f = 0; f < 3; ++f)
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 4; ++x) {
                bool placed = false;
                for (const Placed& q : kPlaced)
                    placed = placed || (q.frame == f && q.x == x && q.y == y);
                EXPECT_EQ(tc->onParticle(0, 0, f, x + 4 * y), placed) << f << ": " << x << ", " << y;
            }
    EXPECT_TRUE(tc->onParticle(0, 1, 2, 2 + 4 * 2)) << "ROI 2's pixel (6, 2) is its map's (2, 2)";

    // Switches off: the plots hide; the report without particle analysis closes them all.
    SeqImageAnalyzeParam p = allPlots();
    p.plotParticleArea = false;
    ASSERT_EQ(seqImageAnalyzeRois(&img, p, &res), 0);
    EXPECT_FALSE(set.window(SeqParticlePlotSet::index(1, 0))->isVisible());
    EXPECT_TRUE(set.window(SeqParticlePlotSet::index(0, 0))->isVisible());
    ASSERT_EQ(seqImageAnalyzeRois(&img, SeqImageAnalyzeParam(), &res), 0);
    for (int k = 0; k < SeqParticlePlotSet::kCount; ++k)
        EXPECT_EQ(set.window(k), nullptr) << k;
}

TEST(SeqParticleTimeCourse, particleImageHoldsTheExcessOverTheThresholdOfEveryFrame)
{
    ParticlePrefs prefs;
    ShownImages shown;
    SeqImageOffline img;
    makeTimeCourseImage(img);
    SeqImageAnalyzeParam p;
    p.analyzeParticles = true;
    p.plotParticleN = true;
    p.makeParticleImage = true;
    SeqImageAnalyzeResult res;
    ASSERT_EQ(seqImageAnalyzeRois(&img, p, &res), 0);
    ASSERT_EQ(shown.images.size(), 1u);
    EXPECT_EQ(shown.titles[0], QStringLiteral("cells01_particle"));
    SeqImageOnDisk* made = shown.images[0].get();
    EXPECT_EQ(made->pixelType, 1);
    EXPECT_EQ(made->chanN, 1);
    EXPECT_EQ(made->frameCount, 3);
    EXPECT_EQ(made->roiList.count(), 2);
    EXPECT_EQ(made->timeStamps, img.timeStamps);
    EXPECT_EQ(made->dispMode, 0);
    for (int f = 0; f < 3; ++f) {
        const auto* px = static_cast<const uint8_t*>(made->rawDataPtr(f, 0, 0));
        ASSERT_NE(px, nullptr);
        for (int i = 0; i < 48; ++i) {
            int want = 0;
            for (const Placed& q : kPlaced)
                if (q.frame == f && q.y * 8 + q.x == i)
                    want = std::min(255, q.v - 100);   // 300 above the threshold saturates
            EXPECT_EQ(px[i], want) << "frame " << f << " pixel " << i;
        }
    }

    // Two analysed channels: two images, both titled after the data ID.
    shown.images.clear();
    shown.titles.clear();
    p.useRatio = true;
    ASSERT_EQ(seqImageAnalyzeRois(&img, p, &res), 0);
    ASSERT_EQ(shown.images.size(), 2u);
    EXPECT_EQ(shown.titles[1], QStringLiteral("cells01_particle"));
    EXPECT_EQ(shown.images[1]->pixelType, 6) << "a ratio channel's particle image is float";
}

// Command-period stops the time course between counts: 257, the report text kept, and the
// particle image opened with the frames done so far (the rest zero).
TEST(SeqParticleTimeCourse, commandPeriodStillOpensTheParticleImageMadeSoFar)
{
    ParticlePrefs prefs;
    ShownImages shown;
    SeqImageOffline img;
    makeTimeCourseImage(img);
    SeqImageAnalyzeParam p;
    p.analyzeParticles = true;
    p.plotParticleN = true;
    p.makeParticleImage = true;
    // Questions: 2 in the report's ROI loop, 2 in the particle rows, then one per count of the
    // time course: the 7th is frame 1's first ROI.
    static int asked = 0;
    asked = 0;
    setCommandPeriodPoll([] { return ++asked >= 7; });
    SeqImageAnalyzeResult res;
    const statusT st = seqImageAnalyzeRois(&img, p, &res);
    setCommandPeriodPoll(nullptr);
    EXPECT_EQ(st, kErrCancel);
    EXPECT_TRUE(res.text.contains(QStringLiteral("number of particles")));
    ASSERT_EQ(shown.images.size(), 1u);
    const auto* f0 = static_cast<const uint8_t*>(shown.images[0]->rawDataPtr(0, 0, 0));
    const auto* f1 = static_cast<const uint8_t*>(shown.images[0]->rawDataPtr(1, 0, 0));
    EXPECT_EQ(f0[1 * 8 + 2], 150);
    EXPECT_EQ(f0[2 * 8 + 6], 255);
    for (int i = 0; i < 48; ++i)
        EXPECT_EQ(f1[i], 0) << i;
}

// A one-frame sequence makes the plot windows but shows none and makes no image.
TEST(SeqParticleTimeCourse, oneFrameMakesWindowsButNoTimeCourse)
{
    ParticlePrefs prefs;
    ShownImages shown;
    SeqImageOffline img;
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 8, 6, 1, 1, 1, nullptr, nullptr, 0), 0);
    img.roiList.add(Roi(rectT<double>(0, 0, 4, 6)));
    SeqImageAnalyzeParam p = allPlots();
    p.makeParticleImage = true;
    SeqImageAnalyzeResult res;
    ASSERT_EQ(seqImageAnalyzeRois(&img, p, &res), 0);
    SeqParticleTimeCourses* tc = SeqParticleTimeCourses::find(&img);
    ASSERT_NE(tc, nullptr);
    for (int k = 0; k < SeqParticlePlotSet::kCount; ++k) {
        ASSERT_NE(tc->plots.window(k), nullptr);
        EXPECT_FALSE(tc->plots.window(k)->isVisible());
    }
    EXPECT_TRUE(shown.images.empty());
}

// The windows open at their places; a close remembers each window's frame (normalised,
// truncated, within 16 bits) and the next open puts the window there; opening twice makes no
// second window.
TEST(SeqParticlePlotSet, windowsOpenWhereTheyWereClosed)
{
    struct FakeWindow : SeqParticlePlotWindow {
        rectT<double> f;
        bool shown = false;
        int refreshed = 0;
        void setVisible(bool v) override { shown = v; }
        bool isVisible() const override { return shown; }
        rectT<double> frame() const override { return f; }
        void refresh() override { ++refreshed; }
    };
    std::vector<vec2<int>> corners;
    std::vector<FakeWindow*> made;
    SeqParticlePlotSet::WindowMaker saved = SeqParticlePlotSet::windowMaker();
    SeqParticlePlotSet::windowMaker() = [&](SeqParticlePlotSet*, int k, const QString& name, vec2<int> corner) {
        corners.push_back(corner);
        auto w = std::make_unique<FakeWindow>();
        w->f = rectT<double>(corner.x, corner.y, 100, 80);
        if (k == SeqParticlePlotSet::index(1, 2)) {
            EXPECT_EQ(name, QStringLiteral("particleArea[F3]"));
            w->f = rectT<double>(300.7, 200.2, -120.5, 90.9);
        }
        if (k == SeqParticlePlotSet::index(3, 4))
            w->f = rectT<double>(1e6, -1e6, 10, 10);
        made.push_back(w.get());
        return std::unique_ptr<SeqParticlePlotWindow>(std::move(w));
    };
    {
        SeqParticlePlotSet set(nullptr);
        EXPECT_TRUE(samePlace(set.place(SeqParticlePlotSet::index(2, 3)), rectT<int>(270, 270, 100, 80)));
        ASSERT_EQ(set.open(), 0);
        ASSERT_EQ(corners.size(), 20u);
        EXPECT_EQ(corners[size_t(SeqParticlePlotSet::index(1, 2))], vec2<int>(210, 210));
        ASSERT_EQ(set.open(), 0);
        EXPECT_EQ(corners.size(), 20u) << "no second window";
        made[0]->shown = true;
        set.refreshShown();
        EXPECT_EQ(made[0]->refreshed, 1);
        EXPECT_EQ(made[1]->refreshed, 0);
        set.close();
        EXPECT_EQ(set.window(0), nullptr);
        EXPECT_TRUE(samePlace(set.place(SeqParticlePlotSet::index(1, 2)), rectT<int>(180, 200, 120, 91)));
        EXPECT_TRUE(samePlace(set.place(SeqParticlePlotSet::index(3, 4)), rectT<int>(32767, -32768, 0, 0)));
        set.close();   // nothing open: nothing changes
        EXPECT_TRUE(samePlace(set.place(SeqParticlePlotSet::index(1, 2)), rectT<int>(180, 200, 120, 91)));
        corners.clear();
        ASSERT_EQ(set.open(), 0);
        EXPECT_EQ(corners[size_t(SeqParticlePlotSet::index(1, 2))], vec2<int>(180, 200));
    }
    SeqParticlePlotSet::windowMaker() = saved;
}

// A ROI whose box grows after frame 0: its plane columns keep frame 0's size, the later map
// is clipped to it (the pixels beyond are not stored), and nothing is written past the plane.
TEST(SeqParticleTimeCourse, aRoiGrowingAfterTheFirstFrameIsClippedToItsFirstMap)
{
    ParticlePrefs prefs;
    SeqImageOffline img;
    makeTimeCourseImage(img);
    while (img.roiList.count() > 0)
        img.roiList.deleteAt(0);
    Roi roi(rectT<double>(0, 0, 3, 2));
    Roi::Element later = *roi.elementAt(0);
    later.rect = rectT<double>(0, 0, 4, 6);
    later.startFrame = 1;
    ASSERT_NE(roi.addElement(later), nullptr);
    img.roiList.add(roi);
    SeqImageAnalyzeParam p;
    p.analyzeParticles = true;
    p.plotParticleN = true;
    SeqImageAnalyzeResult res;
    ASSERT_EQ(seqImageAnalyzeRois(&img, p, &res), 0);
    SeqParticleTimeCourses* tc = SeqParticleTimeCourses::find(&img);
    ASSERT_NE(tc, nullptr);
    EXPECT_EQ(tc->mapSizes[0], vec2<int>(3, 2));
    ASSERT_EQ(tc->planes[0][0].size(), size_t(3 * 1));
    // Frame 0: (1, 1) and (2, 1) inside the 3 x 2 box; frame 1 counts all four particle pixels
    // of the larger box, of which only the clipped part is kept: none lies in rows 0-1.
    EXPECT_TRUE(tc->onParticle(0, 0, 0, 1 + 3 * 1));
    EXPECT_TRUE(tc->onParticle(0, 0, 0, 2 + 3 * 1));
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(tc->onParticle(0, 0, 1, i)) << i;
    const SeqParticlePlotTable& n = tc->plots.table(SeqParticlePlotSet::index(0, 0));
    EXPECT_EQ(n.at(0, 0), 1.f);
    EXPECT_EQ(n.at(1, 0), 2.f) << "the count is of the frame's own box";
}

// Random frames against scipy.ndimage.label: for every frame and ROI, the 4-connected regions at
// or above the threshold of at least the smallest size give the count, the mean area, the mean
// pixel sum and the mean of sum / area that the four tables hold.
TEST(SeqParticleTimeCourse, tablesMatchScipyLabellingOfRandomFrames)
{
    QV_REQUIRE_PYTHON_MODULES("numpy, scipy");
    constexpr int W = 32, H = 24, F = 5;
    Pref(QStringLiteral("SeqImageParticleAnalysis_method")).setValue(1);
    Pref(QStringLiteral("SeqImageParticleAnalysis_thresFixval")).setValue(1000.0f);
    Pref(QStringLiteral("SeqImageParticleAnalysis_minpix")).setValue(2);
    std::mt19937 rng(16);
    std::uniform_int_distribution<int> value(0, 1700);
    std::vector<uint16_t> pixels(size_t(W) * H * F);
    for (uint16_t& v : pixels)
        v = uint16_t(value(rng));
    SeqImageOffline img;
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, W, H, 1, F, 1,
                                [&](SeqImageOnDisk* im) -> statusT {
                                    for (int f = 0; f < F; ++f)
                                        std::memcpy(im->rawDataPtr(f, 0, 0), pixels.data() + size_t(f) * W * H,
                                                    size_t(W) * H * 2);
                                    return 0;
                                },
                                nullptr, 0),
              0);
    const int rois[3][4] = {{0, 0, 16, 12}, {10, 5, 20, 15}, {3, 14, 9, 10}};
    for (const auto& r : rois)
        img.roiList.add(Roi(rectT<double>(r[0], r[1], r[2], r[3])));
    SeqImageAnalyzeResult res;
    ASSERT_EQ(seqImageAnalyzeRois(&img, allPlots(), &res), 0);
    const SeqParticleTimeCourses* tc = SeqParticleTimeCourses::find(&img);
    ASSERT_NE(tc, nullptr);

    const std::string script = R"(
import sys, numpy as np
from scipy import ndimage
W, H, F = 32, 24, 5
data = np.fromfile(sys.argv[1], dtype='<u2').reshape(F, H, W).astype(np.float64)
rois = [(0, 0, 16, 12), (10, 5, 20, 15), (3, 14, 9, 10)]
for f in range(F):
    for r, (x, y, w, h) in enumerate(rois):
        part = data[f, y:y + h, x:x + w]
        labels, n = ndimage.label(part >= 1000)
        areas, sums = [], []
        for k in range(1, n + 1):
            m = labels == k
            if m.sum() >= 2:
                areas.append(m.sum()); sums.append(part[m].sum())
        k = len(areas)
        if k:
            print(f, r, k, np.mean(areas), np.mean(sums), np.mean(np.array(sums) / np.array(areas)))
        else:
            print(f, r, 0, 0, 0, 'nan')
)";
    QTemporaryFile frames;
    ASSERT_TRUE(frames.open());
    frames.write(reinterpret_cast<const char*>(pixels.data()), qint64(pixels.size() * 2));
    frames.flush();
    const QString out = pypeer::run(QString::fromStdString(script), {frames.fileName()});
    ASSERT_FALSE(out.startsWith(QStringLiteral("ERROR"))) << out.toStdString();
    std::istringstream lines(out.toStdString());
    int rows = 0, particles = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream cells(line);
        int f = 0, r = 0;
        double want[4] = {};
        std::string intensity;
        cells >> f >> r >> want[0] >> want[1] >> want[2] >> intensity;
        want[3] = intensity == "nan" ? std::nan("") : std::stod(intensity);
        particles += int(want[0]);
        for (int m = 0; m < 4; ++m) {
            const float got = tc->plots.table(SeqParticlePlotSet::index(m, 0)).at(f, r);
            if (std::isnan(want[m]))
                EXPECT_TRUE(std::isnan(got)) << "frame " << f << " roi " << r;
            else
                EXPECT_NEAR(got, want[m], 1e-4 * std::max(1.0, std::fabs(want[m])))
                    << "measure " << m << " frame " << f << " roi " << r;
        }
        ++rows;
    }
    EXPECT_EQ(rows, F * 3);
    EXPECT_GT(particles, 3 * F) << "the frames hold particles to compare";
}

TEST(SeqParticlePlanes, columnsHoldEightPixelsABytePlusOne)
{
    EXPECT_EQ(particlePlaneColumnBytes(80), 11) << "a 10 x 8 map";
    EXPECT_EQ(particlePlaneColumnBytes(81), 11);
    EXPECT_EQ(particlePlaneColumnBytes(7), 1);
    // Pixels 0 and 9 on particles, the rest outside: 0111 1111, 1011 1111, then the spare byte.
    std::vector<uint8_t> map(16, 64);
    map[0] = map[9] = 0;
    uint8_t column[3] = {0xAA, 0xAA, 0xAA};
    packParticleMap(map.data(), 16, column);
    EXPECT_EQ(column[0], 0x7F);
    EXPECT_EQ(column[1], 0xBF);
    EXPECT_EQ(column[2], 0x00);
    // 12 pixels: the low bits after the last pixel are 0.
    uint8_t shorter[2] = {0xAA, 0xAA};
    packParticleMap(map.data(), 12, shorter);
    EXPECT_EQ(shorter[1], 0xB0);
}

} // namespace
