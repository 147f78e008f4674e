// Correlation documents wired into the program: a ".qvcor" file opened through the document
// opener shows its window; a damaged one answers its status; the menus' clipboard curves.
#include "fcs/CorrelationParam.h"
#include "fcs/view/CorrelationWindow.h"
#include "fcs/view/RecordCorrelationWindow.h"
#include "app/BioImageWindow.h"
#include "app/model/imageDocuments.h"
#include "image/core/ImageBase.h"
#include "core/pref.h"
#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "plot/plotXY.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "app/model/OpenOneFile.h"
#include "ephys/data/PacketLocation.h"
#include "platform/gui/WindowNS.h"
#include "platform/gui/PasteboardNS.h"
#include "ui/qvPasteboard.h"
#include "plot/view/GraphViewNS.h"
#include "app/correlationGlue.h"
#include "app/model/openerHooks.h"
#include "fcs/fccsMinimizers.h"
#include "fcs/AdDialogCorrelation.h"
#include "ui/SlideTextEditNS.h"
#include "ui/wincNS.h"
#include "ui/CursorNS.h"
#include "ui/messageT.h"
#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdOptionMenu.h"
#include "ephys/windows/AdWindowSettings.h"
#include "tests/ephys/windows/view/adFileFixture.h"
#include "tests/fcs/lineScanFixture.h"
#include "platform/dispatch/qvDispatch.h"
#include "ephys/windows/view/adImportFromIgor.h"
#include "ui/dialogT.h"
#include "tests/ephys/formats/fakeIgor.h"
#include "tests/ephys/formats/igorWaveBytes.h"
#include "tests/support/pythonPeer.h"

#include <QCheckBox>
#include <QItemSelectionModel>
#include <QTableView>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QFile>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QTabWidget>
#include <QWheelEvent>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

void put(std::vector<uint8_t>& b, const void* p, size_t n)
{
    const size_t at = b.size();
    b.resize(at + n);
    std::memcpy(b.data() + at, p, n);
}

// A correlation file with no groups: tag 6, length, version 1.0, count 0.
std::vector<uint8_t> emptyCorrelationFile()
{
    std::vector<uint8_t> b;
    const uint32_t tag = 6, length = 12, count = 0;
    const double version = 1.0;
    put(b, &tag, 4);
    put(b, &length, 4);
    put(b, &version, 8);
    put(b, &count, 4);
    return b;
}

class CorrelationGlueTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // The settings a correlation panel takes are the ones every later analysis starts from.
    CorrelationParam savedSettings = correlationParam();
    void SetUp() override { installCorrelationGlue(); }
    void TearDown() override
    {
        for (auto* w : qv::ExtractedCorrelationWindow::openWindows())
            delete w;
        openerHooks().openCorrelation = nullptr;
        correlationParam() = savedSettings;
    }
    QUrl write(const QString& name, const std::vector<uint8_t>& bytes)
    {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        return QUrl::fromLocalFile(dir.filePath(name));
    }
};

} // namespace

TEST_F(CorrelationGlueTest, OpenerShowsACorrelationFile)
{
    PacketLocation loc(write("run1.QVCOR", emptyCorrelationFile()), 0);
    EXPECT_EQ(OpenOneFile(&loc, nullptr, false, false, nullptr, nullptr, false), 0);
    const auto windows = qv::ExtractedCorrelationWindow::openWindows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0]->window()->title(), "run1.QVCOR");
}

TEST_F(CorrelationGlueTest, OpenerReportsADamagedFileWithoutAWindow)
{
    std::vector<uint8_t> bytes = emptyCorrelationFile();
    const uint32_t groups = 3;   // groups that the file does not hold
    std::memcpy(bytes.data() + 16, &groups, 4);
    PacketLocation loc(write("bad.qvcor", bytes), 0);
    EXPECT_EQ(OpenOneFile(&loc, nullptr, false, false, nullptr, nullptr, false), kErrFileIO);
    EXPECT_TRUE(qv::ExtractedCorrelationWindow::openWindows().empty());
}

TEST_F(CorrelationGlueTest, ClipboardCurvesOfTheNewAndImportMenus)
{
    EXPECT_EQ(showClipboardCorrelation("cell12 data\n1 0.5\n2 0.4\n4 0.2\n"), 0);
    auto windows = qv::ExtractedCorrelationWindow::openWindows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0]->window()->title(), "cell12");
    EXPECT_EQ(windows[0]->doc->pointName(0), "cell12");
    EXPECT_EQ(windows[0]->doc->points.at(0)->units.at(0)->g, (std::vector<double>{0.5, 0.4, 0.2}));

    EXPECT_EQ(importAutocorrelationText("0.001 1.5\r0.002 1.4\r"), kErrNotHandled);   // too short: nothing
    EXPECT_EQ(qv::ExtractedCorrelationWindow::openWindows().size(), 1u);
    EXPECT_EQ(importAutocorrelationText("0.001 1.5\r0.002 1.4\r0.004 1.3\r0.008 1.2\r"), kErrNotHandled);
    EXPECT_EQ(qv::ExtractedCorrelationWindow::openWindows().size(), 2u);
}

// The import says whether it read a curve: text without one (empty, a header only, too few lines)
// builds no window and leaves the menu item to say so.
TEST_F(CorrelationGlueTest, AutocorrelationImportSaysWhetherItReadACurve)
{
    const struct {
        const char* text;
        bool read;
    } cases[] = {
        {"", false},
        {"cell12 data\n", false},
        {"0.001 1.5\r0.002 1.4\r0.004 1.3\r", false},
        {"0.001 1.5\r0.002 1.4\r0.004 1.3\r0.008 1.2\r", true},
        {"0.001 1.5\n0.002 1.4\n0.004 1.3\n0.008 1.2\n0.016 1.1\n", true},
    };
    size_t windows = qv::ExtractedCorrelationWindow::openWindows().size();
    for (const auto& c : cases) {
        bool read = !c.read;
        EXPECT_EQ(importAutocorrelationText(QString::fromLatin1(c.text), &read), kErrNotHandled) << c.text;
        EXPECT_EQ(read, c.read) << c.text;
        windows += c.read ? 1 : 0;
        EXPECT_EQ(qv::ExtractedCorrelationWindow::openWindows().size(), windows) << c.text;
    }
    EXPECT_TRUE(noAutocorrelationInClipboardText().contains(QStringLiteral("lag [sec]")));
}

// Curves pasted from the clipboard, worked as a user does: a wheel notch over a sliding fit field
// rebuilds them with the new value, and the "off" tab shrinks the window to the tabs' strip.
TEST_F(CorrelationGlueTest, ClipboardCurvesFollowSlidingFieldsAndTheModeTabs)
{
    ASSERT_EQ(showClipboardCorrelation("cell3 data\n0.01 0.5\n0.1 0.45\n1 0.3\n10 0.1\n100 0.01\n"), 0);
    const auto windows = qv::ExtractedCorrelationWindow::openWindows();
    ASSERT_EQ(windows.size(), 1u);
    qv::ExtractedCorrelationWindow* w = windows[0];
    auto* rz = qobject_cast<SlideTextEditNS*>(w->viewWithTag(qv::ExtractedCorrelationWindow::kTagRz));
    ASSERT_NE(rz, nullptr);
    const double before = rz->text().toDouble();
    QWheelEvent notch(QPointF(5, 5), rz->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(rz, &notch);
    const double after = rz->text().toDouble();
    EXPECT_NEAR(std::abs(after - before), 0.1, 1e-9);
    EXPECT_NEAR(w->doc->points.at(0)->units.at(0)->fit.settings.rz, after, 1e-6);
    EXPECT_GT(w->lastRebuildMs, 0.0);

    auto* tabs = qobject_cast<QTabWidget*>(w->viewWithTag(qv::ExtractedCorrelationWindow::kTagMode));
    ASSERT_NE(tabs, nullptr);
    QCoreApplication::processEvents();
    const double h = w->window()->contentViewFrame().height();
    const int t = tabs->height();
    tabs->setCurrentIndex(qv::ExtractedCorrelationWindow::kModeOff - 1);
    EXPECT_FALSE(w->isCorrelationOn());
    EXPECT_NEAR(w->window()->contentViewFrame().height(), h - t + qv::ExtractedCorrelationWindow::kTabStripHeight, 1.0);
}

// A minimiser that gives up reaches the Log through the writer the start-up installs.
TEST_F(CorrelationGlueTest, MinimizerErrorsReachTheLog)
{
    QString logged;
    setLogAppender([&](const QString& text) { logged += text; });
    qv::corr::DVector p{0.0}, xi{1.0};
    auto nearOne = [](const qv::corr::DVector& q, void*) { return (q[0] - 1.0) * (q[0] - 1.0); };
    qv::corr::LineFunction line(p, xi, nearOne, nullptr);
    qv::corr::BrentMinimizer brent;
    brent.tol = 0;
    brent.bracket(0.0, 1.0, line);
    EXPECT_THROW(brent.minimize(line), qv::corr::MinimizerError);
    QCoreApplication::processEvents();
    setLogAppender(nullptr);
    EXPECT_TRUE(logged.startsWith(QStringLiteral("ERROR: Too many iterations in brent"))) << logged.toStdString();
}

// The start-up installs the window that shows an A/D record's computed curves: they open in a
// correlation window, and their fits run for the fit-result column.
TEST_F(CorrelationGlueTest, RecordCurvesOpenFittedInACorrelationWindow)
{
    const int64_t n = 200000;
    std::vector<short> samples(static_cast<size_t>(n));
    // Poisson-like counts of an intensity correlated over about 1 ms (50 samples at 20 us).
    uint32_t seed = 7;
    double level = 0;
    for (int64_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double noise = double(seed >> 8) / double(1 << 24) - 0.5;
        level = level * std::exp(-1.0 / 50.0) + noise;
        samples[size_t(i)] = short(100 + 20 * level + 5 * noise);
    }
    AdDialogCorrelation analysis;
    ASSERT_EQ(analysis.computeFromRecord({samples.data()}, n, 0.02, 4.0), 0);
    analysis.showComputed(QStringLiteral("rec1"));
    const auto windows = qv::ExtractedCorrelationWindow::openWindows();
    ASSERT_EQ(windows.size(), 1u);
    qv::ExtractedCorrelationWindow* w = windows.front();
    QString fitText;
    for (uint64_t row = 1; row <= w->browser.browserIDs.size(); ++row) {
        QVariant v;
        if (w->browser.itemData(row, qv::kColumnFit, &v, false) == 0 && !v.toString().isEmpty())
            fitText = v.toString();
    }
    ASSERT_FALSE(w->doc->points.empty());
    const auto& u0 = *w->doc->points.front()->units.front();
    // The record's curve spans its lags up to a tenth of the record, and its fit has run: the
    // column shows the report, or "fit error" where the diffusion model does not fit this trace.
    EXPECT_NEAR(u0.tau.front(), 0.02, 1e-12);
    EXPECT_GT(u0.tau.back(), 350.0);
    EXPECT_GT(u0.g.front(), 0.05);
    EXPECT_FALSE(fitText.isEmpty());
    EXPECT_TRUE(u0.fit.fitted || fitText.contains(QStringLiteral("fit error"))) << fitText.toStdString();
}

// A record's correlation window opens before its curves are computed: its fit range fields then
// take the curves' lags, from the sample interval (0.02 ms) to the longest lag, rather than keep
// an empty range, which the next change of a fit setting would give every curve (then fitting
// none). A range typed there stays.
TEST_F(CorrelationGlueTest, RegressionARecordsFitRangeFieldsShowItsLags)
{
    correlationParam().fitTauFrom = 0;
    correlationParam().fitTauTo = 0;
    const int64_t n = 50000;
    std::vector<short> samples(static_cast<size_t>(n));
    uint32_t seed = 9;
    double level = 0;
    for (short& v : samples) {
        seed = seed * 1664525u + 1013904223u;
        const double noise = double(seed >> 8) / double(1 << 24) - 0.5;
        level = level * std::exp(-1.0 / 50.0) + noise;
        v = short(100 + 20 * level + 5 * noise);
    }
    AdDialogCorrelation analysis;
    correlationParamSetDefaults(&analysis.settings);
    analysis.settingsTaken = true;
    ASSERT_EQ(analysis.prepareRecord({samples.data()}, n, 0.02, 1.0), 0);
    qv::RecordCorrelationWindow* w = qv::RecordCorrelationWindow::showRecord(*analysis.computed, "range", nullptr);
    ASSERT_NE(w, nullptr);
    ASSERT_FALSE(w->doc->points.empty());
    const qv::corr::FcsUnit& shown = *w->doc->points.front()->units.front();
    ASSERT_NEAR(shown.tau.front(), 0.02, 1e-12);
    EXPECT_EQ(w->getString(qv::ExtractedCorrelationWindow::kTagFitFrom), QStringLiteral("0.0200"));
    EXPECT_EQ(w->getString(qv::ExtractedCorrelationWindow::kTagFitTo), QString::asprintf("%.3f", shown.tau.back()));

    // Two components: the curve is fitted again over its lags.
    auto* components = qobject_cast<QComboBox*>(w->viewWithTag(qv::ExtractedCorrelationWindow::kTagComponents));
    ASSERT_NE(components, nullptr);
    components->setCurrentIndex(1);
    Q_EMIT components->activated(1);
    qv::corr::FcsUnit& u = *w->doc->points.front()->units.front();
    EXPECT_EQ(u.fit.settings.componentCount, 2);
    EXPECT_LE(u.fit.settings.fitTauFrom, u.tau.front());
    EXPECT_GE(u.fit.settings.fitTauTo, u.tau[u.tau.size() / 2]);
    EXPECT_EQ(u.fitRange(), 0);
    EXPECT_TRUE(u.fit.fitted);
    // Later analyses keep their own lags.
    EXPECT_EQ(correlationParam().fitTauTo, 0.0);

    // A typed range is the user's: computing the record again keeps it.
    auto* from = qobject_cast<QLineEdit*>(w->viewWithTag(qv::ExtractedCorrelationWindow::kTagFitFrom));
    ASSERT_NE(from, nullptr);
    from->setText(QStringLiteral("0.1000"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(from, &enter);
    EXPECT_EQ(w->recalculate(), 0);
    EXPECT_EQ(w->getString(qv::ExtractedCorrelationWindow::kTagFitFrom), QStringLiteral("0.1000"));
    EXPECT_NEAR(w->doc->points.front()->units.front()->fit.settings.fitTauFrom, 0.1, 1e-6);
}

// Regression: computing a record's correlation again (the panel's "recalculate") left the
// pointer as it was while the whole record was correlated; the busy cursor stands for the
// computation and goes with it.
TEST_F(CorrelationGlueTest, RegressionComputingARecordAgainShowedNoBusyCursor)
{
    const int64_t n = 50000;
    std::vector<short> samples(static_cast<size_t>(n));
    uint32_t seed = 5;
    for (short& v : samples) {
        seed = seed * 1664525u + 1013904223u;
        v = short(100 + int(seed >> 27));
    }
    AdDialogCorrelation analysis;
    correlationParamSetDefaults(&analysis.settings);
    analysis.settingsTaken = true;
    ASSERT_EQ(analysis.prepareRecord({samples.data()}, n, 0.02, 1.0), 0);
    qv::RecordCorrelationWindow* w = qv::RecordCorrelationWindow::showRecord(*analysis.computed, "busy", nullptr);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);

    const QImage busy = cursorForID(8000)->pixmap().toImage();
    ASSERT_FALSE(busy.isNull());
    int fed = 0, fedUnderBusy = 0;
    AdDialogCorrelation::setFedRoutine([&](AdDialogCorrelation&) {
        ++fed;
        const QCursor* c = QGuiApplication::overrideCursor();
        if (c && c->pixmap().toImage() == busy)
            ++fedUnderBusy;
    });
    auto* recalculate =
        qobject_cast<QPushButton*>(w->viewWithTag(qv::ExtractedCorrelationWindow::kTagRecalculate));
    ASSERT_NE(recalculate, nullptr);
    recalculate->click();
    EXPECT_EQ(fed, 1);
    EXPECT_EQ(fedUnderBusy, 1);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    installCorrelationGlue();
}

// The wheel down over the first fit lag stops at the shortest lag of the window's curves when
// they come from a record (its sample interval, 0.02 ms), and at 0.001 ms for curves read from a
// file, whatever lags those have.
TEST_F(CorrelationGlueTest, RegressionTheFirstFitLagSlidesDownToTheShortestLag)
{
    const int64_t n = 50000;
    std::vector<short> samples(static_cast<size_t>(n));
    uint32_t seed = 3;
    for (short& v : samples) {
        seed = seed * 1664525u + 1013904223u;
        v = short(100 + (seed >> 28));
    }
    AdDialogCorrelation analysis;
    correlationParamSetDefaults(&analysis.settings);
    analysis.settingsTaken = true;
    ASSERT_EQ(analysis.prepareRecord({samples.data()}, n, 0.02, 1.0), 0);
    qv::RecordCorrelationWindow* record = qv::RecordCorrelationWindow::showRecord(*analysis.computed, "lagMin", nullptr);
    ASSERT_NE(record, nullptr);
    ASSERT_FALSE(record->doc->points.empty());
    ASSERT_NEAR(record->doc->points.front()->units.front()->tau.front(), 0.02, 1e-12);

    // Curves of a file whose lags start at 0.2 us.
    auto file = std::make_unique<qv::ExtractedCorrelation>();
    std::vector<double> lags, values;
    for (int i = 0; i < 60; ++i) {
        lags.push_back(0.0002 * std::pow(10.0, 6.0 * i / 59));
        values.push_back(0.5 / (1 + lags.back() / 0.05));
    }
    file->setCurve(QStringLiteral("file"), lags, values);
    qv::ExtractedCorrelationWindow* read = qv::ExtractedCorrelationWindow::showDocument(std::move(file), "file");
    ASSERT_NE(read, nullptr);

    struct Case {
        qv::ExtractedCorrelationWindow* window;
        const char* start;
        double next;
    } cases[] = {
        {record, "0.0300", 0.02},
        {record, "0.0200", 0.02},
        {record, "0.0100", 0.02},   // typed below it: the wheel takes it to the shortest lag
        {read, "0.0010", 0.001},
    };
    for (const Case& c : cases) {
        auto* from = qobject_cast<SlideTextEditNS*>(c.window->viewWithTag(qv::ExtractedCorrelationWindow::kTagFitFrom));
        ASSERT_NE(from, nullptr);
        from->setText(QString::fromLatin1(c.start));
        const QPointF at(from->width() / 2.0, from->height() / 2.0);
        QWheelEvent down(at, from->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
        QApplication::sendEvent(from, &down);
        EXPECT_NEAR(from->text().toDouble(), c.next, 1e-9) << c.window->doc->name.toStdString() << " from " << c.start;
    }
}

// "time correlation" of an A/D window, with what the start-up installs: the record's curves open
// in a correlation window hanging below the A/D window; two components chosen in its panel refit
// every curve; the A/D window closing leaves the correlation window free.
TEST_F(CorrelationGlueTest, TimeCorrelationOpensTheCurvesBelowTheAdWindow)
{
    adfix::Packet p;
    p.id = "fcs00001";
    uint32_t seed = 11;
    double level = 0;
    for (int c = 0; c < 2; ++c) {
        std::vector<int16_t> samples(20000);
        for (int16_t& v : samples) {
            seed = seed * 1664525u + 1013904223u;
            const double noise = double(seed >> 8) / double(1 << 24) - 0.5;
            level = level * std::exp(-1.0 / 40.0) + noise;
            v = int16_t(200 + 30 * level + 5 * noise);
        }
        p.channels.push_back(samples);
    }
    const QString path = dir.filePath("fcs.DTA");
    adfix::writeFile(path, {p});
    auto* ad = new AdDialogOffline(false, true);
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(0, readRawAdData(ad, &loc));
    ad->window()->makeKeyAndOrderFront();
    ASSERT_EQ(ad, AdOptionMenu::currentAdWindow());
    EXPECT_EQ(0, adOptionMenu().doMenuCommand(AdOptionMenu::kTimeCorrelation));
    const auto windows = qv::ExtractedCorrelationWindow::openWindows();
    ASSERT_EQ(windows.size(), 1u);
    qv::ExtractedCorrelationWindow* w = windows.front();
    EXPECT_EQ(w->parentWindow(), static_cast<windowT*>(ad));
    EXPECT_TRUE(ad->window()->childWindows().contains(w->window()));
    ASSERT_EQ(w->doc->points.size(), 1u);
    ASSERT_EQ(w->doc->points[0]->units.size(), 2u);

    auto* components = qobject_cast<QComboBox*>(w->viewWithTag(qv::ExtractedCorrelationWindow::kTagComponents));
    ASSERT_NE(components, nullptr);
    components->setCurrentIndex(1);
    Q_EMIT components->activated(1);
    for (const auto& u : w->doc->points[0]->units)
        EXPECT_EQ(u->fit.settings.componentCount, 2);
    // The record keeps its own curves: the window holds copies.
    EXPECT_NE(ad->correlation->computed->points[0]->units[0]->fit.settings.componentCount, 2);

    // The menu item switched off closes the window; switched on again, the close box of the new
    // window switches the A/D window's correlation off. The menu acts on the front A/D window.
    ad->window()->makeKeyAndOrderFront();
    ASSERT_EQ(ad, AdOptionMenu::currentAdWindow());
    EXPECT_EQ(0, adOptionMenu().doMenuCommand(AdOptionMenu::kTimeCorrelation));
    EXPECT_TRUE(qv::ExtractedCorrelationWindow::openWindows().empty());
    EXPECT_FALSE(ad->correlationShown);
    ad->window()->makeKeyAndOrderFront();
    EXPECT_EQ(0, adOptionMenu().doMenuCommand(AdOptionMenu::kTimeCorrelation));
    ASSERT_EQ(qv::ExtractedCorrelationWindow::openWindows().size(), 1u);
    EXPECT_TRUE(ad->correlationShown);
    qv::ExtractedCorrelationWindow::openWindows().front()->requestClose();
    EXPECT_FALSE(ad->correlationShown);
    EXPECT_FALSE(ad->correlation->panelOpen);

    ad->window()->makeKeyAndOrderFront();
    EXPECT_EQ(0, adOptionMenu().doMenuCommand(AdOptionMenu::kTimeCorrelation));
    ASSERT_EQ(qv::ExtractedCorrelationWindow::openWindows().size(), 1u);
    w = qv::ExtractedCorrelationWindow::openWindows().front();
    delete ad;
    qvDrainMainQueue();
    EXPECT_EQ(w->parentWindow(), nullptr);
    EXPECT_EQ(qv::ExtractedCorrelationWindow::openWindows().size(), 1u);
    w->requestClose();   // its data window is gone: nothing to tell
    EXPECT_TRUE(qv::ExtractedCorrelationWindow::openWindows().empty());
}

// At quit an A/D window that deletes itself takes the correlation windows below it along
// (nothing else would delete them); closed before, it left them up (above).
TEST_F(CorrelationGlueTest, QuitTakesTheCorrelationWindowsBelowTheAdWindowAlong)
{
    adfix::Packet p;
    p.id = "fcs00002";
    uint32_t seed = 5;
    std::vector<int16_t> samples(20000);
    for (int16_t& v : samples) {
        seed = seed * 1664525u + 1013904223u;
        v = int16_t(200 + (seed >> 27));
    }
    p.channels.push_back(samples);
    const QString path = dir.filePath("quit.DTA");
    adfix::writeFile(path, {p});
    auto* ad = new AdDialogOffline(false, true);
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(0, readRawAdData(ad, &loc));
    ad->deleteOnClose = true;
    ad->window()->makeKeyAndOrderFront();
    ASSERT_EQ(0, adOptionMenu().doMenuCommand(AdOptionMenu::kTimeCorrelation));
    ASSERT_EQ(qv::ExtractedCorrelationWindow::openWindows().size(), 1u);
    ad->closeAtQuit();
    qvDrainMainQueue();
    EXPECT_TRUE(qv::ExtractedCorrelationWindow::openWindows().empty());
}

// The record's correlation as "time correlation" of an A/D window computes it: named by the
// record's data ID (at most 10 characters), one point with a curve per channel on lags up to a
// tenth of the record, the A/D channel colours as its colour list, and as each channel's count
// the calibrated total of its samples; other points and channels have none.
TEST_F(CorrelationGlueTest, TimeCorrelationOfThreeChannelsGivesTheRecordsCurvesAndCounts)
{
    adfix::Packet p;
    p.id = "fcs00002";
    p.scale = 0.25;
    uint32_t seed = 5;
    for (int c = 0; c < 3; ++c) {
        std::vector<int16_t> samples(10000);
        for (int16_t& v : samples) {
            seed = seed * 1664525u + 1013904223u;
            v = int16_t(100 * (c + 1) + int((seed >> 16) % 41));
        }
        p.channels.push_back(samples);
    }
    const QString path = dir.filePath("three.DTA");
    adfix::writeFile(path, {p});
    auto* ad = new AdDialogOffline(false, true);
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(0, readRawAdData(ad, &loc));
    ASSERT_EQ(ad->channel_num, 3);
    ad->window()->makeKeyAndOrderFront();
    ASSERT_EQ(ad, AdOptionMenu::currentAdWindow());
    EXPECT_EQ(0, adOptionMenu().doMenuCommand(AdOptionMenu::kTimeCorrelation));
    ASSERT_NE(ad->correlation, nullptr);
    ASSERT_NE(ad->correlation->computed, nullptr);
    const AdDialogCorrelation::RecordCorrelation& rc = *ad->correlation->computed;

    EXPECT_EQ(rc.dataName(), ad->dataIDString().left(10));
    EXPECT_FALSE(rc.dataName().isEmpty());
    EXPECT_LE(rc.dataName().size(), 10);
    ASSERT_EQ(rc.points.size(), 1u);
    ASSERT_EQ(rc.points[0]->units.size(), 3u);
    EXPECT_TRUE(rc.isComplete());
    EXPECT_TRUE(rc.isDataLoaded());
    const double maxLag = ad->duration * 1000.0 / 10.0;
    EXPECT_DOUBLE_EQ(rc.maxLagMs(), maxLag);
    EXPECT_DOUBLE_EQ(rc.recordIntervalMs(), ad->intervalSec() * 1000.0);
    for (const auto& u : rc.points[0]->units) {
        EXPECT_DOUBLE_EQ(u->tau.front(), rc.recordIntervalMs());
        EXPECT_LT(u->tau.back(), maxLag);
        EXPECT_GT(u->tau.back(), maxLag / 1.03);
    }
    const auto& table = adWindowSettings().channelColors;
    for (int k = 0; k < 3; ++k) {
        const RGBColor c = rc.defaultColor(k);
        EXPECT_EQ(c.red, table[size_t(k)].red);
        EXPECT_EQ(c.green, table[size_t(k)].green);
        EXPECT_EQ(c.blue, table[size_t(k)].blue);
    }
    for (int k = 0; k < 3; ++k) {
        double total = 0;
        for (int16_t v : p.channels[size_t(k)])
            total += (double(v) - ad->channels[k].scale0) * ad->channels[k].scale;
        EXPECT_NEAR(rc.pointValue(0, k), total, 1e-9 * std::fabs(total)) << k;
    }
    EXPECT_EQ(rc.pointValue(1, 0), -1.0);
    EXPECT_EQ(rc.pointValue(0, 3), -1.0);
    // The window shows copies of the record's curves under its data ID.
    const auto windows = qv::ExtractedCorrelationWindow::openWindows();
    ASSERT_EQ(windows.size(), 1u);
    ASSERT_EQ(windows.front()->doc->points.size(), 1u);
    EXPECT_EQ(windows.front()->doc->points[0]->units[2]->g, rc.points[0]->units[2]->g);
    // Asked for its stored record, the correlation window answers its A/D window's.
    DataRecordHandOver fromAd, fromCorrelation;
    messageT askAd{cmd::packetLocation}, askCorrelation{cmd::packetLocation};
    askAd.value1 = int64_t(reinterpret_cast<intptr_t>(&fromAd));
    askCorrelation.value1 = int64_t(reinterpret_cast<intptr_t>(&fromCorrelation));
    ad->doCommand(&askAd);
    ASSERT_NE(fromAd.packetLocation(), nullptr);
    windows.front()->doCommand(&askCorrelation);
    EXPECT_EQ(fromCorrelation.packetLocation(), fromAd.packetLocation());
    delete ad;
    qvDrainMainQueue();
}

namespace {

// A line scan: 200 lines of 100 samples at the fixture's interval. Along the line a bright spot
// at position 70 whose brightness drifts from line to line and a dimmer one at 90, bleaching
// over the record.
std::vector<int16_t> lineScanOfTwoSpots()
{
    return lineScanSamples(20000, 100, {{70, 400.0, 32.0, 0.5}, {90, 200.0, 32.0, 0.0}}, 100.0, 8.0, 15000.0, 10.0, 3);
}

// The per-line value the line binning gives, worked out from its definition: line m is captured
// from raw sample m·spl + off (counted from 1); its value is the window of w samples from
// spl/2 − w/2, plus the window as far again from the second offset. Only complete lines count.
std::vector<int32_t> expectedLineValues(const std::vector<int16_t>& x, int64_t spl, int64_t off, int64_t w,
                                        int64_t off2)
{
    std::vector<int32_t> out;
    for (int64_t m = 0;; ++m) {
        const int64_t first = m * spl + off - 1;
        if (first + spl > int64_t(x.size()))
            break;
        int32_t s = 0;
        for (int64_t j = spl / 2 - w / 2; j < spl / 2 - w / 2 + w; ++j)
            s += x[size_t(first + j)];
        for (int64_t j = spl / 2 + off2 - w / 2; off2 > 0 && j < spl / 2 + off2 - w / 2 + w && j < spl; ++j)
            s += x[size_t(first + j)];
        out.push_back(s);
    }
    return out;
}

struct ScanningPrefs {
    ScanningPrefs()
    {
        Pref(QStringLiteral("correlationScanningFCSsw")).setValue(true);
        Pref(QStringLiteral("correlationScanningFCSlineN")).setValue(200.0f);
        Pref(QStringLiteral("correlationScanningFCSlineOffset")).setValue(0.5f);
        Pref(QStringLiteral("correlationScanningFCSframeNForCount")).setValue(3.0f);
        Pref(QStringLiteral("correlationScanningFCSsecondWindowOfsMsec")).setValue(0.5f);
    }
    ~ScanningPrefs()
    {
        for (const char* key : {"correlationScanningFCSsw", "correlationScanningFCSlineN",
                                "correlationScanningFCSlineOffset", "correlationScanningFCSframeNForCount",
                                "correlationScanningFCSsecondWindowOfsMsec"})
            Pref(QString::fromLatin1(key)).setValue(QVariant());
    }
};


// An A/D window of the two-spot line scan (data ID `id`, written to `path`), its "time
// correlation" chosen from the Option menu; null when the file cannot be read.
AdDialogOffline* lineScanWithTimeCorrelation(const char* id, const QString& path)
{
    BioImageWindow::install();
    adfix::Packet p;
    p.id = id;
    p.channels.push_back(lineScanOfTwoSpots());
    adfix::writeFile(path, {p});
    auto* ad = new AdDialogOffline(false, true);
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    if (readRawAdData(ad, &loc) != 0) {
        delete ad;
        return nullptr;
    }
    ad->window()->makeKeyAndOrderFront();
    EXPECT_EQ(0, adOptionMenu().doMenuCommand(AdOptionMenu::kTimeCorrelation));
    return ad;
}
} // namespace

// "time correlation" feeds the record once, into the A/D window's own correlation, which the
// window shows; each change of its box feeds it once more. The A/D window gone, the window keeps
// its curves and computes nothing.
TEST_F(CorrelationGlueTest, TimeCorrelationFeedsTheRecordOnceIntoTheShownCorrelation)
{
    ScanningPrefs prefs;
    AdDialogOffline* ad = lineScanWithTimeCorrelation("scan0002", dir.filePath("once.DTA"));
    ASSERT_NE(ad, nullptr);
    ASSERT_NE(ad->correlation->computed, nullptr);
    AdDialogCorrelation::RecordCorrelation& rc = *ad->correlation->computed;
    ASSERT_EQ(qv::ExtractedCorrelationWindow::openWindows().size(), 1u);
    auto* w = dynamic_cast<qv::RecordCorrelationWindow*>(qv::ExtractedCorrelationWindow::openWindows().front());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(rc.feeds, 1);
    EXPECT_EQ(w->correlation(), &rc);
    EXPECT_EQ(rc.host, static_cast<qv::ScanningFcsHost*>(w));
    EXPECT_EQ(w->progressStarts(), 1);
    EXPECT_EQ(rc.firstChannelTrace.size(), 199u);
    ASSERT_EQ(w->doc->points.size(), 1u);
    EXPECT_EQ(w->doc->points[0]->units[0]->g, rc.points[0]->units[0]->g);

    auto* bleach = qobject_cast<QCheckBox*>(w->viewWithTag(qv::CorrelationScanningFCS::kTagBleachCorrection));
    ASSERT_NE(bleach, nullptr);
    bleach->setChecked(true);
    EXPECT_EQ(rc.feeds, 2);
    EXPECT_TRUE(rc.isBleachCorrectionOn());
    EXPECT_EQ(w->doc->points[0]->units[0]->g, rc.points[0]->units[0]->g);

    delete ad;
    qvDrainMainQueue();
    ASSERT_EQ(qv::ExtractedCorrelationWindow::openWindows().size(), 1u);
    EXPECT_EQ(w->correlation(), nullptr);
    EXPECT_EQ(w->doc->points.size(), 1u);
    EXPECT_EQ(w->recalculate(), 0);
    w->action(qv::RecordCorrelationWindow::kTagDetectPeaks);
    EXPECT_EQ(w->doc->points.size(), 1u);
    delete w;
    ImageBase::setWindowHooks({});
}

// A correlation window its A/D window left up when it went goes at quit by itself (it leaked).
TEST_F(CorrelationGlueTest, QuitTakesACorrelationWindowLeftByItsAdWindowAlong)
{
    ScanningPrefs prefs;
    AdDialogOffline* ad = lineScanWithTimeCorrelation("scan0003", dir.filePath("left.DTA"));
    ASSERT_NE(ad, nullptr);
    ASSERT_EQ(qv::ExtractedCorrelationWindow::openWindows().size(), 1u);
    qv::ExtractedCorrelationWindow* w = qv::ExtractedCorrelationWindow::openWindows().front();
    delete ad;
    qvDrainMainQueue();
    ASSERT_EQ(qv::ExtractedCorrelationWindow::openWindows().size(), 1u);
    w->closeAtQuit();
    qvDrainMainQueue();
    EXPECT_TRUE(qv::ExtractedCorrelationWindow::openWindows().empty());
    ImageBase::setWindowHooks({});
}

// The scanning trace dragged or copied out of its window carries the record its correlation
// stands for, as the correlation window's own drags do.
TEST_F(CorrelationGlueTest, ScanningTraceCarriesItsRecordOnThePasteboard)
{
    ScanningPrefs prefs;
    // The record's location into pasteboard fields, as the program's start-up reads it.
    setPacketLocationReader([](const void* p) {
        PacketFieldsNS fields;
        if (auto* loc = const_cast<PacketLocation*>(static_cast<const PacketLocation*>(p))) {
            fields.file = &loc->fileWithURL();
            fields.packetPosition = loc->fpos;
            fields.dataID = loc->dataID;
        }
        return fields;
    });
    AdDialogOffline* ad = lineScanWithTimeCorrelation("scan0007", dir.filePath("carried.DTA"));
    ASSERT_NE(ad, nullptr);
    ASSERT_EQ(qv::ExtractedCorrelationWindow::openWindows().size(), 1u);
    auto* w = dynamic_cast<qv::RecordCorrelationWindow*>(qv::ExtractedCorrelationWindow::openWindows().front());
    ASSERT_NE(w, nullptr);
    qv::ScanningFcsTraceWindow* trace = w->traceWindow();
    ASSERT_NE(trace, nullptr);
    GraphViewNS* view = trace->graph();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->delegate(), nullptr);
    const PasteboardItemNS record = ad->pasteboardData();
    ASSERT_FALSE(record.isEmpty());
    const PasteboardWritersNS extra = view->delegate()->graphViewExtraPasteboardItems(view);
    ASSERT_EQ(extra.size(), 1);
    EXPECT_TRUE(extra[0].itemValue() == record);
    delete ad;
    qvDrainMainQueue();
    delete w;
    setPacketLocationReader(nullptr);
    ImageBase::setWindowHooks({});
}

// "time correlation" of an A/D window holding a line scan, with scanning FCS switched on in the
// preferences: the window bins the lines as the binning's definition says while its progress
// indicator runs, shows the per-line trace in a window of its own, and its scanning box shows
// the scanning image, finds its peaks, switches the bleach correction and scanning off.
TEST_F(CorrelationGlueTest, ScanningFcsRecordShowsItsTraceAndImage)
{
    BioImageWindow::install();   // the image windows, as the start-up has them
    ScanningPrefs prefs;
    adfix::Packet p;
    p.id = "scan0001";
    const std::vector<int16_t> x = lineScanOfTwoSpots();
    p.channels.push_back(x);
    const QString path = dir.filePath("scan.DTA");
    adfix::writeFile(path, {p});
    auto* ad = new AdDialogOffline(false, true);
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(0, readRawAdData(ad, &loc));
    const double dt = ad->intervalSec() * 1000.0;
    ad->window()->makeKeyAndOrderFront();
    ASSERT_EQ(0, adOptionMenu().doMenuCommand(AdOptionMenu::kTimeCorrelation));
    ASSERT_EQ(qv::ExtractedCorrelationWindow::openWindows().size(), 1u);
    auto* w = dynamic_cast<qv::RecordCorrelationWindow*>(qv::ExtractedCorrelationWindow::openWindows().front());
    ASSERT_NE(w, nullptr);
    EXPECT_GE(w->progressStarts(), 1);
    EXPECT_FALSE(w->progressRunning());

    // 100 samples a line, the capture 5 samples into it, windows of 3, the second 5 further on.
    const std::vector<int32_t> lines = expectedLineValues(x, 100, 5, 3, 5);
    ASSERT_EQ(lines.size(), 199u);
    EXPECT_EQ(w->correlation()->firstChannelTrace, lines);
    ASSERT_EQ(w->doc->points.size(), 1u);
    const auto& unit = *w->doc->points[0]->units.at(0);
    EXPECT_NEAR(unit.tau.front(), 100 * dt, 1e-9);   // one step a line
    EXPECT_EQ(unit.sampleCountOf(), 199u);

    // The trace: a window of its own, time in seconds over the record, a step a line.
    qv::ScanningFcsTraceWindow* trace = w->traceWindow();
    ASSERT_NE(trace, nullptr);
    EXPECT_TRUE(trace->window()->isVisible());
    graph::Graph* g = trace->graph()->graph();
    EXPECT_EQ(g->firstXAxis()->unit.text, "sec");
    EXPECT_NEAR(g->firstXAxis()->length, 20000 * dt * 0.001, 1e-9);
    EXPECT_NEAR(g->firstXAxis()->valueSpan, 20000 * dt * 0.001 / 200, 1e-12);
    EXPECT_EQ(g->firstYAxis()->start, double(*std::min_element(lines.begin(), lines.end())));
    EXPECT_EQ(g->firstYAxis()->start + g->firstYAxis()->length, double(*std::max_element(lines.begin(), lines.end())));
    (void)trace->graph()->grab();
    ASSERT_EQ(g->plots.count(), 1);
    EXPECT_EQ(dynamic_cast<graph::PlotY<double>*>(g->plots.elementAt(0))->pointCount(0, 0), 199);

    // The show-image box: one column a line, one row a sample of the line, from the capture on.
    qv::ScanningFcsImageWindow* image = qv::ScanningFcsImageWindow::shared();
    ASSERT_NE(image, nullptr);
    EXPECT_FALSE(image->exists());
    auto* show = qobject_cast<QCheckBox*>(w->viewWithTag(qv::CorrelationScanningFCS::kTagShowImage));
    ASSERT_NE(show, nullptr);
    show->setChecked(true);
    ASSERT_TRUE(image->exists());
    EXPECT_TRUE(image->isVisible());
    EXPECT_EQ(qv::ScanningFcsImageWindow::owner(), w->correlation());
    SeqImageOnDisk* img = ImageDocumentList::shared().last();
    ASSERT_NE(img, nullptr);
    ASSERT_NE(BioImageWindow::windowFor(img), nullptr);
    EXPECT_EQ(BioImageWindow::windowFor(img)->window()->title(), "scanning FCS");
    const auto* px = static_cast<const int16_t*>(img->rawDataPtr(0, 0, 0));
    ASSERT_NE(px, nullptr);
    for (int c : {0, 17, 198})
        for (int r : {0, 50, 94})
            EXPECT_EQ(px[r * 200 + c], x[size_t(5 + 100 * c + r)]) << r << "," << c;
    EXPECT_EQ(px[99 * 200 + 199], 0);   // past the record's end

    // Finding the peaks: the bright spot (row 65) comes to the middle of the capture, the dim one
    // 20 samples further on sets the second window; both go to their fields and preferences.
    auto* detect = qobject_cast<QPushButton*>(w->viewWithTag(qv::RecordCorrelationWindow::kTagDetectPeaks));
    ASSERT_NE(detect, nullptr);
    detect->click();
    EXPECT_NEAR(w->correlation()->lineOffsetMs, std::fmod(65 * dt + 0.5 - 0.5 * 100 * dt, 100 * dt), 1e-9);
    EXPECT_NEAR(w->correlation()->secondWindowOffsetMs, 20 * dt, 1e-9);
    EXPECT_EQ(w->getString(qv::CorrelationScanningFCS::kTagLineOffset),
              QString::asprintf("%.2f", w->correlation()->lineOffsetMs));
    EXPECT_NEAR(Pref(QStringLiteral("correlationScanningFCSlineOffset")).floatValue(0), w->correlation()->lineOffsetMs, 1e-6);
    EXPECT_NEAR(Pref(QStringLiteral("correlationScanningFCSsecondWindowOfsMsec")).floatValue(0), 20 * dt, 1e-6);
    // The record keeps them for its parameter file.
    EXPECT_EQ(ad->correlation->lineOffset, w->correlation()->lineOffsetMs);
    EXPECT_EQ(ad->correlation->secondWindowOffsetMsec, w->correlation()->secondWindowOffsetMs);
    EXPECT_TRUE(ad->saveBackHeaderNeeded_);
    // The lines are binned again with the windows on the spots.
    const auto off = int64_t(w->correlation()->lineOffsetMs / dt + 1e-9);
    EXPECT_EQ(w->correlation()->firstChannelTrace, expectedLineValues(x, 100, off, 3, 20));

    // A line count that is no number keeps the one in use.
    w->setString(qv::RecordCorrelationWindow::kTagLineCount, "nan");
    w->action(qv::RecordCorrelationWindow::kTagLineCount);
    EXPECT_EQ(w->correlation()->lineN, 200.0);
    EXPECT_EQ(w->getString(qv::RecordCorrelationWindow::kTagLineCount), "200.0");
    EXPECT_EQ(w->correlation()->firstChannelTrace.size(), 199u);

    // The box off closes the image window; the image stays for the next time.
    show->setChecked(false);
    EXPECT_TRUE(image->exists());
    EXPECT_FALSE(image->isVisible());

    // Bleach correction fits every curve's trace; off again, none.
    auto* bleach = qobject_cast<QCheckBox*>(w->viewWithTag(qv::CorrelationScanningFCS::kTagBleachCorrection));
    ASSERT_NE(bleach, nullptr);
    const int64_t starts = w->progressStarts();
    bleach->setChecked(true);
    EXPECT_EQ(w->progressStarts(), starts + 1);
    EXPECT_EQ(w->doc->points[0]->units[0]->fit.bleachFitted, 1);
    EXPECT_EQ(ad->correlation->settings.bleachCorrection, 1);
    bleach->setChecked(false);
    EXPECT_EQ(w->doc->points[0]->units[0]->fit.bleachFitted, 0);

    // Scanning off: the raw samples are correlated and the trace window goes.
    auto* scanning = qobject_cast<QCheckBox*>(w->viewWithTag(qv::RecordCorrelationWindow::kTagScanningOn));
    ASSERT_NE(scanning, nullptr);
    scanning->setChecked(false);
    EXPECT_FALSE(Pref(QStringLiteral("correlationScanningFCSsw")).getBool(true));
    EXPECT_FALSE(ad->correlation->scanning);
    EXPECT_FALSE(trace->window()->isVisible());
    EXPECT_NEAR(w->doc->points[0]->units[0]->tau.front(), dt, 1e-9);
    EXPECT_EQ(w->doc->points[0]->units[0]->sampleCountOf(), 20000u);

    // The window gone, its image goes with it.
    delete w;
    EXPECT_FALSE(image->exists());
    delete ad;
    qvDrainMainQueue();
    ImageBase::setWindowHooks({});
}

namespace {

// Igor Pro with a front graph of two correlation curves and their lags, all double precision,
// and a float wave of the same length.
struct CorrelationCurvesIgor : FakeIgor {
    CorrelationCurvesIgor()
    {
        topGraphWaves = {QStringLiteral("cell4_lapseMsec"), QStringLiteral("cell4_G1"), QStringLiteral("cell4_G2"),
                         QStringLiteral("cell4_trace")};
        saveByName["cell4_lapseMsec"] = waveFile<double>(kIgorFloat64, {0.01, 0.1, 1.0, 10.0}, "", 1.0, "ms");
        saveByName["cell4_G1"] = waveFile<double>(kIgorFloat64, {0.5, 0.45, 0.3, 0.05}, "", 1.0, "");
        saveByName["cell4_G2"] = waveFile<double>(kIgorFloat64, {0.2, 0.25, 0.1, 0.01}, "", 1.0, "");
        saveByName["cell4_trace"] = waveFile<float>(kIgorFloat32, {1, 2, 3, 4}, "ms", 0.1, "mV");
    }
};

// The import dialog with these rows picked, then OK.
std::function<int64_t(dialogT&)> pickIgorRows(std::vector<int> rows)
{
    return [rows](dialogT& d) -> int64_t {
        auto* table = qobject_cast<QTableView*>(d.viewWithTag(adIgorImportDialog::kTable));
        EXPECT_NE(table, nullptr);
        if (!table)
            return adIgorImportDialog::kCancel;
        for (int r : rows)
            table->selectionModel()->select(table->model()->index(r, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        return adIgorImportDialog::kOK;
    };
}

} // namespace

// Double-precision waves picked in the Igor import are correlation curves: they open in a
// correlation window, one curve per wave over the lag wave, and no A/D window.
TEST_F(CorrelationGlueTest, DoubleWavesFromIgorOpenAsCorrelationCurves)
{
    CorrelationCurvesIgor igor;
    HostGuard guard(&igor);
    const int64_t before = AdDialog::liveCount();
    AdDialogOffline* ad = nullptr;
    ASSERT_EQ(importAdFromIgorWith(pickIgorRows({0, 1, 2}), &ad), 0) << errorMessageStore().toStdString();
    EXPECT_EQ(ad, nullptr);
    EXPECT_EQ(AdDialog::liveCount(), before);
    const auto windows = qv::ExtractedCorrelationWindow::openWindows();
    ASSERT_EQ(windows.size(), 1u);
    qv::ExtractedCorrelation& doc = *windows[0]->doc;
    ASSERT_EQ(doc.points.size(), 2u);
    EXPECT_EQ(doc.pointNames, (QStringList{QStringLiteral("cell4_G1"), QStringLiteral("cell4_G2")}));
    const std::vector<double> g1{0.5, 0.45, 0.3, 0.05}, g2{0.2, 0.25, 0.1, 0.01};
    const auto& u1 = *doc.points[0]->units.front();
    const auto& u2 = *doc.points[1]->units.front();
    ASSERT_GE(u1.g.size(), 4u);
    ASSERT_GE(u2.g.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(u1.g[i], g1[i]);
        EXPECT_DOUBLE_EQ(u2.g[i], g2[i]);
    }
    EXPECT_DOUBLE_EQ(u1.peak, 0.5);
    EXPECT_DOUBLE_EQ(u2.peak, 0.25);
    double lo = 0, hi = 0;
    doc.lagRange(&lo, &hi);
    EXPECT_DOUBLE_EQ(lo, 0.01);
    EXPECT_DOUBLE_EQ(hi, 10.0);
}

// Curves without their lag wave, or with a wave of another length or type, open nothing.
TEST_F(CorrelationGlueTest, IgorCurvesWithoutLagsOrOfMixedWavesOpenNothing)
{
    CorrelationCurvesIgor igor;
    igor.saveByName["cell4_G2"] = waveFile<double>(kIgorFloat64, {0.2, 0.25, 0.1}, "", 1.0, "");
    HostGuard guard(&igor);
    const int64_t before = AdDialog::liveCount();
    struct Case {
        const char* what;
        std::vector<int> rows;
    } cases[] = {
        {"no lag wave", {1}},
        {"a shorter curve", {0, 1, 2}},
        {"a float wave among them", {0, 1, 3}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(importAdFromIgorWith(pickIgorRows(c.rows)), kErrGeneral) << c.what;
        EXPECT_TRUE(qv::ExtractedCorrelationWindow::openWindows().empty()) << c.what;
        EXPECT_EQ(AdDialog::liveCount(), before) << c.what;
    }
}

// The record window's lag-binning field: a new binning computes the record again with it (its
// curves then differ), negative counts are 0, and the binning in use computes nothing again.
TEST_F(CorrelationGlueTest, LagBinningFieldComputesTheRecordAgain)
{
    ScanningPrefs prefs;
    AdDialogOffline* ad = lineScanWithTimeCorrelation("scan0003", dir.filePath("bins.DTA"));
    ASSERT_NE(ad, nullptr);
    ASSERT_NE(ad->correlation->computed, nullptr);
    AdDialogCorrelation::RecordCorrelation& rc = *ad->correlation->computed;
    auto* w = dynamic_cast<qv::RecordCorrelationWindow*>(qv::ExtractedCorrelationWindow::openWindows().front());
    ASSERT_NE(w, nullptr);
    auto* bins = qobject_cast<QLineEdit*>(w->viewWithTag(qv::CorrelationUI::kTagBinningMode));
    ASSERT_NE(bins, nullptr);
    // The field shows the binning the record was computed with.
    const int32_t first = rc.settingsInUse().binFactor;
    ASSERT_NE(first, 0);
    EXPECT_EQ(bins->text(), QString::number(first));
    ASSERT_EQ(rc.feeds, 1);
    const std::vector<double> firstG = rc.points[0]->units[0]->g;
    const auto type = [&](const QString& text) {
        bins->setText(text);
        emit bins->editingFinished();
    };

    type(QStringLiteral("0"));
    EXPECT_EQ(rc.feeds, 2);
    EXPECT_EQ(rc.settingsInUse().binFactor, 0);
    EXPECT_EQ(rc.dialogControlValue(qv::CorrelationUI::kTagBinningMode), 0);
    EXPECT_NE(rc.points[0]->units[0]->g, firstG);
    EXPECT_EQ(w->doc->points[0]->units[0]->g, rc.points[0]->units[0]->g);
    type(QStringLiteral("0"));
    EXPECT_EQ(rc.feeds, 2) << "the binning in use";
    type(QStringLiteral("-3"));
    EXPECT_EQ(bins->text(), "0");
    EXPECT_EQ(rc.feeds, 2) << "-3 is 0, the binning in use";
    type(QString::number(first));
    EXPECT_EQ(rc.feeds, 3);
    EXPECT_EQ(rc.points[0]->units[0]->g, firstG);
    type(QStringLiteral("many"));
    EXPECT_EQ(bins->text(), QString::number(first));
    EXPECT_EQ(rc.feeds, 3);

    delete ad;
    qvDrainMainQueue();
    for (auto* x : qv::ExtractedCorrelationWindow::openWindows())
        delete x;
    ImageBase::setWindowHooks({});
}

namespace {

// The record window of "time correlation" on a two-channel record (data ID `id`): 20000 samples a
// channel at 0.1 ms of a slowly fluctuating intensity, channel 1 following channel 0 in part.
AdDialogOffline* twoChannelsWithTimeCorrelation(const char* id, const QString& path, adfix::Packet* written)
{
    adfix::Packet& p = *written;
    p.id = id;
    p.channels.assign(2, std::vector<int16_t>(20000));
    uint32_t seed = 23;
    double level = 0;
    for (size_t i = 0; i < 20000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double noise = double(seed >> 8) / double(1 << 24) - 0.5;
        level = level * std::exp(-1.0 / 60.0) + noise;
        // A slow drift too, so that the stretch analysed differs from the whole record.
        const double drift = 40.0 * double(i) / 20000.0;
        p.channels[0][i] = int16_t(300 + drift + 40 * level + 9 * noise);
        p.channels[1][i] = int16_t(150 + 20 * level + int((seed >> 20) % 7));
    }
    adfix::writeFile(path, {p});
    auto* ad = new AdDialogOffline(false, true);
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    if (readRawAdData(ad, &loc) != 0) {
        delete ad;
        return nullptr;
    }
    ad->window()->makeKeyAndOrderFront();
    EXPECT_EQ(0, adOptionMenu().doMenuCommand(AdOptionMenu::kTimeCorrelation));
    return ad;
}

// Typed into a field of the window, then Return.
void typeInto(windowT* w, int64_t tag, const QString& text)
{
    auto* f = qobject_cast<QLineEdit*>(w->viewWithTag(tag));
    ASSERT_NE(f, nullptr) << tag;
    f->setText(text);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(f, &enter);
}

// G of both channels of `planar` (channel 0's n samples, then channel 1's) at the lags, in the
// estimators' mode, by a numpy transcription of their definitions.
std::vector<double> numpyAutoCorrelations(const std::vector<int16_t>& planar, int32_t mode,
                                          const std::vector<int32_t>& lags)
{
    std::string bytes(reinterpret_cast<const char*>(planar.data()), planar.size() * 2);
    std::string lagText;
    for (int32_t l : lags)
        lagText += std::to_string(l) + ",";
    const std::string script = std::string("-c \"") +
                               "import sys, numpy as np\n"
                               "d = np.frombuffer(sys.stdin.buffer.read(), dtype='<i2').astype(np.float64)\n"
                               "n = len(d) // 2\n"
                               "mode = " + std::to_string(mode) + "\n"
                               "lags = [" + lagText + "]\n"
                               "def G(a, L):\n"
                               "    if mode == 0:\n"
                               "        lead, direct = a[:len(a) - L], a[L:]\n"
                               "    elif mode == 1:\n"
                               "        m = len(a) // L\n"
                               "        A = a[:m * L].reshape(m, L).sum(1)\n"
                               "        lead, direct = A[:-1], A[1:]\n"
                               "    else:\n"
                               "        w = L // mode\n"
                               "        w = 1 if w < 2 else w\n"
                               "        c = np.convolve(a, np.ones(w), 'valid')\n"
                               "        lead, direct = c[:len(c) - L], c[L:]\n"
                               "    return len(lead) * np.dot(lead, direct) / (lead.sum() * direct.sum()) - 1\n"
                               "for a in (d[:n], d[n:]):\n"
                               "    print(' '.join(repr(G(a, L)) for L in lags))\n"
                               "\"";
    std::string out;
    EXPECT_TRUE(runPython(script, bytes, &out)) << out;
    std::vector<double> v;
    std::istringstream in(out);
    for (double x; in >> x;)
        v.push_back(x);
    return v;
}

// The stretch [first, first + count) of both channels, channel after channel.
std::vector<int16_t> stretchOf(const adfix::Packet& p, int64_t first, int64_t count)
{
    std::vector<int16_t> planar;
    for (const auto& c : p.channels)
        planar.insert(planar.end(), c.begin() + first, c.begin() + first + count);
    return planar;
}

} // namespace

// The analysis start (1019) and length (1018) of the record's window: the record is correlated
// from the start for the length (s), both kept at 0 or above, held to the record; each change
// computes the curves again, the same value computes nothing, and the curves equal a numpy
// transcription of the estimator on that stretch of the samples. "recalculate" computes again;
// the A/D window keeps the stretch for the next "time correlation".
TEST_F(CorrelationGlueTest, AnalysisStartAndLengthCorrelateThatStretchOfTheRecord)
{
    adfix::Packet p;
    AdDialogOffline* ad = twoChannelsWithTimeCorrelation("fcs00007", dir.filePath("stretch.DTA"), &p);
    ASSERT_NE(ad, nullptr);
    ASSERT_NE(ad->correlation->computed, nullptr);
    AdDialogCorrelation::RecordCorrelation* rc = ad->correlation->computed.get();
    auto* w = dynamic_cast<qv::RecordCorrelationWindow*>(qv::ExtractedCorrelationWindow::openWindows().front());
    ASSERT_NE(w, nullptr);
    const double dt = rc->recordIntervalMs();
    ASSERT_NEAR(dt, 0.1, 1e-12);
    ASSERT_EQ(rc->feeds, 1);
    EXPECT_EQ(w->getString(qv::ExtractedCorrelationWindow::kTagAnalysisStart), "0.0");
    EXPECT_EQ(w->getString(qv::ExtractedCorrelationWindow::kTagAnalysisLength), "0.0");
    EXPECT_EQ(rc->points[0]->units[0]->sampleCount, 20000u);
    const std::vector<double> wholeG = rc->points[0]->units[0]->g;

    // The start field: a table of what is typed, what is kept and whether it computes again.
    struct Typed {
        const char* text;
        double kept;
        const char* shown;   // null: as typed
        int64_t feeds;
    };
    for (const Typed& t : {Typed{"0.5", 0.5, nullptr, 2}, Typed{"0.5", 0.5, nullptr, 2}, Typed{"-2", 0.0, "0.0", 3},
                           Typed{"many", 0.0, "0.0", 3}, Typed{"0.5", 0.5, nullptr, 4}}) {
        typeInto(w, qv::ExtractedCorrelationWindow::kTagAnalysisStart, QString::fromLatin1(t.text));
        EXPECT_EQ(rc->time0, t.kept) << t.text;
        EXPECT_EQ(w->doc->time0, t.kept) << t.text;
        EXPECT_EQ(ad->correlation->analysisStartSec, t.kept) << t.text;
        EXPECT_EQ(w->getString(qv::ExtractedCorrelationWindow::kTagAnalysisStart),
                  QString::fromLatin1(t.shown ? t.shown : t.text)) << t.text;
        EXPECT_EQ(rc->feeds, t.feeds) << t.text;
    }
    // From 0.5 s to the end.
    EXPECT_EQ(rc->points[0]->units[0]->sampleCount, 15000u);
    typeInto(w, qv::ExtractedCorrelationWindow::kTagAnalysisLength, QStringLiteral("0.8"));
    EXPECT_EQ(rc->feeds, 5);
    EXPECT_EQ(rc->time1, 0.8);
    const auto r = rc->analysedRange();
    EXPECT_EQ(r.first, 5000);
    EXPECT_EQ(r.count, 8000);
    EXPECT_TRUE(rc->isComplete());
    // Lags up to a tenth of the stretch analysed.
    EXPECT_DOUBLE_EQ(rc->maxLagMs(), 80.0);
    const auto& units = rc->points[0]->units;
    ASSERT_EQ(units.size(), 2u);
    EXPECT_LT(units[0]->tau.back(), 80.0);
    EXPECT_GT(units[0]->tau.back(), 75.0);
    std::vector<int32_t> lags;
    for (const auto& rec : units[0]->intervals)
        lags.push_back(rec.lag);
    const int32_t mode = rc->settingsInUse().binFactor;
    const std::vector<double> ref = numpyAutoCorrelations(stretchOf(p, 5000, 8000), mode, lags);
    ASSERT_EQ(ref.size(), 2 * lags.size());
    for (size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(units[k]->sampleCount, 8000u);
        for (size_t i = 0; i < lags.size(); ++i)
            ASSERT_NEAR(units[k]->g[i], ref[k * lags.size() + i], 1e-11 * (1 + std::fabs(ref[k * lags.size() + i])))
                << "channel " << k << " lag " << lags[i];
    }
    // Each channel's count is the calibrated total of the stretch, which the reports divide by
    // the stretch's duration.
    for (int k = 0; k < 2; ++k) {
        double total = 0;
        for (int64_t i = 5000; i < 13000; ++i)
            total += (double(p.channels[size_t(k)][size_t(i)]) - ad->channels[k].scale0) * ad->channels[k].scale;
        EXPECT_NEAR(rc->pointValue(0, k), total, 1e-9 * std::fabs(total)) << k;
    }
    // The window shows those curves; the whole record's differ.
    EXPECT_EQ(w->doc->points[0]->units[0]->g, units[0]->g);
    EXPECT_NE(std::vector<double>(wholeG.begin(), wholeG.begin() + 20),
              std::vector<double>(units[0]->g.begin(), units[0]->g.begin() + 20));

    // A length past the end is held to the record.
    typeInto(w, qv::ExtractedCorrelationWindow::kTagAnalysisLength, QStringLiteral("5"));
    EXPECT_EQ(rc->feeds, 6);
    EXPECT_EQ(rc->analysedRange().count, 15000);
    // (Each computation lays the curves out anew.)
    EXPECT_EQ(rc->points[0]->units[0]->sampleCount, 15000u);
    // A record's curves can be computed again: the stretch and "recalculate" are shown.
    for (int64_t tag : {qv::ExtractedCorrelationWindow::kTagAnalysisStartLabel, qv::ExtractedCorrelationWindow::kTagAnalysisStart,
                        qv::ExtractedCorrelationWindow::kTagAnalysisLengthLabel, qv::ExtractedCorrelationWindow::kTagAnalysisLength,
                        qv::ExtractedCorrelationWindow::kTagRecalculate})
        EXPECT_FALSE(w->isControlHidden(tag)) << tag;
    // "recalculate" computes the same curves once more.
    const std::vector<double> before = rc->points[0]->units[1]->g;
    auto* again = qobject_cast<QPushButton*>(w->viewWithTag(qv::ExtractedCorrelationWindow::kTagRecalculate));
    ASSERT_NE(again, nullptr);
    again->click();
    EXPECT_EQ(rc->feeds, 7);
    EXPECT_EQ(rc->points[0]->units[1]->g, before);

    // Off and on again: the new correlation analyses the stretch kept, and the fields show it.
    ad->window()->makeKeyAndOrderFront();
    ASSERT_EQ(0, adOptionMenu().doMenuCommand(AdOptionMenu::kTimeCorrelation));
    ad->window()->makeKeyAndOrderFront();
    ASSERT_EQ(0, adOptionMenu().doMenuCommand(AdOptionMenu::kTimeCorrelation));
    ASSERT_EQ(qv::ExtractedCorrelationWindow::openWindows().size(), 1u);
    w = dynamic_cast<qv::RecordCorrelationWindow*>(qv::ExtractedCorrelationWindow::openWindows().front());
    ASSERT_NE(w, nullptr);
    rc = ad->correlation->computed.get();
    EXPECT_EQ(w->getString(qv::ExtractedCorrelationWindow::kTagAnalysisStart), "0.5");
    EXPECT_EQ(w->getString(qv::ExtractedCorrelationWindow::kTagAnalysisLength), "5.0");
    EXPECT_EQ(rc->points[0]->units[1]->sampleCount, 15000u);
    EXPECT_EQ(rc->points[0]->units[1]->g, before);

    delete ad;
    qvDrainMainQueue();
}

// Behind the scanning-FCS trace, the analysed stretch in opaque grey (61440/65535): from the
// start to the start + length, to the graph's right edge without a length, nothing while both
// are 0; the trace axis spans the whole record with the trace at its place in it.
TEST_F(CorrelationGlueTest, TheTraceShadesTheAnalysedStretch)
{
    ScanningPrefs prefs;
    AdDialogOffline* ad = lineScanWithTimeCorrelation("scan0007", dir.filePath("shade.DTA"));
    ASSERT_NE(ad, nullptr);
    auto* w = dynamic_cast<qv::RecordCorrelationWindow*>(qv::ExtractedCorrelationWindow::openWindows().front());
    ASSERT_NE(w, nullptr);
    AdDialogCorrelation::RecordCorrelation& rc = *ad->correlation->computed;
    const int grey = int(std::lround(61440.0 / 65535.0 * 255.0));
    struct Case {
        const char* start;
        const char* length;
        double from, to;   // s; to < 0: the right edge; from = to: no band
        int64_t lines;     // lines of the trace
    };
    // The record: 2 s, 200 lines of 10 ms.
    for (const Case& k : {Case{"0.5", "0.8", 0.5, 1.3, 79}, Case{"0.5", "0", 0.5, -1, 149}, Case{"0", "0", 0, 0, 199},
                          Case{"0", "1.2", 0, 1.2, 119}}) {
        typeInto(w, qv::ExtractedCorrelationWindow::kTagAnalysisStart, QString::fromLatin1(k.start));
        typeInto(w, qv::ExtractedCorrelationWindow::kTagAnalysisLength, QString::fromLatin1(k.length));
        qv::ScanningFcsTraceWindow* trace = w->traceWindow();
        ASSERT_NE(trace, nullptr);
        GraphViewNS* view = trace->graph();
        // On a white ground (the screen's is the window's own grey), so that the band stands out.
        QPalette white = view->palette();
        white.setColor(QPalette::Window, Qt::white);
        view->setPalette(white);
        view->setAutoFillBackground(true);
        const QImage image = view->grab().toImage();
        graph::Axis* x = view->graph()->firstXAxis();
        EXPECT_NEAR(x->start, 0.0, 1e-12);
        EXPECT_NEAR(x->length, 2.0, 1e-9);
        EXPECT_NEAR(x->valueOrigin, k.from, 1e-9) << k.start;
        EXPECT_NEAR(x->valueSpan, 0.01, 1e-12) << k.start << " " << k.length;   // a line, whatever was fed
        EXPECT_EQ(int64_t(rc.firstChannelTrace.size()), k.lines) << k.start << " " << k.length;
        const int x0 = int(std::lround(x->pixelOf(k.from)));
        const int x1 = k.to < 0 ? image.width() : int(std::lround(x->pixelOf(k.to)));
        // The share of grey pixels in a column (the trace and the axes cross some rows).
        auto greyShare = [&](int column) {
            int n = 0;
            for (int y = 0; y < image.height(); ++y) {
                const QColor c = image.pixelColor(column, y);
                n += std::abs(c.red() - grey) <= 1 && c.red() == c.green() && c.green() == c.blue();
            }
            return double(n) / image.height();
        };
        const bool band = k.to != k.from;
        if (band) {
            for (int column : {x0 + 2, (x0 + x1) / 2, x1 - 3}) {
                EXPECT_GT(greyShare(column), 0.8) << k.start << " " << k.length << " column " << column;
            }
            for (int column : {x0 - 3, x1 + 2}) {
                if (column >= 0 && column < image.width()) {
                    EXPECT_LT(greyShare(column), 0.05) << k.start << " " << k.length << " column " << column;
                }
            }
        } else {
            for (int column = 0; column < image.width(); column += 7) {
                EXPECT_LT(greyShare(column), 0.05) << "column " << column;
            }
        }
    }
    delete ad;
    qvDrainMainQueue();
    for (auto* x : qv::ExtractedCorrelationWindow::openWindows())
        delete x;
    ImageBase::setWindowHooks({});
}

// With the bleach correction on, the scanning-FCS trace shows the bleaching fit in red over the
// lines it was fitted to (it showed none): at each of a few columns the red curve lies where the
// trace's own mean over the lines around that column is drawn.
TEST_F(CorrelationGlueTest, RegressionTheTraceShowedNoBleachingFit)
{
    ScanningPrefs prefs;
    AdDialogOffline* ad = lineScanWithTimeCorrelation("scan0008", dir.filePath("fade.DTA"));
    ASSERT_NE(ad, nullptr);
    auto* w = dynamic_cast<qv::RecordCorrelationWindow*>(qv::ExtractedCorrelationWindow::openWindows().front());
    ASSERT_NE(w, nullptr);
    AdDialogCorrelation::RecordCorrelation& rc = *ad->correlation->computed;
    auto* bleach = qobject_cast<QCheckBox*>(w->viewWithTag(qv::CorrelationScanningFCS::kTagBleachCorrection));
    ASSERT_NE(bleach, nullptr);
    bleach->setChecked(true);
    ASSERT_FALSE(rc.points.empty());
    ASSERT_TRUE(rc.points[0]->units[0]->fit.bleachFitted);
    qv::ScanningFcsTraceWindow* trace = w->traceWindow();
    ASSERT_NE(trace, nullptr);
    GraphViewNS* view = trace->graph();
    ASSERT_NE(view, nullptr);
    view->clearDataAndSetNeedsDisplay();
    const QImage image = view->grab().toImage();
    graph::Axis* x = view->graph()->firstXAxis();
    graph::Axis* y = view->graph()->firstYAxis();
    const std::vector<int32_t>& lines = rc.firstChannelTrace;
    ASSERT_GT(lines.size(), 100u);
    int checked = 0;
    for (const double share : {0.25, 0.5, 0.75}) {
        const int64_t line = int64_t(share * double(lines.size()));
        const int column = int(std::lround(x->pixelOf(x->indexValue(double(line)))));
        // The trace's mean over 21 lines about that one, where the graph draws it (the graph's y
        // grows upward, the image's rows downward).
        double sum = 0;
        for (int64_t k = line - 10; k <= line + 10; ++k)
            sum += lines[size_t(k)];
        const double meanRow = image.height() - y->pixelOf(sum / 21.0);
        // The trace is drawn over the fit: where it crosses the red curve at that very column,
        // the red shows in the columns beside it (how often depends on the window's height).
        std::vector<int> red;
        for (int dx = -3; dx <= 3; ++dx)
            for (int row = 0; row < image.height(); ++row) {
                const QColor c = image.pixelColor(std::clamp(column + dx, 0, image.width() - 1), row);
                if (c.red() > 200 && c.green() < 80 && c.blue() < 80)
                    red.push_back(row);
            }
        std::sort(red.begin(), red.end());
        ASSERT_FALSE(red.empty()) << "column " << column;
        const double redRow = 0.5 * (red.front() + red.back());
        EXPECT_NEAR(redRow, meanRow, 0.05 * image.height()) << "column " << column;
        ++checked;
    }
    EXPECT_EQ(checked, 3);
    delete ad;
    qvDrainMainQueue();
    for (auto* c : qv::ExtractedCorrelationWindow::openWindows())
        delete c;
    ImageBase::setWindowHooks({});
}

// While the bleach correction is on, the browser of a record's curves shows each channel's count
// rate before the correction, "c/s(naive)", beside its name (the cross curve has none); the
// column goes with the correction.
TEST_F(CorrelationGlueTest, BleachCorrectionShowsTheNaiveCountRateColumn)
{
    adfix::Packet p;
    p.id = "fcs00004";
    p.scale = 0.5;
    uint32_t seed = 11;
    for (int c = 0; c < 2; ++c) {
        // A level that fades over the record, so that the correction has a bleach to take out.
        std::vector<int16_t> samples(8000);
        for (size_t i = 0; i < samples.size(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            samples[i] = int16_t(300 * (c + 1) * std::exp(-double(i) / 6000.0) + int((seed >> 16) % 31));
        }
        p.channels.push_back(samples);
    }
    const QString path = dir.filePath("naive.DTA");
    adfix::writeFile(path, {p});
    auto* ad = new AdDialogOffline(false, true);
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(0, readRawAdData(ad, &loc));
    ad->window()->makeKeyAndOrderFront();
    ASSERT_EQ(0, adOptionMenu().doMenuCommand(AdOptionMenu::kTimeCorrelation));
    ASSERT_EQ(qv::ExtractedCorrelationWindow::openWindows().size(), 1u);
    auto* w = dynamic_cast<qv::RecordCorrelationWindow*>(qv::ExtractedCorrelationWindow::openWindows().front());
    ASSERT_NE(w, nullptr);
    DataBrowserModel* model = w->browser.model();
    ASSERT_NE(model, nullptr);
    // The count rate stands third, before the fit results.
    EXPECT_EQ(model->columnOfProperty(qv::kColumnCountRate), 2);
    EXPECT_EQ(model->columnOfProperty(qv::kColumnNaiveCountRate), -1);

    auto* bleach = qobject_cast<QCheckBox*>(w->viewWithTag(qv::CorrelationScanningFCS::kTagBleachCorrection));
    ASSERT_NE(bleach, nullptr);
    bleach->setChecked(true);
    const int col = model->columnOfProperty(qv::kColumnNaiveCountRate);
    ASSERT_EQ(col, 2);
    EXPECT_EQ(model->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString(), "c/s(naive)");
    EXPECT_EQ(model->columnOfProperty(qv::kColumnCountRate), 3);

    // The record's duration, and each channel's summed values as the A/D window scales them.
    const double seconds = double(p.channels[0].size()) * ad->intervalSec();
    int unitsSeen = 0, crossSeen = 0;
    for (size_t i = 0; i < w->browser.browserIDs.size(); ++i) {
        const qv::BrowserIDcore& row = w->browser.browserIDs[i];
        if (row.groupIndex != -1 || row.pairIndex != -1)
            continue;
        QVariant v;
        ASSERT_EQ(w->browser.itemData(i + 1, qv::kColumnNaiveCountRate, &v, false), 0);
        if (row.unitIndex < 0) {
            EXPECT_EQ(v.toString(), "-");
            ++crossSeen;
            continue;
        }
        double total = 0;
        for (int16_t x : p.channels[size_t(row.unitIndex)])
            total += (double(x) - ad->channels[row.unitIndex].scale0) * ad->channels[row.unitIndex].scale;
        EXPECT_EQ(v.toString(), QString::asprintf("%.3g", total / seconds)) << row.unitIndex;
        ++unitsSeen;
    }
    EXPECT_EQ(unitsSeen, 2);
    EXPECT_EQ(crossSeen, 1);
    // The copied fit results end each fitted channel's row with its count rate and the naive one
    // (a row whose fit failed says so and stops).
    const std::optional<AttributedString> copied = w->browser.fitResultsText();
    ASSERT_TRUE(copied.has_value());
    int fittedRows = 0;
    for (const QString& line : copied->string().split(QLatin1Char('\n'))) {
        for (int k = 0; k < 2; ++k) {
            if (!line.contains(QStringLiteral("\tch%1\t").arg(k + 1)) || line.contains(QStringLiteral("fit error")))
                continue;
            double total = 0;
            for (int16_t x : p.channels[size_t(k)])
                total += (double(x) - ad->channels[k].scale0) * ad->channels[k].scale;
            EXPECT_TRUE(line.endsWith(QString::asprintf("\t%.3g", total / seconds))) << line.toStdString();
            ++fittedRows;
        }
    }
    EXPECT_GE(fittedRows, 1) << copied->string().toStdString();

    bleach->setChecked(false);
    EXPECT_EQ(model->columnOfProperty(qv::kColumnNaiveCountRate), -1);
    EXPECT_EQ(model->columnOfProperty(qv::kColumnCountRate), 2);
    delete ad;
    qvDrainMainQueue();
}

// The scanning box's fields slide as numbers (they were plain text fields): the lag binning by
// one from 0 to 20, the line count by 0.1, the samples per window by one from 1 to 1000, the
// offsets by 0.001 ms; a slide of the binning computes the record again as typing it does.
TEST_F(CorrelationGlueTest, ScanningBoxFieldsSlideByTheirSteps)
{
    ScanningPrefs prefs;
    AdDialogOffline* ad = lineScanWithTimeCorrelation("scan0005", dir.filePath("slide.DTA"));
    ASSERT_NE(ad, nullptr);
    ASSERT_NE(ad->correlation->computed, nullptr);
    AdDialogCorrelation::RecordCorrelation& rc = *ad->correlation->computed;
    auto* w = dynamic_cast<qv::RecordCorrelationWindow*>(qv::ExtractedCorrelationWindow::openWindows().front());
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(rc.feeds, 1);
    struct Case {
        int64_t tag;
        const char* start;
        double next;
    } cases[] = {
        {qv::CorrelationUI::kTagBinningMode, "20", 20},
        {qv::RecordCorrelationWindow::kTagLineCount, "200.0", 200.1},
        {qv::RecordCorrelationWindow::kTagFramesForCount, "1000", 1000},
        {qv::CorrelationScanningFCS::kTagLineOffset, "0.500", 0.501},
        {qv::CorrelationScanningFCS::kTagSecondWindowOffset, "100.000", 100},
    };
    for (const Case& c : cases) {
        auto* f = qobject_cast<SlideTextEditNS*>(w->viewWithTag(c.tag));
        ASSERT_NE(f, nullptr) << c.tag;
        const std::string before = f->text().toStdString();
        f->setText(QString::fromLatin1(c.start));
        f->doSlideText(-1);
        EXPECT_NEAR(f->text().toDouble(), c.next, 1e-9) << c.tag << " from " << c.start;
        f->setText(QString::fromStdString(before));
        emit f->editingFinished();
    }
    const int64_t feeds = rc.feeds;
    auto* bins = qobject_cast<SlideTextEditNS*>(w->viewWithTag(qv::CorrelationUI::kTagBinningMode));
    const int32_t first = rc.settingsInUse().binFactor;
    ASSERT_LT(first, 20);
    bins->setText(QString::number(first));
    bins->doSlideText(-1);
    EXPECT_EQ(bins->text(), QString::number(first + 1));
    EXPECT_EQ(rc.settingsInUse().binFactor, first + 1);
    EXPECT_EQ(rc.feeds, feeds + 1);

    delete ad;
    qvDrainMainQueue();
    for (auto* x : qv::ExtractedCorrelationWindow::openWindows())
        delete x;
    ImageBase::setWindowHooks({});
}

// An A/D window has one correlation window: shown again while it is on the screen (an Average
// window starting a new average, the next run of an image set's record), the window's
// correlation window gives way to one of what it shows now instead of a second one over it; a
// window whose close box only hides it takes its correlation window off the screen and, shown
// again, brings one back.
TEST_F(CorrelationGlueTest, AnAdWindowShowsOneCorrelationWindowAndHidesItWithItself)
{
    adfix::Packet p;
    p.id = "fcs00003";
    uint32_t seed = 7;
    std::vector<int16_t> samples(20000);
    for (int16_t& v : samples) {
        seed = seed * 1664525u + 1013904223u;
        v = int16_t(200 + (seed >> 27));
    }
    p.channels.push_back(samples);
    const QString path = dir.filePath("hide.DTA");
    adfix::writeFile(path, {p});
    auto* ad = new AdDialogOffline(false, true);
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(0, readRawAdData(ad, &loc));
    ad->window()->makeKeyAndOrderFront();
    ASSERT_EQ(0, adOptionMenu().doMenuCommand(AdOptionMenu::kTimeCorrelation));
    // The correlation windows on the screen, each with the A/D window as its data window.
    auto shown = [ad] {
        int n = 0;
        for (qv::ExtractedCorrelationWindow* w : qv::ExtractedCorrelationWindow::openWindows()) {
            const bool onScreen = w->window() && w->window()->isVisibleNS();
            EXPECT_TRUE(!onScreen || w->parentWindow() == static_cast<windowT*>(ad));
            n += onScreen;
        }
        return n;
    };
    ASSERT_EQ(1, shown());
    ad->show();
    qvDrainMainQueue();
    EXPECT_EQ(1, shown());
    EXPECT_EQ(1u, qv::ExtractedCorrelationWindow::openWindows().size());

    ad->requestClose();
    qvDrainMainQueue();
    EXPECT_FALSE(ad->window()->isVisibleNS());
    EXPECT_EQ(0, shown());
    EXPECT_TRUE(ad->correlationShown);
    ad->show();
    qvDrainMainQueue();
    EXPECT_EQ(1, shown());
    EXPECT_EQ(1u, qv::ExtractedCorrelationWindow::openWindows().size());
    delete ad;
    qvDrainMainQueue();
}

// Regression: an A/D window's time correlation never counted as on, although its window was open
// and correlating: stepping to another sweep left the window on the first sweep's curves, and the
// record's parameter file was never to keep the correlation's settings. Now the window follows
// the sweep shown (one correlation window, of the new sweep) and the record has its entry.
TEST_F(CorrelationGlueTest, RegressionTheTimeCorrelationFollowsTheSweepShown)
{
    std::vector<adfix::Packet> packets;
    for (int s = 0; s < 2; ++s) {
        adfix::Packet p;
        p.id = "fcs0001" + std::to_string(s + 1);
        uint32_t seed = 17u + uint32_t(s);
        std::vector<int16_t> samples(10000);
        for (int16_t& v : samples) {
            seed = seed * 1664525u + 1013904223u;
            v = int16_t(100 + 300 * s + int((seed >> 16) % 41));
        }
        p.channels.push_back(samples);
        packets.push_back(p);
    }
    const QString path = dir.filePath("sweeps.DTA");
    adfix::writeFile(path, packets);
    auto* ad = new AdDialogOffline(false, true);
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(0, readRawAdData(ad, &loc));
    ad->window()->makeKeyAndOrderFront();
    ASSERT_EQ(ad, AdOptionMenu::currentAdWindow());
    EXPECT_FALSE(ad->hasExternalParams());
    ASSERT_EQ(0, adOptionMenu().doMenuCommand(AdOptionMenu::kTimeCorrelation));
    // The calibrated total of a sweep's samples, from the samples written.
    auto total = [&](int s) {
        double t = 0;
        for (int16_t v : packets[size_t(s)].channels[0])
            t += (double(v) - ad->channels[0].scale0) * ad->channels[0].scale;
        return t;
    };
    ASSERT_NE(ad->correlation->computed, nullptr);
    EXPECT_NEAR(ad->correlation->computed->pointValue(0, 0), total(0), 1e-9 * std::fabs(total(0)));
    // The record keeps the correlation it shows in its parameter file.
    EXPECT_TRUE(ad->hasExternalParams());

    auto* box = qobject_cast<QSpinBox*>(ad->viewWithTag(AdDialog::kTagSweep));
    ASSERT_NE(box, nullptr);
    box->setValue(box->value() + 1);
    qvDrainMainQueue();
    ASSERT_EQ(ad->dataIDString(), QStringLiteral("fcs00012"));
    const auto windows = qv::ExtractedCorrelationWindow::openWindows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows.front()->parentWindow(), static_cast<windowT*>(ad));
    ASSERT_NE(ad->correlation->computed, nullptr);
    const AdDialogCorrelation::RecordCorrelation& rc = *ad->correlation->computed;
    EXPECT_NEAR(rc.pointValue(0, 0), total(1), 1e-9 * std::fabs(total(1)));
    EXPECT_EQ(rc.dataName(), QStringLiteral("fcs00012"));
    ASSERT_EQ(windows.front()->doc->points.size(), 1u);
    EXPECT_EQ(windows.front()->doc->points[0]->units[0]->g, rc.points[0]->units[0]->g);
    delete ad;
    qvDrainMainQueue();
}
