// The event-information window: it shows itself for a detector with valid results, shows the
// selected event in its fields and follows its buttons, and hides when the detector goes.

#include "events/view/EventDetectInfoWindow.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/WindowNS.h"
#include "events/view/EventDetectIgorDialog.h"
#include "events/eventDetect.h"
#include "events/eventDetectInfoModel.h"
#include "ui/messageT.h"
#include "ui/windowList.h"
#include "plot/view/GraphViewNS.h"
#include "events/eventDetectInfo.h"
#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "plot/plotXY.h"
#include "core/pref.h"
#include "platform/gui/PasteboardNS.h"
#include "ui/SlideTextEditNS.h"
#include "core/qvStatus.h"

#include "tests/support/itxReader.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVariant>

#include <cmath>
#include <thread>

namespace {

class WindowDetector : public EventDetect {
public:
    float valueAt(int64_t i) const override { return float(i); }
    int64_t pointCount() const override { return 100; }
    bool hasData() const override { return true; }
    QString dataName() const override { return QStringLiteral("trace A"); }
};

void addWindowEvent(EventDetectSet& set, int32_t start, int32_t peak, int32_t end)
{
    const int64_t n = set.events.count();
    ASSERT_EQ(0, set.events.resize(n + 1));
    EventDetectUnit u;
    u.isDetected = 1;
    u.startPos = start;
    u.peakPos = peak;
    u.endPos = end;
    u.peakAmp = 2;
    *set.events.elementAt(n) = u;
}

QString fieldText(int tag)
{
    QWidget* w = EventDetectInfoWindow::shared()->control(tag);
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    return QStringLiteral("?");
}

} // namespace

TEST(EventDetectInfoWindow, showsTheAttachedDetectorsEventsAndFollowsItsButtons)
{
    EventDetectInfoWindow::install();
    EventDetectInfoWindow* w = EventDetectInfoWindow::shared();
    auto d = std::make_unique<WindowDetector>();
    d->sets[0].usesw = true;
    d->resultsValid = true;
    addWindowEvent(d->sets[0], 10, 12, 20);
    addWindowEvent(d->sets[0], 40, 45, 50);
    EventDetectInfoDialog::setEventDetect(d.get());
    EXPECT_FALSE(w->isVisible());   // once the attaching call has returned
    QApplication::processEvents();
    ASSERT_TRUE(w->isVisible());
    EXPECT_EQ(fieldText(25), QStringLiteral("data id: trace A  chan#: 1"));
    EXPECT_EQ(fieldText(17), QStringLiteral("1"));
    EXPECT_EQ(fieldText(19), QStringLiteral("12"));
    EXPECT_EQ(fieldText(23), QStringLiteral(" / 2"));
    static_cast<QPushButton*>(w->control(1))->click();   // next
    EXPECT_EQ(fieldText(17), QStringLiteral("2"));
    EXPECT_EQ(fieldText(6), QStringLiteral("40"));
    // A typed peak outside the event is held to its end.
    auto* peak = static_cast<QLineEdit*>(w->control(19));
    peak->setText(QStringLiteral("77"));
    emit peak->editingFinished();
    EXPECT_EQ(fieldText(19), QStringLiteral("50"));
    EXPECT_EQ(d->sets[0].events.elementAt(1)->userPeakPos, 50);
    EXPECT_TRUE(w->control(20)->isEnabled());   // revert: the event was edited
    EXPECT_EQ(w->undo(), 0);
    EXPECT_EQ(fieldText(19), QStringLiteral("45"));
    static_cast<QPushButton*>(w->control(3))->click();   // delete
    EXPECT_EQ(d->sets[0].events.count(), 1);
    EXPECT_EQ(fieldText(17), QStringLiteral("1"));
    // The detector goes: the window hides.
    d.reset();
    QApplication::processEvents();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(fieldText(25), QStringLiteral("data id: trace A  chan#: 1"));   // left as it was shown
}

TEST(EventDetectInfoWindow, aDetectorWithoutValidResultsKeepsTheWindowHidden)
{
    EventDetectInfoWindow::install();
    WindowDetector d;
    EventDetectInfoDialog::setEventDetect(&d);
    QApplication::processEvents();
    EXPECT_FALSE(EventDetectInfoWindow::shared()->isVisible());
    EventDetectInfoDialog::setEventDetect(nullptr);
    QApplication::processEvents();
    // Without a detector no control does anything.
    EXPECT_FALSE(EventDetectInfoWindow::shared()->action(1));
    EXPECT_EQ(EventDetectInfoWindow::shared()->undo(), 0);
}

// The peak graph shows the selected event's trace around its peak, times relative to it: 10 to
// the power of the horizontal scale in ms on each side, the values' own span at zoom 0.
TEST(EventDetectInfoWindow, thePeakGraphShowsTheEventAroundItsPeak)
{
    EventDetectInfoWindow::install();
    Pref(QStringLiteral("DialogEventDetectInfoPeakDispScaleY")).setValue(QVariant());
    struct Case {
        double scaleX;
        int points;
        double lo, hi;
    } cases[] = {{0.0, 3, 11, 13}, {1.0, 21, 2, 22}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scaleX);
        Pref(QStringLiteral("DialogEventDetectInfoPeakDispScaleX")).setValue(c.scaleX);
        WindowDetector d;
        d.sets[0].usesw = true;
        d.resultsValid = true;
        addWindowEvent(d.sets[0], 10, 12, 20);
        EventDetectInfoDialog::setEventDetect(&d);
        QApplication::processEvents();
        graph::Graph* g = EventDetectInfoWindow::shared()->peakGraph()->graph();
        ASSERT_GE(g->plots.count(), 1);
        auto* trace = dynamic_cast<graph::PlotXY<double, double>*>(g->plots.elementAt(0));
        ASSERT_NE(trace, nullptr);
        ASSERT_EQ(trace->yData.count(), 1);
        EXPECT_EQ(trace->yData.elementAt(0)->count(), c.points);
        const graph::Axis* x = g->xAxes.elementAt(0);
        EXPECT_DOUBLE_EQ(x->start, -std::pow(10.0, c.scaleX));
        EXPECT_DOUBLE_EQ(x->start + x->length, std::pow(10.0, c.scaleX));
        EXPECT_EQ(x->unit.text, QStringLiteral("ms"));
        const graph::Axis* y = g->yAxes.elementAt(0);
        EXPECT_DOUBLE_EQ(y->start, c.lo);
        EXPECT_DOUBLE_EQ(y->start + y->length, c.hi);
        EventDetectInfoDialog::setEventDetect(nullptr);
        QApplication::processEvents();
    }
    Pref(QStringLiteral("DialogEventDetectInfoPeakDispScaleX")).setValue(QVariant());
}

// A detector attached from another thread: the window is made and shown on the main thread.
TEST(EventDetectInfoWindow, attachingFromAnotherThreadShowsTheWindowOnTheMainThread)
{
    EventDetectInfoWindow::install();
    WindowDetector d;
    d.sets[0].usesw = true;
    d.resultsValid = true;
    addWindowEvent(d.sets[0], 10, 12, 20);
    std::thread worker([&d] { EventDetectInfoDialog::setEventDetect(&d); });
    worker.join();
    QApplication::processEvents();
    EXPECT_TRUE(EventDetectInfoWindow::shared()->isVisible());
    EXPECT_EQ(EventDetectInfoWindow::shared()->thread(), QApplication::instance()->thread());
    EventDetectInfoDialog::setEventDetect(nullptr);
    QApplication::processEvents();
    EXPECT_FALSE(EventDetectInfoWindow::shared()->isVisible());
}

TEST(EventDetectInfoWindow, copyPutsThePeakGraphOnThePasteboardAndIgorExportIsRefused)
{
    EventDetectInfoWindow::install();
    EventDetectInfoWindow* w = EventDetectInfoWindow::shared();
    bool handled = false;
    EventDetectInfoDialog::setEventDetect(nullptr);
    QApplication::processEvents();
    EXPECT_EQ(w->doCommand(30031, 0, 0, &handled), 256);
    EXPECT_TRUE(handled);
    EXPECT_EQ(w->doCommand(30020, 0, 0, &handled), 270);

    auto d = std::make_unique<WindowDetector>();
    d->sets[0].usesw = true;
    d->resultsValid = true;
    addWindowEvent(d->sets[0], 10, 12, 20);
    EventDetectInfoDialog::setEventDetect(d.get());
    QApplication::processEvents();
    PasteboardNS::general().clearContents();
    EXPECT_EQ(w->doCommand(30030, 0, 0, &handled), 0);
    EXPECT_EQ(w->doCommand(30031, 0, 0, &handled), 0);
    EXPECT_TRUE(handled);
    EXPECT_FALSE(PasteboardNS::general().pasteboardItems().isEmpty()) << "the peak graph was copied";
    // The export's dialog answered with OK: the sets are handed over as Igor Text.
    EventDetectIgorDialog::setRunner([](EventDetectIgorDialog&) { return int(QDialog::Accepted); });
    {
        HandOverFolders folders;
        EXPECT_EQ(w->doCommand(30020, 0, 0, &handled), 0);
        EXPECT_EQ(folders.itxFiles().size(), 1);
    }
    EventDetectIgorDialog::setRunner({});
    // A record that is not the window's is left to the others.
    w->doCommand(30015, 0, 0, &handled);
    EXPECT_FALSE(handled);
    d.reset();
    QApplication::processEvents();
}

namespace {

// The owner window of a detector as the information reaches it: what it was sent.
struct RecordingOwner : EventInfoOwnerWindow {
    std::vector<std::pair<int64_t, int64_t>> records;
    int invalidated = 0;
    int64_t doCommand(int64_t code, int64_t value1, int64_t) override
    {
        records.emplace_back(code, value1);
        return 0;
    }
    void invalidateView() override { ++invalidated; }
};

} // namespace

// The information is a window of the window layer: a broadcast to every window and a File menu
// record sent to the main window reach its detector's owner through it.
TEST(EventDetectInfoWindow, broadcastsAndFileRecordsReachItThroughTheWindowLayer)
{
    EventDetectInfoWindow::install();
    RecordingOwner owner;
    eventInfoOwnerWindowFinder() = [&owner](EventDetect&) -> EventInfoOwnerWindow* { return &owner; };
    auto d = std::make_unique<WindowDetector>();
    d->sets[0].usesw = true;
    d->resultsValid = true;
    d->dispMode = 1;
    addWindowEvent(d->sets[0], 10, 12, 20);
    EventDetectInfoDialog::setEventDetect(d.get());
    QApplication::processEvents();
    EventDetectInfoWindowT* host = EventDetectInfoWindowT::shared();
    ASSERT_NE(host->window(), nullptr);
    EXPECT_EQ(host->infoWindow(), EventDetectInfoWindow::shared());
    EXPECT_TRUE(host->window()->isVisibleNS());
    bool found = false;
    const listT<windowT*> windows = allWindowTs();
    for (int64_t k = 0; k < windows.count(); ++k)
        found = found || *windows.elementAt(k) == host;
    EXPECT_TRUE(found) << "listed among the program's windows";

    broadcastWindowMessage(31035, 7);
    ASSERT_EQ(owner.records.size(), 1u);
    EXPECT_EQ(owner.records[0], std::make_pair(int64_t(31035), int64_t(7)));
    EXPECT_EQ(owner.invalidated, 1);

    // The File menu sends its import and export records to the main window.
    NSApp()->windowActivated(host->window());
    ASSERT_EQ(NSApp()->mainWindow(), host->window());
    messageT exportItems;
    exportItems.code = 30013;
    exportItems.value1 = 1234;
    EXPECT_EQ(deliverMessage(NSApp()->mainWindow(), &exportItems), 0);
    ASSERT_EQ(owner.records.size(), 2u);
    EXPECT_EQ(owner.records[1], std::make_pair(int64_t(30013), int64_t(1234)));
    // Undo's validation answers from the detector (no undo copy yet), and a record the window
    // does not answer goes on to windowT.
    messageT canUndo;
    canUndo.code = 30048;
    EXPECT_EQ(deliverMessage(NSApp()->mainWindow(), &canUndo), 256);
    EXPECT_EQ(owner.records.size(), 2u);

    // Its close box only hides it; it is listed in the Window menu.
    host->requestClose();
    EXPECT_FALSE(EventDetectInfoWindow::shared()->isVisible());
    QString title;
    EXPECT_TRUE(host->isAppearInWindowMenu(&title, nullptr, nullptr));
    EXPECT_EQ(title, QStringLiteral("Event Info"));
    d.reset();
    QApplication::processEvents();
    eventInfoOwnerWindowFinder() = nullptr;
}

namespace {

class DrawCountingDetector : public WindowDetector {
public:
    int drawnNow = 0;
    void displayNow() override { ++drawnNow; }
};

} // namespace

// Dragging a number field (here its wheel, which slides the same way) changes the selected event
// at every step within the event's limits, takes no undo copy and has the owner draw at once; a
// typed value takes one.
TEST(EventDetectInfoWindow, draggingAFieldChangesTheEventStepByStepWithoutUndo)
{
    EventDetectInfoWindow::install();
    EventDetectInfoWindow* w = EventDetectInfoWindow::shared();
    auto d = std::make_unique<DrawCountingDetector>();
    d->sets[0].usesw = true;
    d->resultsValid = true;
    addWindowEvent(d->sets[0], 10, 12, 20);
    addWindowEvent(d->sets[0], 40, 45, 50);
    d->selectedEvent = 0;
    EventDetectInfoDialog::setEventDetect(d.get());
    QApplication::processEvents();
    auto* peak = qobject_cast<SlideTextEditNS*>(w->control(19));
    ASSERT_NE(peak, nullptr) << "the peak field is a slide field";
    EXPECT_EQ(peak->text(), QStringLiteral("12"));

    peak->doSlideText(-1);   // one step up
    const EventDetectUnit& u = *d->sets[0].events.elementAt(0);
    EXPECT_EQ(u.userPeakPos, 13);
    EXPECT_EQ(fieldText(19), QStringLiteral("13"));
    EXPECT_EQ(d->drawnNow, 1);
    EXPECT_FALSE(w->isDragging());
    EXPECT_FALSE(eventInfoCanUndo(*d)) << "a drag takes no undo copy";
    // Far past the end: held at the event's end.
    peak->doSlideText(-100);
    EXPECT_EQ(u.userPeakPos, 20);
    EXPECT_EQ(fieldText(19), QStringLiteral("20"));
    EXPECT_GE(d->drawnNow, 2);
    EXPECT_FALSE(eventInfoCanUndo(*d));
    // The end field steps down to one past the start at least.
    auto* end = qobject_cast<SlideTextEditNS*>(w->control(11));
    ASSERT_NE(end, nullptr);
    end->doSlideText(100);
    EXPECT_EQ(u.userEndPos, 11);
    EXPECT_FALSE(eventInfoCanUndo(*d));

    // A typed peak (inside the event, now 10 to 11) takes one undo copy.
    peak->setText(QStringLiteral("10"));
    emit peak->editingFinished();
    EXPECT_EQ(u.userPeakPos, 10);
    EXPECT_TRUE(eventInfoCanUndo(*d));
    d.reset();
    QApplication::processEvents();
}

// Dragging the peak value of an event below its baseline steps it from its own value and keeps
// it below 0 (it was held at +0.000001 by the first step, the event turned over).
TEST(EventDetectInfoWindow, RegressionDraggingANegativePeakValueKeepsItsSign)
{
    EventDetectInfoWindow::install();
    EventDetectInfoWindow* w = EventDetectInfoWindow::shared();
    auto d = std::make_unique<DrawCountingDetector>();
    d->sets[0].usesw = true;
    d->sets[0].detectThresReal = -1;
    d->resultsValid = true;
    addWindowEvent(d->sets[0], 10, 12, 20);
    d->sets[0].events.elementAt(0)->peakAmp = -2;
    d->selectedEvent = 0;
    EventDetectInfoDialog::setEventDetect(d.get());
    QApplication::processEvents();
    auto* value = qobject_cast<SlideTextEditNS*>(w->control(10));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->text(), QStringLiteral("-2.00"));
    value->doSlideText(-1);   // one step up: 0.1 nearer the baseline
    const EventDetectUnit& u = *d->sets[0].events.elementAt(0);
    EXPECT_EQ(u.useUserAmp, 1);
    EXPECT_NEAR(u.userPeakAmp, -1.9, 1e-5);
    EXPECT_EQ(fieldText(10), QStringLiteral("-1.90"));
    // Far past 0: held at the range's end below 0, which the field's two decimals show as 0.
    value->doSlideText(-1000);
    EXPECT_LE(u.userPeakAmp, 0.0f);
    EXPECT_GT(u.userPeakAmp, -0.01f);
    d.reset();
    QApplication::processEvents();
}

namespace {

// A canvas that keeps what is stroked, with the colour it was stroked in.
class StrokeRecorder : public graph::Canvas {
public:
    struct Stroke {
        graph::Path path;
        graph::Color color;
    };
    std::vector<Stroke> strokes;
    bool drawsToScreen() const override { return true; }
    void save() override {}
    void restore() override {}
    void clipRect(const rectT<double>&) override {}
    void setColor(const graph::Color& c) override { color_ = c; }
    void stroke(const graph::Path& p) override { strokes.push_back({p, color_}); }
    void fill(const graph::Path&) override {}
    void drawText(const QString&, const vec2<double>&, const graph::TextAttributes&) override {}
    void translate(double, double) override {}
    void rotate(double) override {}
    void setAntialias(bool) override {}
    void setBlend(Blend) override {}
    void drawBitmap(const rectT<double>&, int, int, int, int64_t, const unsigned char*, const std::vector<uint32_t>*,
                    bool) override
    {
    }

private:
    graph::Color color_;
};

graph::PlotXY<double, double>* peakTrace()
{
    graph::Graph* g = EventDetectInfoWindow::shared()->peakGraph()->graph();
    return g->plots.count() > 0 ? dynamic_cast<graph::PlotXY<double, double>*>(g->plots.elementAt(0)) : nullptr;
}

// The x values of the last data set (the selected event's trace).
std::vector<double> currentTraceTimes()
{
    std::vector<double> out;
    graph::PlotXY<double, double>* t = peakTrace();
    if (!t || t->xData.count() == 0)
        return out;
    const heapT<double>& x = *t->xData.elementAt(t->xData.count() - 1);
    for (int64_t i = 0; i < x.count(); ++i)
        out.push_back(*x.elementAt(i));
    return out;
}

} // namespace

// Under the traces, a white line 1 point wide marks the peak's time (0 on the time axis) over
// the whole height of the value axis, wherever the time axis puts 0.
TEST(EventDetectInfoWindow, aWhiteLineMarksThePeakOverTheValueAxis)
{
    EventDetectInfoWindow::install();
    Pref(QStringLiteral("DialogEventDetectInfoPeakDispScaleX")).setValue(1.0);   // ±10 ms
    EventDetectInfoWindow* w = EventDetectInfoWindow::shared();
    WindowDetector d;
    d.sets[0].usesw = true;
    d.resultsValid = true;
    addWindowEvent(d.sets[0], 40, 50, 60);
    EventDetectInfoDialog::setEventDetect(&d);
    QApplication::processEvents();
    GraphViewNS* view = w->peakGraph();
    view->resize(400, 300);
    graph::Graph* g = view->graph();
    graph::Axis* x = g->xAxes.elementAt(0);
    struct Case {
        double t0, t1;
    } cases[] = {{-10, 10}, {-2, 8}, {-9, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t0);
        x->setRange(c.t0, c.t1);
        view->axisChanged(x);
        const QImage shot = view->grab().toImage();   // lays the axes out in the view
        const graph::Axis* y = g->yAxes.elementAt(0);
        ASSERT_GT(x->pixelLength, 100);
        ASSERT_GT(y->pixelLength, 100);
        const double px = x->pixelStart + (0 - c.t0) * x->pixelLength / (c.t1 - c.t0);
        StrokeRecorder rec;
        view->delegate()->graphViewDrawPre(view, &rec);
        ASSERT_EQ(rec.strokes.size(), 1u);
        const StrokeRecorder::Stroke& s = rec.strokes[0];
        EXPECT_EQ(s.color.r, 1.0);
        EXPECT_EQ(s.color.g, 1.0);
        EXPECT_EQ(s.color.b, 1.0);
        EXPECT_EQ(s.path.lineWidth, 1.0);
        ASSERT_EQ(s.path.elements().size(), 2u);
        const auto& a = s.path.elements()[0];
        const auto& b = s.path.elements()[1];
        EXPECT_DOUBLE_EQ(a.x, px);
        EXPECT_DOUBLE_EQ(b.x, px);
        EXPECT_DOUBLE_EQ(std::min(a.y, b.y), y->pixelStart);
        EXPECT_DOUBLE_EQ(std::max(a.y, b.y), y->pixelStart + y->pixelLength);
        // On the screen: the column at the peak is lighter than the background down the value
        // axis (the line falls between pixels, so it is blended), except where a trace crosses
        // it; a column near the axis' far edge is not.
        const int col = int(std::floor(px));
        const int far = int(x->pixelStart + x->pixelLength) - 5;
        const int background = shot.pixelColor(far, shot.height() / 2).lightness();
        ASSERT_LT(background, 250);
        const auto whiteRows = [&](int column) {
            int n = 0;
            for (int row = int(std::ceil(y->pixelStart)) + 2; row < int(y->pixelStart + y->pixelLength) - 2; ++row) {
                const QColor p = shot.pixelColor(column, shot.height() - 1 - row);
                n += p.red() > background + 4 && p.green() > background + 4 && p.blue() > background + 4;
            }
            return n;
        };
        const int rows = int(y->pixelLength) - 4;

        EXPECT_GT(std::max(whiteRows(col), whiteRows(col + 1)), rows * 3 / 4);
        EXPECT_LT(whiteRows(far), rows / 4);
    }
    EventDetectInfoDialog::setEventDetect(nullptr);
    QApplication::processEvents();
    Pref(QStringLiteral("DialogEventDetectInfoPeakDispScaleX")).setValue(QVariant());
}

// A time axis the user zoomed stays zoomed from event to event, and the traces (and what is
// copied of them) cover the zoomed range; a new horizontal scale starts from the scale again.
TEST(EventDetectInfoWindow, aZoomedTimeAxisIsKeptAndTheTracesFollowIt)
{
    EventDetectInfoWindow::install();
    Pref(QStringLiteral("DialogEventDetectInfoPeakDispScaleX")).setValue(QVariant());   // ±1 ms
    Pref(QStringLiteral("DialogEventDetectInfoPeakDispAverage")).setValue(true);
    EventDetectInfoWindow* w = EventDetectInfoWindow::shared();
    WindowDetector d;   // one point a millisecond, v = i
    d.sets[0].usesw = true;
    d.resultsValid = true;
    addWindowEvent(d.sets[0], 10, 12, 20);
    addWindowEvent(d.sets[0], 40, 45, 50);
    EventDetectInfoDialog::setEventDetect(&d);
    QApplication::processEvents();
    GraphViewNS* view = w->peakGraph();
    view->resize(400, 300);
    graph::Axis* x = view->graph()->xAxes.elementAt(0);
    EXPECT_EQ(currentTraceTimes(), (std::vector<double>{-1, 0, 1}));

    x->setRange(-5, 3);   // as dragging the axis does
    view->axisChanged(x);
    (void)view->grab();
    EXPECT_EQ(currentTraceTimes(), (std::vector<double>{-5, -4, -3, -2, -1, 0, 1, 2, 3}));
    static_cast<QPushButton*>(w->control(1))->click();   // the next event
    EXPECT_DOUBLE_EQ(x->start, -5);
    EXPECT_DOUBLE_EQ(x->start + x->length, 3);
    EXPECT_EQ(currentTraceTimes(), (std::vector<double>{-5, -4, -3, -2, -1, 0, 1, 2, 3}));
    const graph::Axis* y = view->graph()->yAxes.elementAt(0);
    EXPECT_DOUBLE_EQ(y->start, 40);   // the values 40 .. 48 under the zoomed range
    EXPECT_DOUBLE_EQ(y->start + y->length, 48);
    // The average copied covers the zoomed range: (i + j) / 2 of the two events' samples.
    ASSERT_TRUE(w->copyAverageAsText());
    const QStringList lines = PasteboardNS::general().stringForType(pbNS::String).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines.first(), QString::asprintf("%f\t%f\t", -5.0, (7.0 + 40.0) / 2));
    EXPECT_EQ(lines.last(), QString::asprintf("%f\t%f\t", 3.0, (15.0 + 48.0) / 2));

    Pref(QStringLiteral("DialogEventDetectInfoPeakDispScaleX")).setValue(1.0);   // ±10 ms
    w->refresh();
    EXPECT_DOUBLE_EQ(x->start, -10);
    EXPECT_DOUBLE_EQ(x->start + x->length, 10);
    EXPECT_EQ(currentTraceTimes().size(), 21u);
    Pref(QStringLiteral("DialogEventDetectInfoPeakDispScaleX")).setValue(QVariant());
    Pref(QStringLiteral("DialogEventDetectInfoPeakDispAverage")).setValue(QVariant());
    w->refresh();
    EXPECT_DOUBLE_EQ(x->start + x->length, 1);
    EventDetectInfoDialog::setEventDetect(nullptr);
    QApplication::processEvents();
}

// The quit closes every window, the information's host with its platform window too. Asked for
// again afterwards (the next window test in one process, a detector attached late), it comes
// back as a new host with a working window, and the closed host is freed: the leak check of the
// sanitizer build found it abandoned.
TEST(EventDetectInfoWindow, aHostClosedAsTheQuitDoesIsFreedWhenTheWindowIsAskedForAgain)
{
    EventDetectInfoWindow::install();
    EventDetectInfoWindowT* first = EventDetectInfoWindowT::shared();
    ASSERT_NE(first->window(), nullptr);
    QPointer<WindowNS> firstWindow = first->window();
    QPointer<EventDetectInfoWindow> firstInfo = EventDetectInfoWindow::shared();
    first->closeAtQuit();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(firstWindow.isNull());
    EXPECT_TRUE(firstInfo.isNull());

    auto d = std::make_unique<WindowDetector>();
    d->sets[0].usesw = true;
    d->resultsValid = true;
    addWindowEvent(d->sets[0], 10, 12, 20);
    EventDetectInfoDialog::setEventDetect(d.get());
    QApplication::processEvents();
    EventDetectInfoWindowT* second = EventDetectInfoWindowT::shared();
    ASSERT_NE(second->window(), nullptr);
    EXPECT_TRUE(second->window()->isVisibleNS());
    EXPECT_EQ(second->infoWindow(), EventDetectInfoWindow::shared());
    EXPECT_EQ(EventDetectInfoWindowT::shared(), second);   // made once, then kept
    EXPECT_EQ(fieldText(19), QStringLiteral("12"));
    d.reset();
    QApplication::processEvents();
}
