#include <gtest/gtest.h>

#include "tests/support/alertRecorder.h"

#include "ui/SlideTextEditNS.h"
#include "devices/TinyEventCounter.h"
#include "tests/devices/counterFixture.h"
#include "plot/graphAxis.h"
#include "plot/plotXY.h"
#include "core/pref.h"
#include "core/qvStatus.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QPointer>

#include <vector>

using countertest::Fixture;

namespace {

using Alerts = AlertRecorder;

int visibleWindows()
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<WindowNS*>(w) && w->isVisible())
            ++n;
    return n;
}

void closeCounter(TinyEventCounter* c)
{
    if (!c)
        return;
    QPointer<TinyEventCounter> p(c);
    c->window()->closeNS();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(p.isNull());
}

QUrl fixtureFile(const QTemporaryDir& dir, const QString& name, const Fixture& f)
{
    return QUrl::fromLocalFile(countertest::writeFile(dir, name, f.bytes()));
}

// The "save..." item of the graph's plot menu.
QAction* saveItem(TinyEventCounter* c)
{
    QMenu* menu = c->speedGraph()->plotMenu();
    c->speedGraph()->menuNeedsUpdate(menu);
    for (QAction* a : menu->actions())
        if (a->text() == "save...")
            return a;
    return nullptr;
}

// Records what is drawn.
class RecordingCanvas : public graph::Canvas {
public:
    std::vector<graph::Path> strokes;
    std::vector<rectT<double>> clips;
    bool drawsToScreen() const override { return false; }
    void save() override {}
    void restore() override {}
    void clipRect(const rectT<double>& r) override { clips.push_back(r); }
    void setColor(const graph::Color&) override {}
    void stroke(const graph::Path& p) override { strokes.push_back(p); }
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
};

class Owner : public QObject, public TinyEventCounterOwner {
public:
    std::vector<TinyEventCounter*> told;
    void IamDeallocating(TinyEventCounter* counter) override { told.push_back(counter); }
};

class CounterWindow : public ::testing::Test {
protected:
    void SetUp() override { Pref("TinyEventCounterSpeedWindowSec").setValue(QVariant()); }
    void TearDown() override
    {
        Pref("TinyEventCounterSpeedWindowSec").setValue(QVariant());
        TinyEventCounter::setSavePanel({});
    }
};

} // namespace

TEST_F(CounterWindow, OpeningAFileShowsItsEdgesAndRate)
{
    QTemporaryDir dir;
    Alerts alerts;
    Fixture f = countertest::threeEvents();
    f.rangeStart = 1.0f;
    f.rangeEnd = 8.0f;
    const int before = visibleWindows();
    TinyEventCounter* c = TinyEventCounter::initWithURL(fixtureFile(dir, "run 7.counter", f));
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(alerts.texts.isEmpty());
    EXPECT_EQ(visibleWindows(), before + 1);
    EXPECT_EQ(c->window()->title(), QString("run 7"));
    EXPECT_EQ(c->ownerOfMe(), nullptr);
    EXPECT_DOUBLE_EQ(c->expTimeSec(), 1700000000.0 + 32768.0 / 65535.0);
    EXPECT_FALSE(c->eo().header_overwritable);

    // Time axis in seconds over the stored range; the rate axis up to the largest rate.
    graph::Axis* X = c->speedGraph()->graph()->firstXAxis();
    EXPECT_EQ(X->unit.text, QString("s"));
    EXPECT_DOUBLE_EQ(X->start, 1.0);
    EXPECT_DOUBLE_EQ(X->start + X->length, 8.0);
    EXPECT_EQ(c->rateAxis()->label.text, QString("Hz"));
    EXPECT_DOUBLE_EQ(c->rateAxis()->start, 0.0);
    EXPECT_DOUBLE_EQ(c->rateAxis()->start + c->rateAxis()->length, 0.4);
    EXPECT_DOUBLE_EQ(c->edgeAxis()->start + c->edgeAxis()->length, 1.1);
    EXPECT_EQ(c->speedGraph()->graph()->plots.count(), 2);

    // The edge train: 1, 0, 1, 0, ... against the edge times.
    auto* edges = c->edgePlot();
    ASSERT_NE(edges, nullptr);
    ASSERT_EQ(edges->yData.count(), 1);
    ASSERT_EQ(edges->yData.elementAt(0)->count(), 6);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(edges->yData.elementAt(0)->data()[k], k % 2 == 0 ? 1 : 0) << k;
        EXPECT_DOUBLE_EQ(edges->xArrayOf(0)->data()[k], f.edges[size_t(k)]) << k;
    }
    // The rate-window field shows W.
    EXPECT_EQ(c->speedWindowTE()->text(), QString("10"));
    EXPECT_DOUBLE_EQ(c->speedWindowSec(), 10.0);

    // The window draws (rate curve included) without trouble.
    c->speedGraph()->resize(500, 260);
    const QImage shot = c->speedGraph()->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    // Only the rate curve goes when the counter starts again (axes and edges stay).
    c->resetSpeedCounter();
    const QImage withoutCurve = c->speedGraph()->grab().toImage();
    EXPECT_NE(shot, withoutCurve);
    c->catchup();
    EXPECT_EQ(c->speedGraph()->grab().toImage(), shot);
    closeCounter(c);
    EXPECT_EQ(visibleWindows(), before);
}

TEST_F(CounterWindow, DamagedFilesShowTheirStatusAndOpenNoWindow)
{
    QTemporaryDir dir;
    const int before = visibleWindows();
    Fixture longer = countertest::threeEvents();
    longer.claimedCount = 9;
    struct Case {
        const char* what;
        QUrl url;
        statusT status;
    } const cases[] = {
        {"short header", QUrl::fromLocalFile(countertest::writeFile(dir, "a.counter", QByteArray(10, '\0'))), kErrFileIO},
        {"count beyond the file", fixtureFile(dir, "b.counter", longer), kErrFileIO},
    };
    for (const Case& c : cases) {
        Alerts alerts;
        Owner owner;
        EXPECT_EQ(TinyEventCounter::initWithURL(c.url, &owner), nullptr) << c.what;
        errorMessageForCode(c.status);
        const QString expected = currentErrorText();
        ASSERT_EQ(alerts.texts.size(), 1) << c.what;
        EXPECT_EQ(alerts.texts[0], expected) << c.what;
        EXPECT_TRUE(owner.told.empty()) << c.what;
        EXPECT_EQ(visibleWindows(), before) << c.what;
    }
    Alerts alerts;
    EXPECT_EQ(TinyEventCounter::initWithURL(QUrl::fromLocalFile(dir.filePath("missing.counter"))), nullptr);
    EXPECT_EQ(alerts.texts.size(), 1);
    EXPECT_EQ(visibleWindows(), before);
}

TEST_F(CounterWindow, AFileWithoutEdgesOpensEmptyAndCannotBeSaved)
{
    QTemporaryDir dir;
    Alerts alerts;
    Fixture f;
    f.rangeStart = 0;
    f.rangeEnd = 0;   // a range of nothing: the axis still gets a length
    TinyEventCounter* c = TinyEventCounter::initWithURL(fixtureFile(dir, "empty.counter", f));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->eventsSec().count(), 0);
    EXPECT_EQ(c->speed().speedsSec.count(), 1);
    EXPECT_TRUE(c->edgePlot()->isEmpty());
    EXPECT_GT(c->speedGraph()->graph()->firstXAxis()->length, 0);
    QAction* save = saveItem(c);
    ASSERT_NE(save, nullptr);
    EXPECT_FALSE(save->isEnabled());
    c->speedGraph()->resize(400, 200);
    EXPECT_FALSE(c->speedGraph()->grab().toImage().isNull());
    closeCounter(c);
    EXPECT_TRUE(alerts.texts.isEmpty());
}

TEST_F(CounterWindow, ChangingTheRateWindowRecomputesFromTheFirstEvent)
{
    QTemporaryDir dir;
    Alerts alerts;
    Fixture f;
    f.window = 10;
    f.edges = {0, 0.1, 1, 1.1, 1.5, 1.6, 3, 3.1, 3.2, 3.3};
    TinyEventCounter* c = TinyEventCounter::initWithURL(fixtureFile(dir, "run.counter", f));
    ASSERT_NE(c, nullptr);
    EXPECT_DOUBLE_EQ(c->speed().speedHzMax, 2.0 / 1.5);

    c->speedWindowTE()->setText("1");
    c->speedWindowChanged();
    EXPECT_DOUBLE_EQ(c->speedWindowSec(), 1.0);
    EXPECT_FLOAT_EQ(Pref("TinyEventCounterSpeedWindowSec").floatValue(0), 1.0f);
    const std::vector<double> hz(c->speed().speedsHz.data(), c->speed().speedsHz.data() + c->speed().speedsHz.count());
    EXPECT_EQ(hz, (std::vector<double>{0, 1, 2, 1, 0, 1, 2}));
    EXPECT_DOUBLE_EQ(c->rateAxis()->start + c->rateAxis()->length, 2.0);
    // The edge train is shown again after the plots were cleared.
    EXPECT_EQ(c->edgePlot()->yData.count(), 1);

    // Text that is no number keeps the window; values outside the field's range are clamped.
    c->speedWindowTE()->setText("abc");
    c->speedWindowChanged();
    EXPECT_DOUBLE_EQ(c->speedWindowSec(), 1.0);
    c->speedWindowTE()->setText("0");
    c->speedWindowChanged();
    EXPECT_DOUBLE_EQ(c->speedWindowSec(), 0.01);
    closeCounter(c);
}

TEST_F(CounterWindow, SaveWritesTheWindowAndTheShownTimeRange)
{
    QTemporaryDir dir;
    Alerts alerts;
    const Fixture f = countertest::threeEvents();
    const QUrl url = fixtureFile(dir, "run.counter", f);
    TinyEventCounter* c = TinyEventCounter::initWithURL(url);
    ASSERT_NE(c, nullptr);
    c->speedWindowTE()->setText("4");
    c->speedWindowChanged();
    c->speedGraph()->graph()->firstXAxis()->setRange(1.5, 4.5);
    QAction* save = saveItem(c);
    ASSERT_NE(save, nullptr);
    ASSERT_TRUE(save->isEnabled());
    save->trigger();
    EXPECT_TRUE(alerts.texts.isEmpty());

    Fixture expected = f;
    expected.window = 4;
    expected.rangeStart = 1.5f;
    expected.rangeEnd = 4.5f;
    EXPECT_EQ(countertest::readFile(url.toLocalFile()), expected.bytes());

    // Save as: the chosen file gets the same contents and becomes the counter's file.
    const QUrl other = QUrl::fromLocalFile(dir.filePath("copy.counter"));
    TinyEventCounter::setSavePanel([&](QWidget*, const QString& name) {
        EXPECT_EQ(name, QString("untitled"));
        return other;
    });
    EXPECT_EQ(c->saveAs(), 0);
    EXPECT_EQ(c->url(), other);
    EXPECT_EQ(countertest::readFile(other.toLocalFile()), expected.bytes());
    TinyEventCounter::setSavePanel([](QWidget*, const QString&) { return QUrl(); });
    EXPECT_EQ(c->saveAs(), kErrCancel);
    EXPECT_EQ(c->url(), other);

    // A save that cannot be written says so and leaves the file as it was.
    ASSERT_TRUE(QDir(dir.path()).mkdir("copy.counter.saving"));
    c->speedGraph()->graph()->firstXAxis()->setRange(0, 2);
    EXPECT_NE(c->save(), 0);
    ASSERT_EQ(alerts.texts.size(), 1);
    EXPECT_EQ(alerts.texts[0], QString("save failed"));
    EXPECT_EQ(countertest::readFile(other.toLocalFile()), expected.bytes());
    closeCounter(c);
}

TEST_F(CounterWindow, TheOwnerHearsWhenTheCounterGoes)
{
    QTemporaryDir dir;
    Alerts alerts;
    Owner owner;
    TinyEventCounter* c = TinyEventCounter::initWithURL(fixtureFile(dir, "run.counter", countertest::threeEvents()), &owner);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->ownerOfMe(), &owner);
    EXPECT_TRUE(owner.told.empty());
    TinyEventCounter* expected = c;
    closeCounter(c);
    ASSERT_EQ(owner.told.size(), 1u);
    EXPECT_EQ(owner.told[0], expected);

    // An owner that went first is simply not told.
    auto* gone = new Owner;
    c = TinyEventCounter::initWithURL(fixtureFile(dir, "run2.counter", countertest::threeEvents()), gone);
    ASSERT_NE(c, nullptr);
    delete gone;
    EXPECT_EQ(c->ownerOfMe(), nullptr);
    closeCounter(c);
}

TEST_F(CounterWindow, TheRateIsDrawnIntoAnyRectangleForATimeRange)
{
    QTemporaryDir dir;
    Alerts alerts;
    TinyEventCounter* c = TinyEventCounter::initWithURL(fixtureFile(dir, "run.counter", countertest::threeEvents()));
    ASSERT_NE(c, nullptr);
    RecordingCanvas canvas;
    {
        graph::CanvasScope scope(&canvas);
        c->drawSpeedSecRange({0, 10}, rectT<double>(10, 20, 100, 40));
    }
    ASSERT_EQ(canvas.strokes.size(), 1u);
    ASSERT_EQ(canvas.clips.size(), 1u);
    EXPECT_EQ(canvas.clips[0].o.x, 10);
    EXPECT_EQ(canvas.clips[0].s.y, 40);
    const auto& e = canvas.strokes[0].elements();
    ASSERT_EQ(e.size(), 4u);
    EXPECT_NEAR(e.back().x, 60, 1e-9);   // 5 s
    EXPECT_NEAR(e.back().y, 60, 1e-9);   // the top: the largest rate
    // Without a drawing under way nothing happens.
    c->drawSpeedSecRange({0, 10}, rectT<double>(10, 20, 100, 40));
    closeCounter(c);
}
