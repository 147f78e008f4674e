// The correlation browser as a user drives it: Delete removes the selected curves, rows dragged
// between windows are copied (moved within one), the colour dot's double click recolours a curve
// through the colour panel, a group row's double click switches its mean, and the contextual
// menus of browser and plot copy, export and make a new viewer of the chosen curves.
#include "fcs/view/CorrelationWindow.h"
#include "fcs/CorrelationParam.h"
#include "fcs/correlationFitText.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/PasteboardNS.h"
#include "platform/gui/WindowNS.h"
#include "platform/dispatch/qvDispatch.h"
#include "tests/fcs/correlationFixtures.h"
#include "tests/fcs/view/correlationBrowserDriving.h"
#include "tests/support/itxReader.h"
#include "tests/support/privateTmpDir.h"
#include "core/appleScript.h"
#include "ui/dialogT.h"
#include "ui/idleTimer.h"
#include "ui/menuT.h"
#include "ui/messageT.h"
#include "ui/wincNS.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>

using qv::ExtractedCorrelationWindow;

namespace {

const std::vector<double> kLags = {0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 20};

// A document whose own correlation holds one named curve per entry, each flat at its value.
std::unique_ptr<qv::ExtractedCorrelation> namedCurves(const QStringList& names)
{
    auto doc = std::make_unique<qv::ExtractedCorrelation>();
    doc->setup(names.size(), 1, &kLags, 0, nullptr, false, kLags.front(), kLags.back());
    for (qsizetype i = 0; i < names.size(); ++i) {
        auto& u = *doc->points[size_t(i)]->units[0];
        u.g.assign(kLags.size(), 0.1 * double(i + 1));
        u.updatePeak();
    }
    doc->pointNames = names;
    return doc;
}

class CorrelationBrowserTest : public ::testing::Test, protected CorrelationBrowserDriving {
protected:
    // What the plot menu's "Export to Igor" hands over: the one command file, read back (its
    // error says what went wrong).
    static ItxFile exportedFromThePlotMenu(ExtractedCorrelationWindow* w)
    {
        HandOverFolders folders;
        menuItem(w->plot, "Export to Igor")->trigger();
        const QStringList files = folders.itxFiles();
        if (files.size() != 1) {
            ItxFile none;
            none.error = "handed over " + std::to_string(files.size()) + " command files, not one";
            return none;
        }
        return readItxFile(files.front());
    }
    // The program's shared correlation settings, which a window's panel writes, as the test found
    // them: a later test's window starts from them.
    CorrelationParam saved = correlationParam();
    void TearDown() override
    {
        for (ExtractedCorrelationWindow* w : ExtractedCorrelationWindow::openWindows())
            delete w;
        qvDrainMainQueue();
        correlationParam() = saved;
    }
};

} // namespace

// Delete removes the selected curve; the curves that stay keep their own names (the names run
// beside the curves and must lose the same entry).
TEST_F(CorrelationBrowserTest, DeleteKeyRemovesTheSelectedCurveAndKeepsTheOthersNames)
{
    ExtractedCorrelationWindow* w = ExtractedCorrelationWindow::showDocument(namedCurves({"a", "b", "c"}), "cells");
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(rowNames(w), (QStringList{"1a", "2b", "3c"}));
    select(w, {0});
    ASSERT_EQ(w->browser.selectedItemIDs(0, true).count(), 1);
    pressKey(w, Qt::Key_Backspace);
    EXPECT_EQ(rowNames(w), (QStringList{"1b", "2c"}));
    EXPECT_DOUBLE_EQ(w->doc->points.at(0)->units.at(0)->g.front(), 0.2);
    select(w, {0, 1});
    pressKey(w, Qt::Key_Backspace);
    EXPECT_TRUE(rowNames(w).isEmpty());
    EXPECT_TRUE(w->doc->points.empty());
}

// Both keys a user presses to delete rows do it (Backspace, the Mac "delete" key, and the PC
// keyboard's Delete key); other keys delete nothing.
TEST_F(CorrelationBrowserTest, BackspaceAndTheDeleteKeyBothDeleteAndOtherKeysDoNot)
{
    struct Case {
        int key;
        QStringList left;
    };
    const Case cases[] = {
        {Qt::Key_Delete, {"1a", "2c"}},
        {Qt::Key_Backspace, {"1a", "2c"}},
        {Qt::Key_Left, {"1a", "2b", "3c"}},
        {Qt::Key_D, {"1a", "2b", "3c"}},
        {Qt::Key_Escape, {"1a", "2b", "3c"}},
    };
    for (const Case& c : cases) {
        ExtractedCorrelationWindow* w = ExtractedCorrelationWindow::showDocument(namedCurves({"a", "b", "c"}), "keys");
        ASSERT_NE(w, nullptr);
        select(w, {1});
        ASSERT_EQ(w->browser.selectedItemIDs(0, true).count(), 1);
        pressKey(w, c.key);
        EXPECT_EQ(rowNames(w), c.left) << c.key;
        EXPECT_EQ(w->doc->points.size(), size_t(c.left.size())) << c.key;
        delete w;
        qvDrainMainQueue();
    }
}

// Rows dragged onto another window's browser are copied into a new group there; onto their own
// window's group they move; the plot then shows what each window holds.
TEST_F(CorrelationBrowserTest, DraggedRowsAreCopiedToAnotherWindowAndMovedWithinOne)
{
    ExtractedCorrelationWindow* a = ExtractedCorrelationWindow::showDocument(namedCurves({"a", "b"}), "A");
    ExtractedCorrelationWindow* b = ExtractedCorrelationWindow::showDocument(namedCurves({"x"}), "B");
    std::unique_ptr<QMimeData> data(drag(a, {1}));
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(dropOnTop(b, data.get()));
    ASSERT_EQ(b->doc->multiList.size(), 1u);
    EXPECT_EQ(rowNames(b), (QStringList{"1x", "b"}));   // a group of one curve is named by it
    EXPECT_EQ(a->doc->points.size(), 2u);

    // Within a: curve a onto the group that now exists there? a has none; onto its own curves it
    // makes a group of a and leaves the own list.
    std::unique_ptr<QMimeData> own(drag(a, {0}));
    ASSERT_TRUE(dropOnTop(a, own.get()));
    EXPECT_EQ(rowNames(a), (QStringList{"1b", "a"}));
    // b's group row dropped on b's own curve row: b's group stays a group.
    std::unique_ptr<QMimeData> group(drag(b, {1}));
    ASSERT_TRUE(dropOnTop(b, group.get(), 0));
    EXPECT_EQ(b->doc->multiList.size(), 1u);
    // a's group onto b's group: its mean joins b's group.
    std::unique_ptr<QMimeData> again(drag(a, {1}));
    ASSERT_TRUE(dropOnTop(b, again.get(), 1));
    ASSERT_EQ(b->doc->multiList.size(), 1u);
    EXPECT_EQ(b->doc->multiList[0]->items.size(), 2u);
    EXPECT_EQ(a->doc->multiList.size(), 1u);
}

// A drag names its window by the process and a key, never by an address: a drag from another
// process, from a window that has closed since, or naming a row that is no longer there, is
// refused and changes nothing.
TEST_F(CorrelationBrowserTest, DropsFromElsewhereAreRefused)
{
    ExtractedCorrelationWindow* a = ExtractedCorrelationWindow::showDocument(namedCurves({"a"}), "A");
    ExtractedCorrelationWindow* b = ExtractedCorrelationWindow::showDocument(namedCurves({"x"}), "B");
    const QString type = qv::CorrelationBrowserT::dragType();
    auto dropBytes = [&](const QByteArray& bytes) {
        PasteboardItemNS item;
        item.setData(bytes, type);
        std::unique_ptr<QMimeData> m(PasteboardNS::mimeDataForItems({item}));
        return dropOnTop(b, m.get());
    };
    const QByteArray pid = QByteArray::number(qint64(::getpid()));
    const QByteArray key = QByteArray::number(quint64(a->key()));
    const QByteArray row = "-1 0 0 -1 0 0 0\n";
    EXPECT_FALSE(dropBytes(QByteArray::number(qint64(::getpid()) + 1) + ' ' + key + '\n' + row));
    EXPECT_FALSE(dropBytes(pid + " 999999\n" + row));
    EXPECT_FALSE(dropBytes(pid + ' ' + key + "\n-1 0 0 -1 5 0 0\n"));   // point 6 of one
    EXPECT_FALSE(dropBytes(pid + ' ' + key + "\n3 -1 0 -1 0 0 0\n"));   // a group that is not there
    EXPECT_FALSE(dropBytes(pid + ' ' + key + "\nnot numbers\n"));
    EXPECT_FALSE(dropBytes(pid + ' ' + key + "\n"));
    EXPECT_TRUE(b->doc->multiList.empty());
    std::unique_ptr<QMimeData> data(drag(a, {0}));
    delete a;
    EXPECT_FALSE(dropOnTop(b, data.get()));
    EXPECT_TRUE(b->doc->multiList.empty());
    ASSERT_TRUE(dropBytes(pid + ' ' + QByteArray::number(quint64(b->key())) + '\n' + row));
    EXPECT_EQ(b->doc->multiList.size(), 1u);
}

// Double click on the colour dot: the colour panel, answered like a user, recolours the curve.
TEST_F(CorrelationBrowserTest, ColourDotDoubleClickRecoloursTheCurve)
{
    ExtractedCorrelationWindow* w = ExtractedCorrelationWindow::showDocument(namedCurves({"a"}), "A");
    bool shown = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* panel = qobject_cast<QColorDialog*>(QApplication::activeModalWidget())) {
            shown = true;
            panel->setCurrentColor(QColor(0, 0x80, 0xff));
            panel->accept();
        }
    });
    answer.start(20);
    const QModelIndex dot = indexOf(w, 0, qv::kColumnColor);
    doubleClick(w, dot);
    answer.stop();
    EXPECT_TRUE(shown);
    const RGBColor c = w->doc->points[0]->units[0]->color;
    EXPECT_EQ(c, (RGBColor{0, 0x8080, 0xffff}));
}

// Double click on a group row switches its mean on and off; while on, the group's row draws the
// averaged curve.
TEST_F(CorrelationBrowserTest, GroupRowDoubleClickSwitchesItsMean)
{
    ExtractedCorrelationWindow* w = ExtractedCorrelationWindow::showDocument(namedCurves({"a", "b"}), "A");
    select(w, {0, 1});
    std::unique_ptr<QMimeData> data(drag(w, {0, 1}));
    // Both curves into one group: onto a group row, so drop the second onto the first's group.
    ASSERT_TRUE(dropOnTop(w, data.get()));
    ASSERT_EQ(w->doc->multiList.size(), 2u);
    std::unique_ptr<QMimeData> second(drag(w, {1}));
    ASSERT_TRUE(dropOnTop(w, second.get(), 0));
    ASSERT_EQ(w->doc->multiList.size(), 1u);
    qv::CorrelationMulti& g = *w->doc->multiList[0];
    EXPECT_EQ(g.items.size(), 2u);
    EXPECT_FALSE(g.enabled);
    doubleClick(w, indexOf(w, 0));
    ASSERT_TRUE(g.enabled);
    // The rows were rebuilt; the clicked row stays selected.
    ASSERT_EQ(w->browser.selectedItemIDs(0, true).count(), 1);
    EXPECT_EQ(*w->browser.selectedItemIDs(0, true).elementAt(0), w->browser.root->children().at(0)->itemID());
    ASSERT_TRUE(g.valid);
    // The mean of 0.1 and 0.2.
    EXPECT_NEAR(g.mean.points.at(0)->units.at(0)->g.front(), 0.15, 1e-12);
    doubleClick(w, indexOf(w, 0));
    EXPECT_FALSE(g.enabled);
}

// The browser's menu: its items; "create a correlation viewer" opens a new window with copies of
// the chosen curves; "copy fit results" and Copy with the browser focused give the table rows.
TEST_F(CorrelationBrowserTest, BrowserMenuMakesAViewerAndCopiesResults)
{
    ExtractedCorrelationWindow* w = ExtractedCorrelationWindow::showDocument(namedCurves({"a", "b"}), "A");
    const auto items = openMenu(w->browser);
    std::vector<QString> titles;
    for (const auto& [t, on] : items)
        titles.push_back(t);
    EXPECT_EQ(titles, (std::vector<QString>{"deselect all", "select all", "copy fit results", "copy G values as text",
                                            "export G values to Excel", "create a correlation viewer"}));
    EXPECT_TRUE(items[0].second);

    select(w, {1});
    menuItem(w->browser, "create a correlation viewer")->trigger();
    const auto windows = ExtractedCorrelationWindow::openWindows();
    ASSERT_EQ(windows.size(), 2u);
    ExtractedCorrelationWindow* viewer = windows[1];
    EXPECT_EQ(rowNames(viewer), (QStringList{"b"}));
    EXPECT_EQ(w->doc->points.size(), 2u);   // the source keeps its curves
    EXPECT_EQ(w->doc->points[1]->marked, 0);

    menuItem(w->browser, "deselect all")->trigger();
    EXPECT_EQ(w->browser.selectedItemIDs(0, true).count(), 0);
    menuItem(w->browser, "copy fit results")->trigger();
    const QString text = PasteboardNS::general().stringForType(pbNS::String);
    const QString rows = qv::correlationFitText(*w->doc, 0, 0, 1, true).string() +
                         qv::correlationFitText(*w->doc, 1, 0, 1, true).string();
    EXPECT_EQ(text, rows);
    PasteboardNS::general().clearContents();
    view(w)->window()->show();
    view(w)->window()->activateWindow();
    view(w)->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    ASSERT_TRUE(view(w)->hasFocus());
    messageT copy;
    copy.code = cmd::copy;
    EXPECT_EQ(w->doCommand(&copy), 0);
    EXPECT_EQ(PasteboardNS::general().stringForType(pbNS::String), text);
    menuItem(w->browser, "select all")->trigger();
    EXPECT_EQ(w->browser.selectedItemIDs(0, true).count(), 2);
}

// The plot's menu: Copy, Export to Igor and the two layout items; the export hands over every
// chosen curve.
TEST_F(CorrelationBrowserTest, PlotMenuExportsTheChosenCurvesToIgor)
{
    auto doc = namedCurves({"a", "b"});
    doc->name = QStringLiteral("cells");
    ExtractedCorrelationWindow* w = ExtractedCorrelationWindow::showDocument(std::move(doc), "A");
    const auto items = openMenu(w->plot);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].first, "Copy");
    EXPECT_EQ(items[1].first, "Export to Igor");
    EXPECT_EQ(items[2].first, "add to Layout");
    EXPECT_EQ(items[3].first, "add to Layout");
    const ItxFile f = exportedFromThePlotMenu(w);
    ASSERT_TRUE(f.error.empty()) << f.error;
    int graphs = 0;
    for (const std::string& c : f.commands)
        graphs += c.rfind("Display /N=", 0) == 0 ? 1 : 0;
    EXPECT_EQ(graphs, 2);
}

// The overlay export sent the curves as they are stored whatever the normalise box said, so with
// the curves shown normalised Igor Pro got other values than the plot. Normalised, each curve goes
// divided by its peak, as drawn.
TEST_F(CorrelationBrowserTest, RegressionTheOverlayExportSendsNormalisedCurvesAsShown)
{
    for (const bool normalised : {false, true}) {
        SCOPED_TRACE(normalised ? "normalised" : "as stored");
        auto doc = namedCurves({"a", "b"});
        // Curve b: diffusion through a 3-D focus, G0 0.2, tauD 1 ms, kappa 5.
        auto& b = *doc->points[1]->units[0];
        for (size_t i = 0; i < kLags.size(); ++i)
            b.g[i] = 0.2 / (1 + kLags[i]) / std::sqrt(1 + kLags[i] / 25);
        b.updatePeak();
        ExtractedCorrelationWindow* w = ExtractedCorrelationWindow::showDocument(std::move(doc), "A");
        w->setControlState(ExtractedCorrelationWindow::kTagNormalise, normalised);
        select(w, {1});
        const ItxFile f = exportedFromThePlotMenu(w);
        ASSERT_TRUE(f.error.empty()) << f.error;
        const ItxWave* curve = nullptr;
        for (const auto& wave : f.waves)
            if (!curve && wave.name.find("lapse") == std::string::npos && !wave.values.empty())
                curve = &wave;
        ASSERT_NE(curve, nullptr);
        // As stored the first lag holds about 0.198; normalised it is about 1 (divided by its peak,
        // or by the G0 a fit finds, 0.2).
        EXPECT_NEAR(curve->values.front(), normalised ? 1.0 : 0.198, normalised ? 0.05 : 0.001) << curve->name;
        delete w;
        qvDrainMainQueue();
    }
}

// A group row stands for its mean: its export sends the averaged curve (a mean of plain FCS
// curves as well as one with cross-correlation data).
TEST_F(CorrelationBrowserTest, GroupRowExportSendsTheAveragedCurve)
{
    ExtractedCorrelationWindow* w = ExtractedCorrelationWindow::showDocument(namedCurves({"a", "b"}), "A");
    std::unique_ptr<QMimeData> both(drag(w, {0, 1}));
    ASSERT_TRUE(dropOnTop(w, both.get()));
    std::unique_ptr<QMimeData> second(drag(w, {1}));
    ASSERT_TRUE(dropOnTop(w, second.get(), 0));
    ASSERT_EQ(w->doc->multiList.size(), 1u);
    qv::CorrelationMulti& g = *w->doc->multiList[0];
    g.enabled = 1;
    g.valid = 0;
    w->refreshPlots();
    ASSERT_TRUE(g.valid);
    select(w, {0});
    const ItxFile f = exportedFromThePlotMenu(w);
    ASSERT_TRUE(f.error.empty()) << f.error;
    const ItxWave* mean = nullptr;
    for (const auto& wave : f.waves)
        if (wave.name.rfind("mean", 0) == 0 && wave.name.find("lapse") == std::string::npos)
            mean = &wave;
    ASSERT_NE(mean, nullptr);
    ASSERT_FALSE(mean->values.empty());
    EXPECT_NEAR(mean->values.front(), 0.15, 1e-9);   // the mean of 0.1 and 0.2, as Igor text holds it
}

// A row standing for several curves sent them point by point, each point's units together; the
// export goes a unit at a time over every point, so Igor Pro's graphs come unit by unit.
TEST_F(CorrelationBrowserTest, RegressionASeveralCurveRowWasExportedPointByPointNotUnitByUnit)
{
    // One enabled group of two means, each of a correlation of two points of two curves and
    // their cross curve.
    const std::vector<double>& tau = kLags;
    auto corr = [&](const std::string& name, double level) {
        std::vector<std::vector<uint8_t>> points;
        for (int i = 0; i < 2; ++i) {
            std::vector<std::vector<uint8_t>> units;
            for (int k = 0; k < 2; ++k)
                units.push_back(fixture::unit(std::vector<double>(tau.size(), level + 0.1 * (i + 2 * k)), tau));
            const std::vector<uint8_t> cross = fixture::unit(std::vector<double>(tau.size(), level / 2), tau);
            points.push_back(fixture::point(units, &cross));
        }
        return fixture::correlation(name, tau, 2, points, 1);
    };
    const auto bytes = fixture::file(
        {fixture::group({fixture::mean({fixture::segmentMean({corr("c1", 0.1)})}),
                         fixture::mean({fixture::segmentMean({corr("c2", 0.3)})})},
                        true, true)});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("several.qvcor"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    }
    ExtractedCorrelationWindow* w = nullptr;
    ASSERT_EQ(ExtractedCorrelationWindow::openFile(fileT(QUrl::fromLocalFile(path)), &w), 0);
    ASSERT_EQ(w->doc->multiList.size(), 1u);
    qv::CorrelationMulti& g = *w->doc->multiList[0];
    ASSERT_TRUE(g.enabled);
    g.valid = 0;
    w->refreshPlots();
    ASSERT_TRUE(g.valid) << g.mean.name.toStdString();
    // The group's row, which stands for several curves.
    int groupRow = -1;
    const auto& top = w->browser.root->children();
    for (int i = 0; i < int(top.size()) && groupRow < 0; ++i) {
        qv::ResolvedRow r;
        if (w->resolveBrowserID(&r, top.at(i)->itemID()) == 0 && r.group && r.meanIndex == -1 && !r.target)
            groupRow = i;
    }
    ASSERT_GE(groupRow, 0) << rowNames(w).join('|').toStdString();
    ASSERT_EQ(g.mean.pointList().size(), 2u);
    ASSERT_EQ(g.mean.pointList().front()->units.size(), 2u);
    select(w, {groupRow});
    const ItxFile f = exportedFromThePlotMenu(w);
    ASSERT_TRUE(f.error.empty()) << f.error;
    std::vector<std::string> graphs;
    for (const std::string& c : f.commands)
        if (c.rfind("Display /N=", 0) == 0)
            graphs.push_back(c.substr(11, c.find(' ', 11) - 11));
    // "_<point>_fccs", "_<point>_<unit + 1>": the cross curves over both points, then unit 1, then unit 2.
    const std::vector<std::string> tails = {"_0_fccs", "_1_fccs", "_0_1", "_1_1", "_0_2", "_1_2"};
    ASSERT_EQ(graphs.size(), tails.size());
    for (size_t i = 0; i < tails.size(); ++i)
        EXPECT_TRUE(graphs[i].size() >= tails[i].size() &&
                    graphs[i].compare(graphs[i].size() - tails[i].size(), tails[i].size(), tails[i]) == 0)
            << graphs[i];
}

namespace {

// Plays the spike-timing source of a time-course plot: seven events at most per bin, and a
// table of peak times for the curve asked for.
class SpikeSourceWindow : public ExtractedCorrelationWindow {
public:
    std::vector<double> binWidthsAsked;
    int64_t unitAsked = -1, pointAsked = -1;
    static SpikeSourceWindow* open(std::unique_ptr<qv::ExtractedCorrelation> doc)
    {
        return static_cast<SpikeSourceWindow*>(present(new SpikeSourceWindow, std::move(doc), "spikes", nullptr));
    }
    int64_t maxEventCountPerBin(int64_t, int64_t, double binWidth) override { return binWidth >= 1 ? 7 : 3; }
    void eventPeakTimes(int64_t unit, int64_t point, double binWidth, QString* text, std::vector<int32_t>*,
                        std::vector<double>*) override
    {
        unitAsked = unit;
        pointAsked = point;
        binWidthsAsked.push_back(binWidth);
        if (text)
            *text = QStringLiteral("time [ms]\n1.5\n4.25\n");
    }
};

// The dialog that is open now, as its window object.
dialogT* openEventPeakDialog()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* win = qobject_cast<WindowNS*>(top); win && win->isVisible() && win->title() == "export event peak time")
            return dynamic_cast<dialogT*>(windowtOf(win));
    return nullptr;
}

} // namespace

// Spike timing: the menu offers the event-peak export for a single curve only, and the raw data
// set only with a spike-timing data set. The dialog remembers its bin width, shows the largest
// count per bin for it, and with bins switched off hands over a bin width of 0.
TEST_F(CorrelationBrowserTest, SpikeModeExportsEventPeakTimesOfOneCurve)
{
    qv::eventPeakExportSettings() = qv::EventPeakExportSettings();
    SpikeSourceWindow* w = SpikeSourceWindow::open(namedCurves({"a", "b"}));
    ASSERT_NE(w, nullptr);
    // Off: neither correlation nor spike-timing items.
    w->setInt(ExtractedCorrelationWindow::kTagMode, ExtractedCorrelationWindow::kModeOff);
    auto items = openMenu(w->browser);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].first, "deselect all");
    EXPECT_EQ(items[1].first, "select all");
    w->setInt(ExtractedCorrelationWindow::kTagMode, ExtractedCorrelationWindow::kModeSpike);
    ASSERT_TRUE(w->isSpikeModeOn());
    items = openMenu(w->browser);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[2].first, "export event peak time... (A SINGLE ITEM MUST BE CHOSEN!");
    EXPECT_FALSE(items[2].second);
    EXPECT_EQ(items[3].first, "export raw spike timing data set to Igor");
    EXPECT_FALSE(items[3].second);   // no spike-timing data set behind curves read from a file

    select(w, {1});
    items = openMenu(w->browser);
    ASSERT_EQ(items[2].first, "export event peak time...");
    ASSERT_TRUE(items[2].second);
    PasteboardNS::general().clearContents();
    QString shownCount, shownCurve;
    QTimer::singleShot(0, [&] {
        dialogT* d = openEventPeakDialog();
        ASSERT_NE(d, nullptr);
        shownCurve = d->getString(7);
        shownCount = d->getString(6);
        d->setString(3, QStringLiteral("0.5"));
        d->action(1);
    });
    menuItem(w->browser, "export event peak time...")->trigger();
    EXPECT_EQ(shownCurve, "pos: 1 chan: 0");
    EXPECT_EQ(shownCount, "max event count / bin: 7");
    EXPECT_EQ(w->pointAsked, 1);
    EXPECT_EQ(w->unitAsked, 0);
    ASSERT_EQ(w->binWidthsAsked, std::vector<double>{0.5});
    EXPECT_DOUBLE_EQ(qv::eventPeakExportSettings().binWidth, 0.5);
    EXPECT_EQ(PasteboardNS::general().stringForType(pbNS::String), "time [ms]\n1.5\n4.25\n");

    // Again: 0.5 is shown; bins off, into a file.
    const QString path = QDir::temp().filePath(QStringLiteral("qv-peaks-%1.csv").arg(getpid()));
    QString proposed;
    qv::ExtractedCorrelationWindow::setCsvSavePanel([&](const QString& name) {
        proposed = name;
        return path;
    });
    QString shownWidth;
    QTimer::singleShot(0, [&] {
        dialogT* d = openEventPeakDialog();
        ASSERT_NE(d, nullptr);
        shownWidth = d->getString(3);
        d->setControlState(5, false);
        d->setInt(4, qv::EventPeakExportSettings::kCsvFile);
        d->action(1);
    });
    menuItem(w->browser, "export event peak time...")->trigger();
    qv::ExtractedCorrelationWindow::setCsvSavePanel(nullptr);
    EXPECT_EQ(shownWidth, "0.5");
    ASSERT_EQ(w->binWidthsAsked.size(), 2u);
    EXPECT_EQ(w->binWidthsAsked[1], 0.0);
    EXPECT_FALSE(qv::eventPeakExportSettings().useBins);
    EXPECT_EQ(proposed, "spikes_" + rowNames(w)[1]);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "time [ms]\n1.5\n4.25\n");
    f.close();
    QFile::remove(path);

    // Cancelled: nothing asked, nothing kept.
    QTimer::singleShot(0, [&] {
        if (dialogT* d = openEventPeakDialog()) {
            d->setString(3, QStringLiteral("9"));
            d->action(2);
        }
    });
    menuItem(w->browser, "export event peak time...")->trigger();
    EXPECT_EQ(w->binWidthsAsked.size(), 2u);
    EXPECT_DOUBLE_EQ(qv::eventPeakExportSettings().binWidth, 0.5);
    qv::eventPeakExportSettings() = qv::EventPeakExportSettings();
}

// Sent to R, the typed name becomes a name R takes: "cell+2" made "cell+2_", which R reads as a
// sum and refuses.
TEST_F(CorrelationBrowserTest, EventPeakTimesGoToRUnderANameRTakes)
{
    qv::eventPeakExportSettings() = qv::EventPeakExportSettings();
    PrivateTmpDir tmp;
    QStringList names;
    registerAppleScriptHandler(QStringLiteral("R"), [&](const QString& src) -> std::optional<AppleScriptReply> {
        const QString stmt = src.mid(src.indexOf(QStringLiteral("cmd \"")) + 5);
        if (stmt.contains(QStringLiteral("readBin")))
            names << stmt.section(QLatin1Char(' '), 0, 0);
        return AppleScriptReply::text(QString());
    });
    SpikeSourceWindow* w = SpikeSourceWindow::open(namedCurves({"a", "b"}));
    ASSERT_NE(w, nullptr);
    w->setInt(ExtractedCorrelationWindow::kTagMode, ExtractedCorrelationWindow::kModeSpike);
    select(w, {1});
    QTimer::singleShot(0, [&] {
        dialogT* d = openEventPeakDialog();
        ASSERT_NE(d, nullptr);
        d->setInt(4, qv::EventPeakExportSettings::kR);
        d->setString(8, QStringLiteral("cell+2"));
        d->action(1);
    });
    menuItem(w->browser, "export event peak time...")->trigger();
    registerAppleScriptHandler(QStringLiteral("R"), {});
    EXPECT_EQ(names, QStringList({QStringLiteral("cell_2_")}));
    qv::eventPeakExportSettings() = qv::EventPeakExportSettings();
}

// Pulling the grip below the browser 40 points down makes the window 40 points taller at its
// bottom edge and gives the browser all of it; idle steps wait until the mouse is released.
TEST_F(CorrelationBrowserTest, PullingTheBrowserTabGrowsTheWindowAndTheBrowser)
{
    ExtractedCorrelationWindow* w = ExtractedCorrelationWindow::showDocument(namedCurves({"a", "b"}), "A");
    WindowNS* win = w->window();
    win->show();
    QApplication::processEvents();
    auto* tab = dynamic_cast<qv::CorrelationBrowserTab*>(w->viewWithTag(ExtractedCorrelationWindow::kTagBrowserTab));
    auto* split = qobject_cast<QSplitter*>(w->viewWithTag(ExtractedCorrelationWindow::kTagSplit));
    ASSERT_NE(tab, nullptr);
    ASSERT_NE(split, nullptr);
    const QRectF before = win->frame();
    const QList<int> sizes = split->sizes();
    const QPointF at(10, 4);
    // The mouse moves on the screen; the grip moves with the window's bottom edge.
    const QPointF origin = tab->mapToGlobal(QPointF(0, 0));
    auto send = [&](QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, tab->mapFromGlobal(origin + p), origin + p, button, buttons, Qt::NoModifier);
        QApplication::sendEvent(tab, &e);
    };
    send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(gBlockIdlingProcessesFlag.load());
    send(QEvent::MouseMove, at + QPointF(0, 25), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, at + QPointF(0, 40), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, at + QPointF(0, 40), Qt::LeftButton, Qt::NoButton);
    QApplication::processEvents();
    EXPECT_FALSE(gBlockIdlingProcessesFlag.load());
    const QRectF after = win->frame();
    EXPECT_NEAR(after.height(), before.height() + 40, 1.0);
    EXPECT_LT(after.y(), before.y());   // the bottom edge moves down
    EXPECT_NEAR(split->sizes()[1], sizes[1] + 40, 1.0);
    EXPECT_NEAR(split->sizes()[0], sizes[0], 1.0);
}

namespace {

// A pane's place in the window's content, in points from the content's top.
QRect paneIn(QWidget* content, QWidget* pane) { return QRect(pane->mapTo(content, QPoint(0, 0)), pane->size()); }

} // namespace

// The window's panes keep their top edges as it is resized: 100 points taller, the plot keeps its
// top and the plot and browser take the growth while the settings tabs keep their height below
// them; shrunk as far as it goes, every pane keeps at least a point and none runs into the next;
// after the grip is pulled 40 points down the plot keeps place and size, the browser takes the 40
// and the tabs move down by as much, their height kept.
TEST_F(CorrelationBrowserTest, PanesKeepTheirTopEdgesAsTheWindowIsResized)
{
    ExtractedCorrelationWindow* w = ExtractedCorrelationWindow::showDocument(namedCurves({"a", "b"}), "A");
    WindowNS* win = w->window();
    win->show();
    QApplication::processEvents();
    QWidget* content = win->contentView();
    ASSERT_NE(content, nullptr);
    QWidget* plot = w->viewWithTag(ExtractedCorrelationWindow::kTagPlot);
    QWidget* tree = w->viewWithTag(ExtractedCorrelationWindow::kTagBrowser);
    QWidget* grip = w->viewWithTag(ExtractedCorrelationWindow::kTagBrowserTab);
    QWidget* tabs = w->viewWithTag(ExtractedCorrelationWindow::kTagMode);
    ASSERT_TRUE(plot && tree && grip && tabs);
    const std::vector<QWidget*> panes = {plot, tree, grip, tabs};
    auto settle = [] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
    };
    const QRect plot0 = paneIn(content, plot), tree0 = paneIn(content, tree), tabs0 = paneIn(content, tabs);

    // Frames count from the bottom of the screen: the top stays where it is.
    const QRectF f = win->frame();
    win->setFrame(QRectF(f.x(), f.y() - 100, f.width(), f.height() + 100), true);
    settle();
    ASSERT_NEAR(content->height(), int(f.height()) + 100, 30);
    const QRect plot1 = paneIn(content, plot), tree1 = paneIn(content, tree), tabs1 = paneIn(content, tabs);
    EXPECT_EQ(plot1.top(), plot0.top());
    const int growth = tabs1.top() - tabs0.top();
    EXPECT_GT(growth, 50);
    EXPECT_EQ(plot1.height() + tree1.height(), plot0.height() + tree0.height() + growth);
    EXPECT_EQ(tabs1.height(), tabs0.height());

    // Shrunk as far as the window goes.
    win->setFrame(QRectF(f.x(), f.y() + f.height() - 40, f.width(), 40), true);
    settle();
    int lastBottom = -1;
    for (QWidget* pane : panes) {
        const QRect r = paneIn(content, pane);
        EXPECT_GE(r.height(), 1) << pane->metaObject()->className();
        EXPECT_GT(r.top(), lastBottom) << pane->metaObject()->className();
        lastBottom = r.bottom();
    }
    EXPECT_LE(lastBottom, content->height());
    EXPECT_EQ(paneIn(content, plot).top(), plot0.top());

    // Back to the first size, then the grip pulled 40 points down.
    win->setFrame(f, true);
    settle();
    const QRect plot2 = paneIn(content, plot), tree2 = paneIn(content, tree), tabs2 = paneIn(content, tabs);
    const QPointF at(10, 4), origin = grip->mapToGlobal(QPointF(0, 0));
    auto send = [&](QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, grip->mapFromGlobal(origin + p), origin + p, button, buttons, Qt::NoModifier);
        QApplication::sendEvent(grip, &e);
    };
    send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, at + QPointF(0, 40), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, at + QPointF(0, 40), Qt::LeftButton, Qt::NoButton);
    settle();
    EXPECT_EQ(paneIn(content, plot), plot2);
    EXPECT_EQ(paneIn(content, tree).top(), tree2.top());
    EXPECT_NEAR(paneIn(content, tree).height(), tree2.height() + 40, 1);
    EXPECT_NEAR(paneIn(content, tabs).top(), tabs2.top() + 40, 1);
    EXPECT_EQ(paneIn(content, tabs).height(), tabs2.height());
}

namespace {

// A correlation of two points with their cross pairs, named `name`: point i's curve flat at
// base + i, cross unit k's at base + 10 + k.
std::unique_ptr<qv::CorrelationDivMean> crossedCorrelation(const QString& name, double base)
{
    auto c = std::make_unique<qv::CorrelationDivMean>();
    c->setup(2, 1, &kLags, 0, nullptr, true, kLags.front(), kLags.back());
    c->name = name;
    for (size_t i = 0; i < c->pointList().size(); ++i)
        c->pointList()[i]->units[0]->g.assign(kLags.size(), base + double(i));
    for (size_t k = 0; k < c->unitList().size(); ++k)
        c->unitList()[k]->g.assign(kLags.size(), base + 10 + double(k));
    return c;
}

} // namespace

// The cross-pair rows under an expanded group were made as rows of the window's own correlation,
// so each named and plotted the own correlation's cross unit. Each now stands for the cross unit
// of the member correlation it is listed under.
TEST_F(CorrelationBrowserTest, RegressionGroupCrossPairRowsNamedAndPlottedTheOwnCorrelation)
{
    auto doc = std::make_unique<qv::ExtractedCorrelation>();
    doc->setup(2, 1, &kLags, 0, nullptr, true, kLags.front(), kLags.back());
    for (size_t k = 0; k < doc->unitList().size(); ++k)
        doc->unitList()[k]->g.assign(kLags.size(), 0.9);
    auto mean = std::make_unique<qv::CorrelationMean>();
    mean->append(crossedCorrelation(QStringLiteral("cellB"), 0.1));
    mean->append(crossedCorrelation(QStringLiteral("cellC"), 0.3));
    mean->update(false);
    auto group = std::make_unique<qv::CorrelationMulti>();
    group->append(std::move(mean));
    ExtractedCorrelationWindow* w = ExtractedCorrelationWindow::showDocument(std::move(doc), "A");
    ASSERT_NE(w, nullptr);
    w->doc->multiList.push_back(std::move(group));
    w->browser.reloadRows();
    qv::CorrelationMean& m = *w->doc->multiList[0]->items[0];
    // Open the group, then its mean, as the disclosure triangles do.
    auto rowOf = [&](int64_t group, int64_t meanIndex, int64_t corr) -> uint64_t {
        for (size_t i = 0; i < w->browser.browserIDs.size(); ++i) {
            const auto& b = w->browser.browserIDs[i];
            if (b.groupIndex == group && b.meanIndex == meanIndex && b.corrIndex == corr && b.pairIndex < 0)
                return uint64_t(i + 1);
        }
        return 0;
    };
    const uint64_t groupRow = rowOf(0, -1, 0);
    ASSERT_NE(groupRow, 0u);
    w->browser.containerOpened(groupRow);
    const uint64_t meanRow = rowOf(0, 0, -1);
    ASSERT_NE(meanRow, 0u);
    w->browser.containerOpened(meanRow);

    struct Expected {
        qv::Correlation* target;
        QString name;  // the name of the first pair's row; the second's swaps the points
        double curve;  // the first cross unit's level
    };
    const Expected cases[] = {{m.items[0].get(), QStringLiteral("cellBcc(1-2)"), 10.1},
                              {m.items[1].get(), QStringLiteral("cellCcc(1-2)"), 10.3}};
    int checked = 0;
    for (size_t i = 0; i < w->browser.browserIDs.size(); ++i) {
        if (w->browser.browserIDs[i].pairIndex < 0 || w->browser.browserIDs[i].groupIndex != 0)
            continue;
        const uint64_t row = uint64_t(i + 1);
        qv::ResolvedRow r;
        ASSERT_EQ(w->resolveBrowserID(&r, row), 0);
        ASSERT_NE(r.target, nullptr);
        const Expected* e = nullptr;
        for (const Expected& c : cases)
            if (c.target == r.target)
                e = &c;
        ASSERT_NE(e, nullptr) << "row " << row << " stands for a correlation outside the group";
        SCOPED_TRACE(e->name.toStdString());
        const int64_t pair = r.pairIndex;
        ASSERT_LT(pair, 2);
        std::vector<qv::corr::FcsUnit*> plotted;
        qv::corr::FcsUnit* unit = w->rowUnits(row, &plotted);
        EXPECT_EQ(unit, e->target->unitList()[size_t(pair)].get());
        ASSERT_EQ(plotted.size(), 1u);
        EXPECT_EQ(plotted[0], unit);
        ASSERT_NE(unit, nullptr);
        EXPECT_NEAR(unit->g.front(), e->curve + double(pair), 1e-9);
        QString name = e->name;
        if (pair == 1)
            name.replace(QStringLiteral("cc(1-2)"), QStringLiteral("cc(2-1)"));
        EXPECT_EQ(w->rowName(r), name);
        ++checked;
    }
    EXPECT_EQ(checked, 4);  // two rows for each member correlation
}

namespace {

// A window whose source counts and labels its curves in the spike-timing tab, as a time-course
// plot does: point p's unit k has 10 p + k + 1 events and the label "events p.k".
class SpikeCountingWindow : public ExtractedCorrelationWindow {
public:
    static ExtractedCorrelationWindow* show(std::unique_ptr<qv::ExtractedCorrelation> doc)
    {
        return present(new SpikeCountingWindow, std::move(doc), QStringLiteral("spikes"), nullptr);
    }
    int64_t spikeCount(int64_t unit, int64_t point) override { return 10 * point + unit + 1; }
    QString spikeText(int64_t unit, int64_t point) override { return QStringLiteral("events %1.%2").arg(point).arg(unit); }
};

// Two curves of 2000 samples whose first lag is 0.5 ms: 300 and 600 photons, 300 and 600 per
// second.
std::unique_ptr<qv::ExtractedCorrelation> countedCurves()
{
    const std::vector<double> lags = {0.5, 1, 2, 5, 10, 20, 50, 100};
    auto doc = std::make_unique<qv::ExtractedCorrelation>();
    doc->setup(2, 1, &lags, 0, nullptr, false, lags.front(), lags.back());
    for (size_t i = 0; i < 2; ++i) {
        auto& u = *doc->points[i]->units[0];
        u.g.assign(lags.size(), 0.1 * double(i + 1));
        u.updatePeak();
        u.storedSampleCount = 2000;
        u.storedPhotonCount = uint32_t(300 * (i + 1));
    }
    doc->pointNames = QStringList{"a", "b"};
    return doc;
}

QString cell(ExtractedCorrelationWindow* w, uint64_t row, uint32_t column)
{
    QVariant v;
    EXPECT_EQ(w->browser.itemData(row, column, &v, false), 0) << "row " << row << " column " << column;
    return v.toString();
}

// The row of a group's mean, or of one of its correlations, among the rows listed now (0: none).
uint64_t rowOfMember(ExtractedCorrelationWindow* w, int64_t group, int64_t mean, int64_t corr)
{
    for (size_t i = 0; i < w->browser.browserIDs.size(); ++i) {
        const qv::BrowserIDcore& b = w->browser.browserIDs[i];
        if (b.groupIndex == group && b.meanIndex == mean && b.corrIndex == corr && b.pairIndex < 0 && !b.useOwnMean &&
            w->browser.root->find(uint64_t(i + 1)))
            return uint64_t(i + 1);
    }
    return 0;
}

} // namespace

// The count and fit columns follow the window's mode: correlating, the count rate and the fit
// results; in the spike-timing tab, the source's spike count and text; off, nothing. The count
// rate and the fit text used to show in every tab, and the spike tab never showed the source's
// text.
TEST_F(CorrelationBrowserTest, CountAndFitColumnsFollowTheWindowsMode)
{
    ExtractedCorrelationWindow* w = SpikeCountingWindow::show(countedCurves());
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->browser.browserIDs.size(), 2u);
    struct Case {
        int mode;
        QString rate[2];
        bool fitText;  // the fit column holds the curve's fit results
        QString spikeText[2];
    };
    const Case cases[] = {
        {ExtractedCorrelationWindow::kModeCorrelate, {"300", "600"}, true, {}},
        {ExtractedCorrelationWindow::kModeSpike, {"1", "11"}, false, {"events 0.0", "events 1.0"}},
        {ExtractedCorrelationWindow::kModeOff, {"", ""}, false, {"", ""}},
        {ExtractedCorrelationWindow::kModeCorrelate, {"300", "600"}, true, {}},
    };
    for (const Case& c : cases) {
        w->setInt(ExtractedCorrelationWindow::kTagMode, c.mode);
        ASSERT_EQ(w->getInt(ExtractedCorrelationWindow::kTagMode), c.mode);
        SCOPED_TRACE(c.mode);
        for (uint64_t row = 1; row <= 2; ++row) {
            EXPECT_EQ(cell(w, row, qv::kColumnCountRate), c.rate[row - 1]) << "row " << row;
            const QString fit = cell(w, row, qv::kColumnFit);
            if (c.fitText) {
                qv::ResolvedRow r;
                ASSERT_EQ(w->resolveBrowserID(&r, row), 0);
                EXPECT_EQ(fit, qv::correlationFitText(*r.target, r.pointIndex, r.unitIndex, 0, true, false).string());
                EXPECT_FALSE(fit.isEmpty());
            } else {
                EXPECT_EQ(fit, c.spikeText[row - 1]) << "row " << row;
            }
        }
    }
    // "show results" off while correlating: no fit text, and not the spike text either.
    auto* showResults = qobject_cast<QCheckBox*>(w->viewWithTag(ExtractedCorrelationWindow::kTagShowFitText));
    ASSERT_NE(showResults, nullptr);
    showResults->click();
    ASSERT_FALSE(w->isControlOn(ExtractedCorrelationWindow::kTagShowFitText));
    EXPECT_EQ(cell(w, 1, qv::kColumnFit), QString());
    // In the spike-timing tab the switch does not matter.
    w->setInt(ExtractedCorrelationWindow::kTagMode, ExtractedCorrelationWindow::kModeSpike);
    EXPECT_EQ(cell(w, 2, qv::kColumnFit), QStringLiteral("events 1.0"));
}

// A curve neither fitted nor given a fit range showed an empty fit column; it says "fit error",
// as its copied results do.
TEST_F(CorrelationBrowserTest, RegressionAnUnfittedCurveWithoutFitRangeShowedNoFitError)
{
    ExtractedCorrelationWindow* w = ExtractedCorrelationWindow::showDocument(countedCurves(), "unfitted");
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isCorrelationOn());
    qv::corr::FcsUnit& u = *w->doc->points[1]->units[0];
    u.fit.fitted = 0;
    u.fit.refitRequested = 0;
    u.fit.settings.fitTauFrom = 0;
    u.fit.settings.fitTauTo = 0;
    EXPECT_EQ(cell(w, 2, qv::kColumnFit), QStringLiteral("fit error"));
}

// A computed curve of a bright record counts more photons than 32 bits hold: 5,000,000,000 over
// 2000 samples of 0.5 ms (one second) is 5e+09 per second. The count used to wrap round to
// 705,032,704 and the column said 7.05e+08.
TEST_F(CorrelationBrowserTest, RegressionACountBeyond32BitsWrappedInTheCountRate)
{
    auto doc = std::make_unique<qv::ExtractedCorrelation>();
    doc->setup(1, 1, nullptr, 1, nullptr, false, 0.5, 100.0);
    qv::corr::FcsUnit& u = *doc->points[0]->units[0];
    ASSERT_FALSE(u.intervals.empty());
    ASSERT_DOUBLE_EQ(u.tau.front(), 0.5);
    u.g.assign(u.tau.size(), 0.2);
    u.updatePeak();
    u.sampleCount = 2000;
    u.intervals[0].cur = 2.0e9;
    u.intervals[0].sumLead = 3.0e9;
    doc->pointNames = QStringList{"bright"};
    ExtractedCorrelationWindow* w = ExtractedCorrelationWindow::showDocument(std::move(doc), "bright");
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isCorrelationOn());
    EXPECT_EQ(cell(w, 1, qv::kColumnCountRate), QStringLiteral("5e+09"));
}

// An open mean of a group opens with its group: when the group is first opened, after the rows
// are rebuilt (a deletion here) and after its group is closed and opened again. It used to come
// back closed, its correlations hidden, although its flag said open; a closed mean stays closed.
TEST_F(CorrelationBrowserTest, RegressionAnOpenMeanCameBackClosedWithItsGroup)
{
    auto doc = namedCurves({"a", "b"});
    auto group = std::make_unique<qv::CorrelationMulti>();
    for (int m = 0; m < 2; ++m) {
        auto mean = std::make_unique<qv::CorrelationMean>();
        for (int k = 0; k < 2; ++k) {
            auto c = std::make_unique<qv::CorrelationDivMean>();
            c->setup(1, 1, &kLags, 0, nullptr, false, kLags.front(), kLags.back());
            c->name = QStringLiteral("m%1c%2").arg(m).arg(k);
            c->pointList()[0]->units[0]->g.assign(kLags.size(), 0.1 * (m + k + 1));
            mean->append(std::move(c));
        }
        mean->update(false);
        group->append(std::move(mean));
    }
    doc->multiList.push_back(std::move(group));
    ExtractedCorrelationWindow* w = ExtractedCorrelationWindow::showDocument(std::move(doc), "groups");
    ASSERT_NE(w, nullptr);
    QTreeView* v = view(w);
    auto indexOfRow = [&](uint64_t row) { return w->browser.model()->indexForItem(w->browser.root->find(row)); };
    // Opened by its disclosure triangle, the group opens its means too: new means start open.
    const uint64_t groupRow = rowOfMember(w, 0, -1, 0);
    ASSERT_NE(groupRow, 0u);
    v->expand(indexOfRow(groupRow));
    for (int64_t m = 0; m < 2; ++m) {
        ASSERT_NE(rowOfMember(w, 0, m, -1), 0u);
        EXPECT_TRUE(v->isExpanded(indexOfRow(rowOfMember(w, 0, m, -1)))) << "mean " << m;
        EXPECT_NE(rowOfMember(w, 0, m, 1), 0u) << "the open mean " << m << " lists its correlations";
    }
    // The second mean closed by its triangle stays closed from now on.
    v->collapse(indexOfRow(rowOfMember(w, 0, 1, -1)));
    ASSERT_EQ(w->doc->multiList[0]->items[1]->expanded, 0);
    ASSERT_EQ(w->doc->multiList[0]->items[0]->expanded, 1);

    auto expectOpenAsLeft = [&](const char* after) {
        SCOPED_TRACE(after);
        const uint64_t mean0 = rowOfMember(w, 0, 0, -1), mean1 = rowOfMember(w, 0, 1, -1);
        ASSERT_NE(mean0, 0u);
        ASSERT_NE(mean1, 0u);
        EXPECT_TRUE(v->isExpanded(indexOfRow(mean0)));
        EXPECT_NE(rowOfMember(w, 0, 0, 0), 0u);
        EXPECT_NE(rowOfMember(w, 0, 0, 1), 0u);
        EXPECT_EQ(w->browser.root->find(mean0)->children().size(), 2);
        EXPECT_FALSE(v->isExpanded(indexOfRow(mean1)));
        EXPECT_EQ(rowOfMember(w, 0, 1, 0), 0u);
    };
    // A deletion rebuilds every row.
    select(w, {0});
    pressKey(w, Qt::Key_Backspace);
    ASSERT_EQ(rowNames(w).size(), 2);
    expectOpenAsLeft("deleting a curve");
    // The group closed: its rows go, the mean's flag stays; opened again, the mean opens too.
    v->collapse(indexOfRow(rowOfMember(w, 0, -1, 0)));
    EXPECT_EQ(rowOfMember(w, 0, 0, -1), 0u);
    EXPECT_EQ(w->doc->multiList[0]->items[0]->expanded, 1);
    v->expand(indexOfRow(rowOfMember(w, 0, -1, 0)));
    expectOpenAsLeft("closing and opening the group");
    w->browser.reloadRows();
    expectOpenAsLeft("a rebuild");
    // Closing the mean clears its flag: it stays closed with its group.
    v->collapse(indexOfRow(rowOfMember(w, 0, 0, -1)));
    EXPECT_EQ(w->doc->multiList[0]->items[0]->expanded, 0);
    w->browser.reloadRows();
    ASSERT_NE(rowOfMember(w, 0, 0, -1), 0u);
    EXPECT_FALSE(v->isExpanded(indexOfRow(rowOfMember(w, 0, 0, -1))));
    EXPECT_EQ(rowOfMember(w, 0, 0, 0), 0u);
}

// The cross-pair rows of three points with one segment: the pairs counted a < b, a ascending,
// each pair twice (a to b, then b to a), each row naming its pair's points in that order without
// a segment, and standing for the cross unit of its number.
TEST_F(CorrelationBrowserTest, ThreePointCrossPairRowsAreNamedInPairOrder)
{
    auto doc = std::make_unique<qv::ExtractedCorrelation>();
    doc->setup(3, 1, &kLags, 0, nullptr, true, kLags.front(), kLags.back());
    for (size_t k = 0; k < doc->unitList().size(); ++k)
        doc->unitList()[k]->g.assign(kLags.size(), 0.5 + 0.1 * double(k));
    ExtractedCorrelationWindow* w = ExtractedCorrelationWindow::showDocument(std::move(doc), "A");
    ASSERT_NE(w, nullptr);
    w->browser.reloadRows();
    const QString expected[] = {QStringLiteral("cc(1-2)"), QStringLiteral("cc(2-1)"), QStringLiteral("cc(1-3)"),
                                QStringLiteral("cc(3-1)"), QStringLiteral("cc(2-3)"), QStringLiteral("cc(3-2)")};
    std::vector<bool> seen(std::size(expected), false);
    for (size_t i = 0; i < w->browser.browserIDs.size(); ++i) {
        const int64_t pair = w->browser.browserIDs[i].pairIndex;
        if (pair < 0)
            continue;
        ASSERT_LT(pair, int64_t(std::size(expected)));
        qv::ResolvedRow r;
        ASSERT_EQ(w->resolveBrowserID(&r, uint64_t(i + 1)), 0);
        EXPECT_EQ(w->rowName(r), expected[pair]) << "pair " << pair;
        std::vector<qv::corr::FcsUnit*> plotted;
        qv::corr::FcsUnit* unit = w->rowUnits(uint64_t(i + 1), &plotted);
        ASSERT_NE(unit, nullptr);
        EXPECT_NEAR(unit->g.front(), 0.5 + 0.1 * double(pair), 1e-12) << "pair " << pair;
        EXPECT_EQ(plotted, std::vector<qv::corr::FcsUnit*>{unit});
        seen[size_t(pair)] = true;
    }
    for (size_t k = 0; k < seen.size(); ++k)
        EXPECT_TRUE(seen[k]) << "no row for pair " << k;
}

// A cross-pair row names the pair's curve, not one of the points: deleting it, or marking it for a
// drag or a new viewer, must leave the points alone (it used to mark the first point, so deleting
// cc(2-3) deleted the curves of position 1).
TEST_F(CorrelationBrowserTest, RegressionDeletingACrossPairRowDeletedTheFirstPoint)
{
    auto doc = std::make_unique<qv::ExtractedCorrelation>();
    doc->setup(3, 1, &kLags, 0, nullptr, true, kLags.front(), kLags.back());
    for (size_t p = 0; p < doc->points.size(); ++p)
        doc->points[p]->units[0]->g.assign(kLags.size(), 0.1 * double(p + 1));
    for (size_t k = 0; k < doc->unitList().size(); ++k)
        doc->unitList()[k]->g.assign(kLags.size(), 0.5 + 0.1 * double(k));
    ExtractedCorrelationWindow* w = ExtractedCorrelationWindow::showDocument(std::move(doc), "A");
    ASSERT_NE(w, nullptr);
    w->browser.reloadRows();
    const auto& top = w->browser.root->children();
    int pairRow = -1;
    for (int i = 0; i < int(top.size()); ++i)
        if (w->browser.browserIDs[top.at(i)->itemID() - 1].pairIndex == 4)
            pairRow = i;
    ASSERT_GE(pairRow, 0);

    ASSERT_TRUE(w->browser.markRows({top.at(pairRow)->itemID()}));
    for (size_t p = 0; p < w->doc->points.size(); ++p)
        EXPECT_FALSE(w->doc->points[p]->marked) << "point " << p;

    select(w, {pairRow});
    pressKey(w, Qt::Key_Backspace);
    ASSERT_EQ(w->doc->points.size(), 3u);
    for (size_t p = 0; p < w->doc->points.size(); ++p)
        EXPECT_DOUBLE_EQ(w->doc->points[p]->units[0]->g.front(), 0.1 * double(p + 1)) << "point " << p;
}

namespace {

// A correlation of one point of two curves, flat at `level` and `level` + 1, named `name`.
std::unique_ptr<qv::CorrelationDivMean> twoCurveCorrelation(const QString& name, double level)
{
    auto c = std::make_unique<qv::CorrelationDivMean>();
    c->setup(1, 2, &kLags, 0, nullptr, false, kLags.front(), kLags.back());
    c->name = name;
    for (size_t k = 0; k < 2; ++k)
        c->pointList()[0]->units[k]->g.assign(kLags.size(), level + double(k));
    return c;
}

} // namespace

// The rows of a mean's averaged curves, listed under the mean row, stand for the mean whose average
// they are: deleting one deletes that mean, and marking one for a drag or a new viewer takes the
// mean along. They used to mark nothing, so Backspace on them did nothing and a viewer made of them
// came up empty.
TEST_F(CorrelationBrowserTest, RegressionAveragedCurveRowsMarkedNothing)
{
    auto doc = std::make_unique<qv::ExtractedCorrelation>();
    doc->setup(1, 1, &kLags, 0, nullptr, false, kLags.front(), kLags.back());
    doc->points[0]->units[0]->g.assign(kLags.size(), 0.5);
    ExtractedCorrelationWindow* w = ExtractedCorrelationWindow::showDocument(std::move(doc), "A");
    ASSERT_NE(w, nullptr);
    auto group = std::make_unique<qv::CorrelationMulti>();
    for (int m = 0; m < 2; ++m) {
        auto mean = std::make_unique<qv::CorrelationMean>();
        mean->append(twoCurveCorrelation(QStringLiteral("m%1a").arg(m), 1.0 + m));
        mean->append(twoCurveCorrelation(QStringLiteral("m%1b").arg(m), 3.0 + m));
        mean->update(false);
        group->append(std::move(mean));
    }
    w->doc->multiList.push_back(std::move(group));
    w->browser.reloadRows();
    const uint64_t groupRow = rowOfMember(w, 0, -1, 0);
    ASSERT_NE(groupRow, 0u);
    w->browser.containerOpened(groupRow);
    const uint64_t meanRow = rowOfMember(w, 0, 1, -1);
    ASSERT_NE(meanRow, 0u);
    w->browser.containerOpened(meanRow);
    // The rows of the second mean's averaged curves, listed before its correlations.
    std::vector<uint64_t> averaged;
    for (size_t i = 0; i < w->browser.browserIDs.size(); ++i) {
        const qv::BrowserIDcore& b = w->browser.browserIDs[i];
        if (b.groupIndex == 0 && b.meanIndex == 1 && b.corrIndex == -1 && b.useOwnMean && b.pairIndex < 0)
            averaged.push_back(uint64_t(i + 1));
    }
    ASSERT_GE(averaged.size(), 2u);
    const uint64_t meanAverage = averaged.back();
    qv::CorrelationMulti& g = *w->doc->multiList[0];
    for (uint64_t row : averaged) {
        SCOPED_TRACE(row);
        ASSERT_TRUE(w->browser.markRows({row}));
        EXPECT_FALSE(g.marked);
        EXPECT_FALSE(g.items[0]->marked);
        EXPECT_TRUE(g.items[1]->marked);
        for (const auto& c : g.items[1]->items)
            EXPECT_FALSE(c->pointList()[0]->marked);
        EXPECT_FALSE(w->doc->points[0]->marked);
    }

    // Backspace on the second mean's averaged curve deletes that mean and keeps the first.
    listT<unsigned long> ids(0, 10);
    ids.resize(1, false);
    *ids.elementAt(0) = meanAverage;
    w->browser.selectItems(ids, 1);
    ASSERT_EQ(w->browser.selectedItemIDs(0, true).count(), 1);
    pressKey(w, Qt::Key_Backspace);
    ASSERT_EQ(w->doc->multiList.size(), 1u);
    ASSERT_EQ(w->doc->multiList[0]->items.size(), 1u);
    EXPECT_EQ(w->doc->multiList[0]->items[0]->items.at(0)->name, QStringLiteral("m0a"));
    ASSERT_EQ(w->doc->points.size(), 1u);
}
