// The ROI table editor, the tracking settings dialog and the ROI context items as widgets under
// the offscreen platform.

#include "core/appleScript.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/view/SeqImageRoiDialogs.h"
#include "core/pref.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/gui/WindowPlacementNS.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

struct DialogImage : SeqImageOnDisk {
    explicit DialogImage(int channels = 1, int frames = 1)
    {
        auto fill = [](SeqImageOnDisk*) -> statusT { return 0; };
        EXPECT_EQ(setupNewImage(vec2<int>(1, 1), 2, 120, 100, channels, frames, 1, fill, nullptr, 0), 0);
    }
};

rectT<int> rectOf(SeqImage& img, int i) { return seqImageRoiRectInt(&img, i, -1); }

} // namespace

TEST(RoiTableDialogView, TypingAddingAndCancelling)
{
    DialogImage img;
    img.roiList.add(Roi(rectT<double>(80, 30, 40, 30)));
    img.activeRoi = 0;
    int redraws = 0;
    RoiTableDialog d(&img);
    d.redrawImage = [&] { ++redraws; };
    QTableWidget* t = d.table();
    ASSERT_EQ(t->rowCount(), 1);
    EXPECT_EQ(t->item(0, 2)->text(), QStringLiteral("80"));
    EXPECT_EQ(t->item(0, 4)->text(), QStringLiteral("120"));
    EXPECT_TRUE(t->item(0, 0)->flags() & Qt::ItemIsSelectable);
    EXPECT_FALSE(t->item(0, 1)->flags() & Qt::ItemIsEditable);
    // Typing 50 as the right edge left of the left edge 80: the ROI spans 50 to 80.
    t->item(0, 4)->setText(QStringLiteral("50"));
    EXPECT_EQ(rectOf(img, 0).o.x, 50);
    EXPECT_EQ(rectOf(img, 0).s.x, 30);
    EXPECT_EQ(t->item(0, 2)->text(), QStringLiteral("50"));
    EXPECT_GE(redraws, 1);
    // Not a number: nothing changes.
    t->item(0, 6)->setText(QStringLiteral("abc"));
    EXPECT_EQ(rectOf(img, 0).s.x, 30);
    d.item(4)->click();
    ASSERT_EQ(img.roiList.count(), 2);
    EXPECT_EQ(t->rowCount(), 2);
    EXPECT_EQ(t->selectionModel()->selectedRows().first().row(), 1);  // the new ROI is active
    d.item(102)->click();
    d.finish();
    ASSERT_EQ(img.roiList.count(), 1);
    EXPECT_EQ(rectOf(img, 0).o.x, 80);  // Cancel undid the typing as well
    EXPECT_EQ(img.activeRoi, 0);
}

// Regression: with several rows selected the active ROI was the topmost selected row, so a ROI
// added to the selection with Ctrl or Shift was not the one the image showed active. The active
// ROI is the row picked last.
TEST(RoiTableDialogView, RegressionTheRowPickedLastIsTheActiveRoi)
{
    DialogImage img;
    for (int i = 0; i < 5; ++i)
        img.roiList.add(Roi(rectT<double>(10 * i, 5, 8, 8)));
    RoiTableDialog d(&img);
    QTableWidget* t = d.table();
    QItemSelectionModel* sm = t->selectionModel();
    // A click, then Ctrl-clicks: each makes its row current and adds it to the selection.
    const auto ctrlClick = [&](int row) {
        sm->setCurrentIndex(t->model()->index(row, 2), QItemSelectionModel::NoUpdate);
        sm->select(t->model()->index(row, 2), QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
    };
    t->selectRow(1);
    EXPECT_EQ(img.activeRoi, 1);
    ctrlClick(3);
    EXPECT_EQ(img.activeRoi, 3);
    ctrlClick(0);
    EXPECT_EQ(img.activeRoi, 0);
    // Taking a row out of the selection leaves the active ROI where it is.
    ctrlClick(3);
    EXPECT_EQ(img.activeRoi, 0);
    // A Shift-click on row 2: the row clicked becomes current, then the rows up to it are added.
    sm->setCurrentIndex(t->model()->index(2, 2), QItemSelectionModel::NoUpdate);
    sm->select(QItemSelection(t->model()->index(0, 0), t->model()->index(2, 7)), QItemSelectionModel::Select);
    EXPECT_EQ(img.activeRoi, 2);
    d.item(5)->click();
    ASSERT_EQ(img.roiList.count(), 2);
    EXPECT_EQ(rectOf(img, 0).o.x, 30);
    EXPECT_EQ(rectOf(img, 1).o.x, 40);
    d.item(102)->click();
    d.finish();
}

// Regression: the colour of a ROI was drawn at the left edge of its cell; it is a filled circle
// of 9 x 9 points in the middle of the cell.
TEST(RoiTableDialogView, RegressionTheColourDotSitsInTheMiddleOfItsCell)
{
    DialogImage img;
    img.roiList.add(Roi(rectT<double>(10, 5, 8, 8)));
    img.roiColors.assign(1, RGBColor{0, 65535, 0});
    RoiTableDialog d(&img);
    d.resize(700, 300);
    d.show();
    QTableWidget* t = d.table();
    t->clearSelection();
    const QRect cell = t->visualItemRect(t->item(0, 0));
    const QImage shot = t->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const double dpr = shot.devicePixelRatio();
    double sx = 0, sy = 0, n = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c(shot.pixel(x, y));
            if (c.green() > 200 && c.red() < 80 && c.blue() < 80) {
                sx += x / dpr;
                sy += y / dpr;
                ++n;
            }
        }
    ASSERT_GT(n, 20) << "the green dot is drawn";
    const QPointF centre = QRectF(cell).center();
    EXPECT_NEAR(sx / n, centre.x(), 1.5);
    EXPECT_NEAR(sy / n, centre.y(), 1.5);
    // 9 x 9 points: pi 4.5^2 of them, with the edge's blend left out.
    EXPECT_GT(n / (dpr * dpr), 40);
    EXPECT_LT(n / (dpr * dpr), 82);
    d.item(102)->click();
    d.finish();
}

// The table opened over the image whose ROIs it lists: it stands right of the image window.
static int besideTheFrame(const QWidget& window) { return placementNS::frameOf(&window).right() + 3; }

TEST(RoiTableDialogView, OpensBesideTheImageWindow)
{
    DialogImage img;
    img.roiList.add(Roi(rectT<double>(80, 30, 40, 30)));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget imageWindow;
    imageWindow.resize(160, 180);
    imageWindow.move(screen.topLeft() + QPoint(0, 30));
    imageWindow.show();
    auto* view = new QWidget(&imageWindow);   // the dialog's parent is the image view
    RoiTableDialog d(&img, view);
    ASSERT_LE(besideTheFrame(imageWindow) + d.sizeHint().width(), screen.right()) << "room for the table on the right";
    d.show();
    const QRect w = placementNS::frameOf(&imageWindow), f = placementNS::frameOf(&d);
    EXPECT_EQ(f.top(), w.top());
    EXPECT_EQ(f.left(), w.right() + 1 + 2);
    EXPECT_FALSE(f.intersects(w));
    d.item(102)->click();
    d.finish();
}

TEST(RoiTableDialogView, RemoveSelectedColourAndClipboard)
{
    DialogImage img;
    for (int i = 0; i < 3; ++i)
        img.roiList.add(Roi(rectT<double>(10 * i, 5, 8, 8)));
    RoiTableDialog d(&img);
    d.table()->selectRow(1);
    EXPECT_EQ(img.activeRoi, 1);
    d.item(5)->click();
    ASSERT_EQ(img.roiList.count(), 2);
    EXPECT_EQ(rectOf(img, 1).o.x, 20);
    // The colour column opens the picker; its choice is stored, filling the gap.
    roiColourPicker() = [](const RGBColor&, RGBColor* out) {
        *out = RGBColor{100, 200, 300};
        return true;
    };
    d.cellDoubleClicked(1, 0);
    // A new image starts with the program-wide colour table, so there may be no gap to fill.
    ASSERT_GE(img.roiColors.size(), 2u);
    EXPECT_EQ(img.roiColors[1], (RGBColor{100, 200, 300}));
    d.item(110)->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("0\t5\t8\t8\n20\t5\t8\t8\n"));
    QGuiApplication::clipboard()->setText(QStringLiteral("1 2 3 4 5 6 7 8 9 10 11 12"));
    d.item(111)->click();
    EXPECT_EQ(d.table()->rowCount(), 3);
    d.item(101)->click();
    d.finish();
    EXPECT_EQ(img.roiList.count(), 3);
}

TEST(TrackRoisDialogView, ChannelsDimmedAndSettingsStored)
{
    DialogImage img(3, 4);
    img.roiList.add(Roi(rectT<double>(10, 10, 20, 20)));
    Pref(QStringLiteral("SeqImageTrackRois_searchWidth")).setValue(QVariant());
    bool seen = false;
    const int r = trackRoisCommand(&img, nullptr, {}, [&](TrackRoisDialog& d) {
        seen = true;
        EXPECT_TRUE(d.channel[1]->isEnabled());
        EXPECT_TRUE(d.channel[2]->isEnabled());
        EXPECT_FALSE(d.channel[3]->isEnabled());
        EXPECT_EQ(d.searchWidth->value(), 20);
        d.searchWidth->setValue(6);
        d.method->setCurrentIndex(1);
        return int(QDialog::Accepted);
    });
    EXPECT_TRUE(seen);
    EXPECT_EQ(r, 0);
    qvDrainMainQueue();
    EXPECT_EQ(Pref(QStringLiteral("SeqImageTrackRois_searchWidth")).intValue(0), 6);
    EXPECT_EQ(Pref(QStringLiteral("SeqImageTrackRois_method")).intValue(0), 1);
    // A flat image: no ROI can be matched, so each frame keeps the reference place.
    EXPECT_EQ(img.roiList.elementAt(0)->elements.count(), 4);
    EXPECT_EQ(rectOf(img, 0).o.x, 10);
    EXPECT_EQ(trackRoisCommand(&img, nullptr, {}, [](TrackRoisDialog&) { return int(QDialog::Rejected); }), 257);
}

// The tracking dialog opened wherever the window system put it, often over the image whose ROIs
// it moves: it opens left of the image window, their tops even, kept on the screen.
TEST(TrackRoisDialogView, RegressionTheDialogOpenedOverTheImageWindow)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* name;
        bool atLeftEdge;  // else at the right edge, the room all on its left
    };
    for (const Case& c : {Case{"room on the left", false}, Case{"window at the screen's left edge", true}}) {
        SCOPED_TRACE(c.name);
        DialogImage img(1, 2);
        QWidget imageWindow;
        imageWindow.resize(240, 180);
        imageWindow.move(screen.topLeft() + QPoint(c.atLeftEdge ? 0 : screen.width() - 240, 50));
        imageWindow.show();
        auto* view = new QWidget(&imageWindow);  // the command's parent is the image view
        QRect w, f;
        EXPECT_EQ(trackRoisCommand(&img, view, {}, [&](TrackRoisDialog& d) {
                      d.show();
                      w = placementNS::frameOf(&imageWindow);
                      f = placementNS::frameOf(&d);
                      return int(QDialog::Rejected);
                  }),
                  257);
        EXPECT_EQ(f.top(), w.top());
        EXPECT_TRUE(screen.contains(f)) << f.x() << "," << f.y() << " " << f.width() << "x" << f.height();
        if (c.atLeftEdge) {
            EXPECT_EQ(f.left(), screen.left());
        } else {
            EXPECT_EQ(f.right(), w.left() - 1 - 2);
            EXPECT_FALSE(f.intersects(w));
        }
    }
}

TEST(RoiContextMenuView, ItemsRunTheirActions)
{
    DialogImage img;
    img.roiList.add(Roi(rectT<double>(10, 10, 30, 30)));
    img.roiList.add(Roi(rectT<double>(60, 10, 30, 30)));
    SeqImageRoiEditor ed(&img);
    RoiEditorMouse m;
    m.view = vec2<double>(20, 20);
    ed.hitTest(m, false, false);
    QMenu menu;
    RoiContextHost host;
    int changes = 0;
    host.dataChanged = [&] { ++changes; };
    ASSERT_TRUE(addRoiContextItems(&menu, &img, ed, host));
    QAction* last = nullptr;
    for (QAction* a : menu.actions())
        if (a->data().toInt() == kRoiMenuSetLast)
            last = a;
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(last->isEnabled());
    last->trigger();
    EXPECT_EQ(rectOf(img, 1).o.x, 10);
    EXPECT_EQ(changes, 1);
    QMenu empty;
    m.view = vec2<double>(110, 90);
    ed.hitTest(m, false, false);
    EXPECT_FALSE(addRoiContextItems(&empty, &img, ed, host));
    EXPECT_TRUE(empty.actions().isEmpty());
}

#include "sequence/core/view/LUTView.h"

#include <QCoreApplication>
#include <QMouseEvent>

namespace {

void lutMouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, pos, w->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

// The belt shown over the values 0 to 256 with the display range given.
void showLutBelt(LUTView& v, vec2<double> display)
{
    v.resize(40, 280);
    v.show();
    v.belt().lutRange = vec2<double>(0, 256);
    v.belt().setDispRange(display);
}

} // namespace

TEST(LUTViewWidget, DrawsTheBeltAndDragsTheDisplayMaximum)
{
    LUTView v;
    showLutBelt(v, vec2<double>(0, 200));
    int changes = 0, ups = 0;
    v.changing = [&](LUTView*) { ++changes; };
    v.mouseUpDone = [&](LUTView*) { ++ups; };
    const QImage shot = v.grab().toImage();
    // Row 11 (y 255) holds colour 11 x 256 / 200 = 14; rows above the display maximum are white.
    EXPECT_EQ(qGray(shot.pixel(7, 255)), 14);
    EXPECT_EQ(qGray(shot.pixel(7, 20)), 255);
    const double maxY = v.belt().beltMaxY();
    lutMouse(&v, QEvent::MouseButtonPress, QPointF(5, maxY), Qt::LeftButton);
    lutMouse(&v, QEvent::MouseMove, QPointF(5, 138), Qt::LeftButton);
    lutMouse(&v, QEvent::MouseButtonRelease, QPointF(5, 138), Qt::NoButton);
    EXPECT_EQ(v.belt().dispRange().y, 128.0);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(ups, 1);
}

// Regression: the belt's ends had no marks beside them, the handles by which the belt's range is
// dragged: each end has a line 6 wide out to the right, one pixel beyond the end.
TEST(LUTViewWidget, RegressionEachEndOfTheBeltHasItsMark)
{
    LUTView v;
    showLutBelt(v, vec2<double>(50, 200));
    const QImage shot = v.grab().toImage();
    // The belt spans x 0 to 15 and y 10 to 266.
    const QRgb background = shot.pixel(30, 140);
    for (const int y : {9, 267}) {
        EXPECT_NE(shot.pixel(18, y), background) << "the mark beside the end at " << y;
        EXPECT_EQ(shot.pixel(25, y), background) << "the mark is 6 long";
    }
}

#include "sequence/core/view/BackgroundPrefDialog.h"

#include <cmath>

#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QRadioButton>
#include <QSlider>

TEST(BackgroundPrefDialogView, ModesApplyAtOnceAndCancelPutsThemBack)
{
    DialogImage img(2);
    img.stored.backgroundValue[0] = 3;
    {
        BackgroundPrefDialog d(&img);
        EXPECT_TRUE(d.radio(8)->isChecked());
        EXPECT_FALSE(d.field(17)->isVisibleTo(&d));  // two channels: no third value
        EXPECT_TRUE(d.field(9)->isVisibleTo(&d));
        d.radio(5)->setChecked(true);
        EXPECT_TRUE(img.backgroundFromLastRoi());  // at once
        d.field(10)->setValue(42.5);
        EXPECT_EQ(img.stored.backgroundValue[0], 42.5);
        d.reject();
        EXPECT_EQ(d.status(), 257);
    }
    EXPECT_FALSE(img.backgroundFromLastRoi());
    EXPECT_EQ(img.stored.backgroundValue[0], 3.0);
    {
        BackgroundPrefDialog d(&img);
        d.radio(6)->setChecked(true);
        d.field(20)->setValue(77);
        d.box(15)->setChecked(true);
        d.accept();
        EXPECT_EQ(d.status(), 0);
    }
    EXPECT_TRUE(img.stored.fixedBackgroundOn);
    EXPECT_EQ(img.autoMaskThres[1], 77.0f);
    EXPECT_TRUE(img.ignoreMaskedPixels);
}

// Regression: the down arrow (and the Down key or the wheel) of a fixed background field stepped
// a background of 0 to -1.0; stepping stops at 0, as dragging the value does, while a negative
// number typed into the field stays what was typed.
TEST(BackgroundPrefDialogView, RegressionFixedBackgroundStepsStopAtZero)
{
    struct Case {
        int tag;
        double start;
        int steps;
        double after;
    };
    const Case cases[] = {
        {10, 0.0, -1, 0.0}, {9, 0.5, -1, 0.0}, {10, 3.0, -1, 2.0}, {10, -5.0, -1, -5.0},
        {9, -5.0, 1, -4.0}, {10, 0.0, 1, 1.0},  {10, 2.0, -10, 0.0},
    };
    DialogImage img(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "field " << c.tag << " from " << c.start << " by " << c.steps);
        BackgroundPrefDialog d(&img);
        d.field(c.tag)->setValue(c.start);
        EXPECT_EQ(d.field(c.tag)->value(), c.start) << "typed as it is";
        d.field(c.tag)->stepBy(c.steps);
        EXPECT_EQ(d.field(c.tag)->value(), c.after);
        d.reject();
    }
    // The Down key at 0 leaves the value, and with it the image's background, at 0.
    BackgroundPrefDialog d(&img);
    QDoubleSpinBox* f = d.field(10);
    f->setValue(0);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QCoreApplication::sendEvent(f, &down);
    EXPECT_EQ(f->value(), 0.0);
    EXPECT_EQ(img.stored.backgroundValue[0], 0.0);
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QCoreApplication::sendEvent(f, &up);
    EXPECT_EQ(img.stored.backgroundValue[0], 1.0);
    d.accept();
    EXPECT_EQ(img.stored.backgroundValue[0], 1.0);
}

// Regression: the threshold fields rounded a stored threshold to the nearest whole number (10.6
// showed and was kept as 11); they show its whole part, as "%d" prints it, and OK keeps that.
TEST(BackgroundPrefDialogView, RegressionThresholdFieldsShowAndKeepTheWholePart)
{
    DialogImage img(2);
    img.autoMaskThres[0] = 10.6f;
    img.autoMaskThres[1] = 3.9f;
    {
        BackgroundPrefDialog d(&img);
        EXPECT_EQ(d.field(16)->text(), QStringLiteral("10"));
        EXPECT_EQ(d.field(20)->text(), QStringLiteral("3"));
        d.accept();
    }
    EXPECT_EQ(img.autoMaskThres[0], 10.0f);
    EXPECT_EQ(img.autoMaskThres[1], 3.0f);
    // Cancel leaves a stored fraction as it was.
    img.autoMaskThres[0] = 7.5f;
    {
        BackgroundPrefDialog d(&img);
        d.reject();
    }
    EXPECT_EQ(img.autoMaskThres[0], 7.5f);
}

// Regression: a threshold slider moved by a click beside its handle or by the keys left its field
// (and the threshold OK takes) where it was, and a number typed into the field left the slider
// standing elsewhere: the two showed different thresholds.
TEST(BackgroundPrefDialogView, RegressionThresholdSliderAndFieldAreOneValue)
{
    DialogImage img(2);
    img.autoMaskThres[1] = 10;
    {
        BackgroundPrefDialog d(&img);
        QSlider* s = d.slider(20);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->value(), 10);
        s->triggerAction(QAbstractSlider::SliderPageStepAdd);
        const int moved = s->value();
        EXPECT_GT(moved, 10);
        EXPECT_EQ(d.field(20)->value(), double(moved));
        EXPECT_EQ(img.autoMaskThres[1], float(moved));
        d.field(20)->setValue(300);
        EXPECT_EQ(s->value(), 300);
        s->triggerAction(QAbstractSlider::SliderSingleStepSub);
        EXPECT_EQ(d.field(20)->value(), 299.0);
        d.accept();
    }
    EXPECT_EQ(img.autoMaskThres[1], 299.0f);
}

// The crosstalk correction is switched and its coefficients set in the dialog itself: OK hands
// them to the image, whose correction then unmixes with them; Cancel leaves the image's switch.
// Found by their texts, as a user finds them.
namespace {

QCheckBox* crosstalkSwitch(QDialog& d)
{
    for (QCheckBox* b : d.findChildren<QCheckBox*>())
        if (b->text() == QStringLiteral("crosstalk correction"))
            return b;
    return nullptr;
}

QDoubleSpinBox* crosstalkCoefficient(QDialog& d, int i)
{
    for (QDoubleSpinBox* f : d.findChildren<QDoubleSpinBox*>())
        if (f->accessibleName() == QStringLiteral("crosstalk %1").arg(i + 1))
            return f;
    return nullptr;
}

} // namespace

TEST(BackgroundPrefDialogView, CrosstalkSwitchAndCoefficientsReachTheImage)
{
    for (int i = 0; i < 12; ++i)
        Pref(QStringLiteral("BioImageCaConcCrosstalkParam%1").arg(i)).setValue(QVariant());
    {
        // One channel has nothing to unmix: the switch is offered greyed.
        DialogImage one(1);
        BackgroundPrefDialog d(&one);
        ASSERT_NE(crosstalkSwitch(d), nullptr);
        EXPECT_FALSE(crosstalkSwitch(d)->isEnabled());
        d.reject();
    }
    DialogImage img(2);
    img.stored.crosstalk[0] = 1.0f;
    img.stored.crosstalk[4] = 1.0f;
    const double typed[9] = {1.0, 0.25, 0, 0.5, 1.0, 0, 0, 0, 1.0};
    {
        BackgroundPrefDialog d(&img);
        QCheckBox* on = crosstalkSwitch(d);
        ASSERT_NE(on, nullptr);
        EXPECT_TRUE(on->isEnabled());
        EXPECT_FALSE(on->isChecked());
        for (int i = 0; i < 9; ++i) {
            QDoubleSpinBox* f = crosstalkCoefficient(d, i);
            ASSERT_NE(f, nullptr) << i;
            // Never stored: the image's own coefficient is offered.
            EXPECT_EQ(f->value(), double(img.stored.crosstalk[i])) << i;
        }
        on->click();
        for (int i = 0; i < 9; ++i)
            crosstalkCoefficient(d, i)->setValue(typed[i]);
        d.reject();
    }
    EXPECT_FALSE(img.correction.unmix);
    {
        BackgroundPrefDialog d(&img);
        // The coefficients typed before stay offered (they are the preferences).
        EXPECT_EQ(crosstalkCoefficient(d, 1)->value(), 0.25);
        if (!crosstalkSwitch(d)->isChecked())
            crosstalkSwitch(d)->click();
        d.accept();
        EXPECT_EQ(d.status(), 0);
    }
    EXPECT_TRUE(img.correction.unmix);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(img.stored.crosstalk[i], float(typed[i])) << i;
    {
        // Switched off again, the image's correction goes off on OK.
        BackgroundPrefDialog d(&img);
        EXPECT_TRUE(crosstalkSwitch(d)->isChecked());
        crosstalkSwitch(d)->click();
        d.accept();
    }
    EXPECT_FALSE(img.correction.unmix);
    for (int i = 0; i < 12; ++i)
        Pref(QStringLiteral("BioImageCaConcCrosstalkParam%1").arg(i)).setValue(QVariant());
}

// The Help button hands the manual's section on background settings to the browser; the dialog
// stays up.
TEST(BackgroundPrefDialogView, HelpOpensTheBackgroundSettingsSection)
{
    DialogImage img(2);
    BackgroundPrefDialog d(&img);
    d.show();
    QStringList scripts;
    registerAppleScriptHandler(QStringLiteral("Safari"), [&](const QString& source) -> std::optional<AppleScriptReply> {
        scripts << source;
        return AppleScriptReply{};
    });
    auto* help = d.findChild<QPushButton*>(QStringLiteral("help"));
    ASSERT_NE(help, nullptr);
    help->click();
    registerAppleScriptHandler(QStringLiteral("Safari"), {});
    ASSERT_EQ(scripts.size(), 1);
    EXPECT_TRUE(scripts[0].endsWith(QStringLiteral("Qorvane manual/imaging.html#anchor1092390%1").arg(QChar(u'"'))))
        << scripts[0].toStdString();
    EXPECT_TRUE(d.isVisible());
}

#include "sequence/core/view/AutoPlaceRoiDialog.h"

#include <QComboBox>
#include <QLabel>
#include <QScreen>

namespace {
// The dialog's fields are bound to stored settings, which a change writes at once (Cancel
// included): the test starts from the defaults and leaves none of its values behind.
struct AutoPlacePrefs {
    AutoPlacePrefs() { clear(); }
    ~AutoPlacePrefs() { clear(); }
    static void clear()
    {
        for (const char* key : {"SeqImageAutoPlaceRoiWatershed_minPixN", "SeqImageAutoPlaceRoiWatershed_sd",
                                "SeqImageAutoPlaceRoiWatershed_chan"})
            Pref(QString::fromLatin1(key)).setValue(QVariant());
    }
};
} // namespace

TEST(AutoPlaceRoiDialogView, PlacesLiveAndCancelRestores)
{
    AutoPlacePrefs prefs;
    // Channel 2 holds two bright spots on a slope.
    struct SpotsImage : SeqImageOnDisk {
        SpotsImage()
        {
            auto fill = [](SeqImageOnDisk* im) -> statusT {
                for (int c = 0; c < 2; ++c) {
                    auto* p = static_cast<uint16_t*>(im->rawDataPtr(0, c, 0));
                    for (int y = 0; y < 60; ++y)
                        for (int x = 0; x < 80; ++x) {
                            const double a = 3000 * std::exp(-((x - 20) * (x - 20) + (y - 30) * (y - 30)) / 72.0);
                            const double b = 2000 * std::exp(-((x - 60) * (x - 60) + (y - 20) * (y - 20)) / 18.0);
                            p[y * 80 + x] = uint16_t(c == 0 ? 5 : a + b + x + 100 * y);
                        }
                }
                return 0;
            };
            EXPECT_EQ(setupNewImage(vec2<int>(1, 1), 2, 80, 60, 2, 1, 1, fill, nullptr, 0), 0);
        }
    } img;
    img.roiList.add(Roi(rectT<double>(1, 1, 2, 2)));
    {
        AutoPlaceRoiDialog d(&img);
        d.channel->setCurrentIndex(1);
        d.threshold->setValue(1000);
        EXPECT_EQ(d.placed->text(), QString::number(img.roiList.count()));
        EXPECT_GE(img.roiList.count(), 2);
        d.minPixels->setValue(100000);
        EXPECT_EQ(d.placed->text(), QStringLiteral("0"));
        d.reject();
    }
    ASSERT_EQ(img.roiList.count(), 1);
    EXPECT_EQ(roiBoundsAtFrame(img.roiList.elementAt(0), 0).o, vec2<double>(1, 1));
}

TEST(AutoPlaceRoiDialogView, SdFactorFieldTakesOneTo100000)
{
    AutoPlacePrefs prefs;
    AutoPlaceRoiDialog d(nullptr);
    EXPECT_EQ(d.sdFactor->minimum(), 1.0);
    EXPECT_EQ(d.sdFactor->maximum(), 100000.0);
    d.sdFactor->setValue(-3);
    EXPECT_EQ(d.sdFactor->value(), 1.0);
}

// A 16-bit frame whose background lies above 32767: two spots (peaks 60000 at (20, 30) and 50000
// at (60, 20)) on 40000 with a slight ramp. The threshold between them, the one the plane's
// statistics give and the channel's display minimum are all above the range a drag of the
// threshold keeps to, and each is taken as it is; the arrows stop at that range. A minimum pixel
// count typed above 100,000 is used too: a frame of 400 x 300 is one basin of 120,000 pixels.
TEST(AutoPlaceRoiDialogView, RegressionThresholdAndMinimumPixelsBeyondTheirDragRangeAreTakenAsTheyAre)
{
    AutoPlacePrefs prefs;
    struct BrightImage : SeqImageOnDisk {
        BrightImage(int w, int h)
        {
            auto fill = [w, h](SeqImageOnDisk* im) -> statusT {
                auto* p = static_cast<uint16_t*>(im->rawDataPtr(0, 0, 0));
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const double a = 20000 * std::exp(-((x - 20) * (x - 20) + (y - 30) * (y - 30)) / 72.0);
                        const double b = 10000 * std::exp(-((x - 60) * (x - 60) + (y - 20) * (y - 20)) / 18.0);
                        const double wide = w > 100 ? 20000 * std::exp(-((x - 200) * (x - 200) + (y - 150) * (y - 150)) / 20000.0) : 0;
                        p[y * w + x] = uint16_t(w > 100 ? 40000 + wide + x * 0.01 : 40000 + a + b + x * 0.01);
                    }
                return 0;
            };
            EXPECT_EQ(setupNewImage(vec2<int>(1, 1), 2, w, h, 1, 1, 1, fill, nullptr, 0), 0);
        }
    };
    {
        BrightImage img(80, 60);
        img.stored.views[BioImage::kViewF1].dispMin = 45000.7;
        AutoPlaceRoiDialog d(&img);
        EXPECT_DOUBLE_EQ(d.threshold->value(), 45000.0);  // the display minimum, truncated
        d.threshold->setValue(55000);
        EXPECT_DOUBLE_EQ(d.threshold->value(), 55000.0);
        ASSERT_EQ(d.placed->text(), QStringLiteral("1"));
        const rectT<double> r = roiBoundsAtFrame(img.roiList.elementAt(0), 0);
        // Centred on the brighter spot's peak (halves of the size truncated).
        EXPECT_EQ(r.o, vec2<double>(20 - std::trunc(r.s.x / 2), 30 - std::trunc(r.s.y / 2)));
        // Mean less twice the standard deviation of the stored pixels, summed here.
        double sum = 0, sum2 = 0;
        const auto* px = static_cast<const uint16_t*>(img.rawDataPtr(0, 0, 0));
        for (int i = 0; i < 80 * 60; ++i) {
            sum += px[i];
            sum2 += double(px[i]) * px[i];
        }
        const double n = 80 * 60, m = sum / n, sd = std::sqrt((sum2 - sum * sum / n) / n);
        ASSERT_GT(m - 2 * sd, 32767.0);
        d.fromStatistics->click();
        EXPECT_NEAR(d.threshold->value(), m - 2 * sd, 0.05);
        // The arrows: from a value beyond the range they go back into it, never further out.
        d.threshold->stepBy(1);
        EXPECT_NEAR(d.threshold->value(), m - 2 * sd, 0.05);
        d.threshold->stepBy(-1);
        EXPECT_NEAR(d.threshold->value(), m - 2 * sd - 1, 0.05);
        d.threshold->setValue(32767);
        d.threshold->stepBy(1);
        EXPECT_DOUBLE_EQ(d.threshold->value(), 32767.0);
        d.minPixels->setValue(100000);
        d.minPixels->stepBy(1);
        EXPECT_EQ(d.minPixels->value(), 100000);
        d.minPixels->setValue(1);
        d.minPixels->stepBy(-1);
        EXPECT_EQ(d.minPixels->value(), 1);
        d.reject();
    }
    {
        BrightImage img(400, 300);
        AutoPlaceRoiDialog d(&img);
        d.threshold->setValue(0);
        d.minPixels->setValue(110000);
        EXPECT_EQ(d.placed->text(), QStringLiteral("1"));
        d.minPixels->setValue(150000);
        EXPECT_EQ(d.minPixels->value(), 150000);
        EXPECT_EQ(d.placed->text(), QStringLiteral("0"));
        d.reject();
    }
}

TEST(AutoPlaceRoiDialogView, OpensBesideTheImageWindowNotOverIt)
{
    AutoPlacePrefs prefs;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* name;
        QPoint windowAt;  // relative to the screen's available area
        bool atRightEdge;
    };
    for (const Case& c : {Case{"room on the right", QPoint(20, 30), false},
                          Case{"window at the screen's right edge", QPoint(0, 40), true}}) {
        SCOPED_TRACE(c.name);
        QWidget imageWindow;
        imageWindow.resize(240, 180);
        QPoint at = screen.topLeft() + c.windowAt;
        if (c.atRightEdge)
            at.setX(screen.right() + 1 - imageWindow.width());
        imageWindow.move(at);
        imageWindow.show();
        auto* view = new QWidget(&imageWindow);  // the dialog's parent is the image view
        AutoPlaceRoiDialog d(nullptr, view);
        d.show();
        const QRect w = placementNS::frameOf(&imageWindow), f = placementNS::frameOf(&d);
        EXPECT_EQ(f.top(), w.top());
        EXPECT_TRUE(screen.contains(f)) << f.x() << "," << f.y() << " " << f.width() << "x" << f.height();
        if (c.atRightEdge)
            EXPECT_EQ(f.right(), screen.right());
        else {
            EXPECT_EQ(f.left(), w.right() + 1 + 2);
            EXPECT_FALSE(f.intersects(w));
        }
        d.reject();
    }
}

TEST(RoiNumberDialogsView, RoiIdAndClickPlacementShowTheValuesAndAnswerWhatWasTyped)
{
    int32_t size = 0;
    QString name;
    int shown = 0;
    ASSERT_TRUE(runRoiIdDialog(12, &size, nullptr, [&](QDialog& d) {
        name = d.objectName();
        auto* box = d.findChild<QSpinBox*>(QStringLiteral("5"));
        shown = box->value();
        box->setValue(250);   // the menu keeps it within 5 to 100
        return int(QDialog::Accepted);
    }));
    EXPECT_EQ(name, "DialogSeqImageRoiID");
    EXPECT_EQ(shown, 12);
    EXPECT_EQ(size, 250);
    size = 7;
    EXPECT_FALSE(runRoiIdDialog(12, &size, nullptr, [](QDialog&) { return int(QDialog::Rejected); }));
    EXPECT_EQ(size, 7);

    vec2<int> click(0, 0);
    vec2<int> shownSize(0, 0);
    ASSERT_TRUE(runClickPlaceDialog(vec2<int>(20, 30), &click, nullptr, [&](QDialog& d) {
        name = d.objectName();
        auto* w = d.findChild<QSpinBox*>(QStringLiteral("5"));
        auto* h = d.findChild<QSpinBox*>(QStringLiteral("7"));
        shownSize = vec2<int>(w->value(), h->value());
        w->setValue(0);
        h->setValue(-4);   // the menu raises each to 1
        return int(QDialog::Accepted);
    }));
    EXPECT_EQ(name, "DialogClickPlaceRoi");
    EXPECT_EQ(shownSize, vec2<int>(20, 30));
    EXPECT_EQ(click, vec2<int>(0, -4));
    EXPECT_FALSE(runClickPlaceDialog(vec2<int>(20, 30), &click, nullptr, [](QDialog&) { return int(QDialog::Rejected); }));
}
