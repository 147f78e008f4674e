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

// A new sequence has no ROIs, the program's twenty default ROI colours (red, a dark cyan, blue,
// yellow, ... and four greys), the plots' time range 0 to 10 s, rectangle ROIs as rectangles,
// masked pixels measured, untiled plots, and the analysis overlay on with the particles off.
TEST(SeqImageCore, ANewSequenceStartsWithTheDefaultColoursAndTheTenSecondRange)
{
    const std::vector<RGBColor> defaults = {
        {0xF000, 0x0000, 0x0000}, {0x0C63, 0x56B7, 0x7684}, {0x0800, 0x0800, 0xFFFF}, {0xF000, 0xF000, 0x0000},
        {0xFFFF, 0x9900, 0xFFFF}, {0x9800, 0x6000, 0x0000}, {0x3300, 0xFFFF, 0xFFFF}, {0x9999, 0xCCCC, 0xFFFF},
        {0x8000, 0x8000, 0xFFFF}, {0x0000, 0x6B80, 0x6B80}, {0x9900, 0xD000, 0xFFFF}, {0xA000, 0x0000, 0xA000},
        {0x9200, 0x0000, 0x0000}, {0xEE00, 0x4900, 0x2880}, {0x5700, 0x0000, 0x0000}, {0xBB00, 0xBB00, 0xBB00},
        {0x6000, 0x6000, 0x6000}, {0x6000, 0x6000, 0x6000}, {0x6000, 0x6000, 0x6000}, {0x6000, 0x6000, 0x6000}};
    ASSERT_EQ(globalRoiColorTable(), defaults) << "the program's start table";
    SeqImage seq;
    EXPECT_EQ(seq.roiList.count(), 0);
    EXPECT_EQ(seq.activeRoiIndex(), -1);
    EXPECT_EQ(seq.highlightedRoi, -1);
    EXPECT_EQ(seq.roiColors, defaults);
    EXPECT_EQ(seq.plotTimeRange[0], 0.0);
    EXPECT_EQ(seq.plotTimeRange[1], 10.0);
    EXPECT_FALSE(seq.ovalRois);
    EXPECT_FALSE(seq.ignoreMaskedPixels);
    EXPECT_FALSE(seq.tiledPlots);
    EXPECT_FALSE(seq.haltPlotUpdate);
    EXPECT_FALSE(seq.blinkSuppressed);
    EXPECT_TRUE(seq.showAnalysisResults);
    EXPECT_FALSE(seq.showParticleResults);
}
