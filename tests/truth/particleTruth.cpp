// Truth row of the particle analysis: a 16-bit frame of Gaussian cells of different sizes and
// brightness on a noisy background (seeded), some touching, some smaller than the offered
// minimum size, analysed in a ROI as the Analyze command does (channel F1, the settings it
// offers: the display minimum as threshold, at least 5 pixels, at most 10000 particles). The
// user's threshold is the display minimum set between background and cells. Every number the
// report lists (count, each particle's area, pixel sum and position, the mean and standard
// deviation of the areas and pixel sums) is checked against scikit-image's label and
// regionprops on the same pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "image/core/displayModes.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/measure/SeqImageParticles.h"
#include "tests/support/pythonPeer.h"

namespace particleTruth {

constexpr int kPartW = 120, kPartH = 90;
constexpr int kPartRx = 8, kPartRy = 6, kPartRw = 100, kPartRh = 76;
constexpr int kThreshold = 1300;

std::vector<uint16_t> cellField()
{
    struct Cell {
        double x, y, sigma, height;
    };
    std::mt19937 rng(4242);
    std::uniform_real_distribution<double> ux(kPartRx + 4, kPartRx + kPartRw - 4), uy(kPartRy + 4, kPartRy + kPartRh - 4), us(0.8, 3.5),
        uh(600, 3000);
    std::vector<Cell> cells;
    for (int k = 0; k < 40; ++k)
        cells.push_back({ux(rng), uy(rng), us(rng), uh(rng)});
    std::normal_distribution<double> noise(0, 40);
    std::vector<uint16_t> v(size_t(kPartW) * kPartH);
    for (int y = 0; y < kPartH; ++y)
        for (int x = 0; x < kPartW; ++x) {
            double s = 1000 + noise(rng);
            for (const Cell& c : cells)
                s += c.height * std::exp(-((x - c.x) * (x - c.x) + (y - c.y) * (y - c.y)) / (2 * c.sigma * c.sigma));
            v[size_t(y) * kPartW + size_t(x)] = uint16_t(std::clamp(std::lround(s), 0L, 65535L));
        }
    return v;
}

struct PeerParticle {
    int area = 0;
    double sum = 0, cy = 0, cx = 0;
};

// scikit-image's particles of the ROI at the threshold (4-connected, at least minPix pixels),
// largest first, equal areas in label order (the raster order of their first pixels).
constexpr const char* kSkimage = R"PY(
import sys, numpy as np
from skimage.measure import label, regionprops
W, H, x0, y0, w, h, t, minpix = map(int, sys.argv[1:9])
v = np.array(sys.stdin.read().split(), dtype=float).reshape(H, W)[y0:y0 + h, x0:x0 + w]
lab = label(v >= t, connectivity=1)
props = [p for p in regionprops(lab, intensity_image=v) if p.area >= minpix]
props.sort(key=lambda p: (-p.area, p.label))
for p in props:
    print(int(p.area), repr(float(p.intensity_image[p.image].sum())), repr(float(p.centroid[0])), repr(float(p.centroid[1])))
)PY";


TEST(TruthParticles, CountsAreasSumsAndPositionsMatchScikitImage)
{
    QV_REQUIRE_PYTHON_MODULES("numpy, skimage");
    const std::vector<uint16_t> field = cellField();
    SeqImageOffline img(2);
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, kPartW, kPartH, 1, 1, 1,
                                [&field](SeqImageOnDisk* im) -> statusT {
                                    std::copy(field.begin(), field.end(), static_cast<uint16_t*>(im->rawDataPtr(0, 0, 0)));
                                    return 0;
                                },
                                nullptr, 0),
              0);
    img.roiList.add(Roi(rectT<double>(kPartRx, kPartRy, kPartRw, kPartRh)));
    DispLutRecord* display = img.dispModeLutRecord(0, dispModes::kF1);
    ASSERT_NE(display, nullptr);
    display->dispMin = kThreshold;
    // The offered settings (the preferences' defaults).
    const SeqParticleSettings s;
    EXPECT_EQ(s.method, 0);
    EXPECT_EQ(s.minPix, 5);
    EXPECT_EQ(s.nLimit, 10000);
    SeqParticleResult r;
    ASSERT_EQ(seqImageCountParticles(&img, dispModes::kF1, 0, 0, s, &r), 0);

    std::ostringstream in;
    for (uint16_t p : field)
        in << p << ' ';
    std::string out;
    ASSERT_TRUE(runPythonScript(kSkimage, in.str(),
                                std::to_string(kPartW) + " " + std::to_string(kPartH) + " " + std::to_string(kPartRx) + " " +
                                    std::to_string(kPartRy) + " " + std::to_string(kPartRw) + " " + std::to_string(kPartRh) + " " +
                                    std::to_string(kThreshold) + " 5",
                                &out))
        << out;
    std::vector<PeerParticle> peer;
    std::istringstream lines(out);
    PeerParticle p;
    while (lines >> p.area >> p.sum >> p.cy >> p.cx)
        peer.push_back(p);
    ASSERT_GT(peer.size(), 15u);
    RecordProperty("count", std::to_string(r.count) + " scikit-image " + std::to_string(peer.size()));
    ASSERT_EQ(size_t(r.count), peer.size());
    ASSERT_EQ(r.areas.size(), peer.size());
    double areaSum = 0, areaSq = 0, pixSum = 0, pixSq = 0, peerAreaSum = 0, peerAreaSq = 0, peerPixSum = 0, peerPixSq = 0;
    for (size_t i = 0; i < peer.size(); ++i) {
        SCOPED_TRACE("particle " + std::to_string(i));
        EXPECT_EQ(r.areas[i], peer[i].area);
        EXPECT_NEAR(r.pixelSums[i], peer[i].sum, 1e-6 * peer[i].sum);
        EXPECT_NEAR(r.centroids[i].x, peer[i].cx, 1e-6);
        EXPECT_NEAR(r.centroids[i].y, peer[i].cy, 1e-6);
        // The report's position is the whole pixel of the centroid.
        EXPECT_EQ(static_cast<long long>(r.centroids[i].x), static_cast<long long>(peer[i].cx));
        EXPECT_EQ(static_cast<long long>(r.centroids[i].y), static_cast<long long>(peer[i].cy));
        areaSum += r.areas[i];
        areaSq += double(r.areas[i]) * r.areas[i];
        pixSum += r.pixelSums[i];
        pixSq += double(r.pixelSums[i]) * r.pixelSums[i];
        peerAreaSum += peer[i].area;
        peerAreaSq += double(peer[i].area) * peer[i].area;
        peerPixSum += peer[i].sum;
        peerPixSq += peer[i].sum * peer[i].sum;
    }
    // The summary rows: means and population standard deviations.
    const double n = double(peer.size());
    EXPECT_NEAR(areaSum / n, peerAreaSum / n, 1e-9);
    EXPECT_NEAR(std::sqrt(areaSq / n - (areaSum / n) * (areaSum / n)),
                std::sqrt(peerAreaSq / n - (peerAreaSum / n) * (peerAreaSum / n)), 1e-6);
    EXPECT_NEAR(pixSum / n, peerPixSum / n, 1e-6 * peerPixSum / n);
    EXPECT_NEAR(std::sqrt(pixSq / n - (pixSum / n) * (pixSum / n)),
                std::sqrt(peerPixSq / n - (peerPixSum / n) * (peerPixSum / n)), 1e-5 * peerPixSum / n);
}

} // namespace particleTruth
