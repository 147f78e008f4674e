// The mask editor: painting by box and pen in the image view, the dialog's operations, OK and
// Cancel, cursors and the modal run with the image window live, under the offscreen platform.

#include "sequence/core/view/BioImageView.h"
#include "sequence/core/view/MaskSettingDialog.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "image/tools/BioImageUtilDlg.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/CursorNS.h"
#include "core/pref.h"

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

namespace {

// A w x h unsigned 8-bit image (binned pixels); pixel i of channel c has value (c + 1) * i.
struct MaskImage : SeqImageOnDisk {
    MaskImage(int w, int h, int channels = 1, vec2<int> bin = vec2<int>(1, 1))
    {
        auto fill = [&](SeqImageOnDisk* img) -> statusT {
            for (int c = 0; c < channels; ++c) {
                auto* p = static_cast<uint8_t*>(img->rawDataPtr(0, c, 0));
                for (int i = 0; i < w * h; ++i)
                    p[i] = uint8_t((c + 1) * i);
            }
            return 0;
        };
        EXPECT_EQ(setupNewImage(bin, 1, w, h, channels, 1, 1, fill, nullptr, 0), 0);
        for (int c = 0; c < 5; ++c)
            resetRecordToType(dispLut[c], 1);
    }
};

const char* const kMaskPrefKeys[] = {"BioImageMask_isEraserMode", "BioImageMask_boxOrPen", "BioImageMask_pencilSize",
                                     "BioImageMask_thresChan"};

// Clean preferences for every test, with painting set up as asked.
class MaskEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* k : kMaskPrefKeys)
            Pref(QString::fromLatin1(k)).setValue(QVariant());
    }
    void TearDown() override
    {
        for (const char* k : kMaskPrefKeys)
            Pref(QString::fromLatin1(k)).setValue(QVariant());
        MaskEditRun::particleOverlaySource() = nullptr;
        releaseModifierKeys();
    }
    // Qt takes the modifiers of the last key press it delivers as the keys held, and a release
    // sent by hand does not clear them (only the window system's own report does): after a test
    // presses Shift, every later test would see Shift held. A key press with none held, to a
    // window of its own, tells Qt that no modifier is down.
    static void releaseModifierKeys()
    {
        QWidget sink;
        QKeyEvent none(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier);
        QApplication::sendEvent(&sink, &none);
    }
    static void setPen(bool pen) { Pref(QStringLiteral("BioImageMask_boxOrPen")).setValue(pen ? 1 : 0); }
    static void setEraser(bool on) { Pref(QStringLiteral("BioImageMask_isEraserMode")).setValue(on); }

    // A view of 100 x 100 units over the image.
    static std::unique_ptr<BioImageView> viewOf(MaskImage& img)
    {
        auto v = std::make_unique<BioImageView>(&img);
        v->resize(120, 120);
        v->viewport()->resize(100, 100);
        return v;
    }
};

// The masked pixels of plane 0 as (x, y) of a w-wide frame.
std::set<std::pair<int, int>> masked(const BioImageMask& m, int w)
{
    std::set<std::pair<int, int>> out;
    for (int64_t i = 0; i < m.pixelCount(0); ++i)
        if (m.bit(0, i))
            out.insert({int(i % w), int(i / w)});
    return out;
}

// The cursor on screen is the program's cursor `id` (0: the windows' own, the arrow).
bool showsCursor(int64_t id)
{
    const QCursor* shown = QGuiApplication::overrideCursor();
    if (id == 0)
        return shown == nullptr || shown->shape() == Qt::ArrowCursor;
    const QCursor* wanted = cursorForID(id);
    return shown && wanted && shown->shape() == wanted->shape() && shown->hotSpot() == wanted->hotSpot() &&
           shown->pixmap().toImage() == wanted->pixmap().toImage();
}

// The visible window with the title, or null.
QWidget* shownWindow(const QString& title)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == title)
            return w;
    return nullptr;
}

void clickButtonOf(QWidget* window, const QString& text)
{
    for (QPushButton* b : window ? window->findChildren<QPushButton*>() : QList<QPushButton*>())
        if (b->text() == text) {
            b->click();
            return;
        }
    ADD_FAILURE() << "no button " << text.toStdString();
}

std::set<std::pair<int, int>> block(int x0, int y0, int x1, int y1)
{
    std::set<std::pair<int, int>> out;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            out.insert({x, y});
    return out;
}

void drag(MaskEditRun& run, vec2<double> from, const std::vector<vec2<double>>& path, uint64_t mods = 0)
{
    EXPECT_TRUE(run.imageEvent(EventTypeNS::LeftMouseDown, from, mods));
    for (const vec2<double>& p : path)
        EXPECT_TRUE(run.imageEvent(EventTypeNS::LeftMouseDragged, p, mods));
    EXPECT_TRUE(run.imageEvent(EventTypeNS::LeftMouseUp, path.empty() ? from : path.back(), mods));
}

} // namespace

TEST_F(MaskEditorTest, OkWithoutPaintingLeavesNoPlanesAndOkAfterPaintingKeepsThem)
{
    MaskImage img(8, 6);
    auto view = viewOf(img);
    {
        MaskEditRun run(&img, view.get());
        ASSERT_EQ(run.start(), 0);
        EXPECT_EQ(img.mask.planeCount(), 1) << "planes exist while the editor runs";
        EXPECT_TRUE(run.untouched);
        EXPECT_EQ(run.finish(1), 0);
        EXPECT_EQ(img.mask.planeCount(), 0);
    }
    {
        MaskEditRun run(&img, view.get());
        ASSERT_EQ(run.start(), 0);
        drag(run, {2.5, 1.5}, {{5.5, 4.5}});
        EXPECT_FALSE(run.untouched);
        EXPECT_EQ(run.finish(1), 0);
        EXPECT_EQ(masked(img.mask, 8), block(2, 1, 4, 3));
        EXPECT_TRUE(img.paramsChanged);
    }
}

TEST_F(MaskEditorTest, ClearThenOkRemovesThePlanesAndCancelRestoresTheMaskAndItsSettings)
{
    MaskImage img(8, 6, 2);
    auto view = viewOf(img);
    ASSERT_EQ(img.mask.allocatePlanes(), 0);
    std::vector<uint8_t> bytes(48, 0);
    bytes[9] = bytes[10] = 1;
    img.mask.setPlaneFromBytes(bytes.data(), 0);
    const auto before = masked(img.mask, 8);
    {
        MaskEditRun run(&img, view.get());
        ASSERT_EQ(run.start(), 0);
        EXPECT_FALSE(run.untouched);
        EXPECT_EQ(run.item(5), 0);
        EXPECT_TRUE(run.untouched);
        EXPECT_EQ(run.finish(1), 0);
        EXPECT_EQ(img.mask.planeCount(), 0);
    }
    ASSERT_EQ(img.mask.allocatePlanes(), 0);
    img.mask.setPlaneFromBytes(bytes.data(), 0);
    img.excludeMaskedPixels = true;
    const int mode = img.getDispMode();
    {
        MaskEditRun run(&img, view.get());
        ASSERT_EQ(run.start(), 0);
        drag(run, {0.5, 0.5}, {{7.5, 5.5}});
        run.item(5);
        img.excludeMaskedPixels = false;
        // The channel pop-up switches the display to channel 2's own mode for the run.
        auto* popup = qobject_cast<QComboBox*>(run.dialog->viewWithTag(31));
        ASSERT_NE(popup, nullptr);
        popup->setCurrentIndex(1);
        run.item(31);
        EXPECT_EQ(img.getDispMode(), 2);
        EXPECT_EQ(run.finish(2), 257);
    }
    EXPECT_EQ(masked(img.mask, 8), before);
    EXPECT_TRUE(img.excludeMaskedPixels);
    EXPECT_EQ(img.getDispMode(), mode) << "the display mode goes back after the run";
}

TEST_F(MaskEditorTest, BoxPaintsOneRectangleAtMouseUpAndPenPaintsDuringTheDrag)
{
    MaskImage img(8, 6);
    auto view = viewOf(img);
    MaskEditRun run(&img, view.get());
    ASSERT_EQ(run.start(), 0);
    // Box: nothing until the button comes up.
    EXPECT_TRUE(run.imageEvent(EventTypeNS::LeftMouseDown, {1.5, 1.5}, 0));
    EXPECT_TRUE(run.imageEvent(EventTypeNS::LeftMouseDragged, {4.5, 3.5}, 0));
    EXPECT_EQ(img.mask.mode, 2);
    EXPECT_TRUE(masked(img.mask, 8).empty());
    EXPECT_TRUE(run.imageEvent(EventTypeNS::LeftMouseUp, {4.5, 3.5}, 0));
    EXPECT_EQ(masked(img.mask, 8), block(1, 1, 3, 2));
    EXPECT_EQ(img.mask.mode, 0);

    // Pen: the first segment from the mouse-down point paints its end only, later ones fill
    // the gap; the mouse-up paints nothing more.
    run.item(5);
    setPen(true);
    EXPECT_TRUE(run.imageEvent(EventTypeNS::LeftMouseDown, {1.2, 1.2}, 0));
    EXPECT_TRUE(masked(img.mask, 8).empty()) << "a click alone paints nothing";
    EXPECT_TRUE(run.imageEvent(EventTypeNS::LeftMouseDragged, {5.7, 1.2}, 0));
    EXPECT_EQ(masked(img.mask, 8), block(5, 1, 5, 1));
    EXPECT_TRUE(run.imageEvent(EventTypeNS::LeftMouseDragged, {5.7, 4.2}, 0));
    EXPECT_TRUE(run.imageEvent(EventTypeNS::LeftMouseUp, {5.7, 4.2}, 0));
    EXPECT_EQ(masked(img.mask, 8), block(5, 1, 5, 4));
    // A drag leaving the image ends nothing and paints nothing there.
    EXPECT_TRUE(run.imageEvent(EventTypeNS::LeftMouseDown, {6.5, 0.5}, 0));
    EXPECT_TRUE(run.imageEvent(EventTypeNS::LeftMouseDragged, {50.5, 0.5}, 0));
    EXPECT_TRUE(run.imageEvent(EventTypeNS::LeftMouseUp, {50.5, 0.5}, 0));
    EXPECT_EQ(masked(img.mask, 8), block(5, 1, 5, 4));
    run.finish(1);
}

TEST_F(MaskEditorTest, ABoxClickPaintsOnePixelAtFullSizeAndNoneAtTwiceTheSize)
{
    struct Case {
        double zoom;
        size_t pixels;
    };
    for (const Case c : {Case{100, 1}, Case{200, 0}}) {
        MaskImage img(8, 6);
        img.magnification = c.zoom;
        auto view = viewOf(img);
        MaskEditRun run(&img, view.get());
        ASSERT_EQ(run.start(), 0);
        drag(run, {4.0, 4.0}, {});
        EXPECT_EQ(masked(img.mask, 8).size(), c.pixels) << c.zoom;
        if (c.pixels == 1) {
            EXPECT_EQ(masked(img.mask, 8), block(4, 4, 4, 4));
        }
        run.finish(1);
    }
}

TEST_F(MaskEditorTest, ABoxOnABinnedImagePaintsTheBinnedPixelsItCovers)
{
    // The view shows one binned pixel per zoom step, as the box's outline does: a box over
    // 4 x 3 of them paints those 4 x 3 whatever the binning or the zoom.
    struct Case {
        vec2<int> bin;
        double zoom;
    };
    for (const Case c : {Case{{1, 1}, 100}, Case{{2, 2}, 100}, Case{{4, 2}, 100}, Case{{2, 2}, 200}}) {
        MaskImage img(8, 6, 1, c.bin);
        img.magnification = c.zoom;
        auto view = viewOf(img);
        MaskEditRun run(&img, view.get());
        ASSERT_EQ(run.start(), 0);
        const double k = c.zoom / 100;
        drag(run, {1.5 * k, 1.5 * k}, {{5.5 * k, 4.5 * k}});
        EXPECT_EQ(masked(img.mask, 8), block(1, 1, 4, 3)) << c.bin.x << "x" << c.bin.y << " at " << c.zoom << " %";
        run.finish(1);
    }
}

TEST_F(MaskEditorTest, ShiftTurnsThePenIntoTheEraserAndBackAndTheCursorFollows)
{
    struct Case {
        bool eraserPref, shift;
        bool sets;          // painting sets bits
        int64_t cursor;     // with a pencil of 1
    };
    const Case cases[] = {
        {false, false, true, 9030},
        {false, true, false, 9050},
        {true, false, false, 9050},
        {true, true, true, 9030},
    };
    for (const Case& c : cases) {
        MaskImage img(8, 6);
        auto view = viewOf(img);
        MaskEditRun run(&img, view.get());
        ASSERT_EQ(run.start(), 0);
        if (!c.sets) {
            std::vector<uint8_t> all(48, 1);
            img.mask.setPlaneFromBytes(all.data(), 0);
        }
        setEraser(c.eraserPref);
        const uint64_t mods = c.shift ? modNS::Shift : 0;
        drag(run, {2.5, 2.5}, {{4.5, 3.5}}, mods);
        const auto bits = masked(img.mask, 8);
        if (c.sets)
            EXPECT_EQ(bits, block(2, 2, 3, 2)) << c.eraserPref << c.shift;
        else
            EXPECT_EQ(bits.size(), 48u - 2u) << c.eraserPref << c.shift;
        EXPECT_EQ(run.pointerMoved(true, {3, 3}, mods), c.cursor) << c.eraserPref << c.shift;
        EXPECT_EQ(run.pointerMoved(false, {3, 3}, mods), 0) << "the arrow outside the view";
        run.finish(1);
    }
    Pref(QStringLiteral("BioImageMask_pencilSize")).setValue(3);
    setEraser(false);
    MaskImage img(8, 6);
    auto view = viewOf(img);
    MaskEditRun run(&img, view.get());
    ASSERT_EQ(run.start(), 0);
    EXPECT_EQ(run.pointerMoved(true, {3, 3}, 0), 9040) << "the paintbrush for a larger pencil";
    run.finish(1);
}

TEST_F(MaskEditorTest, MouseDownOutsideTheVisiblePartIsLeftToTheImageWindow)
{
    MaskImage img(8, 6);
    auto view = viewOf(img);
    MaskEditRun run(&img, view.get());
    ASSERT_EQ(run.start(), 0);
    EXPECT_FALSE(run.imageEvent(EventTypeNS::LeftMouseDown, {150, 20}, 0));
    EXPECT_FALSE(run.imageEvent(EventTypeNS::LeftMouseUp, {150, 20}, 0));
    EXPECT_TRUE(run.untouched);
    EXPECT_EQ(img.mask.mode, 0);
    EXPECT_TRUE(run.imageEvent(EventTypeNS::MouseEntered, {1, 1}, 0));
    run.finish(1);
}

TEST_F(MaskEditorTest, OneChannelHidesThePopUpAndKeepsTheStoredChannel)
{
    Pref(QStringLiteral("BioImageMask_thresChan")).setValue(3);
    MaskImage one(8, 6, 1);
    auto view = viewOf(one);
    {
        MaskEditRun run(&one, view.get());
        ASSERT_EQ(run.start(), 0);
        EXPECT_TRUE(run.dialog->isControlHidden(31));
        EXPECT_TRUE(run.dialog->isControlHidden(32));
        EXPECT_EQ(BioImageMask::thresholdChannelPref(), 3);
        run.finish(1);
    }
    MaskImage three(8, 6, 3);
    auto view3 = viewOf(three);
    MaskEditRun run(&three, view3.get());
    ASSERT_EQ(run.start(), 0);
    auto* popup = qobject_cast<QComboBox*>(run.dialog->viewWithTag(31));
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(popup->count(), 3);
    EXPECT_EQ(popup->itemText(2), QStringLiteral("ch3"));
    EXPECT_EQ(BioImageMask::thresholdChannelPref(), 0) << "the channel of the first panel";
    run.finish(1);
}

TEST_F(MaskEditorTest, ThresholdMasksTheChosenChannelAtTheFieldValue)
{
    MaskImage img(8, 6, 2);   // channel 2 holds 2 x i
    auto view = viewOf(img);
    MaskEditRun run(&img, view.get());
    ASSERT_EQ(run.start(), 0);
    auto* popup = qobject_cast<QComboBox*>(run.dialog->viewWithTag(31));
    popup->setCurrentIndex(1);
    run.item(31);
    EXPECT_EQ(BioImageMask::thresholdChannelPref(), 1);
    run.dialog->setString(30, QStringLiteral("9.9"));
    run.item(4);
    // 2 i <= 9 for i = 0 .. 4.
    EXPECT_EQ(masked(img.mask, 8), block(0, 0, 4, 0));
    EXPECT_EQ(run.dialog->getInt(16), 5) << "the masked-pixel count";
    EXPECT_FALSE(run.untouched);
    run.finish(1);
}

TEST_F(MaskEditorTest, ParticleButtonsNeedAnOverlayAndRoiEdgesNeedRois)
{
    MaskImage img(4, 3);
    auto view = viewOf(img);
    {
        MaskEditRun run(&img, view.get());
        ASSERT_EQ(run.start(), 0);
        EXPECT_FALSE(run.dialog->isControlEnabled(33));
        EXPECT_FALSE(run.dialog->isControlEnabled(34));
        run.item(35);
        run.item(33);
        EXPECT_TRUE(run.untouched) << "nothing happened";
        EXPECT_TRUE(masked(img.mask, 4).empty());
        run.finish(1);
    }
    static const uint8_t particles[12] = {0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0};
    MaskEditRun::particleOverlaySource() = [](SeqImageOnDisk*, int) {
        return MaskParticleOverlay{particles, 4, 3, {}};
    };
    MaskEditRun run(&img, view.get());
    ASSERT_EQ(run.start(), 0);
    run.dialog->window()->makeKeyAndOrderFront();
    EXPECT_TRUE(run.dialog->isControlEnabled(33));
    run.item(33);
    EXPECT_EQ(masked(img.mask, 4).size(), 8u);
    EXPECT_FALSE(masked(img.mask, 4).count({1, 0}));
    run.finish(1);
}

// An image recorded from a camera sub-region stores frames narrower than the sensor, and its
// mask's plane covers the stored frame. The ROI-edge band lies around the ROI where it lies on
// that frame: the same pixels as for a ROI at the same place of an image without a sub-region.
// The outlines were laid on the sensor frame, so the band came out sheared and shifted.
TEST_F(MaskEditorTest, RoiEdgesOfACameraSubRegionLieAroundTheRoiOnTheStoredFrame)
{
    Pref(QStringLiteral("BioImageMask_excludingROIedge_isPix")).setValue(true);
    Pref(QStringLiteral("BioImageMask_excludingROIedge_wPix")).setValue(1);
    constexpr int w = 10, h = 7;
    const auto edgeMask = [](SeqImageOnDisk& img) {
        auto view = std::make_unique<BioImageView>(&img);
        view->resize(120, 120);
        MaskEditRun run(&img, view.get());
        EXPECT_EQ(run.start(), 0);
        run.item(35);
        run.finish(1);
        return masked(img.mask, w);
    };
    // The reference: a 10 x 7 frame with the ROI at (3, 2) 4 x 3.
    MaskImage whole(w, h);
    whole.roiList.add(Roi(rectT<double>(3, 2, 4, 3)));
    const std::set<std::pair<int, int>> expected = edgeMask(whole);
    ASSERT_FALSE(expected.empty());
    // The same frame stored from the sub-region (8, 4) of a 24 x 16 sensor, the ROI where it
    // lies on the sensor.
    MaskImage sub(24, 16);
    sub.resetImageArea(rectT<int>(0, 0, 24, 16), rectT<int>(8, 4, w, h), vec2<int>(1, 1));
    ASSERT_EQ(sub.clearData(), 0);
    sub.roiList.add(Roi(rectT<double>(11, 6, 4, 3)));
    EXPECT_EQ(edgeMask(sub), expected);
    Pref(QStringLiteral("BioImageMask_excludingROIedge_isPix")).setValue(QVariant());
    Pref(QStringLiteral("BioImageMask_excludingROIedge_wPix")).setValue(QVariant());
}

TEST_F(MaskEditorTest, GrowAndShrinkUseTheSizePreferenceAndTheColourComesFromThePicker)
{
    Pref(QStringLiteral("BioImageMask_erodePix")).setValue(true);
    Pref(QStringLiteral("BioImageMask_erodeSizePix")).setValue(3);
    MaskImage img(8, 6);
    auto view = viewOf(img);
    MaskEditRun run(&img, view.get());
    ASSERT_EQ(run.start(), 0);
    drag(run, {3.5, 2.5}, {{4.5, 3.5}});
    ASSERT_EQ(masked(img.mask, 8), block(3, 2, 3, 2));
    run.item(100);
    EXPECT_EQ(masked(img.mask, 8), block(2, 1, 4, 3));
    run.item(101);
    EXPECT_EQ(masked(img.mask, 8), block(3, 2, 3, 2));

    const uint16_t old[3] = {BioImageMask::colour[0], BioImageMask::colour[1], BioImageMask::colour[2]};
    auto picker = MaskEditRun::colourPicker();
    QString asked;
    MaskEditRun::colourPicker() = [&](const QString& prompt, QColor* c) {
        asked = prompt;
        *c = QColor(0, 255, 0);
        return true;
    };
    run.item(102);
    EXPECT_EQ(asked, QStringLiteral("mask color"));
    EXPECT_EQ(BioImageMask::colour[1], 65535);
    EXPECT_EQ(BioImageMask::colour[0], 0);
    run.finish(2);
    EXPECT_EQ(BioImageMask::colour[1], 65535) << "the colour stays after Cancel";
    MaskEditRun::colourPicker() = picker;
    std::copy(old, old + 3, BioImageMask::colour);
    Pref(QStringLiteral("BioImageMask_erodePix")).setValue(QVariant());
    Pref(QStringLiteral("BioImageMask_erodeSizePix")).setValue(QVariant());
}

TEST_F(MaskEditorTest, TheFrameChangedCommandSetsTheThresholdFieldFromTheDisplayMinimum)
{
    MaskImage img(8, 6);
    auto view = viewOf(img);
    MaskEditRun run(&img, view.get());
    ASSERT_EQ(run.start(), 0);
    img.curDispRecord->dispMin = 17.8;
    messageT other{31037, 0, 0, nullptr};
    run.dialog->doCommand(&other);
    EXPECT_EQ(run.dialog->getInt(30), 0) << "another image's frame";
    messageT mine{31037, int64_t(reinterpret_cast<intptr_t>(&img)), 0, nullptr};
    run.dialog->doCommand(&mine);
    EXPECT_EQ(run.dialog->getInt(30), 17);
    run.finish(1);
}

TEST_F(MaskEditorTest, TheModalRunTakesMouseEventsOfTheImageViewAndEndsWithOkOrCancel)
{
    for (int ending : {1, 2}) {
        MaskImage img(8, 6);
        auto view = viewOf(img);
        view->show();
        QWidget* vp = view->viewport();
        QTimer::singleShot(0, [vp, ending] {
            auto send = [vp](QEvent::Type t, QPointF p, Qt::MouseButtons buttons) {
                QMouseEvent e(t, p, vp->mapToGlobal(p), t == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                              Qt::NoModifier);
                QApplication::sendEvent(vp, &e);
            };
            send(QEvent::MouseButtonPress, {1.5, 1.5}, Qt::LeftButton);
            send(QEvent::MouseMove, {3.5, 2.5}, Qt::LeftButton);
            send(QEvent::MouseButtonRelease, {3.5, 2.5}, Qt::NoButton);
            for (QWidget* w : QApplication::topLevelWidgets())
                for (QPushButton* b : w->findChildren<QPushButton*>())
                    if (w->isVisible() && b->text() == (ending == 1 ? QStringLiteral("OK") : QStringLiteral("Cancel"))) {
                        b->click();
                        return;
                    }
        });
        const statusT st = editImageMask(&img, view.get());
        EXPECT_EQ(st, ending == 1 ? 0 : 257);
        if (ending == 1) {
            EXPECT_EQ(masked(img.mask, 8), block(1, 1, 2, 1));
        } else {
            EXPECT_EQ(img.mask.planeCount(), 1) << "restored to the planes made at the start";
            EXPECT_TRUE(masked(img.mask, 8).empty());
        }
        EXPECT_EQ(img.mask.mode, 0);
    }
}

TEST_F(MaskEditorTest, TheBoxBeingDraggedIsOutlinedInTheMaskColourAndGoneAfterwards)
{
    // The default purple and a colour picked before the run: the outline is drawn in each (it
    // was a white dashed line whatever the mask colour).
    const uint16_t kept[3] = {BioImageMask::colour[0], BioImageMask::colour[1], BioImageMask::colour[2]};
    struct Case {
        uint16_t rgb[3];
        QRgb shown;
    };
    for (const Case& k : {Case{{32768, 0, 32768}, qRgb(128, 0, 128)}, Case{{0, 65535, 0}, qRgb(0, 255, 0)}}) {
        std::copy(k.rgb, k.rgb + 3, BioImageMask::colour);
        MaskImage img(8, 6);
        img.magnification = 1000;   // pixel values 0 .. 47: dark greys under the outline
        auto view = viewOf(img);
        view->show();
        MaskEditRun run(&img, view.get());
        ASSERT_EQ(run.start(), 0);
        EXPECT_TRUE(run.imageEvent(EventTypeNS::LeftMouseDown, {10, 10}, 0));
        EXPECT_TRUE(run.imageEvent(EventTypeNS::LeftMouseDragged, {40, 30}, 0));
        auto onRow = [&k](const QImage& im, int y, int x0, int x1) {
            int n = 0;
            for (int x = x0; x <= x1; ++x)
                n += im.pixel(x, y) == k.shown ? 1 : 0;
            return n;
        };
        const QImage during = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_GE(onRow(during, 10, 10, 40), 30) << "the top edge, whole";
        EXPECT_GE(onRow(during, 30, 10, 40), 30) << "the bottom edge, whole";
        EXPECT_EQ(onRow(during, 20, 12, 38), 0) << "inside the box the image shows";
        EXPECT_EQ(onRow(during, 45, 0, 99), 0) << "below the box";
        EXPECT_TRUE(run.imageEvent(EventTypeNS::LeftMouseUp, {40, 30}, 0));
        const QImage after = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The outline is gone; the box is masked, in the same colour, inside as well.
        EXPECT_EQ(onRow(after, 20, 12, 38), 38 - 12 + 1) << "the masked box";
        EXPECT_EQ(onRow(after, 45, 0, 99), 0) << "below the box";
        run.finish(2);
    }
    std::copy(kept, kept + 3, BioImageMask::colour);
}

TEST_F(MaskEditorTest, ShiftPressedOrReleasedOverTheImageSwitchesTheCursorWithoutAMove)
{
    MaskImage img(8, 6);
    auto view = viewOf(img);
    view->show();
    QWidget* vp = view->viewport();
    struct Seen {
        bool pencilFirst = false, eraserOnShift = false, pencilOnRelease = false, arrowOutside = false;
    } seen;
    QTimer::singleShot(0, [&] {
        const QPoint over = vp->mapToGlobal(QPoint(3, 3));
        QMouseEvent move(QEvent::MouseMove, QPointF(3, 3), QPointF(over), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &move);
        seen.pencilFirst = showsCursor(9030);
        // As the window system reports a modifier key: with the modifiers before it changed them.
        QWidget* dialog = shownWindow(QStringLiteral("Mask"));
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
        QApplication::sendEvent(dialog, &press);
        seen.eraserOnShift = showsCursor(9050);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier);
        QApplication::sendEvent(dialog, &release);
        seen.pencilOnRelease = showsCursor(9030);
        // Over the dialog the arrow stays whatever the keys do.
        QMouseEvent away(QEvent::MouseMove, QPointF(5, 5), QPointF(dialog->mapToGlobal(QPoint(5, 5))), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(dialog->windowHandle(), &away);
        QKeyEvent pressAway(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
        QApplication::sendEvent(dialog, &pressAway);
        seen.arrowOutside = showsCursor(0);
        QKeyEvent releaseAway(QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier);
        QApplication::sendEvent(dialog, &releaseAway);
        clickButtonOf(dialog, QStringLiteral("Cancel"));
    });
    EXPECT_EQ(editImageMask(&img, view.get()), 257);
    EXPECT_TRUE(seen.pencilFirst) << "the pencil over the image";
    EXPECT_TRUE(seen.eraserOnShift) << "Shift pressed: the soft eraser at once";
    EXPECT_TRUE(seen.pencilOnRelease) << "Shift let go: the pencil again";
    EXPECT_TRUE(seen.arrowOutside);
    EXPECT_TRUE(showsCursor(0)) << "the arrow after the run";
}

TEST_F(MaskEditorTest, ADisplayModeChosenInTheSidePanelRefreshesTheParticleButtons)
{
    ApplicationNS::shared();
    MaskImage img(4, 3, 2);
    ASSERT_EQ(img.switchDispMode(1), 0);   // F1: channel 1 in the first panel
    // Only channel 2 has particles.
    static const uint8_t particles[12] = {0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0};
    MaskEditRun::particleOverlaySource() = [](SeqImageOnDisk*, int channel) {
        return channel == 1 ? MaskParticleOverlay{particles, 4, 3, {}} : MaskParticleOverlay{};
    };
    auto view = viewOf(img);
    view->show();
    BioImageUtilDlg& panel = BioImageUtilDlg::shared();
    panel.attach(&img, true);
    auto* modes = qobject_cast<QComboBox*>(panel.viewWithTag(15));
    ASSERT_NE(modes, nullptr);
    struct Seen {
        bool disabledFirst = false, enabledAfter = false;
        int modeAfter = 0;
    } seen;
    QTimer::singleShot(0, [&] {
        QWidget* dialog = shownWindow(QStringLiteral("Mask"));
        auto enabled = [dialog](const char* text) {
            for (QPushButton* b : dialog->findChildren<QPushButton*>())
                if (b->text() == QString::fromLatin1(text))
                    return b->isEnabled();
            return false;
        };
        seen.disabledFirst = !enabled("outside particles") && !enabled("largest background");
        // The next item of the side panel's display-mode pop-up, as its arrow key chooses it.
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(modes, &down);
        // The refresh follows the delivery of the event.
        QTimer::singleShot(0, [&, dialog, enabled] {
            seen.modeAfter = img.getDispMode();
            seen.enabledAfter = enabled("outside particles") && enabled("largest background");
            clickButtonOf(dialog, QStringLiteral("Cancel"));
        });
    });
    EXPECT_EQ(editImageMask(&img, view.get()), 257);
    panel.attach(nullptr);
    qvDrainMainQueue();
    EXPECT_TRUE(seen.disabledFirst) << "no particles in channel 1";
    EXPECT_EQ(seen.modeAfter, 2) << "F2 chosen in the side panel";
    EXPECT_TRUE(seen.enabledAfter) << "the buttons follow the channel the side panel chose";
}

TEST_F(MaskEditorTest, TheMaskedPixelCountTakesWholeWordsAndTheLastPartOne)
{
    // 10 x 7 = 70 pixels: one whole 64-bit word and 6 bits of the next.
    MaskImage img(10, 7);
    auto view = viewOf(img);
    MaskEditRun run(&img, view.get());
    ASSERT_EQ(run.start(), 0);
    std::vector<uint8_t> bytes(70, 1);
    bytes[3] = bytes[69] = 0;
    img.mask.setPlaneFromBytes(bytes.data(), 0);
    run.dialog->update();
    EXPECT_EQ(run.dialog->getInt(16), 68);
    run.item(5);
    EXPECT_EQ(run.dialog->getInt(16), 0) << "cleared";
    run.finish(2);
}

// The threshold is the field's number as the dialog's number fields hold it (a float), on the
// channel chosen; an image of one channel has no pop-up and thresholds its only channel, whatever
// channel an image of more channels left chosen.
TEST_F(MaskEditorTest, ThresholdTakesTheFieldAsAFloatAndTheOnlyChannelOfAOneChannelImage)
{
    struct Case {
        const char* name;
        int channels;
        int storedChannel;   // "BioImageMask_thresChan" before the run
        const char* field;
        int64_t maskedCount;   // channel 0 holds i at pixel i: pixels 0 .. trunc(threshold)
    };
    const Case cases[] = {
        {"12.99999999 is the float 13", 2, 0, "12.99999999", 14},
        {"12.4 stays below 13", 2, 0, "12.4", 13},
        {"one channel, the fourth left chosen", 1, 3, "9", 10},
        {"one channel, the second left chosen", 1, 1, "20.999999999", 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pref(QStringLiteral("BioImageMask_thresChan")).setValue(c.storedChannel);
        MaskImage img(8, 6, c.channels);
        auto view = viewOf(img);
        MaskEditRun run(&img, view.get());
        ASSERT_EQ(run.start(), 0);
        run.dialog->setString(30, QString::fromLatin1(c.field));
        run.item(4);
        EXPECT_EQ(run.dialog->getInt(16), c.maskedCount);
        EXPECT_EQ(masked(img.mask, 8).size(), size_t(c.maskedCount));
        if (c.channels == 1) {
            EXPECT_EQ(BioImageMask::thresholdChannelPref(), c.storedChannel) << "the stored channel is kept";
        }
        run.finish(1);
    }
}

// Only the first five channels have a display mode of their own: choosing a later channel keeps
// the display and the threshold field, and the threshold then masks that channel.
TEST_F(MaskEditorTest, AChannelPastTheFifthKeepsTheDisplayAndIsThresholded)
{
    MaskImage img(8, 4, 6);   // channel 6 holds 6 x i
    auto view = viewOf(img);
    MaskEditRun run(&img, view.get());
    ASSERT_EQ(run.start(), 0);
    const int modeBefore = img.getDispMode();
    run.dialog->setString(30, QStringLiteral("30"));
    auto* popup = qobject_cast<QComboBox*>(run.dialog->viewWithTag(31));
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(popup->count(), 6);
    popup->setCurrentIndex(5);
    run.item(31);
    EXPECT_EQ(BioImageMask::thresholdChannelPref(), 5);
    EXPECT_EQ(img.getDispMode(), modeBefore);
    EXPECT_EQ(run.dialog->getInt(30), 30);
    run.item(4);
    // 6 i <= 30 for i = 0 .. 5.
    EXPECT_EQ(masked(img.mask, 8), block(0, 0, 5, 0));
    run.finish(1);
}
