// The detector's correlation on the 2-D FFT buffers against the former private FFTW pair, bit for
// bit, on seeded noisy frames with spots, of square, odd, thin and power-of-two sizes (equal maps
// give equal detections).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "tests/tracking/formerQDotCorrelation.h"
#include "tracking/QDotEngine.h"

namespace {

void fillSpottedFrame(matT<float>& frame, int w, int h, unsigned seed)
{
    ASSERT_EQ(frame.setShape(w, h), 0);
    std::mt19937 gen(seed);
    std::normal_distribution<float> noise(100, 5);
    for (int64_t i = 0; i < frame.count(); ++i)
        frame.data()[i] = noise(gen);
    std::uniform_real_distribution<float> atX(0, float(w)), atY(0, float(h));
    for (int s = 0; s < 1 + w * h / 400; ++s) {
        const float cx = atX(gen), cy = atY(gen);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                if (d2 < 16)
                    *frame.at(x, y) += 800 * std::exp(-d2 / 2);
            }
    }
}

} // namespace

TEST(QdotCorrelationBits, BufferTransformsGiveTheFormerCorrelationBitForBit)
{
    struct Size {
        int w, h;
    };
    // 512 x 512 pads to 1024 x 1024 as in the benchmark; the others pad to unequal sides.
    const Size sizes[] = {{60, 44}, {1, 1}, {7, 3}, {129, 31}, {5, 200}, {64, 64}, {512, 512}};
    unsigned seed = 11;
    for (const Size& sz : sizes) {
        QdotTrackerParamT p;
        QDotEngineT e;
        ASSERT_EQ(e.setupSize(sz.w, sz.h, 2, p), 0);
        FormerQDotSpectra former;
        float formerStd = 0;
        ASSERT_TRUE(formerTemplateSpectrum(e, former, formerStd));
        ASSERT_EQ(std::memcmp(&formerStd, &e.templateStd, sizeof(float)), 0);
        for (int t = 0; t < 2; ++t) {
            fillSpottedFrame(e.frame, sz.w, sz.h, seed++);
            std::vector<Objet> found;
            e.detectFrame(t, found, p.threshold);
            matT<float> expected;
            formerCorrelate(e, former, formerStd, expected);
            ASSERT_EQ(expected.count(), e.corrMap.count());
            int64_t differing = 0;
            for (int64_t i = 0; i < expected.count(); ++i)
                differing += std::memcmp(expected.data() + i, e.corrMap.data() + i, sizeof(float)) != 0;
            EXPECT_EQ(differing, 0) << sz.w << " x " << sz.h << " frame " << t;
        }
    }
}
