// The 3-D FFT filter dialog under the offscreen platform, driven item by item.
#include "analysis/Fft3dFilter.h"
#include "analysis/view/Fft3dFilterDialog.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/roi/Roi.h"
#include "ui/dialogT.h"
#include "tests/sequence/core/imageWindowSpy.h"
#include "ui/QVControl.h"

#include <QAbstractButton>
#include <QApplication>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Fft3dStep = std::function<int64_t(dialogT&)>;

std::function<int64_t(dialogT&)> fft3dScript(std::deque<Fft3dStep> steps)
{
    auto shared = std::make_shared<std::deque<Fft3dStep>>(std::move(steps));
    return [shared](dialogT& d) -> int64_t {
        if (shared->empty())
            return 2;
        Fft3dStep s = std::move(shared->front());
        shared->pop_front();
        return s(d);
    };
}

std::unique_ptr<SeqImageOffline> fft3dDialogImage(int w, int h, int frames)
{
    auto img = std::make_unique<SeqImageOffline>(1);
    EXPECT_EQ(img->setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, w, h, 1, frames, 1,
                                 [&](SeqImageOnDisk* s) {
                                     for (int f = 0; f < frames; ++f) {
                                         auto* p = static_cast<uint16_t*>(s->rawDataPtr(f, 0, 0));
                                         for (int i = 0; i < w * h; ++i)
                                             p[i] = uint16_t(i % 977);
                                     }
                                     return statusT(0);
                                 },
                                 nullptr, 0),
              0);
    img->timeStamps.assign(size_t(frames), 0);
    return img;
}

class Fft3dFilterDialogTest : public ::testing::Test {
protected:
    void SetUp() override { lastFFT3DParam() = FFT3DfilterParam(); }
    void TearDown() override { lastFFT3DParam() = FFT3DfilterParam(); }
};

} // namespace

// A 300 × 200 frame: 256 and 128 in power-of-two mode, 512 with x padding, the plain size in
// exact mode (pad boxes greyed out); the preview opened once.
TEST_F(Fft3dFilterDialogTest, LengthsFollowTheSizingRule)
{
    ImageWindowSpy spy;
    auto img = fft3dDialogImage(300, 200, 1);
    std::vector<std::array<int, 3>> lengths;
    std::vector<bool> padEnabled, volumeCellEnabled;
    auto look = [&](int64_t next, std::function<void(dialogT&)> change = {}) {
        return [&, next, change](dialogT& d) {
            lengths.push_back({d.getInt(30), d.getInt(31), d.getInt(32)});
            padEnabled.push_back(d.isControlEnabled(34));
            if (change)
                change(d);
            return next;
        };
    };
    const statusT st = fft3DFilterDialogWith(
        *img, fft3dScript({look(34, [](dialogT& d) { d.setControlState(34, true); }),
                           look(4, [](dialogT& d) { d.setInt(4, 2); }), look(2)}));
    EXPECT_EQ(st, 257);
    ASSERT_EQ(lengths.size(), 3u);
    EXPECT_EQ(lengths[0], (std::array<int, 3>{256, 128, 1}));
    EXPECT_EQ(lengths[1], (std::array<int, 3>{512, 128, 1}));
    EXPECT_EQ(lengths[2], (std::array<int, 3>{300, 200, 1}));
    EXPECT_EQ(padEnabled, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(spy.opened.size(), 1u);
    EXPECT_EQ(spy.deleted, 2); // the preview and its one-plane source go with the dialog
    EXPECT_TRUE(lastFFT3DParam().powerOfTwo); // Cancel keeps the record
    EXPECT_FALSE(lastFFT3DParam().axis[0].pad);
}

// OK stores the controls: percent fields clamped to 0 … 100 %, the band on, the flags.
TEST_F(Fft3dFilterDialogTest, OkStoresTheSettings)
{
    ImageWindowSpy spy;
    auto img = fft3dDialogImage(64, 64, 1);
    const statusT st = fft3DFilterDialogWith(*img, fft3dScript({[](dialogT& d) {
                                                                    d.setControlState(39, true);
                                                                    d.setString(12, QStringLiteral("20"));
                                                                    d.setString(14, QStringLiteral("150"));
                                                                    d.setControlState(49, true);
                                                                    return int64_t(49);
                                                                },
                                                                [](dialogT& d) {
                                                                    // The spectrum hides every band control.
                                                                    EXPECT_TRUE(d.isControlHidden(39));
                                                                    EXPECT_TRUE(d.isControlHidden(12));
                                                                    EXPECT_TRUE(d.isControlHidden(48));
                                                                    return int64_t(1);
                                                                }}));
    EXPECT_EQ(st, 0);
    const FFT3DfilterParam& p = lastFFT3DParam();
    EXPECT_TRUE(p.axis[0].bands[0].enabled);
    EXPECT_DOUBLE_EQ(p.axis[0].bands[0].from, 0.2);
    EXPECT_DOUBLE_EQ(p.axis[0].bands[0].to, 1.0);
    EXPECT_TRUE(p.spectrum);
}

// The y link hides y's band 1; a single plane disables the volume cell; a sparse image is
// refused before any window.
TEST_F(Fft3dFilterDialogTest, LinkedYBandAndSingleFrameAndSparse)
{
    ImageWindowSpy spy;
    auto img = fft3dDialogImage(32, 32, 1);
    bool yBandHidden = false, xBandHidden = true, volumeEnabled = true;
    fft3DFilterDialogWith(*img, fft3dScript({[&](dialogT& d) {
                              yBandHidden = d.isControlHidden(41);
                              xBandHidden = d.isControlHidden(39);
                              const QList<QAbstractButton*> cells = QVControl::matrixCells(d.viewWithTag(51));
                              volumeEnabled = cells.size() == 2 && cells[1]->isEnabled();
                              return int64_t(2);
                          }}));
    EXPECT_TRUE(yBandHidden);
    EXPECT_FALSE(xBandHidden);
    EXPECT_FALSE(volumeEnabled);
    img->stored.sparsePixN = 3;
    int waits = 0;
    EXPECT_EQ(fft3DFilterDialogWith(*img, [&](dialogT&) { ++waits; return int64_t(1); }), 270);
    EXPECT_EQ(waits, 0);
}

// The band fields' slides used to set only their steps and range, so the preview followed a
// slide only once it ended and the dialog's loop turned: it is filtered again, and its view
// redrawn, at every step of the slide.
TEST_F(Fft3dFilterDialogTest, PreviewFollowsEachStepOfABandFieldSlide)
{
    ImageWindowSpy spy;
    int redraws = 0;
    ImageWindowHooks hooks = ImageBase::windowHooks();
    hooks.redraw = [&redraws](ImageBase*, const rectT<double>*) { ++redraws; };
    ImageBase::setWindowHooks(hooks);
    auto img = fft3dDialogImage(64, 64, 1);
    int before = -1, after = -1;
    QString shownBefore, shownAfter;
    const statusT st = fft3DFilterDialogWith(
        *img, fft3dScript({[](dialogT& d) {
                               d.setControlState(39, true);   // x band 1 on: its fields show
                               return int64_t(39);
                           },
                           [&](dialogT& d) {
                               QWidget* field = d.viewWithTag(12);
                               EXPECT_NE(field, nullptr);
                               if (!field)
                                   return int64_t(2);
                               shownBefore = d.getString(12);
                               before = redraws;
                               // Three wheel notches: one slide of three steps, no item.
                               QWheelEvent wheel(QPointF(4, 4), field->mapToGlobal(QPointF(4, 4)), QPoint(),
                                                 QPoint(0, 360), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                                                 false);
                               QApplication::sendEvent(field, &wheel);
                               after = redraws;
                               shownAfter = d.getString(12);
                               return int64_t(2);
                           }}));
    EXPECT_EQ(st, 257);
    EXPECT_NE(shownAfter, shownBefore) << "the slide changed the field";
    EXPECT_GT(after, before) << "the preview was filtered and redrawn during the slide";
}

// A click on a cell of the two radio matrices reaches the dialog as that matrix's item, so
// "exact length" and "3D (z slices or frames)" reach the filter's settings: the matrices were
// given their action before they had cells, and a click on a cell told the dialog nothing.
TEST_F(Fft3dFilterDialogTest, RadioCellClicksReachTheSettings)
{
    ImageWindowSpy spy;
    auto img = fft3dDialogImage(32, 32, 3);
    std::vector<int64_t> items;
    auto clickCell = [&items](int64_t matrix) {
        return [&items, matrix](dialogT& d) {
            const QList<QAbstractButton*> cells = QVControl::matrixCells(d.viewWithTag(matrix));
            if (cells.size() != 2)
                return int64_t(2);
            d.modalRunning = true;
            d.itemHit = 0;
            cells[1]->click();
            d.modalRunning = false;
            items.push_back(d.itemHit);
            return d.itemHit;
        };
    };
    const statusT st = fft3DFilterDialogWith(*img, fft3dScript({clickCell(4), clickCell(51), [](dialogT&) {
                                                                    return int64_t(1);
                                                                }}));
    EXPECT_EQ(st, 0);
    EXPECT_EQ(items, (std::vector<int64_t>{4, 51}));
    EXPECT_FALSE(lastFFT3DParam().powerOfTwo);
    EXPECT_TRUE(lastFFT3DParam().volume);
}

// The preview filters the plane the command would: with ROI only and a ROI selected in the
// second of two sub-regions, the preview holds that ROI's pixels. The one-plane copy it filters
// kept only the first sub-region, so the ROI fell outside it.
TEST_F(Fft3dFilterDialogTest, PreviewOfARoiInTheSecondSubregion)
{
    ImageWindowSpy spy;
    // Sub-region 0 is 2 × 2 (pixel i holds 100 + i), sub-region 1 is 6 × 2 at x = 2 (pixel i
    // holds 500 + i); the frame is 8 × 2.
    SeqImageOffline img(1);
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 8, 2, 1, 1, 1, nullptr, nullptr, 0), 0);
    img.subRects = {rectT<int>(0, 0, 2, 2), rectT<int>(2, 0, 6, 2)};
    ASSERT_EQ(img.clearData(), 0);
    img.setDataLoaded(true);
    ASSERT_EQ(img.subregionCount(), 2);
    auto* px = static_cast<uint16_t*>(img.rawDataPtr(0, 0, 0));
    ASSERT_NE(px, nullptr);
    for (int i = 0; i < 4; ++i)
        px[i] = uint16_t(100 + i);
    for (int i = 0; i < 12; ++i)
        px[4 + i] = uint16_t(500 + i);
    img.timeStamps.assign(1, 0);
    ASSERT_NE(img.roiList.add(Roi(rectT<double>(4, 0, 4, 2))), nullptr);
    img.activeRoi = 0;
    std::vector<float> shown;
    const statusT st = fft3DFilterDialogWith(img, fft3dScript({[&](dialogT& d) {
                                                  EXPECT_EQ(d.getInt(30), 4);
                                                  EXPECT_EQ(d.getInt(31), 2);
                                                  if (!spy.opened.empty()) {
                                                      auto* res = dynamic_cast<SeqImageOnDisk*>(spy.opened.back());
                                                      if (res && res->pixelsPerFrame() == 8)
                                                          if (const auto* out = static_cast<const float*>(res->rawDataPtr(0, 0, 0)))
                                                              shown.assign(out, out + 8);
                                                  }
                                                  return int64_t(2);
                                              }}));
    EXPECT_EQ(st, 257);
    ASSERT_EQ(spy.opened.size(), 1u);
    ASSERT_EQ(shown.size(), 8u) << "the preview holds the ROI's 4 x 2 pixels";
    const std::vector<float> expected = {502, 503, 504, 505, 508, 509, 510, 511};
    for (size_t i = 0; i < 8; ++i)
        EXPECT_NEAR(shown[i], expected[i], 1e-3) << "pixel " << i;
}
