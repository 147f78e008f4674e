#include <gtest/gtest.h>

#include <initializer_list>
#include <limits>
#include <vector>

#include "sequence/core/SeqImage.h"

TEST(SeqImageCore, FrameSelectionGoesThroughTheImage)
{
    SeqImage seq;
    BioImage& image = seq;
    EXPECT_EQ(image.selectFrame(4, true), 0);
    EXPECT_EQ(seq.currentFrame, 4);
    EXPECT_EQ(seq.deformCorrect.owner, static_cast<BioImage*>(&seq));
}

TEST(SeqImageCore, RoiRectanglesBeyondTheIntegerRangeSaturate)
{
    SeqImage seq;
    seq.roiList.add(Roi(rectT<double>(3e10, -3e10, NAN, 7.9)));
    const rectT<int> r = seqImageRoiRectInt(&seq, 0, 0);
    EXPECT_EQ(r.o.x, std::numeric_limits<int>::max());
    EXPECT_EQ(r.o.y, std::numeric_limits<int>::min());
    EXPECT_EQ(r.s.x, 0);
    EXPECT_EQ(r.s.y, 7);
    EXPECT_EQ(seqImageRoiRectInt(&seq, 1, 0).s, vec2<int>(0, 0));
}

namespace {

// A particle map of w x h at (x, y): 0 on the pixels listed (map coordinates), 64 elsewhere.
SeqAnalysisResults::ParticleMap particleMapAt(int x, int y, int w, int h, std::initializer_list<vec2<int>> particles)
{
    SeqAnalysisResults::ParticleMap m;
    m.origin = vec2<int>(x, y);
    m.width = w;
    m.height = h;
    m.bytes.assign(size_t(w) * size_t(h), 64);
    for (const vec2<int>& p : particles)
        m.bytes[size_t(p.y) * size_t(w) + size_t(p.x)] = 0;
    return m;
}

// The frame pixels (x, y) an overlay marks, in row order.
std::vector<vec2<int>> markedPixels(const std::vector<uint8_t>& overlay, int64_t width)
{
    std::vector<vec2<int>> out;
    for (size_t i = 0; i < overlay.size(); ++i)
        if (overlay[i])
            out.push_back(vec2<int>(int(int64_t(i) % width), int(int64_t(i) / width)));
    return out;
}

} // namespace

TEST(SeqImageCore, TheParticleOverlayLaysEachRoisParticlesOnTheFrame)
{
    SeqAnalysisResults ar;
    // Slot 0: a ROI at (1, 1) with particle pixels at map (0, 0) and (2, 1); a ROI hanging over
    // the frame's bottom-right corner whose particles inside and outside the frame are both
    // listed; a map whose bytes are short of its size (left out).
    ar.particleMaps[0].push_back(particleMapAt(1, 1, 3, 2, {{0, 0}, {2, 1}}));
    ar.particleMaps[0].push_back(particleMapAt(6, 4, 3, 3, {{1, 1}, {2, 1}, {0, 0}}));
    SeqAnalysisResults::ParticleMap shortMap = particleMapAt(0, 0, 4, 4, {{0, 0}});
    shortMap.bytes.resize(3);
    ar.particleMaps[0].push_back(shortMap);
    // Slot 1: a run that did not analyse it leaves empty maps.
    ar.particleMaps[1].assign(2, SeqAnalysisResults::ParticleMap());
    // Slot 2: a ROI analysed without a single particle.
    ar.particleMaps[2].push_back(particleMapAt(0, 0, 2, 2, {}));

    struct Case {
        int slot, frameW, frameH;
        bool present;
        std::vector<vec2<int>> marked;
    };
    const Case cases[] = {
        {0, 8, 6, true, {{1, 1}, {3, 2}, {6, 4}, {7, 5}}},
        {1, 8, 6, false, {}},
        {2, 8, 6, true, {}},
        {3, 8, 6, false, {}},
        {-1, 8, 6, false, {}},
        {5, 8, 6, false, {}},
        {0, 0, 6, false, {}},
        {0, 8, -2, false, {}},
    };
    for (const Case& c : cases) {
        int64_t w = -1, h = -1;
        const std::vector<uint8_t> overlay = seqAnalysisParticleOverlay(ar, c.slot, c.frameW, c.frameH, &w, &h);
        EXPECT_EQ(!overlay.empty(), c.present) << "slot " << c.slot << " frame " << c.frameW << "x" << c.frameH;
        if (!c.present) {
            EXPECT_EQ(w, 0);
            EXPECT_EQ(h, 0);
            continue;
        }
        EXPECT_EQ(w, c.frameW);
        EXPECT_EQ(h, c.frameH);
        ASSERT_EQ(overlay.size(), size_t(c.frameW) * size_t(c.frameH));
        EXPECT_EQ(markedPixels(overlay, w), c.marked) << "slot " << c.slot;
    }
}
