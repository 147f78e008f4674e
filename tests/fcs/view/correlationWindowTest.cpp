// The correlation window, headless: a file opens into a window titled with its name whose
// browser lists the groups and whose plot draws the curves; damaged files open no window;
// Save writes the same bytes back; the close box destroys the window and its document.
#include "fcs/view/CorrelationWindow.h"
#include "fcs/CorrelationParam.h"
#include "platform/gui/WindowNS.h"
#include "platform/gui/GeometryNS.h"
#include "platform/gui/WindowControllerNS.h"
#include "tests/fcs/correlationFixtures.h"
#include "ui/messageT.h"
#include "platform/gui/PasteboardNS.h"
#include "platform/gui/UrlArchiveNS.h"
#include "ui/qvPasteboard.h"
#include "tests/support/itxReader.h"
#include "tests/support/pythonPeer.h"
#include "tests/fcs/view/fitPixels.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeView>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using qv::ExtractedCorrelationWindow;

namespace {

void closeAll()
{
    for (ExtractedCorrelationWindow* w : ExtractedCorrelationWindow::openWindows())
        delete w;
    QCoreApplication::processEvents();
}

class CorrelationWindowTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // The program's shared correlation settings, which a window's panel writes, as the test found
    // them: a later test's window starts from them.
    CorrelationParam saved = correlationParam();
    void TearDown() override
    {
        closeAll();
        ExtractedCorrelationWindow::setSavePanel({});
        correlationParam() = saved;
    }
    QString write(const QString& name, const std::vector<uint8_t>& bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        return path;
    }
    QByteArray read(const QString& path)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
};

QByteArray bytesOf(const std::vector<uint8_t>& v) { return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size())); }

// The window's export to Igor Pro: its one Igor Text file read back, or a failure in `error`.
ItxFile igorExportOf(ExtractedCorrelationWindow& w)
{
    HandOverFolders folders;
    messageT m;
    m.code = cmd::exportIgor;
    ItxFile f;
    if (w.doCommand(&m) != 0) {
        f.error = "the export failed";
        return f;
    }
    const QStringList files = folders.itxFiles();
    if (files.size() != 1) {
        f.error = "the export wrote " + std::to_string(files.size()) + " Igor Text files";
        return f;
    }
    return readItxFile(files.front());
}

} // namespace

TEST_F(CorrelationWindowTest, OpeningAFileShowsItsCurvesUnderItsName)
{
    const QString path = write("cells.qvcor", fixture::simpleFile());
    ExtractedCorrelationWindow* w = nullptr;
    ASSERT_EQ(ExtractedCorrelationWindow::openFile(fileT(QUrl::fromLocalFile(path)), &w), 0);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isOpen());
    EXPECT_EQ(w->window()->title(), "cells.qvcor");
    EXPECT_TRUE(w->window()->isVisibleNS());

    // One group row at the top; the group was stored expanded, so its mean row is listed.
    ASSERT_EQ(w->browser.root->children().size(), 1);
    qv::ResolvedRow group;
    ASSERT_EQ(w->resolveBrowserID(&group, w->browser.root->children()[0]->itemID()), 0);
    ASSERT_NE(group.target, nullptr);   // one mean of one correlation: that correlation
    EXPECT_EQ(w->rowName(group), "cellA");
    ASSERT_GE(w->browser.browserIDs.size(), 2u);
    qv::ResolvedRow bad;
    EXPECT_EQ(w->resolveBrowserID(&bad, w->browser.browserIDs.size() + 1), kErrGeneral);

    // The plot spans the curve's lags and scales G to its peak.
    EXPECT_DOUBLE_EQ(w->tauMin, 0.01);
    EXPECT_DOUBLE_EQ(w->tauMax, 0.08);
    EXPECT_NEAR(w->getDouble(ExtractedCorrelationWindow::kTagYScale), 0.5, 1e-9);
}

// Curves read from a file cannot be computed again: the analysed stretch's fields, their labels
// and "recalculate" are hidden in their window, which would compute nothing.
TEST_F(CorrelationWindowTest, RegressionCurvesReadOnceShowedTheRecalculation)
{
    ExtractedCorrelationWindow* w = nullptr;
    ASSERT_EQ(ExtractedCorrelationWindow::openFile(fileT(QUrl::fromLocalFile(write("once.qvcor", fixture::simpleFile()))), &w), 0);
    ASSERT_NE(w, nullptr);
    for (int64_t tag : {ExtractedCorrelationWindow::kTagAnalysisStartLabel, ExtractedCorrelationWindow::kTagAnalysisStart,
                        ExtractedCorrelationWindow::kTagAnalysisLengthLabel, ExtractedCorrelationWindow::kTagAnalysisLength,
                        ExtractedCorrelationWindow::kTagRecalculate}) {
        ASSERT_NE(w->viewWithTag(tag), nullptr) << tag;
        EXPECT_TRUE(w->isControlHidden(tag)) << tag;
    }
}

// The plot's lag range and G scale as the curves give them: the lag axis reaches down to 1 ms at
// least (lower only for curves that start below it), and the G scale field holds the largest
// peak (1 with normalise on), so the highest curve reaches the top of the plot.
TEST_F(CorrelationWindowTest, RegressionPlotRangeStartsAtOneMsAndScalesToThePeak)
{
    struct Case {
        const char* what;
        std::vector<double> tau;
        std::vector<double> g;
        bool normalise;
        double tauMin, tauMax, scale;
    };
    const Case cases[] = {
        {"lags above 1 ms", {2, 4, 8, 16}, {0.4, 0.3, 0.2, 0.1}, false, 1.0, 16, 0.4},
        {"lags from 0.01 ms", {0.01, 0.1, 1, 10}, {0.25, 0.2, 0.1, 0.05}, false, 0.01, 10, 0.25},
        {"normalised", {2, 4, 8, 16}, {0.4, 0.3, 0.2, 0.1}, true, 1.0, 16, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto bytes = fixture::file({fixture::group({fixture::mean({fixture::segmentMean(
            {fixture::correlation("x", c.tau, 1, {fixture::point({fixture::unit(c.g, c.tau)})})})})})});
        ExtractedCorrelationWindow* w = nullptr;
        ASSERT_EQ(ExtractedCorrelationWindow::openFile(fileT(QUrl::fromLocalFile(write("range.qvcor", bytes))), &w), 0);
        ASSERT_NE(w, nullptr);
        w->setControlState(ExtractedCorrelationWindow::kTagNormalise, c.normalise);
        w->recalcSelected();
        EXPECT_DOUBLE_EQ(w->tauMin, c.tauMin);
        EXPECT_DOUBLE_EQ(w->tauMax, c.tauMax);
        EXPECT_DOUBLE_EQ(w->getDouble(ExtractedCorrelationWindow::kTagYScale), c.scale);
        closeAll();
    }
}

TEST_F(CorrelationWindowTest, PlotDrawsTheCurveInItsColour)
{
    const std::vector<double> tau = {0.01, 0.1, 1, 10, 100};
    const std::vector<double> g = {1, 0.9, 0.6, 0.2, 0.05};
    const auto bytes = fixture::file({fixture::group(
        {fixture::mean({fixture::segmentMean({fixture::correlation("x", tau, 1, {fixture::point({fixture::unit(g, tau, 0, 0, 65535)})})})})})});
    ExtractedCorrelationWindow* w = nullptr;
    ASSERT_EQ(ExtractedCorrelationWindow::openFile(fileT(QUrl::fromLocalFile(write("blue.qvcor", bytes))), &w), 0);
    QImage image(400, 300, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        w->drawCorrelationPlot(p, QRectF(0, 0, 400, 300));
    }
    EXPECT_NEAR(w->gMin, -0.125 * w->getDouble(ExtractedCorrelationWindow::kTagYScale), 1e-12);
    int blue = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.blue() > 200 && c.red() < 60 && c.green() < 60)
                ++blue;
        }
    EXPECT_GT(blue, 100);   // a line across the plot
}

namespace {

// A blue curve of five lags (0.01 to 100 ms) with a flat stretch at 0.1 from 1 ms on, and its
// deviations, 0.03 over that stretch.
const std::vector<double> kBandG = {0.25, 0.2, 0.1, 0.1, 0.1};
const std::vector<double> kBandSd = {0.01, 0.01, 0.03, 0.03, 0.03};
const double kBandPeak = *std::max_element(kBandG.begin(), kBandG.end());

// That curve pasted and shown in a window, its normalise box ticked or not as a user does.
ExtractedCorrelationWindow* bandWindow(bool normalise)
{
    const std::vector<double>& g = kBandG;
    const std::vector<double> tauMs = {0.01, 0.1, 1, 10, 100};
    QString text;
    for (size_t i = 0; i < tauMs.size(); ++i)
        text += QString::asprintf("%.9g %.9g\n", tauMs[i] * 1e-3, 1.0 + g[i]);   // pasted as 1 + G
    auto doc = std::make_unique<qv::ExtractedCorrelation>();
    EXPECT_EQ(doc->pasteText(text), 0);
    auto* corr = doc->multiList.front()->items.front()->items.front().get();
    qv::corr::FcsUnit& u = *corr->points.front()->units.front();
    u.sd = kBandSd;
    u.color = RGBColor{0, 0, 65535};
    ExtractedCorrelationWindow* w = ExtractedCorrelationWindow::showDocument(std::move(doc), QStringLiteral("band"));
    if (w) {
        w->setControlState(ExtractedCorrelationWindow::kTagNormalise, normalise);
        w->action(ExtractedCorrelationWindow::kTagNormalise);
    }
    return w;
}

// The rows of column x painted in the band's colour (the curve's blue lightened, at 0.3 alpha,
// over white or the fit range's grey): the first and last, or (-1, -1).
std::pair<int, int> bandRows(const QImage& image, int x)
{
    int first = -1, last = -1;
    for (int y = 0; y < image.height(); ++y) {
        const QColor c = image.pixelColor(x, y);
        if (c.red() > 200 && std::abs(c.red() - c.green()) < 4 && c.blue() - c.red() > 10) {
            first = first < 0 ? y : first;
            last = y;
        }
    }
    return {first, last};
}

} // namespace

// The deviation band lies around the curve as drawn: with normalise on, the curve is divided by
// its peak and so are the deviations; off, they are as measured. Its height, half-way between the
// lags of 1 and 10 ms, against the plot's own scale.
TEST_F(CorrelationWindowTest, RegressionNormalisedCurvesLostTheirDeviationBand)
{
    const std::vector<double>& sd = kBandSd;
    const double peak = kBandPeak;
    for (const bool normalise : {true, false}) {
        SCOPED_TRACE(normalise);
        ExtractedCorrelationWindow* w = bandWindow(normalise);
        ASSERT_NE(w, nullptr);
        const int width = 601, height = 400;
        QImage image(width, height, QImage::Format_ARGB32);
        image.fill(Qt::white);
        {
            QPainter p(&image);
            w->drawCorrelationPlot(p, QRectF(0, 0, width, height));
        }
        const double gMax = w->getDouble(ExtractedCorrelationWindow::kTagYScale);
        // Normalised curves peak at 1; else the scale is the peak, to two digits.
        EXPECT_NEAR(gMax, normalise ? 1.0 : peak, 0.006);
        // The plot spans gMax / -8 at its bottom edge (15 above the image's) to gMax two rows
        // below its top; four decades of lag across 600 columns.
        const double rowsPerG = (height - 15 - 2) / (gMax * 1.125);
        const double factor = normalise ? 1.0 / peak : 1.0;
        const double expectedHalf = sd[2] * factor * rowsPerG;
        const int x = int(1 + 0.625 * (width - 1));
        const auto [top, bottom] = bandRows(image, x);
        ASSERT_GE(top, 0) << "a band is drawn";
        EXPECT_NEAR(bottom - top + 1, 2 * expectedHalf, 2.0);
        // It lies around the curve: the flat stretch's value, as drawn, is its middle.
        const double value = kBandG[2] * factor;
        const double yCurve = (height - 15) - (value + gMax / 8) * rowsPerG;
        EXPECT_NEAR((top + bottom) / 2.0, yCurve, 1.5);
        closeAll();
    }
}

// The Igor export sends the deviations it draws: with normalise on, divided by the peak as the
// curve is.
TEST_F(CorrelationWindowTest, RegressionNormalisedExportSentTheMeasuredDeviations)
{
    const std::vector<double>& g = kBandG;
    const std::vector<double>& sd = kBandSd;
    const double peak = kBandPeak;
    for (const bool normalise : {true, false}) {
        SCOPED_TRACE(normalise);
        ExtractedCorrelationWindow* w = bandWindow(normalise);
        ASSERT_NE(w, nullptr);
        const ItxFile f = igorExportOf(*w);
        ASSERT_TRUE(f.error.empty()) << f.error;
        const ItxWave* data = nullptr;
        const ItxWave* dev = nullptr;
        for (const auto& wv : f.waves)
            if (wv.name.rfind("std", 0) == 0)
                dev = &wv;
        ASSERT_NE(dev, nullptr);
        data = f.wave(dev->name.substr(3));
        ASSERT_NE(data, nullptr);
        const double factor = normalise ? 1.0 / peak : 1.0;
        ASSERT_EQ(dev->values.size(), sd.size());
        ASSERT_EQ(data->values.size(), g.size());
        for (size_t i = 0; i < sd.size(); ++i) {
            EXPECT_NEAR(dev->values[i], sd[i] * factor, 1e-9 * factor) << i;
            EXPECT_NEAR(data->values[i], g[i] * factor, 1e-9 * factor) << i;
        }
        closeAll();
    }
}

// The plot drew its axes and curves with the correlation off and in the spike-timing mode; only
// the correlation mode draws.
TEST_F(CorrelationWindowTest, RegressionThePlotDrewWhileTheCorrelationWasOff)
{
    const std::vector<double> tau = {0.01, 0.1, 1, 10, 100};
    const std::vector<double> g = {1, 0.9, 0.6, 0.2, 0.05};
    const auto bytes = fixture::file({fixture::group(
        {fixture::mean({fixture::segmentMean({fixture::correlation("x", tau, 1, {fixture::point({fixture::unit(g, tau, 0, 0, 65535)})})})})})});
    ExtractedCorrelationWindow* w = nullptr;
    ASSERT_EQ(ExtractedCorrelationWindow::openFile(fileT(QUrl::fromLocalFile(write("modes.qvcor", bytes))), &w), 0);
    auto drawn = [&] {
        QImage image(400, 300, QImage::Format_ARGB32);
        image.fill(Qt::white);
        {
            QPainter p(&image);
            w->drawCorrelationPlot(p, QRectF(0, 0, 400, 300));
        }
        int marked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                marked += image.pixel(x, y) != qRgb(255, 255, 255) ? 1 : 0;
        return marked;
    };
    struct Case {
        int32_t mode;
        bool draws;
    } cases[] = {
        {ExtractedCorrelationWindow::kModeCorrelate, true},
        {ExtractedCorrelationWindow::kModeOff, false},
        {ExtractedCorrelationWindow::kModeSpike, false},
        {ExtractedCorrelationWindow::kModeCorrelate, true},
    };
    for (const Case& c : cases) {
        w->setInt(ExtractedCorrelationWindow::kTagMode, c.mode);
        if (c.draws)
            EXPECT_GT(drawn(), 100) << c.mode;
        else
            EXPECT_EQ(drawn(), 0) << c.mode;
    }
}

TEST_F(CorrelationWindowTest, DamagedFilesOpenNoWindow)
{
    std::vector<uint8_t> cut = fixture::simpleFile();
    cut.resize(cut.size() / 2);
    std::vector<uint8_t> newer = fixture::file({fixture::group({})});
    const double version = 9.0;
    std::memcpy(newer.data() + 24, &version, 8);   // the group's record version
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        statusT status;
    } cases[] = {{"cut.qvcor", cut, kErrFileIO}, {"newer.qvcor", newer, kErrMessage}, {"empty.qvcor", {}, kErrFileIO}};
    for (const Case& c : cases) {
        ExtractedCorrelationWindow* w = nullptr;
        EXPECT_EQ(ExtractedCorrelationWindow::openFile(fileT(QUrl::fromLocalFile(write(c.name, c.bytes))), &w), c.status)
            << c.name;
        EXPECT_EQ(w, nullptr);
        EXPECT_TRUE(ExtractedCorrelationWindow::openWindows().empty()) << c.name;
    }
    EXPECT_NE(ExtractedCorrelationWindow::openFile(fileT(QUrl::fromLocalFile(dir.filePath("missing.qvcor")))), 0);
}

TEST_F(CorrelationWindowTest, EmptyGroupListOpensAnEmptyWindow)
{
    ExtractedCorrelationWindow* w = nullptr;
    ASSERT_EQ(ExtractedCorrelationWindow::openFile(fileT(QUrl::fromLocalFile(write("none.qvcor", fixture::file({})))), &w),
              0);
    EXPECT_EQ(w->window()->title(), "none.qvcor");
    EXPECT_TRUE(w->browser.root->children().isEmpty());
}

TEST_F(CorrelationWindowTest, SaveWritesBackAndSaveAsProposesUntitled)
{
    const QString path = write("cells.qvcor", fixture::simpleFile());
    ExtractedCorrelationWindow* w = nullptr;
    ASSERT_EQ(ExtractedCorrelationWindow::openFile(fileT(QUrl::fromLocalFile(path)), &w), 0);
    QFile::remove(path);
    messageT save;
    save.code = cmd::save;
    ASSERT_EQ(w->doCommand(&save), 0);   // no panel: the file it came from
    EXPECT_EQ(read(path), bytesOf(fixture::simpleFile()));

    QString proposed;
    ExtractedCorrelationWindow::setSavePanel([&](const QString& name) {
        proposed = name;
        return QString();
    });
    messageT saveAs;
    saveAs.code = cmd::saveAs;
    EXPECT_EQ(w->doCommand(&saveAs), kErrCancel);
    EXPECT_EQ(proposed, "untitled.qvcor");
    EXPECT_EQ(w->window()->title(), "cells.qvcor");

    const QString other = dir.filePath("other.qvcor");
    ExtractedCorrelationWindow::setSavePanel([&](const QString&) { return other; });
    ASSERT_EQ(w->doCommand(&saveAs), 0);
    EXPECT_EQ(w->window()->title(), "other.qvcor");
    EXPECT_EQ(read(other), bytesOf(fixture::simpleFile()));

    // The place became a folder: 256, and the window keeps its title.
    QFile::remove(other);
    ASSERT_TRUE(QDir().mkdir(other));
    EXPECT_EQ(w->doCommand(&saveAs), kErrGeneral);
    EXPECT_EQ(w->window()->title(), "other.qvcor");
}

TEST_F(CorrelationWindowTest, CloseBoxDestroysTheWindowAtOnce)
{
    ExtractedCorrelationWindow* w = nullptr;
    ASSERT_EQ(ExtractedCorrelationWindow::openFile(fileT(QUrl::fromLocalFile(write("c.qvcor", fixture::simpleFile()))), &w),
              0);
    EXPECT_TRUE(w->hasOwnClose());
    w->requestClose();
    EXPECT_TRUE(ExtractedCorrelationWindow::openWindows().empty());
}

// Regression: the panel's handlers called into the window object after its close box had
// deleted it. The closed window's widgets live on until the window itself is deleted later, and
// a focused G scale field reports its edit when another window takes the focus: the program
// crashed on the next window the user activated.
TEST_F(CorrelationWindowTest, RegressionPanelControlsOutlivingTheirClosedWindowCallNothing)
{
    ExtractedCorrelationWindow* w = nullptr;
    ASSERT_EQ(ExtractedCorrelationWindow::openFile(fileT(QUrl::fromLocalFile(write("c.qvcor", fixture::simpleFile()))), &w),
              0);
    QPointer<QLineEdit> scale = qobject_cast<QLineEdit*>(w->viewWithTag(ExtractedCorrelationWindow::kTagYScale));
    QPointer<QTabWidget> modes = qobject_cast<QTabWidget*>(w->viewWithTag(ExtractedCorrelationWindow::kTagMode));
    QPointer<QTreeView> rows = qobject_cast<QTreeView*>(w->viewWithTag(ExtractedCorrelationWindow::kTagBrowser));
    ASSERT_TRUE(scale && modes && rows);
    ASSERT_GE(modes->count(), 2);
    scale->setFocus();
    scale->setText(QStringLiteral("2"));
    w->requestClose();
    ASSERT_TRUE(ExtractedCorrelationWindow::openWindows().empty());
    ASSERT_TRUE(scale && modes && rows) << "the widgets wait for their window's deletion";
    Q_EMIT scale->editingFinished();
    modes->setCurrentIndex((modes->currentIndex() + 1) % modes->count());
    Q_EMIT rows->doubleClicked(QModelIndex());
    QCoreApplication::processEvents();
}

TEST_F(CorrelationWindowTest, PastedCurveIsListedByPointName)
{
    auto doc = std::make_unique<qv::ExtractedCorrelation>();
    doc->setCurve("trace7", {0.01, 0.1, 1, 10}, {0.4, 0.3, 0.1, 0.0});
    ExtractedCorrelationWindow* w = ExtractedCorrelationWindow::showDocument(std::move(doc), "trace7");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->window()->title(), "trace7");
    ASSERT_EQ(w->browser.root->children().size(), 1);
    qv::ResolvedRow r;
    ASSERT_EQ(w->resolveBrowserID(&r, 1), 0);
    EXPECT_EQ(w->rowName(r), "1trace7");
    EXPECT_NE(w->rowUnits(1, nullptr), nullptr);
    QVariant rate;
    EXPECT_EQ(w->browser.itemData(1, qv::kColumnName, &rate, false), 0);
    EXPECT_EQ(rate.toString(), "1trace7");
}

// A curve stored with a fit range is fitted when its window shows it: the browser's fit-result
// column carries the report and the plot draws the fit over the data.
TEST_F(CorrelationWindowTest, CurveWithAFitRangeShowsItsFitAndResults)
{
    QString text;
    for (int i = 0; i < 60; ++i) {
        const double tauMs = 1e-3 * std::pow(10.0, 5.0 * i / 59.0);
        const double x = tauMs / 0.4;
        text += QString::asprintf("%.9g %.9g\n", tauMs * 1e-3, 1.0 + 0.3 / (1 + x) / std::sqrt(1 + x / 400.0));
    }
    qv::ExtractedCorrelation doc;
    ASSERT_EQ(doc.pasteText(text), 0);
    auto* corr = doc.multiList.front()->items.front()->items.front().get();
    qv::corr::FcsUnit& stored = *corr->points.front()->units.front();
    correlationParamSetDefaults(&stored.fit.settings);
    stored.fit.settings.fitTauFrom = 0.001;
    stored.fit.settings.fitTauTo = 100.0;
    stored.fit.settings.weighted = 0;
    stored.fit.refitRequested = 1;
    const QString path = dir.filePath("fit.qvcor");
    ASSERT_EQ(doc.writeFile(path), 0);

    ExtractedCorrelationWindow* w = nullptr;
    ASSERT_EQ(ExtractedCorrelationWindow::openFile(fileT(QUrl::fromLocalFile(path)), &w), 0);
    QString fitText;
    for (uint64_t row = 1; row <= w->browser.browserIDs.size(); ++row) {
        QVariant v;
        if (w->browser.itemData(row, qv::kColumnFit, &v, false) == 0 && !v.toString().isEmpty())
            fitText = v.toString();
    }
    EXPECT_TRUE(fitText.contains(QStringLiteral("G0: 3.000e-01"))) << fitText.toStdString();
    EXPECT_TRUE(fitText.contains(QStringLiteral("\u03c4D: 0.4 "))) << fitText.toStdString();

    QImage image(400, 300, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        w->drawCorrelationPlot(p, QRectF(0, 0, 400, 300));
    }
    EXPECT_GT(fitColourPixels(image), 100);
}

// The window's text copy and spreadsheet export of its curves: the name and the lag/G table,
// and in the workbook the same table with a chart of one series over the values.
TEST_F(CorrelationWindowTest, GValuesAreCopiedAsTextAndExportedToASpreadsheet)
{
    ExtractedCorrelationWindow* w = nullptr;
    ASSERT_EQ(ExtractedCorrelationWindow::openFile(fileT(QUrl::fromLocalFile(write("c.qvcor", fixture::simpleFile()))), &w),
              0);
    const auto rows = w->rowsWithUnits();
    ASSERT_FALSE(rows.empty());
    const qv::corr::FcsUnit& u = *rows.front().second;
    messageT probe;
    probe.code = cmd::copyText - 1;
    EXPECT_EQ(w->doCommand(&probe), 0);
    messageT copy;
    copy.code = cmd::copyText;
    ASSERT_EQ(w->doCommand(&copy), 0);
    const QString text = PasteboardNS::general().stringForType(pbNS::String);
    EXPECT_EQ(text, rows.front().first + QStringLiteral("\n") + u.curveText());

    HandOverFolders folders;
    SpreadsheetOpenerRecorder recorder;
    messageT excel;
    excel.code = cmd::exportExcel;
    ASSERT_EQ(w->doCommand(&excel), 0);
    ASSERT_EQ(recorder.opened.size(), 1);
    const QString out = pypeer::run(QStringLiteral("import sys, zipfile, openpyxl\n"
                                                   "ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                                                   "rows = list(ws.iter_rows(values_only=True))\n"
                                                   "print(len(rows), rows[1], rows[2], rows[-1])\n"
                                                   "z = zipfile.ZipFile(sys.argv[1])\n"
                                                   "print(sum(z.read(n).decode().count('<c:ser>') for n in z.namelist() "
                                                   "if n.startswith('xl/charts/chart')))"),
                                    {recorder.opened[0]});
    const QString expected = QStringLiteral("%1 ('tau [ms]', 'G') (%2, %3) (%4, %5)")
                                 .arg(u.g.size() + 2)
                                 .arg(QString::asprintf("%f", u.tau.front()).toDouble())
                                 .arg(QString::asprintf("%f", u.g.front()).toDouble())
                                 .arg(QString::asprintf("%f", u.tau.back()).toDouble())
                                 .arg(QString::asprintf("%f", u.g.back()).toDouble());
    EXPECT_EQ(out.trimmed().split('\n'), (QStringList{expected, QStringLiteral("1")})) << out.toStdString();
}

// Export to Igor: the lag wave, the curve and, for a fitted curve, its fit and residual, in a
// graph with the fit results; names from data go in only as identifiers or escaped.
TEST_F(CorrelationWindowTest, ExportToIgorHandsOverTheCurveItsFitAndResults)
{
    QString text;
    for (int i = 0; i < 40; ++i) {
        const double tauMs = 1e-3 * std::pow(10.0, 5.0 * i / 39.0);
        text += QString::asprintf("%.9g %.9g\n", tauMs * 1e-3, 1.0 + 0.2 / (1 + tauMs / 0.5));
    }
    auto doc = std::make_unique<qv::ExtractedCorrelation>();
    ASSERT_EQ(doc->pasteText(text), 0);
    auto* corr = doc->multiList.front()->items.front()->items.front().get();
    qv::corr::FcsUnit& u = *corr->points.front()->units.front();
    correlationParamSetDefaults(&u.fit.settings);
    u.fit.settings.geometry = 0;
    u.fit.settings.fitTauFrom = 0.001;
    u.fit.settings.fitTauTo = 10.0;   // shorter than the lags: shaded
    u.fit.settings.weighted = 0;
    corr->name = QStringLiteral("cell \"A\"");
    doc->name = corr->name;
    ExtractedCorrelationWindow* w = ExtractedCorrelationWindow::showDocument(std::move(doc), QStringLiteral("x"));
    const ItxFile f = igorExportOf(*w);
    ASSERT_TRUE(f.error.empty()) << f.error;
    ASSERT_NE(f.wave("cell_A__lapseMsec"), nullptr);
    const ItxWave* fit = nullptr;
    for (const auto& wv : f.waves)
        if (wv.name.size() > 4 && wv.name.compare(wv.name.size() - 4, 4, "_fit") == 0)
            fit = &wv;
    ASSERT_NE(fit, nullptr);
    EXPECT_EQ(fit->values.size(), 40u);
    bool shaded = false, results = false;
    for (const std::string& c : f.commands) {
        shaded = shaded || c.find("drawRect 0.001,1,10,0") != std::string::npos;
        results = results || (c.rfind("TextBox/W=", 0) == 0 && c.find("G0") != std::string::npos);
        EXPECT_EQ(c.find("cell \"A\""), std::string::npos) << c;   // never unescaped
    }
    EXPECT_TRUE(shaded);
    EXPECT_TRUE(results);
}

// Dragging the plot carries a picture of the window and the curves' file.
TEST_F(CorrelationWindowTest, PlotDragCarriesThePictureAndTheFile)
{
    const QString path = write("drag.qvcor", fixture::simpleFile());
    ExtractedCorrelationWindow* w = nullptr;
    ASSERT_EQ(ExtractedCorrelationWindow::openFile(fileT(QUrl::fromLocalFile(path)), &w), 0);
    const QList<DraggingItemNS> items = w->plotView()->dragItems();
    ASSERT_FALSE(items.isEmpty());
    EXPECT_FALSE(items.front().contents.isNull());
    bool file = false;
    for (const DraggingItemNS& d : items) {
        const PasteboardItemNS item = d.writer.toItem();
        if (item.hasType(pbTypes::elopURL()))
            file = keyedUnarchiveURLNS(item.dataForType(pbTypes::elopURL())).toLocalFile() ==
                   QFileInfo(path).absoluteFilePath();
    }
    EXPECT_TRUE(file);
}

// Regression: Copy in the spike-timing tab (a record with detected events) took the window's
// own copy, which holds no spike-timing row; it copies the tab's rows as the spike-timing window
// does, a header and one line for each train and each pair of trains.
TEST_F(CorrelationWindowTest, RegressionCopyInTheSpikeTimingTabMissedItsRows)
{
    ExtractedCorrelationWindow* w = nullptr;
    ASSERT_EQ(ExtractedCorrelationWindow::openFile(fileT(QUrl::fromLocalFile(write("s.qvcor", fixture::simpleFile()))), &w),
              0);
    w->spikeTrainSource = [] {
        ExtractedCorrelationWindow::SpikeTrains t;
        t.source = QStringLiteral("spk0000001");
        t.durationSec = 2;
        t.trains.push_back({QStringLiteral("ch1"), {0.10, 0.35, 0.61, 0.90, 1.22, 1.50}, 0});
        t.trains.push_back({QStringLiteral("ch2"), {0.12, 0.37, 0.66, 0.93, 1.24, 1.55}, 1});
        return t;
    };
    w->setInt(ExtractedCorrelationWindow::kTagMode, ExtractedCorrelationWindow::kModeSpike);
    ASSERT_TRUE(w->isSpikeModeOn());
    ASSERT_NE(w->spikeTrainBrowser(), nullptr);

    PasteboardNS::general().clearContents();
    messageT probe;
    probe.code = cmd::copy - 1;
    EXPECT_EQ(w->doCommand(&probe), 0);
    messageT copy;
    copy.code = cmd::copy;
    ASSERT_EQ(w->doCommand(&copy), 0);
    const QStringList lines = PasteboardNS::general().stringForType(pbNS::String).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << lines.join('|').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("spike pair\tSI\tCV5\tCV1\trange\tT\tb\tN\tJ"));
    QStringList labels;
    for (qsizetype i = 1; i < lines.size(); ++i)
        labels << lines[i].section('\t', 0, 0);
    labels.sort();
    EXPECT_EQ(labels, (QStringList{QStringLiteral("ch1"), QStringLiteral("ch1-ch2"), QStringLiteral("ch2")}));

    // Back to correlating, Copy is the window's again.
    w->setInt(ExtractedCorrelationWindow::kTagMode, ExtractedCorrelationWindow::kModeCorrelate);
    PasteboardNS::general().clearContents();
    w->doCommand(&copy);
    EXPECT_FALSE(PasteboardNS::general().stringForType(pbNS::String).startsWith(QStringLiteral("spike pair")));
}

// Regression: "Copy" of the plot's contextual menu in the spike-timing tab copied the window's
// picture, while the window's own Copy there takes the tab's rows: the plot's item is the
// window's Copy, so both give the trains' rows (and the picture again once correlating).
TEST_F(CorrelationWindowTest, RegressionThePlotMenusCopyInTheSpikeTimingTabMissedItsRows)
{
    ExtractedCorrelationWindow* w = nullptr;
    ASSERT_EQ(ExtractedCorrelationWindow::openFile(fileT(QUrl::fromLocalFile(write("p.qvcor", fixture::simpleFile()))), &w),
              0);
    w->spikeTrainSource = [] {
        ExtractedCorrelationWindow::SpikeTrains t;
        t.source = QStringLiteral("spk0000002");
        t.durationSec = 2;
        t.trains.push_back({QStringLiteral("ch1"), {0.10, 0.35, 0.61, 0.90, 1.22, 1.50}, 0});
        return t;
    };
    w->setInt(ExtractedCorrelationWindow::kTagMode, ExtractedCorrelationWindow::kModeSpike);
    ASSERT_TRUE(w->isSpikeModeOn());
    ASSERT_NE(w->spikeTrainBrowser(), nullptr);

    // What the window's Copy gives in the tab, the plot's item must give too.
    messageT copy;
    copy.code = cmd::copy;
    PasteboardNS::general().clearContents();
    ASSERT_EQ(w->doCommand(&copy), 0);
    const QString windowCopy = PasteboardNS::general().stringForType(pbNS::String);
    ASSERT_TRUE(windowCopy.startsWith(QStringLiteral("spike pair\t"))) << windowCopy.toStdString();

    PasteboardNS::general().clearContents();
    EXPECT_TRUE(w->plot.menuCommand(qv::CorrelationPlot::kMenuCopy));
    const QString plotCopy = PasteboardNS::general().stringForType(pbNS::String);
    const QStringList lines = plotCopy.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << plotCopy.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("spike pair\tSI\tCV5\tCV1\trange\tT\tb\tN\tJ"));
    EXPECT_EQ(lines[1].section('\t', 0, 0), QStringLiteral("ch1"));
    EXPECT_EQ(plotCopy, windowCopy);

    // Correlating again, the plot's Copy holds no spike-timing row.
    w->setInt(ExtractedCorrelationWindow::kTagMode, ExtractedCorrelationWindow::kModeCorrelate);
    PasteboardNS::general().clearContents();
    EXPECT_TRUE(w->plot.menuCommand(qv::CorrelationPlot::kMenuCopy));
    EXPECT_FALSE(PasteboardNS::general().stringForType(pbNS::String).startsWith(QStringLiteral("spike pair")));
}

// Regression: a unit whose samples span no time (first lag 0) made the count-rate column divide
// by zero and print "inf".
TEST_F(CorrelationWindowTest, RegressionTheCountRateOfAUnitWithoutDurationIsBlank)
{
    auto doc = std::make_unique<qv::ExtractedCorrelation>();
    doc->setCurve("trace8", {0.0, 0.1, 1, 10}, {0.4, 0.3, 0.1, 0.0});
    ExtractedCorrelationWindow* w = ExtractedCorrelationWindow::showDocument(std::move(doc), "trace8");
    ASSERT_NE(w, nullptr);
    qv::corr::FcsUnit* u = w->rowUnits(1, nullptr);
    ASSERT_NE(u, nullptr);
    u->storedSampleCount = 500;
    u->storedPhotonCount = 20;
    QVariant rate;
    EXPECT_EQ(w->browser.itemData(1, qv::kColumnCountRate, &rate, false), 0);
    EXPECT_FALSE(rate.toString().contains(QStringLiteral("inf"))) << rate.toString().toStdString();
    EXPECT_TRUE(rate.toString().isEmpty());
    // with a first lag the rate is count / (samples x lag)
    u->tau[0] = 0.01;
    rate = QVariant();
    EXPECT_EQ(w->browser.itemData(1, qv::kColumnCountRate, &rate, false), 0);
    EXPECT_EQ(rate.toString(), QStringLiteral("4e+03"));
}

namespace {

// A data window of the given frame (top-down screen coordinates), shown: the window a record's
// correlation window is attached to.
WindowNS* buildHungDataWindow(WindowControllerNS*) { return new WindowNS(QRectF(0, 0, 600, 200)); }

struct DataWindow : windowT {
    DataWindow() : windowT(nib()) {}
    static const char* nib()
    {
        if (!nibNS::hasNib("qv_test_hungDataWindow"))
            nibNS::registerNib("qv_test_hungDataWindow", buildHungDataWindow);
        return "qv_test_hungDataWindow";
    }
};

} // namespace

// The fit panel is taller than the room below a data window on a laptop's screen: it scrolls, so
// the window's least height leaves the plot and the browser that room (it was 899 px, so on a
// 1000-px screen the window could only open over the data window's sweep).
TEST_F(CorrelationWindowTest, RegressionTheLeastHeightFitsBelowADataWindow)
{
    const QString path = write("least.qvcor", fixture::simpleFile());
    ExtractedCorrelationWindow* w = nullptr;
    ASSERT_EQ(ExtractedCorrelationWindow::openFile(fileT(QUrl::fromLocalFile(path)), &w), 0);
    QCoreApplication::processEvents();
    const QSize least = w->window()->minimumSizeHint();
    EXPECT_LE(least.height(), 520) << least.height();
    // Every fit field is still there, in the page that scrolls.
    QWidget* rxy = w->viewWithTag(ExtractedCorrelationWindow::kTagRxy);
    ASSERT_NE(rxy, nullptr);
    bool scrolled = false;
    for (QWidget* p = rxy->parentWidget(); p; p = p->parentWidget())
        scrolled = scrolled || qobject_cast<QScrollArea*>(p) != nullptr;
    EXPECT_TRUE(scrolled);
    // As wide as the panel: nothing of it is cut at the sides.
    EXPECT_GE(w->window()->width(), w->viewWithTag(ExtractedCorrelationWindow::kTagPageCorrelation)->minimumSizeHint().width());
}

// Attached to its data window, the window hangs below it, shortened to the room left on the
// screen, and lies whole on the screen clear of the data window.
TEST_F(CorrelationWindowTest, RegressionAttachedItHangsBelowItsDataWindowWholeOnTheScreen)
{
    DataWindow data;
    ASSERT_TRUE(data.isOpen());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Room below for the window's least height, not for the height it asks for.
    data.window()->setFrame(geomNS::screenRectFromGlobal(QRectF(area.left(), area.top(), 600, area.height() - 540)), false);
    data.show();
    QCoreApplication::processEvents();
    const QString path = write("hung.qvcor", fixture::simpleFile());
    auto doc = std::make_unique<qv::ExtractedCorrelation>();
    ASSERT_EQ(doc->openFile(fileT(QUrl::fromLocalFile(path))), 0);
    ExtractedCorrelationWindow* w = ExtractedCorrelationWindow::showDocument(std::move(doc), "hung", &data);
    ASSERT_NE(w, nullptr);
    QCoreApplication::processEvents();
    const QRect dataFrame = data.window()->frameGeometry();
    const QRect own = w->window()->frameGeometry();
    EXPECT_EQ(own.top(), dataFrame.bottom() + 1) << own.top() << " below " << dataFrame.bottom();
    EXPECT_EQ(own.left(), dataFrame.left());
    // Its height is what the room below allows (the test screen may be narrower than the panel).
    EXPECT_GE(own.top(), area.top());
    EXPECT_LE(own.bottom(), area.bottom()) << own.y() << " + " << own.height() << " on " << area.height();
    EXPECT_GE(own.left(), area.left());
    EXPECT_FALSE(own.intersects(dataFrame));
    EXPECT_TRUE(w->isControlOn(ExtractedCorrelationWindow::kTagAttach));
}
