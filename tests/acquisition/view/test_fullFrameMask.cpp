// The mask editor on a camera panel's full frame, offscreen: the full image's option item 4065 (and
// Command-K in its window) runs the editor with the dialog beside the window; real mouse events on
// the picture paint boxes and pen strokes, the dialog's buttons threshold and clear, OK keeps and
// Cancel restores; the picture shows the mask; control 3006 turns the unmasked pixels into the
// sequence's selected pixels.
#include <gtest/gtest.h>

#include "acquisition/view/BioImageDialogWindow.h"
#include "ui/QVControl.h"
#include "sequence/roi/Roi.h"
#include "platform/gui/WindowNS.h"
#include "app/prefs/prefRecords.h"
#include "core/pref.h"
#include "core/qvStatus.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include <array>
#include <cstring>
#include <functional>
#include <set>
#include <utility>
#include <vector>

namespace {

const char* const kFullMaskPrefKeys[] = {"BioImageMask_isEraserMode", "BioImageMask_boxOrPen",
                                         "BioImageMask_pencilSize", "BioImageMask_thresChan"};

using PixelSet = std::set<std::pair<int, int>>;

PixelSet fullMaskBlock(int x0, int y0, int x1, int y1)
{
    PixelSet out;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            out.insert({x, y});
    return out;
}

class FullFrameMask : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrefRecordRegistry::shared().reset();
        for (const char* k : kFullMaskPrefKeys)
            Pref(QString::fromLatin1(k)).setValue(QVariant());
        installCameraPanelWindows();
        p0 = std::make_unique<BioImageDialog>(0);
        p1 = std::make_unique<BioImageDialog>(1);
    }
    void TearDown() override
    {
        p1.reset();
        p0.reset();
        for (const char* k : kFullMaskPrefKeys)
            Pref(QString::fromLatin1(k)).setValue(QVariant());
        BioImageDialog::windowFactory() = nullptr;
        PrefRecordRegistry::shared().reset();
    }

    // The full frame w x h, binning b, pixel i holding base + i, shown at `zoom` percent in its
    // window.
    CameraImageWindowT* showFrame(int w, int h, int bin = 1, double zoom = 100, uint16_t base = 1000)
    {
        BioImageDialog::FullImageT& full = p0->fullImage;
        EXPECT_EQ(full.setGeometry(w, h, BioImage::kPixelU16, 1, 1, 1), 0);
        EXPECT_EQ(full.clearData(), 0);
        uint8_t* px = full.planeBytesAt(0, 0, 0);
        for (int i = 0; i < w * h; ++i) {
            const uint16_t v = uint16_t(base + i);
            std::memcpy(px + 2 * i, &v, 2);
        }
        full.binningX = full.binningY = bin;
        full.magnification = zoom;
        full.dataLoaded = true;
        p0->bringToFront(BioImageDialog::Part::FullImage);
        CameraImageWindowT* win = fullWindow();
        if (win)
            win->redraw();
        return win;
    }
    CameraImageWindowT* fullWindow() const
    {
        auto* sides = static_cast<BioImageDialogWindows*>(p0->window());
        return sides ? sides->imageWindow(BioImageDialog::Part::FullImage) : nullptr;
    }
    // A point of the picture (its own points) as a point of the label that centres it.
    QPointF onPicture(double x, double y) const
    {
        const QLabel* view = fullWindow()->view();
        const QPixmap pm = view->pixmap();
        return QPointF((view->width() - pm.width()) / 2.0 + x, (view->height() - pm.height()) / 2.0 + y);
    }
    // A real mouse event on the full frame's picture at picture point (x, y).
    void mouse(QEvent::Type type, double x, double y, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QLabel* view = fullWindow()->view();
        const QPointF at = onPicture(x, y);
        QMouseEvent e(type, at, view->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, mods);
        QApplication::sendEvent(view, &e);
    }
    void dragOnPicture(std::pair<double, double> from, std::vector<std::pair<double, double>> path,
                       Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        mouse(QEvent::MouseButtonPress, from.first, from.second, mods);
        for (const auto& p : path)
            mouse(QEvent::MouseMove, p.first, p.second, mods);
        const auto last = path.empty() ? from : path.back();
        mouse(QEvent::MouseButtonRelease, last.first, last.second, mods);
    }

    // The mask dialog while it is up, and its control with `tag`.
    static QWidget* maskDialog()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            const auto* win = qobject_cast<WindowNS*>(w);
            if (win && w->isVisible() && win->title() == QStringLiteral("Mask"))
                return w;
        }
        return nullptr;
    }
    template <class W>
    static W* maskControl(int64_t tag)
    {
        QWidget* d = maskDialog();
        if (!d)
            return nullptr;
        for (W* c : d->findChildren<W*>())
            if (QVControl::tagOf(c) == tag)
                return c;
        return nullptr;
    }
    static void press(int64_t tag)
    {
        if (auto* b = maskControl<QPushButton>(tag))
            b->click();
        else
            ADD_FAILURE() << "no button " << tag;
    }

    // Runs the editor through the full image's option item: `steps` run once the dialog is up,
    // then OK (1) or Cancel (2) ends it. Answers whether the steps ran.
    bool editWith(const std::function<void()>& steps, int ending)
    {
        bool ran = false;
        QTimer::singleShot(0, [&] {
            if (!maskDialog()) {
                ADD_FAILURE() << "the mask dialog is not up";
                return;
            }
            ran = true;
            steps();
            press(ending);
        });
        p0->fullImage.doOptionMenu(4065);
        return ran;
    }

    PixelSet masked() const
    {
        const BioImageMask& m = p0->fullImage.mask;
        PixelSet out;
        const int w = p0->fullImage.width;
        if (m.planeCount() < 1)
            return out;
        for (int64_t i = 0; i < m.pixelCount(0); ++i)
            if (m.bit(0, i))
                out.insert({int(i % w), int(i / w)});
        return out;
    }

    std::unique_ptr<BioImageDialog> p0, p1;
};

} // namespace

TEST_F(FullFrameMask, ABoxDragPaintsTheFramePixelsItCoversOnTheScreen)
{
    // zoom percent, binning: the picture's zoom holds the binning, so the box paints the same
    // binned pixels however the frame is binned.
    const struct {
        double zoom;
        int bin;
        double scale;   // picture points per frame pixel
    } cases[] = {{100, 1, 1}, {200, 1, 2}, {200, 2, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zoom << " % binning " << c.bin);
        ASSERT_NE(showFrame(8, 6, c.bin, c.zoom), nullptr);
        p0->fullImage.mask.removePlanes();
        const double k = c.scale;
        ASSERT_TRUE(editWith([&] {
            // Nothing until the button comes up.
            mouse(QEvent::MouseButtonPress, 1.25 * k, 1.25 * k);
            mouse(QEvent::MouseMove, 4.25 * k, 3.25 * k);
            EXPECT_EQ(p0->fullImage.mask.mode, 2);
            EXPECT_TRUE(masked().empty());
            mouse(QEvent::MouseButtonRelease, 4.25 * k, 3.25 * k);
            EXPECT_EQ(p0->fullImage.mask.mode, 0);
        }, 1));
        EXPECT_EQ(masked(), fullMaskBlock(1, 1, 3, 2));
    }
}

TEST_F(FullFrameMask, APenStrokePaintsDuringTheDragAndShiftErases)
{
    ASSERT_NE(showFrame(8, 6), nullptr);
    Pref(QStringLiteral("BioImageMask_boxOrPen")).setValue(1);
    ASSERT_TRUE(editWith([&] {
        mouse(QEvent::MouseButtonPress, 1.5, 1.5);
        EXPECT_TRUE(masked().empty()) << "a click alone paints nothing";
        mouse(QEvent::MouseMove, 5.5, 1.5);
        EXPECT_EQ(masked(), fullMaskBlock(5, 1, 5, 1));
        mouse(QEvent::MouseMove, 5.5, 4.5);
        mouse(QEvent::MouseButtonRelease, 5.5, 4.5);
        EXPECT_EQ(masked(), fullMaskBlock(5, 1, 5, 4));
        // With Shift the pen clears what it passes.
        dragOnPicture({5.5, 2.5}, {{5.5, 3.5}}, Qt::ShiftModifier);
    }, 1));
    EXPECT_EQ(masked(), (PixelSet{{5, 1}, {5, 2}, {5, 4}}));
    EXPECT_TRUE(p0->fullImage.paramsChanged);
}

TEST_F(FullFrameMask, ThresholdMasksTheFrameAtTheFieldValueAndThePictureShowsIt)
{
    ASSERT_NE(showFrame(6, 4, 1, 100, 1000), nullptr);
    ASSERT_TRUE(editWith([&] {
        QWidget* popup = maskControl<QWidget>(31);
        ASSERT_NE(popup, nullptr);
        EXPECT_TRUE(popup->isHidden()) << "one channel: no channel pop-up";
        auto* field = maskControl<QLineEdit>(30);
        ASSERT_NE(field, nullptr);
        field->setText(QStringLiteral("1004.9"));
        press(4);
        auto* count = maskControl<QLabel>(16);
        ASSERT_NE(count, nullptr);
        EXPECT_EQ(count->text(), QStringLiteral("5"));
    }, 1));
    // Pixels 1000 .. 1004 are at or below the threshold.
    EXPECT_EQ(masked(), fullMaskBlock(0, 0, 4, 0));
    // The picture: masked pixels opaque in the mask colour, the others grey as before.
    const QImage shown = fullWindow()->view()->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    const QColor maskColour(BioImageMask::colour[0] >> 8, BioImageMask::colour[1] >> 8, BioImageMask::colour[2] >> 8);
    for (int x = 0; x < 6; ++x) {
        const QColor c = shown.pixelColor(x, 0);
        if (x <= 4) {
            EXPECT_EQ(c, maskColour) << x;
        } else {
            EXPECT_EQ(c.red(), c.green()) << "a grey pixel";
            EXPECT_EQ(c.green(), c.blue());
        }
    }
    EXPECT_EQ(shown.pixelColor(0, 1).red(), shown.pixelColor(0, 1).blue()) << "row 1 is not masked";
}

TEST_F(FullFrameMask, OkWithoutPaintingLeavesNoMaskAndCancelRestoresTheMask)
{
    ASSERT_NE(showFrame(8, 6), nullptr);
    BioImageMask& mask = p0->fullImage.mask;
    // Untouched: OK removes the planes made for the run.
    ASSERT_TRUE(editWith([&] { EXPECT_EQ(mask.planeCount(), 1) << "planes while the editor runs"; }, 1));
    EXPECT_EQ(mask.planeCount(), 0);

    // A mask of two pixels: painting, clearing, then Cancel brings the two back.
    ASSERT_EQ(mask.allocatePlanes(), 0);
    std::vector<uint8_t> bytes(48, 0);
    bytes[9] = bytes[10] = 1;
    mask.setPlaneFromBytes(bytes.data(), 0);
    p0->fullImage.excludeMaskedPixels = true;
    ASSERT_TRUE(editWith([&] {
        dragOnPicture({0.5, 0.5}, {{7.5, 5.5}});
        EXPECT_EQ(masked().size(), 7u * 5u);
        p0->fullImage.excludeMaskedPixels = false;
        press(5);
        EXPECT_TRUE(masked().empty());
    }, 2));
    EXPECT_EQ(masked(), (PixelSet{{1, 1}, {2, 1}}));
    EXPECT_TRUE(p0->fullImage.excludeMaskedPixels);

    // Clearing and OK removes the mask altogether.
    ASSERT_TRUE(editWith([&] { press(5); }, 1));
    EXPECT_EQ(mask.planeCount(), 0);
}

TEST_F(FullFrameMask, APressBesideThePictureIsLeftToTheWindow)
{
    ASSERT_NE(showFrame(8, 6), nullptr);
    ASSERT_TRUE(editWith([&] {
        dragOnPicture({-3, 2}, {{4, 4}});
        dragOnPicture({2, 9}, {{4, 4}});
        EXPECT_EQ(p0->fullImage.mask.mode, 0);
    }, 1));
    EXPECT_EQ(p0->fullImage.mask.planeCount(), 0) << "nothing painted: the mask stayed untouched";
}

TEST_F(FullFrameMask, ParticleButtonsAreOffAndRoiBandsNeedTheSequencesRois)
{
    ASSERT_NE(showFrame(8, 6), nullptr);
    ASSERT_TRUE(editWith([&] {
        for (int64_t tag : {33, 34, 35}) {
            auto* b = maskControl<QPushButton>(tag);
            ASSERT_NE(b, nullptr) << tag;
            EXPECT_FALSE(b->isEnabled()) << tag;
        }
    }, 1));
    EXPECT_EQ(p0->fullImage.mask.planeCount(), 0);
}

TEST_F(FullFrameMask, TheBoxBeingDraggedIsOutlinedInTheMaskColour)
{
    ASSERT_NE(showFrame(40, 30, 1, 100, 0), nullptr);
    const QColor maskColour(BioImageMask::colour[0] >> 8, BioImageMask::colour[1] >> 8, BioImageMask::colour[2] >> 8);
    auto onRow = [&](int y, int x0, int x1) {
        const QImage im = fullWindow()->view()->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
        int n = 0;
        for (int x = x0; x <= x1; ++x)
            n += im.pixelColor(x, y) == maskColour ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(editWith([&] {
        mouse(QEvent::MouseButtonPress, 5, 5);
        mouse(QEvent::MouseMove, 25, 20);
        EXPECT_GT(onRow(5, 5, 25), 15) << "the top edge";
        EXPECT_GT(onRow(20, 5, 25), 15) << "the bottom edge";
        EXPECT_EQ(onRow(12, 7, 23), 0) << "inside the box the frame shows";
        mouse(QEvent::MouseButtonRelease, 25, 20);
        EXPECT_EQ(onRow(12, 7, 23), 16 + 1) << "after the drag the box is masked";
    }, 2));
    EXPECT_EQ(onRow(12, 0, 39), 0) << "Cancel took the painted box away";
}

TEST_F(FullFrameMask, CommandKInTheFullFrameWindowEditsTheMask)
{
    CameraImageWindowT* win = showFrame(8, 6);
    ASSERT_NE(win, nullptr);
    bool ran = false;
    QTimer::singleShot(0, [&] {
        ran = maskDialog() != nullptr;
        if (ran)
            dragOnPicture({1.5, 1.5}, {{3.5, 2.5}});
        press(1);
    });
    EventNS key;
    key.type = EventTypeNS::KeyDown;
    key.modifierFlags = modNS::Command;
    key.characters = key.charactersIgnoringModifiers = QStringLiteral("k");
    EXPECT_TRUE(win->keyDown(key));
    EXPECT_TRUE(ran);
    EXPECT_EQ(masked(), fullMaskBlock(1, 1, 2, 1));
    // Without Command the key is the window's.
    key.modifierFlags = 0;
    EXPECT_FALSE(win->keyDown(key));
}

// The full frame shows the sequence's ROIs: Shift and an arrow in its window step the sequence's
// active ROI, wrapping at both ends, and redraw the frame; other keys stay the window's.
TEST_F(FullFrameMask, ShiftArrowsInTheFullFrameWindowStepTheSequencesActiveRoi)
{
    CameraImageWindowT* win = showFrame(20, 12);
    ASSERT_NE(win, nullptr);
    for (int k = 0; k < 3; ++k)
        ASSERT_NE(p0->seqImage.roiList.add(Roi(rectT<double>(2 + 5 * k, 2, 4, 4))), nullptr);
    const struct {
        const char* name;
        uint64_t modifiers;
        char16_t key;
        int32_t activeBefore;
        bool consumed;
        int32_t activeAfter;
    } cases[] = {
        {"Shift right", modNS::Shift, keyNS::RightArrow, 0, true, 1},
        {"Shift right at the last", modNS::Shift, keyNS::RightArrow, 2, true, 0},
        {"Shift left at the first", modNS::Shift, keyNS::LeftArrow, 0, true, 2},
        {"Shift left", modNS::Shift, keyNS::LeftArrow, 2, true, 1},
        {"right without Shift", 0, keyNS::RightArrow, 0, false, 0},
        {"Shift and a letter", modNS::Shift, u'a', 1, false, 1},
    };
    for (const auto& c : cases) {
        p0->seqImage.activeRoi = c.activeBefore;
        EventNS key;
        key.type = EventTypeNS::KeyDown;
        key.modifierFlags = c.modifiers;
        key.characters = key.charactersIgnoringModifiers = QString(QChar(c.key));
        EXPECT_EQ(win->keyDown(key), c.consumed) << c.name;
        EXPECT_EQ(p0->seqImage.activeRoiIndex(), c.activeAfter) << c.name;
    }
}

// Control 3006 after an edit: every pixel whose bit is clear, in the frame's row order, at its
// chip position (x and y times the binning of 2 x 2); the sequence reads the chip unbinned.
TEST_F(FullFrameMask, SparsePixelsFromTheMaskAreTheUnmaskedPixelsAtTheirChipPositions)
{
    ASSERT_NE(showFrame(8, 4, 2, 200), nullptr);
    BioImageDialog::SeqImageT& s = p0->seqImage;
    ASSERT_EQ(s.setGeometry(16, 8, BioImage::kPixelU16, 1, 2, 1), 0);
    s.binningX = s.binningY = 1;
    p0->mouseSelectMode = 0;
    p0->bringToFront(BioImageDialog::Part::Panel);
    auto* sides = static_cast<BioImageDialogWindows*>(p0->window());
    bool ran = false;
    QTimer::singleShot(0, [&] {
        ran = maskDialog() != nullptr;
        // Rows 0 to 2 masked (the picture shows 2 points per pixel), then Shift clears (2, 1)
        // and (3, 1) again.
        dragOnPicture({0.25, 0.25}, {{16.25, 6.25}});
        dragOnPicture({4.25, 2.25}, {{8.25, 4.25}}, Qt::ShiftModifier);
        press(1);
    });
    EXPECT_TRUE(sides->panelWindow()->action(3006));
    EXPECT_TRUE(ran);
    const PixelSet clear{{2, 1}, {3, 1}, {0, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {7, 3}};
    EXPECT_EQ(masked().size(), 32u - clear.size());
    const std::vector<std::array<uint16_t, 3>> want{{4, 2, 0},  {6, 2, 0},  {0, 6, 0},  {2, 6, 0},
                                                    {4, 6, 0},  {6, 6, 0},  {8, 6, 0},  {10, 6, 0},
                                                    {12, 6, 0}, {14, 6, 0}};
    EXPECT_EQ(p0->mouseSelectMode, 2);
    EXPECT_EQ(s.sparsePixelList, want);
    EXPECT_EQ(s.stored.sparsePixN, uint32_t(want.size()));
}

// The full frame shows the sequence's ROIs (sensor pixels) at its own binning: button 35 bands
// their outlines there.
TEST_F(FullFrameMask, RoiEdgeBandsFollowTheSequencesRoisAsTheFullFrameShowsThem)
{
    ASSERT_NE(showFrame(20, 12, 2, 200), nullptr);
    ASSERT_NE(p0->seqImage.roiList.add(Roi(rectT<double>(8, 4, 16, 8))), nullptr);
    Pref(QStringLiteral("BioImageMask_excludingROIedge_isPix")).setValue(true);
    Pref(QStringLiteral("BioImageMask_excludingROIedge_wPix")).setValue(2);
    ASSERT_TRUE(editWith([&] {
        auto* band = maskControl<QPushButton>(35);
        ASSERT_NE(band, nullptr);
        EXPECT_TRUE(band->isEnabled());
        press(35);
    }, 1));
    const PixelSet m = masked();
    // On the outline (4, 2) - (12, 6) of the full frame's pixels, and within a pixel of it: kept.
    for (const auto& p : PixelSet{{4, 2}, {8, 2}, {12, 4}, {8, 6}, {4, 4}, {8, 1}, {8, 3}, {13, 4}})
        EXPECT_FALSE(m.count(p)) << p.first << "," << p.second;
    // Away from it: masked.
    for (const auto& p : PixelSet{{0, 0}, {19, 11}, {8, 4}, {16, 4}, {8, 9}})
        EXPECT_TRUE(m.count(p)) << p.first << "," << p.second;
    Pref(QStringLiteral("BioImageMask_excludingROIedge_isPix")).setValue(QVariant());
    Pref(QStringLiteral("BioImageMask_excludingROIedge_wPix")).setValue(QVariant());
}

// A click in box mode paints a box of 1 x 1 picture points: one frame pixel at 100 %, none at
// 200 % (half a pixel); a pencil of 4 at the frame's corner paints only the 2 x 2 pixels inside.
TEST_F(FullFrameMask, ClicksAndThePencilAtTheFramesEdge)
{
    const struct {
        double zoom;
        PixelSet want;
    } clicks[] = {{100, {{4, 3}}}, {200, {}}};
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.zoom);
        ASSERT_NE(showFrame(8, 6, 1, c.zoom), nullptr);
        const double k = c.zoom / 100.0;
        ASSERT_TRUE(editWith([&] { dragOnPicture({4.25 * k, 3.25 * k}, {}); }, 1));
        EXPECT_EQ(masked(), c.want);
        p0->fullImage.mask.removePlanes();
    }
    ASSERT_NE(showFrame(8, 6), nullptr);
    Pref(QStringLiteral("BioImageMask_boxOrPen")).setValue(1);
    Pref(QStringLiteral("BioImageMask_pencilSize")).setValue(4);
    ASSERT_TRUE(editWith([&] { dragOnPicture({0.25, 0.25}, {{0.5, 0.5}}); }, 1));
    EXPECT_EQ(masked(), fullMaskBlock(0, 0, 1, 1));
}

// Before the camera delivered a frame the window shows nothing to paint on: the editor opens and
// ends, and a press in the window paints nothing.
TEST_F(FullFrameMask, WithoutAFrameTheEditorPaintsNothing)
{
    p0->bringToFront(BioImageDialog::Part::FullImage);
    ASSERT_NE(fullWindow(), nullptr);
    EXPECT_TRUE(fullWindow()->view()->pixmap().isNull());
    ASSERT_TRUE(editWith([&] { dragOnPicture({0, 0}, {{5, 5}}); }, 1));
    EXPECT_EQ(p0->fullImage.mask.planeCount(), 0);
    EXPECT_EQ(p0->fullImage.mask.mode, 0);
}

// The full-frame window stays live under the editor: Command-K there again must not start a
// second run on the mask being edited (its Cancel would restore the first run's planes under it).
TEST_F(FullFrameMask, CommandKWhileEditingDoesNotStartASecondEditor)
{
    CameraImageWindowT* win = showFrame(8, 6);
    ASSERT_NE(win, nullptr);
    auto maskDialogs = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            const auto* nsw = qobject_cast<WindowNS*>(w);
            n += nsw && w->isVisible() && nsw->title() == QStringLiteral("Mask") ? 1 : 0;
        }
        return n;
    };
    EventNS key;
    key.type = EventTypeNS::KeyDown;
    key.modifierFlags = modNS::Command;
    key.characters = key.charactersIgnoringModifiers = QStringLiteral("k");
    int nested = -1;
    // Owned here, so that it cannot fire after the test when no second run consumed it.
    QTimer secondRun;
    secondRun.setSingleShot(true);
    ASSERT_TRUE(editWith([&] {
        dragOnPicture({1.25, 1.25}, {{3.25, 2.25}});
        QWidget* first = maskDialog();
        // A second run would be modal too: it is ended at once if it opens.
        QObject::connect(&secondRun, &QTimer::timeout, [&, first] {
            nested = maskDialogs();
            // Any other dialog is the second run's: its Cancel ends it.
            for (QWidget* w : QApplication::topLevelWidgets()) {
                const auto* nsw = qobject_cast<WindowNS*>(w);
                if (w == first || !nsw || !w->isVisible() || nsw->title() != QStringLiteral("Mask"))
                    continue;
                for (QPushButton* b : w->findChildren<QPushButton*>())
                    if (QVControl::tagOf(b) == 2)
                        b->click();
            }
        });
        secondRun.start(0);
        EXPECT_TRUE(win->keyDown(key));
        if (nested < 0)
            nested = maskDialogs();
        EXPECT_EQ(nested, 1);
        EXPECT_EQ(masked(), fullMaskBlock(1, 1, 2, 1));
    }, 1));
    EXPECT_EQ(masked(), fullMaskBlock(1, 1, 2, 1));
}

// Control 3006 with the editor cancelled: on a frame without a mask the planes the editor made
// would select every pixel in place of the pixels painted by hand; nothing changes and the frame
// keeps no mask. With a mask from before, Cancel keeps it and the pixels come from it.
TEST_F(FullFrameMask, CancellingTheEditorOfSparsePixelsOnAFrameWithoutAMaskKeepsTheSelection)
{
    ASSERT_NE(showFrame(8, 4), nullptr);
    BioImageDialog::SeqImageT& s = p0->seqImage;
    ASSERT_EQ(s.setGeometry(8, 4, BioImage::kPixelU16, 1, 2, 1), 0);
    p0->mouseSelectMode = 2;
    s.sparsePixelList = {{7, 3, 0}};
    s.stored.sparsePixN = 1;
    p0->bringToFront(BioImageDialog::Part::Panel);
    auto* sides = static_cast<BioImageDialogWindows*>(p0->window());
    auto cancelAfter = [&](std::function<void()> steps) {
        QTimer::singleShot(0, [steps] {
            steps();
            press(2);
        });
        EXPECT_TRUE(sides->panelWindow()->action(3006));
    };
    cancelAfter([&] { dragOnPicture({0.25, 0.25}, {{8.25, 3.25}}); });
    const std::vector<std::array<uint16_t, 3>> painted{{7, 3, 0}};
    EXPECT_EQ(s.sparsePixelList, painted);
    EXPECT_EQ(p0->fullImage.mask.planeCount(), 0);

    // A mask of every pixel but (5, 2): Cancel after painting restores it, and it is used.
    BioImageMask& mask = p0->fullImage.mask;
    ASSERT_EQ(mask.allocatePlanes(), 0);
    std::vector<uint8_t> bytes(32, 1);
    bytes[2 * 8 + 5] = 0;
    mask.setPlaneFromBytes(bytes.data(), 0);
    cancelAfter([&] { press(5); });
    const std::vector<std::array<uint16_t, 3>> fromMask{{5, 2, 0}};
    EXPECT_EQ(s.sparsePixelList, fromMask);
}

// A two-channel full frame: the pop-up lists both channels; choosing the second shows its own
// display mode (F2) with its display minimum in the field, and the threshold reads that channel's
// pixels. The display mode goes back when the editor ends.
TEST_F(FullFrameMask, TheThresholdChannelOfATwoChannelFrame)
{
    BioImageDialog::FullImageT& full = p0->fullImage;
    ASSERT_EQ(full.setGeometry(6, 4, BioImage::kPixelU16, 2, 1, 1), 0);
    ASSERT_EQ(full.clearData(), 0);
    for (int c = 0; c < 2; ++c) {
        uint8_t* px = full.planeBytesAt(0, c, 0);
        ASSERT_NE(px, nullptr);
        for (int i = 0; i < 24; ++i) {
            const uint16_t v = uint16_t(c == 0 ? 1000 + i : 2000 + 2 * i);
            std::memcpy(px + 2 * i, &v, 2);
        }
    }
    full.dataLoaded = true;
    full.channelRecord(1).dispMin = 37.6;
    full.displayMode = 0;
    p0->bringToFront(BioImageDialog::Part::FullImage);
    ASSERT_TRUE(editWith([&] {
        auto* popup = maskControl<QComboBox>(31);
        ASSERT_NE(popup, nullptr);
        EXPECT_FALSE(popup->isHidden());
        ASSERT_EQ(popup->count(), 2);
        EXPECT_EQ(popup->itemText(1), QStringLiteral("ch2"));
        popup->setCurrentIndex(1);
        emit popup->activated(1);
        EXPECT_EQ(full.displayMode, 2);
        auto* field = maskControl<QLineEdit>(30);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text().toInt(), 37);
        field->setText(QStringLiteral("2004.5"));
        press(4);
    }, 1));
    // 2000, 2002 and 2004 of channel 2 (channel 1 is below the value everywhere).
    EXPECT_EQ(masked(), fullMaskBlock(0, 0, 2, 0));
    EXPECT_EQ(full.displayMode, 0);
}
