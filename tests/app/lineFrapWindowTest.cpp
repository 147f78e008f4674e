// "line FRAP analysis" of a sequence window, run as the user runs it: the option item, its dialog,
// the line image, the Log lines and the fit result image; a line scan whose ROI leaves the row.
#include "platform/gui/ApplicationNS.h"
#include "app/BioImageOptionMenus.h"
#include "app/BioImageWindow.h"
#include "app/ResultWindow.h"
#include "fitting/view/LineFrapDialog.h"
#include "image/core/displayModes.h"
#include "sequence/core/ImageOptionMenu.h"
#include "sequence/core/SeqImageOffline.h"
#include "app/model/imageDocuments.h"
#include "ui/messageT.h"
#include "tests/app/nativeImageWindow.h"
#include "tests/app/openWindows.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTimer>

namespace {

struct LineFrapWindowTest : ::testing::Test {
    void SetUp() override
    {
        ApplicationNS::shared();
        installImageFileReaders();
        BioImageWindow::install();
        saved = lineFrapSettings();
    }
    void TearDown() override
    {
        lineFrapSettings() = saved;
        installImageOptionMenus(false);
        closeAllTestWindows();
        flushImageWindowEvents();
        ImageBase::setWindowHooks({});
        SeqImageOnDisk::displayHooks() = {};
    }
    LineFrapSettings saved;
    QTemporaryDir dir;

    // 40 x 8 unsigned 16-bit pixels, `frames` frames 200 ms apart: a dip at x = 20 that fills in;
    // with `fadeFrames` every pixel of frame k fades by exp(-k / fadeFrames).
    BioImageWindow* openLineImage(const QString& name, int64_t frames, double fadeFrames = 0)
    {
        SeqImageOffline seq(1);
        EXPECT_EQ(seq.setupNewImage(vec2<int>(1, 1), 2, 40, 8, 1, frames, 1,
                                    [frames, fadeFrames](SeqImageOnDisk* im) -> statusT {
                                        for (int64_t k = 0; k < frames; ++k) {
                                            auto* d = static_cast<uint16_t*>(im->rawDataPtr(k, 0, 0));
                                            const double t = 0.2 * double(std::max<int64_t>(k - 2, 0));
                                            for (int y = 0; y < 8; ++y)
                                                for (int x = 0; x < 40; ++x) {
                                                    const double dx = x - 20;
                                                    const double dip =
                                                        k < 2 ? 0 : 600 / std::sqrt(1 + 0.8 * t) * std::exp(-dx * dx / (8 + 3.2 * t));
                                                    const double fade = fadeFrames > 0 ? std::exp(-double(k) / fadeFrames) : 1;
                                                    d[y * 40 + x] = uint16_t((1000 - dip) * fade);
                                                }
                                        }
                                        return 0;
                                    },
                                    nullptr, 0),
                  0);
        seq.timeStamps.clear();
        for (int64_t k = 0; k < frames; ++k)
            seq.timeStamps.push_back(uint32_t(200 * k));
        seq.setDataID("LF01", false);
        return openNativeImageInWindow(seq, dir.filePath(name));
    }
};

bool frapCheckedForTest(const QWidget* w)
{
    const auto* b = qobject_cast<const QAbstractButton*>(w);
    return b && b->isChecked();
}

void whenLineFrapDialogUp(const std::function<void(LineFrapDialog*)>& step)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step] {
        if (auto* d = dynamic_cast<LineFrapDialog*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            step(d);
        }
    });
    timer->start(10);
}

} // namespace

TEST_F(LineFrapWindowTest, ItemFitsTheCompressedLinesAndShowsTheResult)
{
    BioImageWindow* w = openLineImage(QStringLiteral("lf.dts"), 12);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(optionItemState(w->image, 4075).enabled);
    w->image->roiList.add(Roi(rectT<double>(2, 2, 36, 4)));
    w->image->activeRoi = 0;
    ResultWindow& log = ResultWindow::shared();
    if (!log.isOpen())
        log.openAtLaunch();
    const QString before = log.logPlainText();
    const size_t docs = ImageDocumentList::shared().documents().size();
    whenLineFrapDialogUp([](LineFrapDialog* d) {
        EXPECT_EQ(d->number(11)->value(), 12) << "the post-bleach range ends at the last frame";
        d->number(10)->setValue(3);
        d->number(13)->setValue(1);
        d->number(29)->setValue(2);
        d->number(27)->setValue(1);
        d->number(28)->setValue(2);
        qobject_cast<QAbstractButton*>(d->control(30))->setChecked(true);   // bleach tau as typed
        d->accept();
    });
    messageT run{31030, 4075, 0, nullptr};
    ASSERT_EQ(w->doCommand(&run), 0) << currentErrorText().toStdString();
    flushImageWindowEvents();
    ASSERT_EQ(ImageDocumentList::shared().documents().size(), docs + 2);
    SeqImageOnDisk* line = ImageDocumentList::shared().documents()[docs].get();
    SeqImageOnDisk* fit = ImageDocumentList::shared().documents()[docs + 1].get();
    EXPECT_EQ(line->windowTitle, QStringLiteral("LF01 compress"));
    SeqFrameGeometry g;
    ASSERT_TRUE(line->frameGeometry(&g));
    EXPECT_EQ(g.subregions.front().s.x, 36);
    EXPECT_EQ(g.subregions.front().s.y, 11) << "the pre-bleach line, then frames 3 to 12";
    EXPECT_TRUE(fit->windowTitle.startsWith(QStringLiteral("fit result("))) << fit->windowTitle.toStdString();
    EXPECT_EQ(fit->pixelType, 6);
    const QString added = log.logPlainText().mid(before.size());
    EXPECT_TRUE(added.contains(QStringLiteral("Fit line FRAP file name\tmethod\t"))) << added.toStdString();
    const QStringList rows = added.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(rows.isEmpty());
    const QStringList cols = rows.last().split(QLatin1Char('\t'));
    ASSERT_EQ(cols.size(), 13) << rows.last().toStdString();
    EXPECT_EQ(cols[1], QString::fromLatin1(lineFrapMethodNames[1]));
    EXPECT_GT(cols[2].toDouble(), 0);
}

TEST_F(LineFrapWindowTest, RegressionALineScanRoiOutsideTheRowIsRefused)
{
    // The rows were once copied from the ROI's left edge whatever its width: past the row's end.
    BioImageWindow* w = openLineImage(QStringLiteral("scan.dts"), 1);
    ASSERT_NE(w, nullptr);
    w->image->roiList.add(Roi(rectT<double>(30, 0, 20, 2)));
    LineFrapSettings s;
    s.frameMode = false;
    s.postFirst = 2;
    s.postLast = 7;
    s.preLine = 0;
    s.estimateTau = false;
    const size_t docs = ImageDocumentList::shared().documents().size();
    EXPECT_EQ(runLineFrapAnalysis(w->image, s, FrapHost{}), 256);
    EXPECT_EQ(ImageDocumentList::shared().documents().size(), docs);
    // Inside the row it runs and fits.
    w->image->removeAllRois();
    w->image->roiList.add(Roi(rectT<double>(4, 0, 32, 2)));
    s.xExponent = 1;
    s.timeExponent = 1;
    std::vector<QString> logged;
    FrapHost host;
    host.log = [&logged](const QString& text, bool) { logged.push_back(text); };
    EXPECT_EQ(runLineFrapAnalysis(w->image, s, host), 0);
    ASSERT_FALSE(logged.empty());
}

TEST_F(LineFrapWindowTest, RegressionDivisionLimitsBeyondMemoryAreRefused)
{
    // An x division limit of 10^7 over 32 columns once sized four fine-grid arrays of 3 x 10^8
    // doubles each without a check: refused before anything runs or shows.
    BioImageWindow* w = openLineImage(QStringLiteral("scan.dts"), 1);
    ASSERT_NE(w, nullptr);
    w->image->roiList.add(Roi(rectT<double>(4, 0, 32, 2)));
    LineFrapSettings s;
    s.frameMode = false;
    s.postFirst = 2;
    s.postLast = 7;
    s.preLine = 0;
    s.estimateTau = false;
    s.xExponent = 7;
    const size_t docs = ImageDocumentList::shared().documents().size();
    EXPECT_EQ(runLineFrapAnalysis(w->image, s, FrapHost{}), -108);
    EXPECT_EQ(ImageDocumentList::shared().documents().size(), docs);
    EXPECT_DOUBLE_EQ(lineFrapDivisionLimit(3), 2000);
    EXPECT_DOUBLE_EQ(lineFrapDivisionLimit(4), 10000);
    EXPECT_DOUBLE_EQ(lineFrapDivisionLimit(0), 1);
}

namespace {

// The settings the dialog leaves for the 12-frame line image of LineFrapWindowTest: frames 3 to
// 12 after the pre-bleach frames 1 and 2, bleach tau as typed, coarse division limits.
LineFrapSettings lineFrapTwelveFrameSettings()
{
    LineFrapSettings s;
    s.postFirst = 2;
    s.postLast = 11;
    s.preLine = 0;
    s.firstPassCount = 2;
    s.subtractBackgroundRoi = false;
    s.estimateTau = false;
    s.xExponent = 1;
    s.timeExponent = 2;
    return s;
}

// A host that keeps what the analysis shows and logs.
struct LineFrapShown {
    std::vector<std::unique_ptr<SeqImageOnDisk>> images;
    QStringList titles, log;
    FrapHost host()
    {
        FrapHost h;
        h.log = [this](const QString& text, bool) { log << text; };
        h.show = [this](std::unique_ptr<SeqImageOnDisk> made, const QString& title, int) {
            images.push_back(std::move(made));
            titles << title;
        };
        return h;
    }
};

// The pixel of the 12-frame line image at x in frame k, as openLineImage writes it.
int lineFrapSourcePixel(int64_t k, int x)
{
    const double t = 0.2 * double(std::max<int64_t>(k - 2, 0));
    const double dx = x - 20;
    const double dip = k < 2 ? 0 : 600 / std::sqrt(1 + 0.8 * t) * std::exp(-dx * dx / (8 + 3.2 * t));
    return int(uint16_t(1000 - dip));
}


// The 12-frame line image of LineFrapWindowTest, each pixel times `gain`, made binned `bin` in
// `seq` with its frames 200 ms apart: 0 or the status of the image's making.
statusT makeLineFrapSource(SeqImageOffline& seq, vec2<int> bin, int gain)
{
    const statusT made = seq.setupNewImage(bin, 2, 40, 8, 1, 12, 1,
                                           [gain](SeqImageOnDisk* im) -> statusT {
                                               for (int64_t k = 0; k < 12; ++k) {
                                                   auto* d = static_cast<uint16_t*>(im->rawDataPtr(k, 0, 0));
                                                   for (int i = 0; i < 320; ++i)
                                                       d[i] = uint16_t(gain * lineFrapSourcePixel(k, i % 40));
                                               }
                                               return 0;
                                           },
                                           nullptr, 0);
    if (made != 0)
        return made;
    seq.timeStamps.clear();
    for (int64_t k = 0; k < 12; ++k)
        seq.timeStamps.push_back(uint32_t(200 * k));
    return 0;
}

} // namespace

TEST_F(LineFrapWindowTest, RegressionTheFirstPostBleachLineMovesTheBleachEstimateStart)
{
    // Only the ranges' limits followed the first post-bleach line: the estimate kept starting at
    // frame 3 however late the bleach was set.
    BioImageWindow* w = openLineImage(QStringLiteral("lf.dts"), 12);
    ASSERT_NE(w, nullptr);
    LineFrapDialog d(w->image, LineFrapSettings{});
    ASSERT_EQ(d.number(8)->value(), 3);
    for (int first : {6, 4, 9}) {
        d.number(10)->setValue(first);
        EXPECT_EQ(d.number(8)->value(), first);
        EXPECT_EQ(d.settings().estimateFirst, first - 1);
    }
    EXPECT_EQ(d.number(9)->value(), 12) << "the estimate still ends at the last frame";
}

TEST_F(LineFrapWindowTest, RegressionTheLineImageIsBinnedAndShownInTable8025AtTheBinnedMagnification)
{
    // The line image showed unbinned in the source's colours and magnification while only the
    // fit's matrix was binned. Binned 2 along the line, each pixel sums two of the line's pixels;
    // every row of the source holds the same line, so the line of a frame is that row itself.
    BioImageWindow* w = openLineImage(QStringLiteral("lf.dts"), 12);
    ASSERT_NE(w, nullptr);
    w->image->roiList.add(Roi(rectT<double>(2, 2, 36, 4)));
    w->image->setMagnification(300, false);
    LineFrapSettings s = lineFrapTwelveFrameSettings();
    s.binning = 2;
    LineFrapShown shown;
    ASSERT_EQ(runLineFrapAnalysis(w->image, s, shown.host()), 0) << shown.log.join(QString()).toStdString();
    ASSERT_EQ(shown.images.size(), 2u);
    SeqImageOnDisk& line = *shown.images[0];
    EXPECT_EQ(shown.titles[0], QStringLiteral("LF01 compress"));
    EXPECT_EQ(line.binning.x, 2);
    SeqFrameGeometry g;
    ASSERT_TRUE(line.frameGeometry(&g));
    ASSERT_EQ(g.subregions.front().s.x, 18) << "36 pixels binned by 2";
    ASSERT_EQ(g.subregions.front().s.y, 11);
    const auto* px = static_cast<const uint16_t*>(line.rawDataPtr(0, 0, 0));
    ASSERT_NE(px, nullptr);
    double lo = 1e9, hi = -1e9;
    for (int r = 0; r < 11; ++r)
        for (int c = 0; c < 18; ++c) {
            // Line 0 averages frames 1 and 2 (both undimmed); line r is frame r + 1 (0-based).
            const int64_t k = r == 0 ? 0 : r + 1;
            const int want = lineFrapSourcePixel(k, 2 + 2 * c) + lineFrapSourcePixel(k, 3 + 2 * c);
            ASSERT_EQ(int(px[r * 18 + c]), want) << "line " << r << " column " << c;
            lo = std::min(lo, double(want));
            hi = std::max(hi, double(want));
        }
    EXPECT_EQ(line.selectedLut, 8025);
    EXPECT_EQ(line.curDispRecord->lutID, 8025);
    EXPECT_DOUBLE_EQ(line.magnification, 600) << "binning 2 x the source's 300 %";
    EXPECT_DOUBLE_EQ(line.curDispRecord->dispMin, lo);
    EXPECT_DOUBLE_EQ(line.curDispRecord->dispMax, hi);
    // The fit's matrix is the binned image: 18 columns, and so is the result image.
    EXPECT_EQ(std::abs(shown.images[1]->fullRect.s.x) / shown.images[1]->binning.x, 18);
}

TEST_F(LineFrapWindowTest, RegressionBinnedSumsBeyondThePixelTypeAreTakenInFloat)
{
    // Sums of bright 16-bit pixels would clip at 65535 and flatten the line the fit reads.
    SeqImageOffline seq(1);
    ASSERT_EQ(makeLineFrapSource(seq, vec2<int>(1, 1), 40), 0);
    seq.windowTitle = QStringLiteral("bright.tif");
    seq.roiList.add(Roi(rectT<double>(2, 2, 36, 4)));
    LineFrapSettings s = lineFrapTwelveFrameSettings();
    s.binning = 3;
    LineFrapShown shown;
    ASSERT_EQ(runLineFrapAnalysis(&seq, s, shown.host()), 0) << shown.log.join(QString()).toStdString();
    ASSERT_FALSE(shown.images.empty());
    SeqImageOnDisk& line = *shown.images[0];
    ASSERT_EQ(line.pixelType, 6);
    SeqFrameGeometry g;
    ASSERT_TRUE(line.frameGeometry(&g));
    ASSERT_EQ(g.subregions.front().s.x, 12);
    const auto* px = static_cast<const float*>(line.rawDataPtr(0, 0, 0));
    for (int c = 0; c < 12; ++c) {
        double want = 0;
        for (int k = 0; k < 3; ++k)
            want += 40 * lineFrapSourcePixel(0, 2 + 3 * c + k);
        EXPECT_FLOAT_EQ(px[c], float(want)) << "column " << c << " of the pre-bleach line";
    }
    EXPECT_TRUE(shown.log.join(QString()).contains(QStringLiteral("bright\t")));
}

TEST_F(LineFrapWindowTest, RegressionVerticalBinningRunsAlongTheLineNotAlongTime)
{
    // Each frame a column: the binning of 2 halves the line (the image's height), never the
    // count of frames, which the line times count.
    BioImageWindow* w = openLineImage(QStringLiteral("lf.dts"), 12);
    ASSERT_NE(w, nullptr);
    w->image->roiList.add(Roi(rectT<double>(2, 1, 4, 6)));
    LineFrapSettings s = lineFrapTwelveFrameSettings();
    s.vertical = true;
    s.binning = 2;
    LineFrapShown shown;
    // The rows all hold the same line: along a column the values are constant, a flat line
    // whose fit may fail; only the image's shape and the matrix it gives matter here.
    (void)runLineFrapAnalysis(w->image, s, shown.host());
    ASSERT_FALSE(shown.images.empty());
    SeqImageOnDisk& line = *shown.images[0];
    EXPECT_EQ(line.binning.y, 2);
    EXPECT_EQ(line.binning.x, 1);
    SeqFrameGeometry g;
    ASSERT_TRUE(line.frameGeometry(&g));
    EXPECT_EQ(g.subregions.front().s.x, 11) << "one column per line";
    EXPECT_EQ(g.subregions.front().s.y, 3) << "the ROI's 6 rows binned by 2";
}

TEST_F(LineFrapWindowTest, RegressionTheFitIsNamedByTheFileNameWithoutItsExtension)
{
    // The name was the window title up to its first dot: "cell.1.dts" gave "cell".
    BioImageWindow* w = openLineImage(QStringLiteral("cell.1.dts"), 12);
    ASSERT_NE(w, nullptr);
    w->image->roiList.add(Roi(rectT<double>(2, 2, 36, 4)));
    LineFrapShown shown;
    ASSERT_EQ(runLineFrapAnalysis(w->image, lineFrapTwelveFrameSettings(), shown.host()), 0)
        << shown.log.join(QString()).toStdString();
    ASSERT_EQ(shown.titles.size(), 2);
    EXPECT_EQ(shown.titles[1], QStringLiteral("fit result(cell.1)"));
    EXPECT_EQ(shown.log.filter(QRegularExpression(QStringLiteral("^cell\\.1\\t"))).size(), 1)
        << shown.log.join(QString()).toStdString();
}

TEST_F(LineFrapWindowTest, RegressionTheFitResultTakesTheLineImagesParametersRangeAndPlace)
{
    // The prediction opened where the window layer put it, at its own contrast and without the
    // line image's pixel size, so measured and predicted recovery could not be read side by side.
    BioImageWindow* w = openLineImage(QStringLiteral("lf.dts"), 12);
    ASSERT_NE(w, nullptr);
    w->image->roiList.add(Roi(rectT<double>(2, 2, 36, 4)));
    w->image->pixelSizeUm = 0.25f;
    for (const bool lineUp : {true, false}) {
        SCOPED_TRACE(lineUp ? "the line image up" : "the line image closed");
        LineFrapShown shown;
        FrapHost host = shown.host();
        std::vector<const SeqImageOnDisk*> besides;
        host.isShown = [&shown, lineUp](const SeqImageOnDisk* image) {
            return lineUp && !shown.images.empty() && shown.images[0].get() == image;
        };
        host.showRightOf = [&shown, &besides](std::unique_ptr<SeqImageOnDisk> made, const QString& title,
                                              const SeqImageOnDisk* neighbour) {
            besides.push_back(neighbour);
            shown.images.push_back(std::move(made));
            shown.titles << title;
        };
        ASSERT_EQ(runLineFrapAnalysis(w->image, lineFrapTwelveFrameSettings(), host), 0)
            << shown.log.join(QString()).toStdString();
        ASSERT_EQ(shown.images.size(), 2u);
        SeqImageOnDisk& line = *shown.images[0];
        SeqImageOnDisk& fit = *shown.images[1];
        EXPECT_EQ(shown.titles[1], QStringLiteral("fit result(lf)"));
        ASSERT_NE(line.curDispRecord, nullptr);
        ASSERT_NE(fit.curDispRecord, nullptr);
        EXPECT_EQ(fit.pixelType, 6);
        SeqFrameGeometry g;
        ASSERT_TRUE(fit.frameGeometry(&g));
        EXPECT_EQ(g.frameCount, 1);
        // The prediction's own range, as it is without the line image.
        double lo = 1e300, hi = -1e300;
        const auto* px = static_cast<const float*>(fit.rawDataPtr(0, 0, 0));
        for (int64_t i = 0; i < g.pixelsPerFrame; ++i) {
            lo = std::min(lo, double(px[i]));
            hi = std::max(hi, double(px[i]));
        }
        ASSERT_GT(line.pixelSizeUm, 0);
        if (lineUp) {
            ASSERT_EQ(besides.size(), 1u);
            EXPECT_EQ(besides[0], &line) << "right of the line image's window";
            EXPECT_FLOAT_EQ(fit.pixelSizeUm, line.pixelSizeUm);
            EXPECT_DOUBLE_EQ(fit.curDispRecord->dispMin, line.curDispRecord->dispMin);
            EXPECT_DOUBLE_EQ(fit.curDispRecord->dispMax, line.curDispRecord->dispMax);
            EXPECT_TRUE(line.curDispRecord->dispMin != lo || line.curDispRecord->dispMax != hi)
                << "the line image's range differs from the prediction's own";
        } else {
            EXPECT_TRUE(besides.empty()) << "the default place";
            EXPECT_EQ(fit.pixelSizeUm, 0);
            EXPECT_NEAR(fit.curDispRecord->dispMin, lo, 1e-3 * std::fabs(hi - lo));
            EXPECT_NEAR(fit.curDispRecord->dispMax, hi, 1e-3 * std::fabs(hi - lo));
        }
    }
}

// The window's own host: the line image is found among the windows by its address, and the
// prediction takes its parameters and range there too.
TEST_F(LineFrapWindowTest, TheWindowHostFindsTheLineImageUpAndPutsTheResultBesideIt)
{
    BioImageWindow* w = openLineImage(QStringLiteral("lf.dts"), 12);
    ASSERT_NE(w, nullptr);
    w->image->roiList.add(Roi(rectT<double>(2, 2, 36, 4)));
    w->image->pixelSizeUm = 0.25f;
    FrapHost host = w->analysisHost(nullptr);
    host.runLong = nullptr;   // the fit on this thread, without the progress window
    EXPECT_FALSE(host.isShown(w->image + 1)) << "an address no window shows";
    const size_t docs = ImageDocumentList::shared().documents().size();
    ASSERT_EQ(runLineFrapAnalysis(w->image, lineFrapTwelveFrameSettings(), host), 0);
    flushImageWindowEvents();
    ASSERT_EQ(ImageDocumentList::shared().documents().size(), docs + 2);
    SeqImageOnDisk* line = ImageDocumentList::shared().documents()[docs].get();
    SeqImageOnDisk* fit = ImageDocumentList::shared().documents()[docs + 1].get();
    EXPECT_TRUE(host.isShown(line));
    ASSERT_EQ(fit->windowTitle, QStringLiteral("fit result(lf)"));
    EXPECT_FLOAT_EQ(fit->pixelSizeUm, line->pixelSizeUm);
    EXPECT_DOUBLE_EQ(fit->curDispRecord->dispMax, line->curDispRecord->dispMax);
    BioImageWindow* fitWindow = BioImageWindow::windowFor(fit);
    ASSERT_TRUE(fitWindow && fitWindow->window());
    EXPECT_TRUE(fitWindow->window()->isVisible());
}

TEST_F(LineFrapWindowTest, RegressionAOneChannelImageInARatioDisplayIsFittedFromItsPixels)
{
    // Only images of two or more channels were switched to their channel's display for the
    // pass: a one-channel image shown as ratio and intensity was compressed from its ratios.
    BioImageWindow* w = openLineImage(QStringLiteral("lf.dts"), 12);
    ASSERT_NE(w, nullptr);
    w->image->roiList.add(Roi(rectT<double>(2, 2, 36, 4)));
    ASSERT_EQ(w->image->setDispMode(dispModes::kRatioIntensity), 0);
    LineFrapShown shown;
    ASSERT_EQ(runLineFrapAnalysis(w->image, lineFrapTwelveFrameSettings(), shown.host()), 0)
        << shown.log.join(QString()).toStdString();
    EXPECT_EQ(w->image->dispMode, dispModes::kRatioIntensity) << "the display it had";
    ASSERT_FALSE(shown.images.empty());
    SeqImageOnDisk& line = *shown.images[0];
    ASSERT_EQ(line.pixelType, 2) << "the 16-bit pixels, not float ratios";
    const auto* px = static_cast<const uint16_t*>(line.rawDataPtr(0, 0, 0));
    ASSERT_NE(px, nullptr);
    // Every row of a frame holds the same line, so the ROI's mean down a column is that pixel.
    for (int r = 0; r < 11; ++r)
        for (int c = 0; c < 36; ++c) {
            const int64_t k = r == 0 ? 0 : r + 1;
            ASSERT_EQ(int(px[r * 36 + c]), lineFrapSourcePixel(k, 2 + c)) << "line " << r << " column " << c;
        }
}

TEST_F(LineFrapWindowTest, RegressionALineScansLineImageTakesTheScansCalibration)
{
    // The line image of a line scan was made bare: no pixel size, no data ID, and the fit
    // result, which copies the line image's parameters, had none either.
    BioImageWindow* w = openLineImage(QStringLiteral("scan.dts"), 1);
    ASSERT_NE(w, nullptr);
    w->image->roiList.add(Roi(rectT<double>(4, 0, 32, 2)));
    w->image->pixelSizeUm = 0.25f;
    w->image->recordTimeSec = 1700000000u;
    LineFrapSettings s;
    s.frameMode = false;
    s.postFirst = 2;
    s.postLast = 7;
    s.preLine = 0;
    s.estimateTau = false;
    s.xExponent = 1;
    s.timeExponent = 1;
    LineFrapShown shown;
    FrapHost host = shown.host();
    host.isShown = [&shown](const SeqImageOnDisk* image) {
        return !shown.images.empty() && shown.images[0].get() == image;
    };
    ASSERT_EQ(runLineFrapAnalysis(w->image, s, host), 0) << shown.log.join(QString()).toStdString();
    ASSERT_FALSE(shown.images.empty());
    SeqImageOnDisk& line = *shown.images[0];
    EXPECT_TRUE(shown.titles[0].startsWith(QStringLiteral("fit from ("))) << shown.titles[0].toStdString();
    EXPECT_FLOAT_EQ(line.pixelSizeUm, 0.25f);
    EXPECT_EQ(line.recordTimeSec, 1700000000u);
    EXPECT_EQ(line.dataIDString(), QStringLiteral("LF01"));
    if (shown.images.size() == 2) {
        EXPECT_FLOAT_EQ(shown.images[1]->pixelSizeUm, 0.25f) << "the fit result beside it";
    }
}

TEST_F(LineFrapWindowTest, RegressionALineScanSetsTheBinningBackToOne)
{
    // A line scan is read unbinned, but the binning typed for a sequence stayed in the dialog.
    BioImageWindow* w = openLineImage(QStringLiteral("scan.dts"), 1);
    ASSERT_NE(w, nullptr);
    w->image->roiList.add(Roi(rectT<double>(4, 0, 32, 2)));
    lineFrapSettings().binning = 4;
    whenLineFrapDialogUp([](LineFrapDialog* d) {
        EXPECT_EQ(d->number(4)->value(), 4);
        EXPECT_TRUE(qobject_cast<QAbstractButton*>(d->control(202))->isChecked());
        d->number(10)->setValue(3);
        d->number(11)->setValue(8);
        d->number(13)->setValue(1);
        d->number(27)->setValue(1);
        d->number(28)->setValue(1);
        qobject_cast<QAbstractButton*>(d->control(30))->setChecked(true);
        d->accept();
    });
    messageT run{31030, 4075, 0, nullptr};
    ASSERT_EQ(w->doCommand(&run), 0) << currentErrorText().toStdString();
    flushImageWindowEvents();
    EXPECT_FALSE(lineFrapSettings().frameMode);
    EXPECT_EQ(lineFrapSettings().binning, 1);
    LineFrapDialog again(w->image, lineFrapSettings());
    EXPECT_EQ(again.number(4)->value(), 1);
}

TEST_F(LineFrapWindowTest, RegressionTheBleachRegionIsKeptThroughAnImageWithoutASecondRoi)
{
    // With one ROI the region pop-up is off and showed the whole frame, and that was read back:
    // the next image with two ROIs was estimated over the whole frame.
    BioImageWindow* w = openLineImage(QStringLiteral("lf.dts"), 12);
    ASSERT_NE(w, nullptr);
    w->image->roiList.add(Roi(rectT<double>(2, 2, 36, 4)));
    LineFrapSettings s;
    ASSERT_TRUE(s.bleachOnRoi2);
    {
        LineFrapDialog d(w->image, s);
        auto* region = qobject_cast<QComboBox*>(d.control(15));
        ASSERT_NE(region, nullptr);
        EXPECT_FALSE(region->isEnabled());
        EXPECT_EQ(region->currentIndex(), 0) << "the whole frame, which is used";
        s = d.settings();
    }
    EXPECT_TRUE(s.bleachOnRoi2);
    w->image->roiList.add(Roi(rectT<double>(0, 0, 4, 4)));
    LineFrapDialog d(w->image, s);
    auto* region = qobject_cast<QComboBox*>(d.control(15));
    EXPECT_TRUE(region->isEnabled());
    EXPECT_EQ(region->currentIndex(), 1) << "ROI 2 again";
    region->setCurrentIndex(0);
    EXPECT_FALSE(d.settings().bleachOnRoi2);
}

TEST_F(LineFrapWindowTest, RegressionWithoutARoiTheLogGivesTheFrameInUnbinnedPixels)
{
    // Without a ROI the row's region columns gave the frame in binned pixels, while a ROI's are
    // unbinned: 40 x 8 for a frame of 80 x 16 sensor pixels binned 2 x 2.
    SeqImageOffline seq(1);
    ASSERT_EQ(makeLineFrapSource(seq, vec2<int>(2, 2), 1), 0);
    seq.windowTitle = QStringLiteral("binned.tif");
    ASSERT_EQ(std::abs(seq.fullRect.s.x), 80);
    ASSERT_EQ(std::abs(seq.fullRect.s.y), 16);
    LineFrapShown shown;
    ASSERT_EQ(runLineFrapAnalysis(&seq, lineFrapTwelveFrameSettings(), shown.host()), 0)
        << shown.log.join(QString()).toStdString();
    const QStringList rows = shown.log.filter(QRegularExpression(QStringLiteral("^binned\\t")));
    ASSERT_EQ(rows.size(), 1) << shown.log.join(QString()).toStdString();
    const QStringList cols = rows[0].trimmed().split(QLatin1Char('\t'));
    ASSERT_EQ(cols.size(), 13);
    EXPECT_EQ(cols.mid(9), (QStringList{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("80"), QStringLiteral("16")}));
}

TEST_F(LineFrapWindowTest, RegressionTheEstimatedBleachTauIsTheOneOfferedNext)
{
    // The estimate was kept for the run only: the dialog opened again offered the bleach tau typed
    // before (1.000), and "use bleach tau" then fitted with that rather than with the estimate.
    // Every pixel fades by exp(-k / 40) over frames 200 ms apart: a time constant of 8 s.
    BioImageWindow* w = openLineImage(QStringLiteral("fade.dts"), 12, 40);
    ASSERT_NE(w, nullptr);
    w->image->roiList.add(Roi(rectT<double>(2, 2, 36, 4)));
    w->image->activeRoi = 0;
    ResultWindow& log = ResultWindow::shared();
    if (!log.isOpen())
        log.openAtLaunch();
    const QString before = log.logPlainText();
    bool offered = false;
    whenLineFrapDialogUp([&offered](LineFrapDialog* d) {
        offered = frapCheckedForTest(d->control(31));
        d->number(10)->setValue(3);
        d->number(27)->setValue(1);
        d->number(28)->setValue(2);
        d->accept();
    });
    messageT run{31030, 4075, 0, nullptr};
    ASSERT_EQ(w->doCommand(&run), 0) << currentErrorText().toStdString();
    flushImageWindowEvents();
    ASSERT_TRUE(offered) << "the dialog offers to estimate the bleach tau";
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Fit line FRAP file name[^\n]*\n([^\n]*)\n"))
                                          .match(log.logPlainText().mid(before.size()));
    ASSERT_TRUE(m.hasMatch()) << log.logPlainText().mid(before.size()).toStdString();
    const double used = m.captured(1).split(QLatin1Char('\t')).value(5).toDouble();
    // The dip's loss fills in a little as it spreads, so the frame sums fade a little slower.
    EXPECT_NEAR(used, 8.0, 0.1 * 8.0) << "the frames fade with 8 s";
    LineFrapDialog again(w->image, lineFrapSettings());
    const double offeredTau = qobject_cast<QLineEdit*>(again.control(7))->text().toDouble();
    EXPECT_NEAR(offeredTau, used, 0.0005 + 1e-6 * used) << "field 7 offers the bleach tau the run used";
}

TEST_F(LineFrapWindowTest, RegressionAChannelThatFailsLeavesTheChannelsPreparedBeforeItFitted)
{
    // A failing channel threw away the channels prepared before it: a two-channel scan whose
    // channel 1 gives no bleach estimate showed the alert only, and channel 2's good lines were
    // never fitted. Channel 2 fades by exp(-line / 30) under a spreading dip; channel 1 is dark.
    SeqImageOffline seq(1);
    ASSERT_EQ(seq.setupNewImage(vec2<int>(1, 1), 2, 40, 16, 2, 1, 1,
                                [](SeqImageOnDisk* im) -> statusT {
                                    auto* dark = static_cast<uint16_t*>(im->rawDataPtr(0, 0, 0));
                                    auto* lit = static_cast<uint16_t*>(im->rawDataPtr(0, 1, 0));
                                    if (!dark || !lit)
                                        return kErrNoMemory;
                                    for (int y = 0; y < 16; ++y)
                                        for (int x = 0; x < 40; ++x) {
                                            const double t = 0.2 * std::max(y - 2, 0);
                                            const double dx = x - 20;
                                            const double dip =
                                                y < 2 ? 0 : 600 / std::sqrt(1 + 0.8 * t) * std::exp(-dx * dx / (8 + 3.2 * t));
                                            lit[y * 40 + x] = uint16_t((1000 - dip) * std::exp(-y / 30.0));
                                            dark[y * 40 + x] = 0;
                                        }
                                    return 0;
                                },
                                nullptr, 0),
              0);
    seq.setDataID("LS02", false);
    seq.roiList.add(Roi(rectT<double>(4, 0, 32, 2)));
    LineFrapSettings s;
    s.frameMode = false;
    s.postFirst = 2;
    s.postLast = 15;
    s.preLine = 1;
    s.estimateFirst = 2;
    s.estimateLast = 15;
    s.xExponent = 1;
    s.timeExponent = 1;
    LineFrapShown shown;
    const statusT st = runLineFrapAnalysis(&seq, s, shown.host());
    EXPECT_EQ(st, 256) << "channel 1's estimate is answered";
    const QStringList rows = shown.log.filter(QRegularExpression(QStringLiteral("^F2-LS02\\t")));
    EXPECT_EQ(rows.size(), 1) << shown.log.join(QString()).toStdString();
    EXPECT_EQ(shown.titles, (QStringList{QStringLiteral("fit from ()"), QStringLiteral("fit result(F2-LS02)")}));
}

TEST_F(LineFrapWindowTest, RegressionTheBackgroundAndFbaseChoicesAreTwoButtonsEach)
{
    // Both were single check boxes, where the dialog offers a choice of two buttons: cell 1 the
    // setting on, cell 2 off.
    BioImageWindow* w = openLineImage(QStringLiteral("lf.dts"), 12);
    ASSERT_NE(w, nullptr);
    const struct {
        bool background, fbase;
    } cases[] = {{true, false}, {false, true}};
    for (const auto& c : cases) {
        LineFrapSettings s;
        s.subtractBackgroundRoi = c.background;
        s.fbaseLineFirst = c.fbase;
        LineFrapDialog d(w->image, s);
        for (const auto& [cell1, on] : {std::pair{141, c.background}, std::pair{301, c.fbase}}) {
            auto* first = qobject_cast<QRadioButton*>(d.control(cell1));
            auto* second = qobject_cast<QRadioButton*>(d.control(cell1 + 1));
            ASSERT_TRUE(first && second) << cell1;
            EXPECT_EQ(first->isChecked(), on) << cell1;
            EXPECT_EQ(second->isChecked(), !on) << cell1;
            (on ? second : first)->click();
            EXPECT_EQ(first->isChecked(), !on) << cell1;
        }
        const LineFrapSettings read = d.settings();
        EXPECT_EQ(read.subtractBackgroundRoi, !c.background);
        EXPECT_EQ(read.fbaseLineFirst, !c.fbase);
    }
}

namespace {

// What one control of the line FRAP dialog shows: a number with its limits, a choice that is on
// or off, a pop-up's item (counted from 0) or a text field's text.
struct LineFrapShownValue {
    int tag;
    QString shown;
};

QString lineFrapShown(const LineFrapDialog& d, int tag)
{
    const QWidget* w = d.control(tag);
    if (const auto* n = qobject_cast<const QSpinBox*>(w))
        return QStringLiteral("%1 [%2..%3]").arg(n->value()).arg(n->minimum()).arg(n->maximum());
    if (const auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->isChecked() ? QStringLiteral("on") : QStringLiteral("off");
    if (const auto* c = qobject_cast<const QComboBox*>(w))
        return QStringLiteral("item %1").arg(c->currentIndex());
    if (const auto* t = qobject_cast<const QLineEdit*>(w))
        return t->text();
    return QStringLiteral("missing");
}

} // namespace

// The first opening on a sequence of 12 frames with two ROIs: every control at the value the run
// starts with, the frame numbers from 1, and each range held inside the frames and below or above
// its partner.
TEST_F(LineFrapWindowTest, TheFirstOpeningShowsTheStartValuesWithinTheirLimits)
{
    BioImageWindow* w = openLineImage(QStringLiteral("lf.dts"), 12);
    ASSERT_NE(w, nullptr);
    w->image->roiList.add(Roi(rectT<double>(2, 2, 36, 4)));
    w->image->roiList.add(Roi(rectT<double>(0, 0, 4, 4)));
    LineFrapDialog d(w->image, LineFrapSettings{});
    const LineFrapShownValue expected[] = {
        {201, QStringLiteral("on")},              {202, QStringLiteral("off")},
        {26, QStringLiteral("off")},              {141, QStringLiteral("on")},
        {142, QStringLiteral("off")},             {301, QStringLiteral("off")},
        {302, QStringLiteral("on")},              {10, QStringLiteral("3 [1..11]")},
        {11, QStringLiteral("12 [4..12]")},       {13, QStringLiteral("2 [1..12]")},
        {29, QStringLiteral("1 [1..12]")},        {4, QStringLiteral("1 [1..10]")},
        {12, QStringLiteral("off")},              {5, QStringLiteral("item 1")},
        {25, QStringLiteral("off")},              {15, QStringLiteral("item 1")},
        {31, QStringLiteral("on")},               {30, QStringLiteral("off")},
        {7, QStringLiteral("1.000")},             {8, QStringLiteral("3 [1..11]")},
        {9, QStringLiteral("12 [4..12]")},        {16, QStringLiteral("item 0")},
        {27, QStringLiteral("4 [0..7]")},         {28, QStringLiteral("4 [0..7]")},
        {32, QStringLiteral("off")},              {33, QStringLiteral("0.00")},
    };
    for (const LineFrapShownValue& e : expected)
        EXPECT_EQ(lineFrapShown(d, e.tag), e.shown) << "tag " << e.tag;
    EXPECT_TRUE(d.control(15)->isEnabled());
    EXPECT_TRUE(d.control(201)->isEnabled());
    EXPECT_FALSE(d.control(22)->isEnabled()) << "line-scan only";

    // Each end of a range moves the limit of its partner.
    d.number(9)->setValue(7);
    EXPECT_EQ(lineFrapShown(d, 8), QStringLiteral("3 [1..6]"));
    d.number(8)->setValue(5);
    EXPECT_EQ(lineFrapShown(d, 9), QStringLiteral("7 [6..12]"));
    d.number(11)->setValue(9);
    EXPECT_EQ(lineFrapShown(d, 10), QStringLiteral("3 [1..8]"));
    d.number(10)->setValue(6);
    EXPECT_EQ(lineFrapShown(d, 11), QStringLiteral("9 [7..12]"));

    // Read back 0-based, the division exponents as their limits.
    const LineFrapSettings s = d.settings();
    EXPECT_TRUE(s.frameMode);
    EXPECT_EQ(s.postFirst, 5);
    EXPECT_EQ(s.postLast, 8);
    EXPECT_EQ(s.preLine, 1);
    EXPECT_EQ(s.firstPassCount, 1);
    EXPECT_EQ(s.estimateLast, 6);
    EXPECT_TRUE(s.estimateTau);
    EXPECT_TRUE(s.bleachOnRoi2);
    EXPECT_TRUE(s.subtractBackgroundRoi);
    EXPECT_FALSE(s.fbaseLineFirst);
    EXPECT_FALSE(s.highest);
    EXPECT_EQ(s.method, 1);
    EXPECT_DOUBLE_EQ(lineFrapDivisionLimit(s.xExponent), 10000);
    EXPECT_DOUBLE_EQ(lineFrapDivisionLimit(s.timeExponent), 10000);

    // A one-channel recording whose last frame is its F2 frame: that frame is no line to fit.
    w->image->stored.firstF2 = true;
    LineFrapDialog withF2(w->image, LineFrapSettings{});
    EXPECT_EQ(lineFrapShown(withF2, 11), QStringLiteral("11 [4..11]"));
    EXPECT_EQ(lineFrapShown(withF2, 9), QStringLiteral("11 [4..11]"));
    EXPECT_EQ(lineFrapShown(withF2, 13), QStringLiteral("2 [1..11]"));
    w->image->stored.firstF2 = false;

    // As a line scan of the same image the ranges count the rows of the frame.
    qobject_cast<QAbstractButton*>(d.control(202))->setChecked(true);
    EXPECT_TRUE(d.control(22)->isEnabled());
    EXPECT_EQ(d.number(11)->maximum(), 8);
    EXPECT_EQ(d.number(13)->maximum(), 8);
    EXPECT_EQ(d.number(29)->maximum(), 8);
}

// A single frame is a line scan that cannot be switched, its post-bleach range ending at the
// frame's last row.
TEST_F(LineFrapWindowTest, ASingleFrameOpensAsALineScanEndingAtItsLastRow)
{
    BioImageWindow* w = openLineImage(QStringLiteral("scan.dts"), 1);
    ASSERT_NE(w, nullptr);
    LineFrapDialog d(w->image, LineFrapSettings{});
    EXPECT_EQ(lineFrapShown(d, 202), QStringLiteral("on"));
    EXPECT_FALSE(d.control(201)->isEnabled());
    EXPECT_FALSE(d.control(202)->isEnabled());
    EXPECT_EQ(lineFrapShown(d, 11), QStringLiteral("8 [4..8]"));
    EXPECT_FALSE(d.control(15)->isEnabled()) << "no second ROI";
    EXPECT_EQ(lineFrapShown(d, 15), QStringLiteral("item 0"));
    EXPECT_FALSE(d.settings().frameMode);
    EXPECT_EQ(d.settings().postLast, 7);
}

// A sequence of three channels, not in a ratio display: one pass per channel from the third to
// the first, each compressed from its own channel's pixels and named after it (the first by the
// plain name), and the display the image had comes back.
TEST_F(LineFrapWindowTest, ThreeChannelsAreFittedFromTheThirdToTheFirst)
{
    SeqImageOffline seq(1);
    ASSERT_EQ(seq.setupNewImage(vec2<int>(1, 1), 2, 40, 8, 3, 12, 1,
                                [](SeqImageOnDisk* im) -> statusT {
                                    for (int64_t k = 0; k < 12; ++k)
                                        for (int ch = 0; ch < 3; ++ch) {
                                            auto* d = static_cast<uint16_t*>(im->rawDataPtr(k, ch, 0));
                                            if (!d)
                                                return kErrNoMemory;
                                            for (int i = 0; i < 320; ++i)
                                                d[i] = uint16_t((ch + 1) * lineFrapSourcePixel(k, i % 40));
                                        }
                                    return 0;
                                },
                                nullptr, 0),
              0);
    seq.timeStamps.clear();
    for (int64_t k = 0; k < 12; ++k)
        seq.timeStamps.push_back(uint32_t(200 * k));
    seq.windowTitle = QStringLiteral("tri.tif");
    seq.roiList.add(Roi(rectT<double>(2, 2, 36, 4)));
    ASSERT_EQ(seq.setDispMode(dispModes::kF2), 0);
    LineFrapShown shown;
    ASSERT_EQ(runLineFrapAnalysis(&seq, lineFrapTwelveFrameSettings(), shown.host()), 0)
        << shown.log.join(QString()).toStdString();
    EXPECT_EQ(seq.dispMode, dispModes::kF2) << "the display it had";
    ASSERT_EQ(shown.images.size(), 6u) << shown.titles.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(shown.titles.mid(3), (QStringList{QStringLiteral("fit result(F3-tri)"), QStringLiteral("fit result(F2-tri)"),
                                                QStringLiteral("fit result(tri)")}));
    QStringList named;
    for (const QString& line : shown.log)
        if (line.startsWith(QLatin1String("F3-tri\t")) || line.startsWith(QLatin1String("F2-tri\t")) ||
            line.startsWith(QLatin1String("tri\t")))
            named << line.section(QLatin1Char('\t'), 0, 0);
    EXPECT_EQ(named, (QStringList{QStringLiteral("F3-tri"), QStringLiteral("F2-tri"), QStringLiteral("tri")}));
    // The line images in pass order: channel 3's pixels (three times channel 1's), then 2, then 1.
    for (int pass = 0; pass < 3; ++pass) {
        SeqImageOnDisk& line = *shown.images[size_t(pass)];
        ASSERT_EQ(line.pixelType, 2);
        const auto* px = static_cast<const uint16_t*>(line.rawDataPtr(0, 0, 0));
        ASSERT_NE(px, nullptr);
        const int gain = 3 - pass;
        for (int r = 0; r < 11; ++r)
            for (int c = 0; c < 36; ++c) {
                const int64_t k = r == 0 ? 0 : r + 1;
                ASSERT_EQ(int(px[r * 36 + c]), gain * lineFrapSourcePixel(k, 2 + c))
                    << "pass " << pass << " line " << r << " column " << c;
            }
    }
}
