// Particle counting of a frame and of a ROI against scipy.ndimage: a smoothed random 16-bit
// frame cut at a fixed threshold, its particles (4-connected) labelled by scipy.ndimage.label,
// their areas and pixel sums by sum_labels and their centroids by center_of_mass, in the same
// order (largest first, ties in the order their first pixels are met, row by row).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "sequence/core/SeqImageOffline.h"
#include "sequence/measure/SeqImageParticles.h"
#include "image/core/displayModes.h"
#include "tests/support/pythonPeer.h"

namespace {

constexpr int kFieldW = 160, kFieldH = 120;

// Uniform noise averaged over 3 x 3 and stretched around 2000 (seeded).
std::vector<uint16_t> blobField()
{
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> u(0, 4000);
    std::vector<int> raw(size_t(kFieldW) * kFieldH);
    for (int& v : raw)
        v = u(rng);
    std::vector<uint16_t> out(raw.size());
    for (int y = 0; y < kFieldH; ++y)
        for (int x = 0; x < kFieldW; ++x) {
            int sum = 0, n = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int xx = x + dx, yy = y + dy;
                    if (xx >= 0 && yy >= 0 && xx < kFieldW && yy < kFieldH) {
                        sum += raw[size_t(yy) * kFieldW + size_t(xx)];
                        ++n;
                    }
                }
            out[size_t(y) * kFieldW + size_t(x)] = uint16_t(std::clamp((sum / n - 2000) * 6 + 2000, 0, 65535));
        }
    return out;
}

struct PeerParticle {
    int area = 0;
    double sum = 0, cy = 0, cx = 0;
};

// scipy's particles of the part (x0, y0, w, h) at `t`, largest first (stable in label order).
std::vector<PeerParticle> scipyParticles(const std::vector<uint16_t>& v, int x0, int y0, int w, int h, int t)
{
    std::ostringstream in;
    in << kFieldW << ' ' << kFieldH << ' ' << x0 << ' ' << y0 << ' ' << w << ' ' << h << ' ' << t << '\n';
    for (uint16_t p : v)
        in << p << ' ';
    std::string out;
    EXPECT_TRUE(runPython("-c 'import sys, numpy as np, scipy.ndimage as nd\n"
                          "W, H, x0, y0, w, h, t = map(int, sys.stdin.readline().split())\n"
                          "v = np.array(sys.stdin.read().split(), dtype=float).reshape(H, W)[y0:y0 + h, x0:x0 + w]\n"
                          "lab, n = nd.label(v >= t)\n"
                          "idx = np.arange(1, n + 1)\n"
                          "area = nd.sum_labels(np.ones_like(v), lab, idx).astype(int)\n"
                          "s = nd.sum_labels(v, lab, idx)\n"
                          "c = nd.center_of_mass(np.ones_like(v), lab, idx)\n"
                          "for k in sorted(range(n), key=lambda k: -area[k]):\n"
                          "  print(area[k], repr(float(s[k])), repr(float(c[k][0])), repr(float(c[k][1])))'",
                          in.str(), &out))
        << out;
    std::vector<PeerParticle> r;
    std::istringstream lines(out);
    PeerParticle p;
    while (lines >> p.area >> p.sum >> p.cy >> p.cx)
        r.push_back(p);
    return r;
}

} // namespace

TEST(SeqImageParticlesAgainstScipy, CountsAreasSumsAndCentroids)
{
    QV_REQUIRE_PYTHON_MODULES("numpy, scipy");
    const std::vector<uint16_t> field = blobField();
    SeqImageOffline img(2);
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, kFieldW, kFieldH, 1, 1, 1,
                                [&field](SeqImageOnDisk* im) -> statusT {
                                    std::copy(field.begin(), field.end(), static_cast<uint16_t*>(im->rawDataPtr(0, 0, 0)));
                                    return 0;
                                },
                                nullptr, 0),
              0);
    img.roiList.add(Roi(rectT<double>(30, 20, 70, 50)));
    struct Case {
        const char* name;
        int32_t roi;   // -1: the whole frame
        int x0, y0, w, h;
        int threshold;
    };
    const Case cases[] = {{"frame", -1, 0, 0, kFieldW, kFieldH, 2600}, {"frame, lower", -1, 0, 0, kFieldW, kFieldH, 2300},
                          {"ROI", 0, 30, 20, 70, 50, 2600}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SeqParticleSettings s;
        s.method = 1;
        s.thresFixval = float(k.threshold);
        s.minPix = 1;
        s.nLimit = 1 << 30;
        SeqParticleResult r;
        ASSERT_EQ(0, seqImageCountParticles(&img, dispModes::kRaw, k.roi, 0, s, &r));
        const std::vector<PeerParticle> peer = scipyParticles(field, k.x0, k.y0, k.w, k.h, k.threshold);
        ASSERT_GT(peer.size(), 20u);
        ASSERT_EQ(size_t(r.count), peer.size());
        for (size_t i = 0; i < peer.size(); ++i) {
            EXPECT_EQ(r.areas[i], peer[i].area) << i;
            EXPECT_NEAR(r.pixelSums[i], peer[i].sum, 1e-6 * peer[i].sum) << i;
            EXPECT_NEAR(r.centroids[i].x, peer[i].cx, 1e-9) << i;
            EXPECT_NEAR(r.centroids[i].y, peer[i].cy, 1e-9) << i;
        }
    }
}
