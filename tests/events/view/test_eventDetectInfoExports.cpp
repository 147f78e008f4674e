// The event-information window's exports (Igor Pro refused on Linux, binary and text files
// through the save panel, the spreadsheet skipped without one) and its peak graph's traces of
// every event, their average and the current event, with the average copied and saved as text.

#include "events/view/EventDetectInfoWindow.h"
#include "events/view/EventDetectIgorDialog.h"
#include "plot/view/GraphViewNS.h"
#include "platform/gui/PasteboardNS.h"
#include "events/eventDetect.h"
#include "events/eventDetectExport.h"
#include "events/eventDetectFile.h"
#include "events/eventDetectInfo.h"
#include "events/eventDetectRec.h"
#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "plot/plotXY.h"
#include "core/pref.h"
#include "core/qvStatus.h"

#include "scripting/spreadsheet.h"
#include "tests/support/itxReader.h"
#include "tests/support/itxNumpy.h"
#include "tests/support/alertRecorder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QToolButton>

#include <cmath>
#include <cstring>

namespace {

// v = i², one point a millisecond.
class SquaresInfoDetector : public EventDetect {
public:
    float valueAt(int64_t i) const override { return float(i * i); }
    int64_t pointCount() const override { return 30; }
    bool hasData() const override { return true; }
    QString dataName() const override { return QStringLiteral("cell 1"); }
};

void addSquaresEvent(EventDetectSet& set, int32_t peak, float amp = 2)
{
    const int64_t n = set.events.count();
    ASSERT_EQ(0, set.events.resize(n + 1));
    EventDetectUnit u;
    u.isDetected = 1;
    u.startPos = peak - 1;
    u.peakPos = peak;
    u.endPos = peak + 1;
    u.peakAmp = amp;
    *set.events.elementAt(n) = u;
}

// The window attached to a detector with events at 5, 12 and 20 in set 1, the second selected;
// the peak-graph preferences and the save panel put back at the end.
class InfoExports : public ::testing::Test {
protected:
    SquaresInfoDetector d;
    QStringList panelCalls;
    QString chosen;
    void SetUp() override
    {
        EventDetectInfoWindow::install();
        d.sets[0].usesw = true;
        d.resultsValid = true;
        for (int32_t p : {5, 12, 20})
            addSquaresEvent(d.sets[0], p);
        d.selectedEvent = 1;
        EventDetectInfoWindow::setSavePanel([this](QWidget*, const QString& title, const QString& message,
                                                   const QString& name) {
            panelCalls << title + QLatin1Char('|') + message + QLatin1Char('|') + name;
            return chosen;
        });
        EventDetectIgorDialog::setRunner([](EventDetectIgorDialog&) { return int(QDialog::Accepted); });
        EventDetectInfoDialog::setEventDetect(&d);
        QApplication::processEvents();
    }
    void TearDown() override
    {
        EventDetectInfoDialog::setEventDetect(nullptr);
        QApplication::processEvents();
        EventDetectInfoWindow::setSavePanel({});
        EventDetectIgorDialog::setRunner({});
        for (const char* k : {"Average", "AllPeaks", "RawData", "BaselineCorrection", "ScaleX", "ScaleY"})
            Pref(QStringLiteral("DialogEventDetectInfoPeakDisp") + QString::fromLatin1(k)).setValue(QVariant());
    }
    static void peakPref(const char* key, const QVariant& v)
    {
        Pref(QStringLiteral("DialogEventDetectInfoPeakDisp") + QString::fromLatin1(key)).setValue(v);
    }
    static graph::PlotXY<double, double>* trace()
    {
        graph::Graph* g = EventDetectInfoWindow::shared()->peakGraph()->graph();
        return g->plots.count() > 0 ? dynamic_cast<graph::PlotXY<double, double>*>(g->plots.elementAt(0)) : nullptr;
    }
    static std::vector<double> ys(int64_t set)
    {
        const heapT<double>* h = trace()->yData.elementAt(set);
        return std::vector<double>(h->elementAt(0), h->elementAt(0) + h->count());
    }
};

} // namespace

TEST_F(InfoExports, actionMenuHoldsTheExports)
{
    QStringList titles;
    for (QAction* a : EventDetectInfoWindow::shared()->actionMenuButton()->menu()->actions())
        if (!a->isSeparator())
            titles << QString::number(a->data().toInt()) + QLatin1Char(' ') + a->text();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("100 Export to Igor..."), QStringLiteral("101 Copy peak graph"),
                                   QStringLiteral("102 Export to a binary file..."),
                                   QStringLiteral("103 Export to text files..."), QStringLiteral("104 Export to Excel"),
                                   QStringLiteral("110 Event detection settings..."),
                                   QStringLiteral("113 Create event ensemble")}));
}

TEST_F(InfoExports, igorExportsWithoutIgorPro)
{
    HandOverFolders folders;
    EventDetectInfoWindow* w = EventDetectInfoWindow::shared();
    // The peak graph is handed over as Igor Text: the current event's trace and its graph.
    EXPECT_EQ(w->exportPeakGraphToIgor(), 0);
    const QStringList files = folders.itxFiles();
    ASSERT_EQ(files.size(), 1);
    const ItxFile f = readItxFile(files[0]);
    ASSERT_TRUE(f.valid) << f.error;
    ASSERT_EQ(f.waves.size(), 1u);
    EXPECT_EQ(f.waves[0].name, "cell_1_smooth");
    EXPECT_FALSE(f.waves[0].values.empty());
    // Regression: the commands named the wave by the data ID as it stands ("cell 1_smooth"),
    // not as it arrives, so Igor Pro found no such wave.
    EXPECT_EQ(f.commands.back(), "Display cell_1_smooth; ModifyGraph rgb=(0,0,0)");
    // What the graph sends: the current event alone opens a new graph.
    EXPECT_EQ(w->peakGraphIgorCommands(), QStringList{QStringLiteral("Display cell_1_smooth; ModifyGraph rgb=(0,0,0)")});
    peakPref("Average", true);
    peakPref("RawData", true);
    EXPECT_EQ(w->peakGraphIgorCommands(),
              (QStringList{QStringLiteral("Display cell_1_mean; ModifyGraph rgb=(0,0,65535)"),
                           QStringLiteral("AppendToGraph cell_1_raw; ModifyGraph rgb(cell_1_raw)=(0,0,0)")}));
    peakPref("AllPeaks", true);
    EXPECT_EQ(w->peakGraphIgorCommands().size(), 5);
    EXPECT_EQ(w->peakGraphIgorCommands().first(), QStringLiteral("Display cell_1_3; ModifyGraph rgb=(32767,32767,32767)"));
}

// Regression: the peak graph's waves went as double-precision waves without an x unit; the
// traces are single-precision waves whose x runs in the detector's time unit.
TEST_F(InfoExports, peakGraphWavesAreSinglePrecisionInTheTimeUnit)
{
    HandOverFolders folders;
    peakPref("Average", true);
    ASSERT_EQ(EventDetectInfoWindow::shared()->exportPeakGraphToIgor(), 0);
    const QStringList files = folders.itxFiles();
    ASSERT_EQ(files.size(), 1);
    const ItxFile f = readItxFile(files[0]);
    ASSERT_TRUE(f.valid) << f.error;
    ASSERT_EQ(f.waves.size(), 2u);
    for (const ItxWave& w : f.waves) {
        EXPECT_NE(w.flags.find("/S"), std::string::npos) << w.name << " " << w.flags;
        EXPECT_EQ(w.flags.find("/D"), std::string::npos) << w.name << " " << w.flags;
        const std::string scale = "SetScale/P x ";
        bool scaled = false;
        for (const std::string& c : f.commands)
            if (c.rfind(scale, 0) == 0 && c.find("\"ms\", " + w.name) != std::string::npos)
                scaled = true;
        EXPECT_TRUE(scaled) << w.name;
    }
}

TEST_F(InfoExports, textFilesThroughTheSavePanel)
{
    QTemporaryDir dir;
    chosen = dir.filePath(QStringLiteral("cell"));
    addSquaresEvent(d.sets[2], 8);
    EventDetectInfoWindow* w = EventDetectInfoWindow::shared();
    ASSERT_TRUE(w->action(103));
    ASSERT_EQ(panelCalls.size(), 1);
    EXPECT_EQ(panelCalls[0], QStringLiteral("Export to text files|Export detected events as text file(s).  '.txt' is "
                                            "added.|cell 1 event detect"));
    // One document per set, a set without events holding its titles alone.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{QStringLiteral("cell.1.txt"), QStringLiteral("cell.2.txt"),
                                                                    QStringLiteral("cell.3.txt"), QStringLiteral("cell.4.txt")}));
    QFile f(chosen + QStringLiteral(".3.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), d.eventTableText(2));
    chosen.clear();
    EXPECT_EQ(w->exportText(), 257);
}

TEST_F(InfoExports, binaryFileReadsBackIntoAnotherDetector)
{
    QTemporaryDir dir;
    chosen = dir.filePath(QStringLiteral("events.bin"));
    ASSERT_TRUE(EventDetectInfoWindow::shared()->action(102));
    SquaresInfoDetector back;
    ASSERT_EQ(eventDetectReadFile(&back, chosen), 0);
    ASSERT_EQ(back.sets[0].events.count(), 3);
    EXPECT_EQ(back.sets[0].events.elementAt(2)->peakPos, 20);
}

TEST_F(InfoExports, spreadsheetWorkbookIsWrittenAndOpened)
{
    HandOverFolders folders;
    SpreadsheetOpenerRecorder recorder;
    const QStringList& opened = recorder.opened;
    EXPECT_EQ(EventDetectInfoWindow::shared()->exportToExcel(), 0);
    EXPECT_TRUE(EventDetectInfoWindow::shared()->action(104));
    EXPECT_EQ(opened.size(), 2);
    EXPECT_EQ(folders.xlsxFiles().size(), 2);
}

TEST_F(InfoExports, peakGraphDrawsEveryEventTheAverageAndTheCurrentEvent)
{
    peakPref("ScaleX", std::log10(2.0));   // ±2 ms: offsets -2..2
    peakPref("Average", true);
    peakPref("AllPeaks", true);
    EventDetectInfoWindow::shared()->refresh();
    auto* t = trace();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->yData.count(), 5);   // events 3, 2, 1, the average, the current event
    EXPECT_EQ(ys(0), (std::vector<double>{324, 361, 400, 441, 484}));
    const double avg[] = {433.0 / 3, 498.0 / 3, 569.0 / 3, 646.0 / 3, 729.0 / 3};
    const std::vector<double> a = ys(3);
    ASSERT_EQ(a.size(), 5u);
    for (size_t j = 0; j < 5; ++j)
        EXPECT_NEAR(a[j], avg[j], 1e-9) << j;
    EXPECT_EQ(ys(4), (std::vector<double>{100, 121, 144, 169, 196}));
    ASSERT_EQ(t->colors.size(), 5u);
    EXPECT_EQ(t->colors[0], graph::Color::rgb16(32767, 32767, 32767));
    EXPECT_EQ(t->colors[3], graph::Color::rgb16(0, 0, 65535));

    // The average alone: the events are summed, not drawn.
    peakPref("AllPeaks", false);
    EventDetectInfoWindow::shared()->refresh();
    ASSERT_EQ(t->yData.count(), 2);
    EXPECT_NEAR(ys(0)[2], 569.0 / 3, 1e-9);
}

TEST_F(InfoExports, baselineCorrectedRangeFollowsThePeaksAndTheThresholdSign)
{
    peakPref("BaselineCorrection", true);
    d.sets[0].events.elementAt(1)->peakAmp = 6;
    struct Case {
        bool all, average;
        float thres;
        double scaleY;
        double lo, hi;
    } cases[] = {
        {false, false, 1, 0, 0, 6},     // m = the current peak 6: (1 ∓ 1) · 6 / 2
        {false, false, 1, 1, 1.5, 4.5}, // s = 1/2
        {false, true, 1, 0, 0, 6},      // max(mean 10/3, 6)
        {true, false, -1, 0, -6, 0},    // the largest peak, flipped by the negative threshold
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.all << c.average << c.thres << c.scaleY);
        peakPref("AllPeaks", c.all);
        peakPref("Average", c.average);
        peakPref("ScaleY", c.scaleY);
        d.sets[0].detectThresReal = c.thres;
        EventDetectInfoWindow::shared()->refresh();
        const graph::Axis* y = EventDetectInfoWindow::shared()->peakGraph()->graph()->yAxes.elementAt(0);
        EXPECT_DOUBLE_EQ(y->start, c.lo);
        EXPECT_DOUBLE_EQ(y->start + y->length, c.hi);
    }
}

TEST_F(InfoExports, averageCopiedAndSavedAsText)
{
    peakPref("ScaleX", 0.0);   // ±1 ms
    EventDetectInfoWindow* w = EventDetectInfoWindow::shared();
    ASSERT_TRUE(w->copyAverageAsText());
    const QString want = QString::asprintf("%f\t%f\t\n%f\t%f\t\n%f\t%f\t\n", -1.0, 498.0 / 3, 0.0, 569.0 / 3, 1.0,
                                           646.0 / 3);
    EXPECT_EQ(PasteboardNS::general().stringForType(pbNS::String).toStdString(), want.toStdString());
    QTemporaryDir dir;
    chosen = dir.filePath(QStringLiteral("average.txt"));
    {
        QFile old(chosen);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older and much longer file that the average replaces\n");
    }
    ASSERT_EQ(w->saveAverageAsTextFile(), 0);
    EXPECT_EQ(panelCalls.last(), QStringLiteral("|save the average plot as a text file|cell 1"));
    QFile f(chosen);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()).toStdString(), want.toStdString());
    chosen.clear();
    EXPECT_EQ(w->saveAverageAsTextFile(), 257);
}

TEST_F(InfoExports, withoutAnEventNothingIsCopiedOrSent)
{
    d.sets[0].events.resize(0);
    EventDetectInfoWindow* w = EventDetectInfoWindow::shared();
    w->refresh();
    EXPECT_FALSE(w->copyAverageAsText());
    EXPECT_EQ(w->saveAverageAsTextFile(), 256);
    EXPECT_EQ(w->exportPeakGraphToIgor(), 256);
    EXPECT_TRUE(w->peakGraphIgorCommands().isEmpty());
    EXPECT_TRUE(panelCalls.isEmpty());
}

TEST_F(InfoExports, igorDialogStoresItsSettingsOnOkOnly)
{
    const EventDetectIgorSettings before = eventDetectIgorSettings();
    // Cancel after editing keeps the old settings.
    EventDetectIgorDialog::setRunner([](EventDetectIgorDialog& dlg) {
        static_cast<QLineEdit*>(dlg.control(15))->setText(QStringLiteral("0"));
        return int(QDialog::Rejected);
    });
    EXPECT_EQ(EventDetectInfoWindow::shared()->exportToIgor(), 257);
    EXPECT_EQ(eventDetectIgorSettings().peakBinCount, before.peakBinCount);
    // OK: a count of 0 or 1 is stored as 1, a width of -2 as 0; the spare row is turned off.
    EventDetectIgorDialog::setRunner([](EventDetectIgorDialog& dlg) {
        EXPECT_FALSE(dlg.control(23)->isEnabled());
        EXPECT_TRUE(dlg.control(24)->isHidden());
        static_cast<QLineEdit*>(dlg.control(15))->setText(QStringLiteral("0"));
        static_cast<QLineEdit*>(dlg.control(16))->setText(QStringLiteral("1"));
        static_cast<QLineEdit*>(dlg.control(17))->setText(QStringLiteral("7"));
        static_cast<QLineEdit*>(dlg.control(10))->setText(QStringLiteral("-2"));
        static_cast<QLineEdit*>(dlg.control(13))->setText(QStringLiteral("0.25"));
        static_cast<QCheckBox*>(dlg.control(8))->setChecked(true);
        static_cast<QCheckBox*>(dlg.control(5))->setChecked(false);
        EXPECT_FALSE(dlg.control(22)->isEnabled());   // the fit and bin kinds follow the histogram box
        return int(QDialog::Accepted);
    });
    {
        HandOverFolders folders;
        EXPECT_EQ(EventDetectInfoWindow::shared()->exportToIgor(), 0);
        EXPECT_EQ(folders.itxFiles().size(), 1);
    }
    const EventDetectIgorSettings& s = eventDetectIgorSettings();
    EXPECT_EQ(s.peakBinCount, 1);
    EXPECT_EQ(s.openTimeBinCount, 1);
    EXPECT_EQ(s.closeTimeBinCount, 7);
    EXPECT_EQ(s.peakBinWidth, 0.0f);
    EXPECT_EQ(s.openTimeBinWidth, 0.25f);
    EXPECT_EQ(s.closeTimeOn, 1);
    EXPECT_EQ(s.histogramOn, 0);
    EXPECT_EQ(s.spareOn, 0);
    EXPECT_EQ(s.timeUnitCode, before.timeUnitCode);
    eventDetectIgorSettings() = before;
}

// Regression: a bin count typed with a fraction was read as no number and stored as 1 bin; it is
// the whole number it starts with, as an integer field reads it.
TEST_F(InfoExports, RegressionATypedBinCountIsItsWholeNumber)
{
    const EventDetectIgorSettings before = eventDetectIgorSettings();
    const struct {
        const char* typed;
        int32_t stored;
    } cases[] = {{"20.5", 20}, {" 7", 7}, {"12abc", 12}, {"abc", 1}, {"1.9", 1}, {"-3", 1}, {"99999999999", INT32_MAX}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EventDetectIgorDialog dialog(d);
        static_cast<QLineEdit*>(dialog.control(15))->setText(QString::fromLatin1(c.typed));
        dialog.apply();
        EXPECT_EQ(eventDetectIgorSettings().peakBinCount, c.stored);
    }
    eventDetectIgorSettings() = before;
}

// Regression: the dialog read and wrote the packed settings record's widths and counts through
// member pointers as if they were aligned (the sanitizers stopped the program when the dialog
// opened). Every row's stored width and count are shown, and typed ones stored, whatever their
// place in the record.
TEST_F(InfoExports, RegressionTheDialogReadsAndWritesThePackedSettingsInPlace)
{
    const EventDetectIgorSettings before = eventDetectIgorSettings();
    EventDetectIgorSettings& s = eventDetectIgorSettings();
    struct Row {
        int widthTag, countTag;
        float EventDetectIgorSettings::*width;
        int32_t EventDetectIgorSettings::*count;
    };
    const Row rows[] = {
        {10, 15, &EventDetectIgorSettings::peakBinWidth, &EventDetectIgorSettings::peakBinCount},
        {13, 16, &EventDetectIgorSettings::openTimeBinWidth, &EventDetectIgorSettings::openTimeBinCount},
        {14, 17, &EventDetectIgorSettings::closeTimeBinWidth, &EventDetectIgorSettings::closeTimeBinCount},
        {19, 20, &EventDetectIgorSettings::slopeBinWidth, &EventDetectIgorSettings::slopeBinCount},
        {27, 28, &EventDetectIgorSettings::baseBinWidth, &EventDetectIgorSettings::baseBinCount},
        {101, 103, &EventDetectIgorSettings::maxAmpBinWidth, &EventDetectIgorSettings::maxAmpBinCount},
    };
    s.peakBinWidth = 1.5f, s.peakBinCount = 11;
    s.openTimeBinWidth = 2.5f, s.openTimeBinCount = 12;
    s.closeTimeBinWidth = 3.5f, s.closeTimeBinCount = 13;
    s.slopeBinWidth = 4.5f, s.slopeBinCount = 14;
    s.baseBinWidth = 5.5f, s.baseBinCount = 15;
    s.maxAmpBinWidth = 6.5f, s.maxAmpBinCount = 16;
    std::vector<std::pair<QString, QString>> shown;
    EventDetectIgorDialog::setRunner([&rows, &shown](EventDetectIgorDialog& dlg) {
        int k = 0;
        for (const Row& r : rows) {
            auto* w = static_cast<QLineEdit*>(dlg.control(r.widthTag));
            auto* c = static_cast<QLineEdit*>(dlg.control(r.countTag));
            shown.emplace_back(w->text(), c->text());
            w->setText(QString::number(0.25 * (k + 1)));
            c->setText(QString::number(21 + k));
            ++k;
        }
        return int(QDialog::Accepted);
    });
    {
        HandOverFolders folders;
        EXPECT_EQ(EventDetectInfoWindow::shared()->exportToIgor(), 0);
    }
    ASSERT_EQ(shown.size(), std::size(rows));
    for (size_t k = 0; k < std::size(rows); ++k) {
        EXPECT_EQ(shown[k].first, QString::number(1.5 + double(k))) << k;
        EXPECT_EQ(shown[k].second, QString::number(11 + int(k))) << k;
        float w;
        int32_t c;
        std::memcpy(&w, &(s.*rows[k].width), sizeof w);
        std::memcpy(&c, &(s.*rows[k].count), sizeof c);
        EXPECT_EQ(w, float(0.25 * double(k + 1))) << k;
        EXPECT_EQ(c, int32_t(21 + k)) << k;
    }
    eventDetectIgorSettings() = before;
}

TEST_F(InfoExports, graphMenuOffersTheAverageOnlyWhenShown)
{
    GraphViewNS* view = EventDetectInfoWindow::shared()->peakGraph();
    const auto items = [view] {
        QMenu menu;
        view->delegate()->graphViewAddMenuItem(view, &menu);
        QStringList out;
        for (QAction* a : menu.actions())
            if (!a->isSeparator())
                out << a->text() + (a->isEnabled() ? QString() : QStringLiteral(" (off)"));
        return out;
    };
    EXPECT_EQ(items(), (QStringList{QStringLiteral("copy average as text (off)"),
                                    QStringLiteral("save average as a text file (off)"),
                                    QStringLiteral("export all displayed plots to Igor")}));
    peakPref("Average", true);
    EXPECT_EQ(items(), (QStringList{QStringLiteral("copy average as text"), QStringLiteral("save average as a text file"),
                                    QStringLiteral("export all displayed plots to Igor")}));
}

TEST_F(InfoExports, checkBoxesChooseTheTraces)
{
    EventDetectInfoWindow* w = EventDetectInfoWindow::shared();
    auto* average = w->findChild<QCheckBox*>(QStringLiteral("peakDispAverage"));
    auto* raw = w->findChild<QCheckBox*>(QStringLiteral("peakDispRawData"));
    ASSERT_NE(average, nullptr);
    ASSERT_NE(raw, nullptr);
    EXPECT_FALSE(raw->isEnabled());   // this detector has no raw trace of its own
    ASSERT_EQ(trace()->yData.count(), 1);
    average->setChecked(true);
    EXPECT_TRUE(Pref(QStringLiteral("DialogEventDetectInfoPeakDispAverage")).getBool(false));
    EXPECT_EQ(trace()->yData.count(), 2);   // the average and the current event
    average->setChecked(false);
    EXPECT_EQ(trace()->yData.count(), 1);
}

TEST_F(InfoExports, checkBoxesFollowThePreferencesOnRefresh)
{
    EventDetectInfoWindow* w = EventDetectInfoWindow::shared();
    auto* all = w->findChild<QCheckBox*>(QStringLiteral("peakDispAllPeaks"));
    ASSERT_NE(all, nullptr);
    peakPref("AllPeaks", true);
    w->refresh();
    EXPECT_TRUE(all->isChecked());
    peakPref("AllPeaks", false);
    w->refresh();
    EXPECT_FALSE(all->isChecked());
}

// OK in the export dialog hands every set's measures over as one Igor Text file, read back by
// numpy: the peak times and each switched-on measure as waves, worked out here by hand for
// v = i² (1 ms a point), a fixed baseline of 10, a slope over 2 ms and events at 5, 12 and 20
// spanning one point on each side with peak values 1, 2 and 4; histograms by a count of two
// bins with Gaussian fits, made by Igor from the commands after each wave.
TEST_F(InfoExports, igorDialogHandsEachSetsMeasuresOver)
{
    HandOverFolders folders;
    const EventDetectIgorSettings before = eventDetectIgorSettings();
    EventDetectIgorSettings& s = eventDetectIgorSettings();
    s.peakOn = s.baseOn = s.openTimeOn = s.closeTimeOn = s.slopeOn = s.maxAmpOn = s.pulseCountOn = 1;
    s.histogramOn = 1;
    s.gaussFitOn = 1;
    s.binByWidth = 0;
    s.peakBinCount = s.closeTimeBinCount = s.maxAmpBinCount = s.openTimeBinCount = 2;
    s.slopeBinCount = 2;
    s.baseBinCount = 1;
    s.timeUnitCode = -1;   // ms
    d.baseline.baselineMethod = 3;
    d.baseline.fixedBaselineVal = 10;
    d.pulseCountWindowMsec = 10;
    d.sets[0].slopeDetectWidthMsec = 2;
    const float amps[] = {1, 2, 4};
    for (int64_t k = 0; k < 3; ++k)
        d.sets[0].events.elementAt(k)->peakAmp = amps[k];
    // The dialog shows the stored settings and OK keeps them.
    EventDetectIgorDialog::setRunner([](EventDetectIgorDialog&) { return int(QDialog::Accepted); });
    EXPECT_EQ(EventDetectInfoWindow::shared()->exportToIgor(), 0);
    eventDetectIgorSettings() = before;
    const QStringList files = folders.itxFiles();
    ASSERT_EQ(files.size(), 1);
    const ItxByNumpy f = readItxWithNumpy(files[0]);
    ASSERT_TRUE(f.ok) << f.error;
    const std::map<std::string, std::vector<double>> expected = {
        {"cell_1_1_lapse", {5, 12, 20}},
        {"cell_1_1_peak", {1, 2, 4}},
        {"cell_1_1_base", {10, 10, 10}},
        {"cell_1_1_opentm", {2, 2, 2}},
        {"cell_1_1_closetm", {4, 5, 6}},      // the first from point 0
        {"cell_1_1_slope", {10, 24, 40}},     // (v(s + 2) - v(s)) / 2 ms
        {"cell_1_1_pulsecount", {5, 12, 20}}, // the peak times
        {"cell_1_1_maxamp", {1, 2, 4}},       // the peak values
    };
    EXPECT_EQ(f.waves, expected);   // and nothing of the sets without events
    const auto has = [&f](const std::string& c) {
        return std::find(f.commands.begin(), f.commands.end(), c) != f.commands.end();
    };
    EXPECT_TRUE(has("Make cell_1_1_peak_hist;Histogram /B={1.000000,1.500000,2} cell_1_1_peak,cell_1_1_peak_hist"));
    EXPECT_TRUE(has("Duplicate /O cell_1_1_closetm_hist,cell_1_1_closetm_fit;CurveFit gauss cell_1_1_closetm_hist "
                    "/D=cell_1_1_closetm_fit;Display cell_1_1_closetm_hist,cell_1_1_closetm_fit;"
                    "ModifyGraph mode(cell_1_1_closetm_hist)=5,rgb(cell_1_1_closetm_hist)=(61440,0,0)"));
    EXPECT_TRUE(has("TextBox/F=0/A=MT \"cell_1_1_maxamp\""));
    // One bin asked for the bases, one 10 ms pulse-count bin over 15 ms of peaks: neither gets a
    // histogram, and the peak times never do.
    for (const char* w : {"cell_1_1_base", "cell_1_1_pulsecount", "cell_1_1_lapse"})
        EXPECT_FALSE(has(std::string("TextBox/F=0/A=MT \"") + w + "\"")) << w;
}

// Regression: a binary or text export from the Action menu that could not write its file showed
// nothing, so the user believed the events saved.
// Regression: an insert whose event list could not grow was not told: the user saw no new
// event and no reason. It is shown in an alert, and the set keeps its events.
TEST_F(InfoExports, RegressionAnInsertThatFindsNoMemoryIsShownInAnAlert)
{
    listT<EventDetectUnit>& events = d.sets[0].events;
    const int64_t n = events.count();
    // A full list whose next growth asks for more than any memory holds.
    ASSERT_EQ(events.listH.resize(n, false), 0);
    events.increaseNumForExpansion = INT64_MAX / 2 / int64_t(sizeof(EventDetectUnit));
    AlertRecorder alerts;
    ASSERT_TRUE(EventDetectInfoWindow::shared()->action(4));
    EXPECT_EQ(alerts.texts.size(), 1);
    EXPECT_EQ(events.count(), n);
    events.increaseNumForExpansion = 1000;
    AlertRecorder none;
    ASSERT_TRUE(EventDetectInfoWindow::shared()->action(4));
    EXPECT_TRUE(none.texts.isEmpty());
    EXPECT_EQ(events.count(), n + 1);
}

TEST_F(InfoExports, RegressionAFailedExportIsShownInAnAlert)
{
    QTemporaryDir dir;
    chosen = dir.filePath(QStringLiteral("no such folder/events"));
    const struct {
        int tag;
        const char* text;
    } cases[] = {{102, "An error occured. (type: general error)"}, {103, "File write error!"}};
    for (const auto& c : cases) {
        AlertRecorder alerts;
        ASSERT_TRUE(EventDetectInfoWindow::shared()->action(c.tag)) << c.tag;
        EXPECT_EQ(alerts.texts, QStringList{QString::fromLatin1(c.text)}) << c.tag;
    }
    // a cancelled panel is no failure
    chosen.clear();
    AlertRecorder alerts;
    ASSERT_TRUE(EventDetectInfoWindow::shared()->action(102));
    ASSERT_TRUE(EventDetectInfoWindow::shared()->action(103));
    EXPECT_TRUE(alerts.texts.isEmpty());
}

// Regression: "save average as a text file" dropped the save's status, so an average that could
// not be written (a folder that is not there) was told to no one.
TEST_F(InfoExports, RegressionAnAverageThatCouldNotBeSavedIsShownInAnAlert)
{
    peakPref("Average", true);
    GraphViewNS* view = EventDetectInfoWindow::shared()->peakGraph();
    const auto saveItem = [view](QMenu* menu) -> QAction* {
        view->delegate()->graphViewAddMenuItem(view, menu);
        for (QAction* a : menu->actions())
            if (a->text() == QStringLiteral("save average as a text file"))
                return a;
        return nullptr;
    };
    QTemporaryDir dir;
    chosen = dir.filePath(QStringLiteral("no such folder/average.txt"));
    {
        AlertRecorder alerts;
        QMenu menu;
        QAction* save = saveItem(&menu);
        ASSERT_NE(save, nullptr);
        save->trigger();
        EXPECT_EQ(alerts.texts, QStringList{QStringLiteral("An error occured. (type: general error)")});
        EXPECT_FALSE(QFile::exists(chosen));
    }
    // a cancelled panel is no failure
    chosen.clear();
    AlertRecorder alerts;
    QMenu menu;
    saveItem(&menu)->trigger();
    EXPECT_TRUE(alerts.texts.isEmpty());
}

// Regression: the peak graph's waves took their x step from their first two points, which lie two
// samples apart when the sample after the first is ignored; every wave steps one sample's span.
TEST_F(InfoExports, RegressionPeakGraphWavesStepOneSampleAcrossAnIgnoredPoint)
{
    class IgnoringDetector : public SquaresInfoDetector {
    public:
        bool isPointIgnored(int64_t i) const override { return i == 11; }
    } g;
    g.sets[0].usesw = true;
    g.resultsValid = true;
    addSquaresEvent(g.sets[0], 12);
    g.selectedEvent = 0;
    EventDetectInfoDialog::setEventDetect(&g);
    QApplication::processEvents();
    peakPref("ScaleX", std::log10(2.0));   // ±2 ms: samples 10..14, 11 ignored
    HandOverFolders folders;
    ASSERT_EQ(EventDetectInfoWindow::shared()->exportPeakGraphToIgor(), 0);
    const QStringList files = folders.itxFiles();
    ASSERT_EQ(files.size(), 1);
    const ItxFile f = readItxFile(files[0]);
    ASSERT_TRUE(f.valid) << f.error;
    ASSERT_EQ(f.waves.size(), 1u);
    EXPECT_EQ(f.waves[0].values, (std::vector<double>{100, 144, 169, 196}));
    bool scaled = false;
    for (const std::string& c : f.commands)
        if (c.rfind("SetScale/P x ", 0) == 0 && c.find(f.waves[0].name) != std::string::npos) {
            // "SetScale/P x <offset>,<delta>,"ms", <wave>": one millisecond a sample.
            double offset = 0, delta = 0;
            ASSERT_EQ(std::sscanf(c.c_str(), "SetScale/P x %lf,%lf", &offset, &delta), 2) << c;
            EXPECT_DOUBLE_EQ(offset, -2.0) << c;
            EXPECT_DOUBLE_EQ(delta, 1.0) << c;
            scaled = true;
        }
    EXPECT_TRUE(scaled);
    EventDetectInfoDialog::setEventDetect(&d);
    QApplication::processEvents();
}

// Regression: the value range of the peak graph took its samples through the span conversion
// (points in a duration) of the window's absolute times, so data whose times start after 0 (a
// recording time offset) ranged over samples far from the event; it spans the samples around
// the peak, lowest to highest.
TEST_F(InfoExports, RegressionTheValueRangeSpansTheSamplesAroundThePeakOfDataStartingLate)
{
    // v = i², one point a millisecond from 1 s on.
    class LateDetector : public SquaresInfoDetector {
    public:
        double msOfPoint(int64_t i) const override { return 1000.0 + double(i); }
        int64_t pointsForMs(double ms) const override { return int64_t(ms); }
        int64_t pointAtMs(double ms) const override { return int64_t(std::floor(ms - 1000.0)); }
    } g;
    g.sets[0].usesw = true;
    g.resultsValid = true;
    addSquaresEvent(g.sets[0], 12);
    g.selectedEvent = 0;
    EventDetectInfoDialog::setEventDetect(&g);
    QApplication::processEvents();
    struct Case {
        double scaleX, scaleY;
        double lo, hi;
    } cases[] = {
        {0, 0, 121, 169},                  // ±1 ms: samples 11..13
        {1, 0, 4, 484},                    // ±10 ms: samples 2..22
        {0, 1, 133, 157},                  // halved around 145
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scaleX << " " << c.scaleY);
        peakPref("ScaleX", c.scaleX);
        peakPref("ScaleY", c.scaleY);
        // The time axis from the scale, not a range an earlier user zoomed to.
        EventDetectInfoWindow::shared()->peakGraph()->graph()->xAxes.elementAt(0)->setRange(0, 0);
        EventDetectInfoWindow::shared()->refresh();
        const graph::Axis* y = EventDetectInfoWindow::shared()->peakGraph()->graph()->yAxes.elementAt(0);
        EXPECT_DOUBLE_EQ(y->start, c.lo);
        EXPECT_DOUBLE_EQ(y->start + y->length, c.hi);
    }
    EventDetectInfoDialog::setEventDetect(&d);
    QApplication::processEvents();
}
