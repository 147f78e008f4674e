// "line FRAP analysis" of a sequence window, run as the user runs it: the option item, its dialog,
// the line image, the Log lines and the fit result image; a line scan whose ROI leaves the row.
#include "platform/gui/ApplicationNS.h"
#include "app/BioImageOptionMenus.h"
#include "app/BioImageWindow.h"
#include "app/ResultWindow.h"
#include "fitting/view/LineFrapDialog.h"
#include "sequence/core/ImageOptionMenu.h"
#include "sequence/core/SeqImageOffline.h"
#include "app/model/imageDocuments.h"
#include "ui/messageT.h"
#include "tests/app/nativeImageWindow.h"
#include "tests/app/openWindows.h"

#include <QApplication>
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

    // 40 x 8 unsigned 16-bit pixels, `frames` frames 200 ms apart: a dip at x = 20 that fills in.
    BioImageWindow* openLineImage(const QString& name, int64_t frames)
    {
        SeqImageOffline seq(1);
        EXPECT_EQ(seq.setupNewImage(vec2<int>(1, 1), 2, 40, 8, 1, frames, 1,
                                    [frames](SeqImageOnDisk* im) -> statusT {
                                        for (int64_t k = 0; k < frames; ++k) {
                                            auto* d = static_cast<uint16_t*>(im->rawDataPtr(k, 0, 0));
                                            const double t = 0.2 * double(std::max<int64_t>(k - 2, 0));
                                            for (int y = 0; y < 8; ++y)
                                                for (int x = 0; x < 40; ++x) {
                                                    const double dx = x - 20;
                                                    const double dip =
                                                        k < 2 ? 0 : 600 / std::sqrt(1 + 0.8 * t) * std::exp(-dx * dx / (8 + 3.2 * t));
                                                    d[y * 40 + x] = uint16_t(1000 - dip);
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
