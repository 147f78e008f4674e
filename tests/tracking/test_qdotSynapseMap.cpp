// The synapse map against scipy's taxicab distance transform, its edge cases, the integer
// frames it is built from, and where points lie on it.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>

#include <cmath>
#include <random>

#include "tests/tracking/qdotFixtures.h"
#include "tracking/QDotSynapseMap.h"

namespace {

matT<int> maskOf(int w, int h, std::initializer_list<std::pair<int, int>> on)
{
    matT<int> m(vec2<int>(w, h));
    for (auto [x, y] : on)
        *m.at(x, y) = 5;
    return m;
}

} // namespace

TEST(QdotSynapseMap, AgreesWithScipysTaxicabDistance)
{
    // A mask smaller than the field, so pixels beyond it may be perisynaptic or outside.
    const int W = 40, H = 30, mw = 32, mh = 24, r = 3;
    matT<int> mask(vec2<int>(mw, mh));
    std::mt19937 gen(12);
    std::bernoulli_distribution synapse(0.02);
    QByteArray in;
    for (int y = 0; y < mh; ++y)
        for (int x = 0; x < mw; ++x) {
            *mask.at(x, y) = synapse(gen) ? 7 : 0;
            in += char(*mask.at(x, y) ? '1' : '0');
        }
    const QDotTrackerDisplay::SynCol idx;
    const std::vector<uint8_t> map = qdotSynapseMap(mask, false, W, H, r, 2, idx);
    QProcess peer;
    peer.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-c"),
                QStringLiteral("import sys, numpy as np\n"
                               "from scipy import ndimage\n"
                               "W, H, mw, mh, r = 40, 30, 32, 24, 3\n"
                               "m = np.frombuffer(sys.stdin.buffer.read(), np.uint8).reshape(mh, mw) == ord('1')\n"
                               "on = np.zeros((H, W), bool); on[:mh, :mw] = m\n"
                               "d = ndimage.distance_transform_cdt(~on, metric='taxicab')\n"
                               "cov = np.zeros((H, W), bool); cov[:mh, :mw] = True\n"
                               "out = np.full((H, W), 0)\n"
                               "out[cov] = 1\n"
                               "out[(d >= 1) & (d <= r)] = 160\n"
                               "out[on] = 121\n"
                               "sys.stdout.buffer.write(out.astype(np.uint8).tobytes())\n")});
    peer.write(in);
    peer.closeWriteChannel();
    ASSERT_TRUE(peer.waitForFinished(60000));
    ASSERT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
    const QByteArray want = peer.readAllStandardOutput();
    ASSERT_EQ(size_t(want.size()), map.size());
    for (size_t i = 0; i < map.size(); ++i)
        EXPECT_EQ(int(map[i]), int(uint8_t(want[qsizetype(i)]))) << i % W << "," << i / W;
}

TEST(QdotSynapseMap, DistanceChoiceAndInversion)
{
    const QDotTrackerDisplay::SynCol idx;
    const matT<int> m = maskOf(7, 7, {{3, 3}});
    std::vector<uint8_t> map = qdotSynapseMap(m, false, 7, 7, 1, 0, idx);
    EXPECT_EQ(map[3 * 7 + 3], 121);
    EXPECT_EQ(map[3 * 7 + 4], 79);   // perisynaptic as synaptic
    EXPECT_EQ(map[4 * 7 + 4], 1);    // diagonal: two steps
    map = qdotSynapseMap(m, false, 7, 7, 2, 1, idx);
    EXPECT_EQ(map[4 * 7 + 4], 3);    // perisynaptic as extrasynaptic
    map = qdotSynapseMap(m, false, 7, 7, 0, 2, idx);
    EXPECT_EQ(std::count(map.begin(), map.end(), 160), 0);
    map = qdotSynapseMap(m, true, 7, 7, 0, 2, idx);
    EXPECT_EQ(map[0], 121);
    EXPECT_EQ(map[3 * 7 + 3], 1);
    EXPECT_TRUE(qdotSynapseMap(m, false, 0, 7, 1, 0, idx).empty());
}

// NaN pixels of a float synapse image and NaN trajectory points used to meet integer casts.
TEST(QdotSynapseMap, NaNPixelsAreOffAndNaNPointsOutside)
{
    SeqImageOnDisk img;
    auto fill = [](SeqImageOnDisk* i) -> statusT {
        auto* p = static_cast<float*>(i->rawDataPtr(0, 0, 0));
        const float v[6] = {std::nanf(""), 0.7f, -2.5f, 3e20f, 4.0f, -0.2f};
        std::copy(v, v + 6, p);
        return 0;
    };
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 6, 3, 2, 1, 1, 1, fill, nullptr, 0), 0);
    matT<int> m;
    ASSERT_EQ(frameToIntMatrix(img, m, 0, 0, 0), 0);
    const int want[6] = {0, 0, -2, std::numeric_limits<int>::max(), 4, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(m.data()[i], want[i]) << i;
    const QDotTrackerDisplay::SynCol idx;
    const std::vector<uint8_t> map = qdotSynapseMap(m, false, 3, 2, 1, 2, idx);
    EXPECT_EQ(qdotMapIndexAt(map, 3, 2, 1.5, 0.5, idx), map[1]);
    EXPECT_EQ(qdotMapIndexAt(map, 3, 2, std::nan(""), 0.5, idx), 0);
    EXPECT_EQ(qdotMapIndexAt(map, 3, 2, 3.0, 0.5, idx), 0);
    EXPECT_EQ(qdotMapIndexAt(map, 3, 2, -0.5, 0.5, idx), map[0]);   // truncated into column 0
    EXPECT_EQ(qdotMapIndexAt(map, 3, 2, -1.0, 0.5, idx), 0);
}
