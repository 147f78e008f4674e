// The event-information window: it shows itself for a detector with valid results, shows the
// selected event in its fields and follows its buttons, and hides when the detector goes.

#include "EventDetectInfoWindow.h"
#include "ApplicationNS.h"
#include "WindowNS.h"
#include "EventDetectIgorDialog.h"
#include "eventDetect.h"
#include "eventDetectInfoModel.h"
#include "messageT.h"
#include "windowList.h"
#include "GraphViewNS.h"
#include "eventDetectInfo.h"
#include "graph.h"
#include "graphAxis.h"
#include "plotXY.h"
#include "pref.h"
#include "PasteboardNS.h"
#include "SlideTextEditNS.h"
#include "qvStatus.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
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
    // The export's dialog answered with OK: the sets find no Igor Pro.
    EventDetectIgorDialog::setRunner([](EventDetectIgorDialog&) { return int(QDialog::Accepted); });
    EXPECT_EQ(w->doCommand(30020, 0, 0, &handled), 266);
    EXPECT_EQ(currentErrorText(), QStringLiteral("Igor Pro is not found in this computer."));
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
