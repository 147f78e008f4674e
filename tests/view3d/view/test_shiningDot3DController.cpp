// The shining-dot window on a real display: opened on a small z-stack it renders a picture of
// the stack, a drag turns it, parameters from an archive reach its fields, and closing (or the
// image going away) removes the window and its controller.

#include "sequence/core/SeqImageOffline.h"
#include "tests/view3d/view/stackFixture.h"
#include "tests/view3d/view/slideEvents.h"
#include "ui/SlideTextEditNS.h"
#include "view3d/view/ShiningDot3DController.h"
#include "platform/dispatch/qvDispatch.h"
#include "view3d/view/DragMovieRecorder.h"
#include "core/fileT.h"
#include "view3d/view/BioImageOpenGL.h"
#include "core/qvStatus.h"
#include "image/core/ColorLut.h"
#include "tests/support/ffprobePeer.h"
#include "platform/gui/WindowNS.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QUrl>
#include <QTest>

#include <gtest/gtest.h>

using namespace shiningdot;

namespace {

// The built-in colour tables come from the program's resources, read once on first use: the
// folder is set before any test runs.
const bool shiningDotResourcesSet = [] {
    setResourcesFolder(QString::fromUtf8(QV_SOURCE_DIR) + QStringLiteral("/app/resources"));
    return true;
}();

// Waits for the render that the window's drawing starts to finish and be shown.
bool waitForRender(ShiningDot3DController* c, int count)
{
    c->view()->update();
    return qvRunMainQueueUntil([&] { return c->renderCount() >= count && !c->isRendering(); },
                               dispatch_time(DISPATCH_TIME_NOW, 20 * NSEC_PER_SEC));
}

ShiningDotParameters nearEye()
{
    ShiningDotParameters p;
    p.setField(kEyeZ, "60");
    p.setField(kEyeD, "60");
    return p;
}

void drag(QWidget* view, QPoint from, QPoint to)
{
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), view->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);
}

} // namespace

TEST(ShiningDot3DController, RendersTheStackTurnsWithADragAndCloses)
{
    SeqImageOffline img;
    view3dtest::makeStack(img, 10, 22);
    auto* c = new ShiningDot3DController;
    QPointer<ShiningDot3DController> alive(c);
    int closedCalls = 0;
    c->onClosed = [&](ShiningDot3DController* who) {
        EXPECT_EQ(who, alive.data());
        ++closedCalls;
    };
    ASSERT_EQ(c->initWithImage(&img, QVariant(nearEye().archive())), c);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c->window()));
    EXPECT_EQ(c->field(kZStackTo)->text(), QString("5"));   // archived as 0: the slice count

    ASSERT_TRUE(waitForRender(c, 1));
    EXPECT_EQ(c->renderedPanelCount(), 1);
    EXPECT_GT(c->renderedPanel(0).sum(), 0);
    EXPECT_TRUE(c->window()->windowTitle().startsWith("shiningDot3D: "));
    // One channel: rows 2 to 4 are off.
    EXPECT_TRUE(c->rangeLabel(0)->isEnabled());
    EXPECT_FALSE(c->rangeLabel(1)->isEnabled());
    EXPECT_FALSE(c->field(kDynamicRange2)->isEnabled());
    // Automatic contrast shows the buffer's range and locks the fields.
    EXPECT_FALSE(c->field(kDynamicRange1)->isEnabled());
    EXPECT_GT(textDoubleValue(c->field(kDynamicRange1)->text()), 0);

    const QImage first = c->view()->makeImage();
    const int lit = view3dtest::litPixels(first);
    EXPECT_GT(lit, 50);
    EXPECT_LT(lit, first.width() * first.height() * 3 / 4);   // the border stays dark

    // A drag 30 points right and 10 up: rotate1 = 0 - (-30), rotate2 = 0 - (-10).
    const QPoint mid = c->view()->rect().center();
    drag(c->view(), mid, mid + QPoint(30, -10));
    EXPECT_EQ(c->field(kRotate1)->text(), QString("30"));
    EXPECT_EQ(c->field(kRotate2)->text(), QString("10"));
    ASSERT_TRUE(waitForRender(c, 2));
    const QImage turned = c->view()->makeImage();
    EXPECT_NE(turned, first);
    EXPECT_GT(view3dtest::litPixels(turned), 50);

    // Closing hides the window, tells the owner once and deletes the controller.
    QWidget* window = c->window();
    c->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(closedCalls, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

// Each drag step turns by whole points, wrapping at a full turn with the sign of the turn and
// never clamped to the fields' range; a step's fraction is lost, and a press outside the view
// starts neither a turn nor a recording.
TEST(ShiningDot3DController, DragStepsWrapAtAFullTurnAndDropFractions)
{
    SeqImageOffline img;
    view3dtest::makeStack(img, 10, 22);
    auto* c = new ShiningDot3DController;
    ASSERT_EQ(c->initWithImage(&img, QVariant(nearEye().archive())), c);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c->window()));
    const struct {
        const char* rotate1;
        const char* rotate2;
        QPointF from, to;
        const char* turned1;
        const char* turned2;
    } cases[] = {
        {"0", "0", {100, 100}, {130, 90}, "30", "-10"},
        {"350", "0", {100, 100}, {120, 100}, "10", "0"},
        {"-350", "0", {100, 100}, {80, 100}, "-10", "0"},
        {"170", "0", {100, 100}, {120, 100}, "190", "0"},
        {"5", "5", {100, 100}, {100.6, 99.4}, "5", "5"},
    };
    for (const auto& k : cases) {
        c->field(kRotate1)->setText(k.rotate1);
        c->field(kRotate2)->setText(k.rotate2);
        c->mouseDown(k.from);
        c->mouseDragged(k.to);
        c->mouseUp();
        EXPECT_EQ(c->field(kRotate1)->text(), QString(k.turned1)) << k.rotate1;
        EXPECT_EQ(c->field(kRotate2)->text(), QString(k.turned2)) << k.rotate2;
    }
    // Two steps of 0.6 points: each is truncated to nothing.
    c->mouseDown({100, 100});
    c->mouseDragged({100.6, 100});
    c->mouseDragged({101.2, 100});
    c->mouseUp();
    EXPECT_EQ(c->field(kRotate1)->text(), QString("5"));
    // Outside the view, even with Control: no turn, no recording.
    const QSize size = c->view()->size();
    c->mouseDown(QPointF(size.width() + 10, 10), true);
    EXPECT_FALSE(c->recorder.isRecording());
    c->mouseDragged(QPointF(size.width() + 40, 10));
    c->mouseUp();
    EXPECT_EQ(c->field(kRotate1)->text(), QString("5"));
    c->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A resized window renders anew for its new shape: the render buffer takes the view's aspect.
// Regression: the render made for the old size stayed, stretched over the resized view, until
// some setting changed.
TEST(ShiningDot3DController, AResizedWindowRendersForItsNewShape)
{
    SeqImageOffline img;
    view3dtest::makeStack(img, 10, 22);
    auto* c = (new ShiningDot3DController)->initWithImage(&img, QVariant(nearEye().archive()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c->window()));
    ASSERT_TRUE(waitForRender(c, 1));
    ASSERT_FALSE(c->renderPending());
    auto bufferAspect = [c] {
        const FloatPlane p = c->renderedPanel(0);
        return p.h > 0 ? double(p.w) / double(p.h) : 0.0;
    };
    auto viewAspect = [c] { return double(c->view()->width()) / double(c->view()->height()); };
    // The window opens taller than wide, as its fields are.
    ASSERT_LT(viewAspect(), 0.8);
    EXPECT_NEAR(bufferAspect(), viewAspect(), 0.1);

    // Much wider than tall now.
    c->window()->resize(c->window()->width() + 2 * c->view()->height(), c->window()->height());
    ASSERT_GT(viewAspect(), 1.2);
    EXPECT_TRUE(c->renderPending());
    ASSERT_TRUE(waitForRender(c, 2));
    EXPECT_FALSE(c->renderPending());
    EXPECT_NEAR(bufferAspect(), viewAspect(), 0.1);
    c->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// An eye that sees nothing renders empty panels, and the view shows them empty: straight above
// the centre its matrices project nothing, and on the centre its field of view (and with it the
// buffer) has no size. Regression: on the centre no render followed, and the view went on
// showing the picture of the eye before under fields that placed the eye elsewhere.
TEST(ShiningDot3DController, AnEyeThatSeesNothingShowsEmptyPanels)
{
    SeqImageOffline img;
    view3dtest::makeStack(img, 10, 22);
    auto* c = (new ShiningDot3DController)->initWithImage(&img, QVariant(nearEye().archive()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c->window()));
    ASSERT_TRUE(waitForRender(c, 1));
    ASSERT_GT(view3dtest::litPixels(c->view()->makeImage()), 50);
    struct Eye {
        const char *x, *y, *z;
    };
    const Eye blind[] = {{"0", "60", "0"}, {"0", "0", "0"}};
    int renders = 1;
    for (const Eye& e : blind) {
        SCOPED_TRACE(std::string(e.x) + " " + e.y + " " + e.z);
        c->field(kEyeX)->setText(e.x);
        c->field(kEyeY)->setText(e.y);
        c->field(kEyeZ)->setText(e.z);
        c->eyeXYZ();
        ASSERT_TRUE(waitForRender(c, ++renders));
        ASSERT_EQ(c->renderedPanelCount(), 1);
        EXPECT_EQ(c->renderedPanel(0).sum(), 0);
        EXPECT_EQ(view3dtest::litPixels(c->view()->makeImage()), 0);
        // The eye put back in front of the stack sees it again.
        c->field(kEyeX)->setText("0");
        c->field(kEyeY)->setText("0");
        c->field(kEyeZ)->setText("60");
        c->eyeXYZ();
        ASSERT_TRUE(waitForRender(c, ++renders));
        EXPECT_GT(view3dtest::litPixels(c->view()->makeImage()), 50);
    }
    c->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The number fields slide under the wheel within their ranges: rotations by whole degrees up to
// +-180, slices from 1 to the stack's 5, the band settings 0 to 100 %, the eye distance from 1;
// the display-range fields step through decades and take fractions. A slide acts as typing
// does: a new render is asked for, and the eye follows a slid distance. Regression: the fields
// were plain text fields that no wheel or drag changed.
TEST(ShiningDot3DController, NumberFieldsSlideWithinTheirRanges)
{
    SeqImageOffline img;
    view3dtest::makeStack(img, 10, 22);
    ShiningDotParameters p = nearEye();
    p.setField(kRotate1, "179");
    p.setField(kRotate2, "-179");
    p.setField(kZStackFrom, "2");
    p.setField(kFftRatio, "99");
    p.setField(kFftThick, "1");
    p.setField(kDispRangeBottom1, "0.5");
    p.check = {0, 0, 0, 0};
    auto* c = (new ShiningDot3DController)->initWithImage(&img, QVariant(p.archive()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c->window()));
    ASSERT_TRUE(waitForRender(c, 1));
    for (int f = 0; f < kTextFieldCount; ++f)
        ASSERT_NE(qobject_cast<SlideTextEditNS*>(c->field(f)), nullptr) << f;

    struct Case {
        int field;
        int notches;
        const char* shown;
    } const cases[] = {
        {kRotate1, 1, "180"},    {kRotate1, 3, "180"},    {kRotate1, -2, "178"},
        {kRotate2, -1, "-180"},  {kRotate2, -1, "-180"},
        {kZStackTo, 1, "5"},     {kZStackTo, -1, "4"},    {kZStackFrom, -1, "1"}, {kZStackFrom, -1, "1"},
        {kFftRatio, 2, "100"},   {kFftThick, -3, "0"},
        {kEyeD, -100, "1"},
    };
    for (const Case& k : cases) {
        // The render of the last change first, so that the next one is seen to ask anew.
        for (int i = 0; i < 10 && (c->renderPending() || c->isRendering()); ++i)
            ASSERT_TRUE(waitForRender(c, c->renderCount() + 1));
        ASSERT_FALSE(c->renderPending());
        view3dtest::turnWheelOver(c->field(k.field), k.notches);
        EXPECT_EQ(c->field(k.field)->text(), QString::fromLatin1(k.shown)) << textFieldKey(k.field).toStdString();
        EXPECT_TRUE(c->renderPending()) << textFieldKey(k.field).toStdString();
    }
    // The eye went to distance 1 along its direction (0, 0, 60).
    EXPECT_EQ(c->field(kEyeZ)->text(), QString("1"));

    // A display-range field is no whole-number field: from 0.5 a decade step up stays below 1.
    view3dtest::turnWheelOver(c->field(kDispRangeBottom1), 1);
    const double bottom = textDoubleValue(c->field(kDispRangeBottom1)->text());
    EXPECT_GT(bottom, 0.5);
    EXPECT_LT(bottom, 1.0);
    c->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(ShiningDot3DController, ArchiveCarriesTheFieldsAndDamagedParametersAreIgnored)
{
    SeqImageOffline img;
    view3dtest::makeStack(img, 10, 22);
    ShiningDotParameters p = nearEye();
    p.setField(kRotate1, "45");
    p.setField(kZStackFrom, "2");
    p.setField(kZStackTo, "4");
    p.check = {0, 1, 0, 0};
    p.windowFrame = rectT<double>(100, 200, 640, 480);
    auto* c = (new ShiningDot3DController)->initWithImage(&img, QVariant(p.archive()));
    EXPECT_EQ(c->field(kRotate1)->text(), QString("45"));
    EXPECT_EQ(c->field(kZStackTo)->text(), QString("4"));
    EXPECT_FALSE(c->checkBox(kAutoContrast)->isChecked());
    EXPECT_TRUE(c->checkBox(kDistanceAware)->isChecked());
    // The frame is the whole window's, its border included.
    EXPECT_EQ(qobject_cast<WindowNS*>(c->window())->frame().width(), 640);

    // The archive reads back into another window.
    const QByteArray a = c->archive();
    ShiningDotParameters back;
    ASSERT_TRUE(back.unarchive(a));
    EXPECT_EQ(back.field(kRotate1), QString("45"));
    EXPECT_EQ(back.field(kZStackFrom), QString("2"));
    EXPECT_EQ(back.check[kDistanceAware], 1);

    // The eye fields: eye distance follows the eye, and the eye follows the distance.
    c->field(kEyeX)->setText("3");
    c->field(kEyeY)->setText("4");
    c->field(kEyeZ)->setText("0");
    c->eyeXYZ();
    EXPECT_EQ(c->field(kEyeD)->text(), QString("5"));
    c->field(kEyeD)->setText("10");
    c->eyeD();
    EXPECT_EQ(c->field(kEyeX)->text(), QString("6"));
    EXPECT_EQ(c->field(kEyeY)->text(), QString("8"));
    c->close();

    // Damaged bytes: the window opens with its own values.
    auto* d = (new ShiningDot3DController)->initWithImage(&img, QVariant(QByteArray("damaged bytes")));
    ASSERT_NE(d->window(), nullptr);
    EXPECT_EQ(d->field(kRotate1)->text(), ShiningDotParameters().field(kRotate1));
    EXPECT_EQ(d->field(kZStackTo)->text(), QString("5"));
    d->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The stored frame is the window's frame as every window keeps it: the whole window, in screen
// coordinates with y running up from the bottom of the primary screen. A frame with origin
// (100, 10) and size 700 x 760 puts the window's top 770 points above the screen's bottom, and
// the archive gives that frame back. Regression: the frame was taken and set as the content's
// place measured down from the top, so a frame stored on another system opened upside down.
TEST(ShiningDot3DController, StoredFrameIsTheWindowsFrameInScreenCoordinates)
{
    SeqImageOffline img;
    view3dtest::makeStack(img, 10, 22);
    auto* c = (new ShiningDot3DController)->initWithImage(&img, QVariant(nearEye().archive()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c->window()));
    auto* window = qobject_cast<WindowNS*>(c->window());
    ASSERT_NE(window, nullptr);

    // Applied to the shown window, with the screen known as it is now.
    ShiningDotParameters p = nearEye();
    p.windowFrame = rectT<double>(100, 10, 700, 760);
    ASSERT_TRUE(c->unarchive(p.archive()));
    const int screenHeight = QGuiApplication::primaryScreen()->geometry().height();
    ASSERT_GE(screenHeight, 800);
    const QRect whole = c->window()->frameGeometry();
    EXPECT_EQ(whole.left(), 100);
    EXPECT_EQ(whole.top(), screenHeight - 770);
    EXPECT_EQ(whole.size(), QSize(700, 760));
    EXPECT_EQ(window->frame(), QRectF(100, 10, 700, 760));

    ShiningDotParameters back;
    ASSERT_TRUE(back.unarchive(c->archive()));
    EXPECT_EQ(back.windowFrame.o, (vec2<double>(100, 10)));
    EXPECT_EQ(back.windowFrame.s, (vec2<double>(700, 760)));
    c->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(ShiningDot3DController, WindowClosesWhenItsImageIsGone)
{
    SeqImageOffline img;
    view3dtest::makeStack(img, 10, 22);
    auto* c = (new ShiningDot3DController)->initWithImage(&img, QVariant(nearEye().archive()));
    QPointer<ShiningDot3DController> alive(c);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c->window()));
    QWidget* window = c->window();
    c->detachImage();
    c->view()->update();
    EXPECT_TRUE(qvRunMainQueueUntil([&] { return alive.isNull() || !window->isVisible(); },
                                    dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_SEC)));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

// A Control-drag records the turning view: frames at least 30 ms apart from 0 ms, the finished
// movie opened in the movie window.
TEST(ShiningDot3DController, AControlDragRecordsAMovie)
{
    SeqImageOffline img;
    view3dtest::makeStack(img, 10, 22);
    auto* c = new ShiningDot3DController;
    ASSERT_EQ(c->initWithImage(&img, QVariant(nearEye().archive())), c);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c->window()));
    ASSERT_TRUE(waitForRender(c, 1));
    QTemporaryDir dir;
    c->recorder.folder = dir.path();
    double now = 0;
    c->recorder.clockMs = [&now] { return now; };
    std::vector<std::string> opened;
    std::vector<PasteboardItemNS> items;
    movieWindowOpener() = [&](const std::string& path, const PasteboardItemNS& item) {
        opened.push_back(path);
        items.push_back(item);
    };
    // An image read from a file has an item to carry.
    const QString stackFile = dir.filePath("stack.tif");
    {
        QFile f(stackFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("stack");
    }
    img.file = fileT(QUrl::fromLocalFile(stackFile));

    QWidget* view = c->view();
    const QPoint mid = view->rect().center();
    QTest::mousePress(view, Qt::LeftButton, Qt::MetaModifier, mid);
    EXPECT_TRUE(c->recorder.isRecording());
    EXPECT_EQ(c->recordingIndicator()->text(), "recording");
    for (int k = 1; k <= 5; ++k) {
        QMouseEvent move(QEvent::MouseMove, QPointF(mid + QPoint(5 * k, 0)), view->mapToGlobal(QPointF(mid + QPoint(5 * k, 0))),
                         Qt::NoButton, Qt::LeftButton, Qt::MetaModifier);
        QApplication::sendEvent(view, &move);
        now += 20;   // frames at 0, 40 and 80 ms
    }
    QTest::mouseRelease(view, Qt::LeftButton, Qt::MetaModifier, mid + QPoint(25, 0));
    EXPECT_FALSE(c->recorder.isRecording());
    EXPECT_EQ(c->recordingIndicator()->text(), "ready to record");
    ASSERT_TRUE(qvRunMainQueueUntil([&] { return !opened.empty(); }, dispatch_time(DISPATCH_TIME_NOW, 60 * NSEC_PER_SEC)));
    movieWindowOpener() = nullptr;
    // The movie window used to be opened with no item: it carries the image's.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_FALSE(items[0].isEmpty());
    EXPECT_EQ(items[0], view3dImagePasteboardItem(&img));
    const ffpeer::ProbedMovie probe = ffpeer::probe(QString::fromStdString(opened[0]));
    ASSERT_TRUE(probe.ok);
    const ffpeer::ProbedStream* v = probe.first("video");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->codec, "h264");
    EXPECT_EQ(v->framePts, (std::vector<int64_t>{0, 40, 80}));
    c->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The panels take the colour table of their channel's display record (grey used to be all).
TEST(ShiningDot3DController, PanelsAreDrawnThroughTheChannelsColourTable)
{
    SeqImageOffline img;
    view3dtest::makeStack(img, 10, 22);
    img.dispLut[0].lutID = 8007;   // the red table
    ColorLutRef lut = ColorLut::lutOfIndex(8007, &img);
    ASSERT_NE(lut, nullptr);
    ASSERT_GE(lut->rgbs().count(), 256);
    EXPECT_GT(lut->rgbU16(255).x, lut->rgbU16(255).y);
    auto* c = new ShiningDot3DController;
    ASSERT_EQ(c->initWithImage(&img, QVariant(nearEye().archive())), c);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c->window()));
    ASSERT_TRUE(waitForRender(c, 1));
    const QImage red = c->view()->makeImage();
    // The stack's pixels come out red; the grey axes drawn over them are the only others.
    int lit = 0, reddish = 0;
    for (int y = 0; y < red.height(); ++y)
        for (int x = 0; x < red.width(); ++x) {
            const QRgb p = red.pixel(x, y);
            if (qRed(p) > 40) {
                ++lit;
                reddish += qGreen(p) * 2 < qRed(p) && qBlue(p) * 2 < qRed(p);
            }
        }
    EXPECT_GT(lit, 50);
    EXPECT_GT(reddish, lit * 8 / 10) << reddish << " of " << lit;
    red.save(QString(QV_BINARY_DIR) + "/shiningDotRedTable.png");
    c->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The image's change records: a frame rendered anew or its data changed render the window
// again; records about another image leave it alone.
TEST(ShiningDot3DController, RendersAgainWhenItsImageRendersOrChanges)
{
    SeqImageOffline img, other;
    view3dtest::makeStack(img, 10, 22);
    view3dtest::makeStack(other, 4, 8);
    auto* c = new ShiningDot3DController;
    ASSERT_EQ(c->initWithImage(&img, QVariant(nearEye().archive())), c);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c->window()));
    ASSERT_TRUE(waitForRender(c, 1));
    ASSERT_FALSE(c->renderPending());

    const BioImage* own = &img;
    const BioImage* foreign = &other;
    struct Case {
        int64_t code;
        const BioImage* about;
        bool renders;
    };
    const Case cases[] = {
        {31040, foreign, false}, {31059, foreign, false}, {31059, nullptr, false}, {31058, foreign, false},
        {31040, own, true},      {31059, own, true},      {31058, own, true},
    };
    int renders = 1;
    for (const Case& k : cases) {
        EXPECT_EQ(c->message(k.code, k.about), 0) << k.code;
        EXPECT_EQ(c->renderPending(), k.renders) << k.code;
        if (k.renders) {
            ASSERT_TRUE(waitForRender(c, ++renders)) << k.code;
            EXPECT_FALSE(c->renderPending());
        }
    }
    EXPECT_EQ(c->message(31010, own), kErrNotSupported);

    // While the image changes its slice or its colour-table belt is dragged, its frame records
    // are passed on (the window's default answer) and the cloud keeps its render; data changes
    // still render.
    for (bool* flag : {&img.zSliceChanging, &img.dispRangeDragging}) {
        *flag = true;
        EXPECT_EQ(c->message(31040, own), kErrNotSupported);
        EXPECT_EQ(c->message(31058, own), kErrNotSupported);
        EXPECT_FALSE(c->renderPending());
        EXPECT_EQ(c->message(31059, own), 0);
        EXPECT_TRUE(c->renderPending());
        ASSERT_TRUE(waitForRender(c, ++renders));
        *flag = false;
    }
    EXPECT_EQ(c->message(31040, own), 0);
    EXPECT_TRUE(c->renderPending());
    ASSERT_TRUE(waitForRender(c, ++renders));

    // Without an image a data change naming none still asks for a render.
    c->detachImage();
    EXPECT_EQ(c->message(31040, own), 0);
    EXPECT_FALSE(c->renderPending());
    EXPECT_EQ(c->message(31059, nullptr), 0);
    EXPECT_TRUE(c->renderPending());
    c->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The image's z batches (each slice shown as the average or maximum of several) were left on
// while the slices were taken, so each splatted slice was a maximum of three: the render is
// now the same with and without them, and the image keeps its z-batch setting.
TEST(ShiningDot3DController, EachSliceShinesOnItsOwnWhateverTheImagesZBatches)
{
    SeqImageOffline img;
    // Only the middle slice is lit: a maximum over three slices lights three.
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 32, 32, 1, 1, 5,
                                [](SeqImageOnDisk* im) -> statusT {
                                    auto* p = static_cast<uint16_t*>(im->rawDataPtr(0, 0, 2));
                                    for (int y = 10; y < 22; ++y)
                                        for (int x = 10; x < 22; ++x)
                                            p[y * 32 + x] = 4000;
                                    return 0;
                                },
                                nullptr, 0),
              0);
    auto* c = new ShiningDot3DController;
    ASSERT_EQ(c->initWithImage(&img, QVariant(nearEye().archive())), c);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c->window()));
    ASSERT_TRUE(waitForRender(c, 1));
    const double single = c->renderedPanel(0).sum();
    ASSERT_GT(single, 0);

    img.correction.zBatchMax = true;
    img.correction.zBatchN = 3;
    EXPECT_EQ(c->message(31059, &img), 0);
    ASSERT_TRUE(waitForRender(c, 2));
    EXPECT_NEAR(c->renderedPanel(0).sum(), single, single * 1e-5);
    EXPECT_TRUE(img.correction.zBatchMax);
    EXPECT_EQ(img.correction.zBatchN, 3);
    c->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A stack recorded from a camera sub-region stores frames of the sub-region, narrower than the
// sensor frame the image also records. The view took the sensor frame's width as the row length
// of the slices, so the slices seemed too short for it and it rendered nothing: it now renders
// the sub-region's stack as it renders the same pixels stored as a whole frame.
TEST(ShiningDot3DController, StackOfACameraSubRegionRendersItsStoredFrames)
{
    constexpr int w = 32, h = 24;
    auto lightBlock = [](uint16_t* p) {
        for (int y = 6; y < 18; ++y)
            for (int x = 9; x < 21; ++x)
                p[y * w + x] = uint16_t(1000 + 10 * x + y);
    };
    SeqImageOffline whole;
    ASSERT_EQ(whole.setupNewImage(vec2<int>(1, 1), 2, w, h, 1, 1, 3,
                                  [&](SeqImageOnDisk* im) -> statusT {
                                      lightBlock(static_cast<uint16_t*>(im->rawDataPtr(0, 0, 1)));
                                      return 0;
                                  },
                                  nullptr, 0),
              0);
    SeqImageOffline sub;
    ASSERT_EQ(sub.setupNewImage(vec2<int>(1, 1), 2, 64, 48, 1, 1, 3, nullptr, nullptr, 0), 0);
    sub.resetImageArea(rectT<int>(0, 0, 64, 48), rectT<int>(16, 8, w, h), vec2<int>(1, 1));
    ASSERT_EQ(sub.clearData(), 0);
    ASSERT_EQ(sub.planeBytes(), size_t(w * h) * sizeof(uint16_t));
    lightBlock(static_cast<uint16_t*>(sub.rawDataPtr(0, 0, 1)));
    sub.setDataLoaded(true);
    ASSERT_EQ(sub.channelDisplayMin(0), whole.channelDisplayMin(0));

    double sums[2] = {0, 0};
    SeqImageOffline* images[2] = {&whole, &sub};
    for (int i = 0; i < 2; ++i) {
        auto* c = new ShiningDot3DController;
        ASSERT_EQ(c->initWithImage(images[i], QVariant(nearEye().archive())), c);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(c->window()));
        ASSERT_TRUE(waitForRender(c, 1)) << i;
        ASSERT_EQ(c->renderedPanelCount(), 1) << i;
        sums[i] = c->renderedPanel(0).sum();
        c->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    ASSERT_GT(sums[0], 0);
    EXPECT_NEAR(sums[1], sums[0], sums[0] * 1e-5);
}
