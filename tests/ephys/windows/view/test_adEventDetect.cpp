// The A/D window's event detection as a user runs it: "Event detection..." in the A/D Option
// menu opens the detector's dialog, whose Detect finds the events of the chosen channel of the
// window's sweep in the channel's units and time base; the sweep view marks their peaks.
#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdEventDetect.h"
#include "ephys/windows/view/AdGraphView.h"
#include "ephys/windows/view/AdOptionMenu.h"
#include "ephys/data/PacketLocation.h"
#include "events/eventDetect.h"
#include "events/eventDetectInfo.h"
#include "events/view/EventDetectInfoWindow.h"
#include "events/view/EventDetectSettingsDialog.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/WindowNS.h"
#include "platform/dispatch/qvAppFlags.h"
#include "platform/dispatch/qvDispatch.h"
#include "tests/ephys/windows/view/adDetectSteps.h"
#include "tests/ephys/windows/view/adFileFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Pixels of `colour` in columns x0 .. x1 of the image.
int pixelsOf(const QImage& img, QRgb colour, int x0, int x1)
{
    int n = 0;
    for (int x = std::max(0, x0); x <= std::min(img.width() - 1, x1); ++x)
        for (int y = 0; y < img.height(); ++y)
            n += img.pixel(x, y) == colour;
    return n;
}

} // namespace

TEST(AdEventDetect, TheOptionMenuDetectsTheChosenChannelOfTheSweep)
{
    ApplicationNS::shared();
    gQuittingFlag.store(false);
    installEventDetectSettingsDialog();
    QTemporaryDir dir;
    std::unique_ptr<AdDialogOffline> w = addetect::openBumpsWindow(dir);
    ASSERT_NE(nullptr, w);
    ASSERT_DOUBLE_EQ(5e-5, w->intervalSec());
    ASSERT_EQ(w.get(), AdOptionMenu::currentAdWindow());

    // The user: channel 2, set 1 upward from a fixed baseline of 0 with a threshold of 100 mV
    // (200 counts at 0.5 mV), the whole sweep, peak markers and spans; Detect, then OK.
    int shownChannels = -1;
    bool multiTrace = true;
    int64_t foundInDialog = -1;
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<EventDetectSettingsDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        shownChannels = dialog->channelField->isHidden() ? 0 : 2;
        // Regression: the window opened the dialog in multi-trace mode, which ties the sets to
        // channels and cleared and disabled the sets past the first.
        multiTrace = !dialog->multiTraceButton->isHidden() || !dialog->setOn[3]->isEnabled();
        dialog->channelField->setValue(2);
        addetect::fillOneUpwardSet(*dialog, QStringLiteral("100"), true, true);
        dialog->detectButton->click();
        foundInDialog = dialog->eventCount[0]->text().toLongLong();
        dialog->accept();
    });
    EXPECT_EQ(0, adOptionMenu().doMenuCommand(AdOptionMenu::kEventDetection));
    EXPECT_EQ(2, shownChannels);
    EXPECT_FALSE(multiTrace);
    ASSERT_NE(nullptr, dynamic_cast<AdEventDetect*>(w->eventDetect.get()));
    EventDetect& d = *w->eventDetect;
    EXPECT_EQ(&d, EventDetectInfoDialog::shownDetector());
    EXPECT_EQ(1, d.chan);
    EXPECT_EQ(3, foundInDialog);
    EXPECT_TRUE(d.resultsValid);
    ASSERT_EQ(3, d.sets[0].events.count());
    const int64_t peaks[3] = {500, 1700, 3100};
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(peaks[k], eventDetectPeakPoint(*d.sets[0].events.elementAt(k))) << k;
    // The time base and the units are the window's.
    EXPECT_EQ(20, d.pointsForMs(1.0));
    EXPECT_DOUBLE_EQ(85.0, d.msOfPoint(1700));
    EXPECT_EQ(QStringLiteral("mV"), d.valueUnit());
    EXPECT_FLOAT_EQ(200.0f, d.valueAt(500));
    EXPECT_EQ(0.0f, d.valueAt(4000));   // past the sweep
    EXPECT_EQ(4000, d.pointCount());
    EXPECT_EQ(2, d.dataSetCount());
    const std::vector<std::map<std::string, double>> dicts = d.eventParamDicts(0);
    ASSERT_EQ(3u, dicts.size());
    EXPECT_NEAR(155.0, dicts[2].at("lapseSec"), 1e-9);   // ms, the display unit

    // The sweep view marks each shown peak with a triangle of the set's colour beside the
    // peak's line; without the peak markers only the line is left.
    auto* view = qobject_cast<AdGraphView*>(w->mainView());
    ASSERT_NE(nullptr, view);
    view->resize(800, 300);
    const RGBColor c = d.sets[0].col;
    const QRgb colour = qRgb(c.red / 257, c.green / 257, c.blue / 257);
    auto triangleBeside = [&](int64_t peak) {
        w->needsRerender = 1;
        const QImage img = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const int x = int(std::lround(double(peak) * 5e-5 / 0.2 * img.width()));
        return pixelsOf(img, colour, x + 2, x + 3);
    };
    EXPECT_GT(triangleBeside(500), 0);
    EXPECT_GT(triangleBeside(1700), 0);
    d.dispMode = 2;
    EXPECT_EQ(0, triangleBeside(1700));
    w.reset();
    EXPECT_EQ(nullptr, EventDetectInfoDialog::shownDetector());
    EventDetect::setDialogRunner(nullptr);
    qvDrainMainQueue();
}

// The detector's view of a window without a sweep: no data, nothing detected, a run refused.
TEST(AdEventDetect, AWindowWithoutDataHasNothingToDetect)
{
    ApplicationNS::shared();
    gQuittingFlag.store(false);
    AdDialogOffline w(false, true);
    EventDetect& d = w.ensureEventDetect();
    EXPECT_FALSE(d.hasData());
    EXPECT_EQ(0, d.pointCount());
    EXPECT_EQ(0.0f, d.valueAt(0));
    EXPECT_NE(0, d.detect(0, 100, false, true));
    EXPECT_FALSE(d.resultsValid);
    qvDrainMainQueue();
}

namespace {

// One notch of the wheel over a widget, up for steps above 0.
void wheelOver(QWidget* field, int steps)
{
    const QPointF at(field->width() / 2.0, field->height() / 2.0);
    QWheelEvent wheel(at, field->mapToGlobal(at), QPoint(), QPoint(0, 120 * steps), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(field, &wheel);
}

} // namespace

// In the dialog opened from the A/D Option menu: the threshold field stepped with the wheel is
// the threshold Detect uses (from 100 mV up three decade steps to 130 mV, still under the 200 mV
// bumps; up to 300 mV none is left), and both redraw buttons draw the sweep view again, the
// first disabled once neither markers nor spans show.
TEST(AdEventDetect, SteppedFieldsAndTheRedrawButtonsOfTheDialog)
{
    ApplicationNS::shared();
    gQuittingFlag.store(false);
    installEventDetectSettingsDialog();
    QTemporaryDir dir;
    std::unique_ptr<AdDialogOffline> w = addetect::openBumpsWindow(dir);
    ASSERT_NE(nullptr, w);
    ASSERT_EQ(w.get(), AdOptionMenu::currentAdWindow());
    auto* view = w->mainView();
    ASSERT_NE(nullptr, view);
    addetect::PaintCounter counter;
    view->installEventFilter(&counter);

    QString stepped, high;
    int64_t foundAt130 = -1, foundAt300 = -1;
    bool redrawn71 = false, redrawn72 = false, disabled71 = false, enabledAgain71 = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<EventDetectSettingsDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialog->channelField->setText(QStringLiteral("2"));
        addetect::fillOneUpwardSet(*dialog, QStringLiteral("100"), true, false);
        wheelOver(dialog->threshold[0], 3);
        stepped = dialog->threshold[0]->text();
        dialog->detectButton->click();
        foundAt130 = dialog->eventCount[0]->text().toLongLong();
        wheelOver(dialog->threshold[0], 8);   // 1.3 … 1.9, 2, 3 hundred: past the bumps
        high = dialog->threshold[0]->text();
        dialog->detectButton->click();
        foundAt300 = dialog->eventCount[0]->text() == QStringLiteral("-") ? 0 : -2;

        QCoreApplication::processEvents();
        int before = counter.paints;
        dialog->redrawMarksButton->click();
        redrawn71 = QTest::qWaitFor([&] { return counter.paints > before; }, 5000);
        before = counter.paints;
        dialog->redrawButton->click();
        redrawn72 = QTest::qWaitFor([&] { return counter.paints > before; }, 5000);
        dialog->showMarkers->setChecked(false);
        disabled71 = !dialog->redrawMarksButton->isEnabled() && dialog->redrawButton->isEnabled();
        dialog->showSpans->setChecked(true);
        enabledAgain71 = dialog->redrawMarksButton->isEnabled();
        dialog->reject();
    });
    adOptionMenu().doMenuCommand(AdOptionMenu::kEventDetection);
    EXPECT_EQ(QStringLiteral("130"), stepped);
    EXPECT_EQ(3, foundAt130);
    EXPECT_EQ(QStringLiteral("300"), high);
    EXPECT_EQ(0, foundAt300);
    EXPECT_TRUE(redrawn71);
    EXPECT_TRUE(redrawn72);
    EXPECT_TRUE(disabled71);
    EXPECT_TRUE(enabledAgain71);
    view->removeEventFilter(&counter);
    w.reset();
    EventDetect::setDialogRunner(nullptr);
    qvDrainMainQueue();
}

namespace {

// A text of the event information window by tag.
QString infoWindowText(int tag)
{
    QWidget* c = EventDetectInfoWindow::shared()->control(tag);
    if (auto* e = qobject_cast<QLineEdit*>(c))
        return e->text();
    if (auto* l = qobject_cast<QLabel*>(c))
        return l->text();
    return QStringLiteral("?");
}

bool infoWindowShown()
{
    WindowNS* w = EventDetectInfoWindowT::shared()->window();
    return w && w->isVisible();
}

} // namespace

// Regression: going on to another sweep, or the window's data released (as an average window
// that closes empties itself), left the event information showing the events of the sweep
// before (its data ID, "1 / 3" and the first peak's point), though they were gone with it. The
// detector's results end with their sweep, and the window lets the detector go: it closes, its
// fields cleared.
TEST(AdEventDetect, RegressionTheEventInformationEndsWithTheSweepItShowed)
{
    ApplicationNS::shared();
    gQuittingFlag.store(false);
    EventDetectInfoWindow::install();
    QTemporaryDir dir;
    const QString path = dir.filePath("two.DTA");
    adfix::Packet second = addetect::bumpsPacket();
    second.id = "bumps02";
    adfix::writeFile(path, {addetect::bumpsPacket(), second});
    const struct {
        const char* what;
        void (*act)(AdDialogOffline&);
    } cases[] = {
        {"the next sweep", [](AdDialogOffline& w) { w.goToSweep(2); }},
        {"the data released", [](AdDialogOffline& w) { w.releaseData(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<AdDialogOffline> w = addetect::openShownWindow(path, 0.2);
        ASSERT_NE(nullptr, w);
        // Set 1 upward from a fixed baseline of 0, 100 mV (200 counts) on channel 2, over the
        // whole sweep; the event information attached as the window's menu attaches it.
        EventDetect& found = w->ensureEventDetect();
        found.chan = 1;
        for (EventDetectSet& set : found.sets)
            set.usesw = set.index == 0;
        found.sets[0].detectThresReal = 100.0f;
        found.sets[0].leastNecessaryMsec = 0.0f;
        found.baseline.baselineMethod = 3;
        found.baseline.fixedBaselineVal = 0.0;
        ASSERT_EQ(0, found.detect(0, found.pointCount() - 1, false, true));
        EventDetectInfoDialog::setEventDetect(&found);
        qvDrainMainQueue();
        QApplication::processEvents();
        EventDetect* d = w->eventDetect.get();
        ASSERT_NE(nullptr, d);
        ASSERT_EQ(d, EventDetectInfoDialog::shownDetector());
        ASSERT_TRUE(infoWindowShown());
        EXPECT_EQ(QStringLiteral("data id: bumps01  chan#: 2"), infoWindowText(25));
        EXPECT_EQ(QStringLiteral(" / 3"), infoWindowText(23));
        EXPECT_EQ(QStringLiteral("500"), infoWindowText(19));

        c.act(*w);
        qvDrainMainQueue();
        QApplication::processEvents();
        EXPECT_FALSE(d->resultsValid);
        EXPECT_EQ(0, d->sets[0].events.count());
        // (The A/D window, key again, may attach its detector once more: without valid results
        // the window stays hidden.)
        EXPECT_FALSE(infoWindowShown());
        EXPECT_EQ(QStringLiteral("data id: -"), infoWindowText(25));
        EXPECT_EQ(QStringLiteral("-"), infoWindowText(23));
        EXPECT_EQ(QStringLiteral("-"), infoWindowText(19));
        w.reset();
        qvDrainMainQueue();
    }
}
