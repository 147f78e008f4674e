// "FRAP analysis" of a sequence window, run as the user runs it: the option item of the window
// with the F0 image and the two ROIs in place; the data image, the Log lines and the "fit" image.
#include "platform/gui/ApplicationNS.h"
#include "app/BioImageOptionMenus.h"
#include "app/BioImageWindow.h"
#include "app/ResultWindow.h"
#include "fitting/frap/frapSimulation.h"
#include "sequence/core/ImageOptionMenu.h"
#include "sequence/core/SeqImageOffline.h"
#include "app/model/imageDocuments.h"
#include "ui/messageT.h"
#include "tests/app/frapImageFixture.h"
#include "tests/app/openWindows.h"

#include <QApplication>
#include <QTemporaryDir>

namespace {

constexpr int kFrapSide = 48, kFrapFrames = 8;   // as the fixture makes them

struct FrapWindowTest : ::testing::Test {
    void SetUp() override
    {
        ApplicationNS::shared();
        installImageFileReaders();
        BioImageWindow::install();
    }
    void TearDown() override
    {
        installImageOptionMenus(false);
        closeAllTestWindows();
        flushImageWindowEvents();
        ImageBase::setWindowHooks({});
        SeqImageOnDisk::displayHooks() = {};
    }
    QTemporaryDir dir;

    BioImageWindow* openFrapImage(const QString& name, bool f0, int pixelType = 2)
    {
        return openFrapFixtureImage(dir, name, f0, f0 ? "F0IMG" : "FRAP01", pixelType);
    }
};

statusT runFrapOption(BioImageWindow* w, int64_t tag)
{
    messageT run{31030, tag, 0, nullptr};
    return statusT(w->doCommand(&run));
}

} // namespace

TEST_F(FrapWindowTest, ItemIsOfferedAndRefusesWhatItCannotRun)
{
    BioImageWindow* w = openFrapImage(QStringLiteral("frap.dts"), false);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(optionItemState(w->image, 4074).enabled);
    // No F0 image and no ROI: the F0 message comes first.
    EXPECT_EQ(runFrapOption(w, 4074), 266);
    EXPECT_EQ(currentErrorText(), QStringLiteral("external Fbase image must have been set as a 'before' image."));
    BioImageWindow* f0 = openFrapImage(QStringLiteral("f0.dts"), true);
    ASSERT_NE(f0, nullptr);
    w->image->f0Image = f0->image;
    EXPECT_EQ(runFrapOption(w, 4074), 266);
    EXPECT_EQ(currentErrorText(),
              QStringLiteral("Roi1 and Roi2 must be set for bleached area and background, respectively."));
    // A box of 7 pixels has no cell.
    w->image->roiList.add(Roi(rectT<double>(4, 4, 7, 30)));
    w->image->roiList.add(Roi(rectT<double>(0, 0, 4, 4)));
    const int64_t docs = int64_t(ImageDocumentList::shared().documents().size());
    EXPECT_EQ(runFrapOption(w, 4074), 266);
    EXPECT_EQ(currentErrorText(), QStringLiteral("the box of Roi1 must be 8 pixels wide and high at least."));
    EXPECT_EQ(int64_t(ImageDocumentList::shared().documents().size()), docs) << "nothing is created";
    w->image->f0Image = nullptr;
}

TEST_F(FrapWindowTest, F0ImageOfAnotherFormatIsRefused)
{
    BioImageWindow* w = openFrapImage(QStringLiteral("frap.dts"), false);
    BioImageWindow* f0 = openFrapImage(QStringLiteral("f0.dts"), true, 3);   // signed 16-bit
    ASSERT_TRUE(w && f0);
    w->image->f0Image = f0->image;
    w->image->roiList.add(Roi(rectT<double>(4, 4, 40, 40)));
    w->image->roiList.add(Roi(rectT<double>(0, 0, 4, 4)));
    EXPECT_EQ(runFrapOption(w, 4074), 266);
    EXPECT_EQ(currentErrorText(), QStringLiteral("external Fbase image must have the pixel format of the sequence."));
    w->image->f0Image = nullptr;
}

TEST_F(FrapWindowTest, FitsAndShowsTheDataImageTheLogRowAndTheFitImage)
{
    BioImageWindow* w = openFrapImage(QStringLiteral("frap.dts"), false);
    BioImageWindow* f0 = openFrapImage(QStringLiteral("f0.dts"), true);
    ASSERT_TRUE(w && f0);
    w->image->f0Image = f0->image;
    // A box of 41 x 44 pixels, cut into cells as fine as the spot asks (the partial cells
    // dropped); background in the corner.
    w->image->roiList.add(Roi(rectT<double>(4, 3, 41, 44)));
    w->image->roiList.add(Roi(rectT<double>(0, 0, 3, 3)));
    const int64_t docs = int64_t(ImageDocumentList::shared().documents().size());
    ResultWindow& log = ResultWindow::shared();
    if (!log.isOpen())
        log.openAtLaunch();
    const QString before = log.logPlainText();
    ASSERT_EQ(runFrapOption(w, 4074), 0) << currentErrorText().toStdString();
    flushImageWindowEvents();
    ASSERT_EQ(int64_t(ImageDocumentList::shared().documents().size()), docs + 2);
    SeqImageOnDisk* data = ImageDocumentList::shared().documents()[size_t(docs)].get();
    SeqImageOnDisk* fit = ImageDocumentList::shared().documents()[size_t(docs + 1)].get();
    ASSERT_TRUE(data && fit);
    EXPECT_EQ(data->pixelType, 6);
    EXPECT_EQ(data->frameCount, kFrapFrames + 1);
    // The Log names the cells' size: the spot (radius about 5 pixels) is cut into cells of 2.
    const QString added = log.logPlainText().mid(before.size());
    const qsizetype cellAt = added.indexOf(QStringLiteral("simulated in cells of "));
    ASSERT_GE(cellAt, 0) << added.toStdString();
    const int cell = added.mid(cellAt + 22).section(QLatin1Char(' '), 0, 0).toInt();
    EXPECT_EQ(cell, 2) << added.toStdString();
    ASSERT_GE(cell, 1);
    SeqFrameGeometry g;
    ASSERT_TRUE(data->frameGeometry(&g));
    EXPECT_EQ(g.subregions.front().s.x, 41 / cell);
    EXPECT_EQ(g.subregions.front().s.y, 44 / cell);
    EXPECT_EQ(data->binning.x, cell);
    EXPECT_EQ(fit->windowTitle, QStringLiteral("fit"));
    // Cell (0, 0) of frame 0: the F0 block mean at columns 4.., rows 3.., less the background.
    const auto* f0px = static_cast<const uint16_t*>(f0->image->rawDataPtr(0, 0, 0));
    double block = 0;
    for (int y = 3; y < 3 + cell; ++y)
        for (int x = 4; x < 4 + cell; ++x)
            block += f0px[y * kFrapSide + x];
    const auto* px = static_cast<const uint16_t*>(w->image->rawDataPtr(0, 0, 0));
    double bg = 0;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            bg += px[y * kFrapSide + x];
    bg /= 9;
    const auto* cells = static_cast<const float*>(data->rawDataPtr(0, 0, 0));
    EXPECT_NEAR(cells[0], block / (cell * cell) - bg, 0.05);
    // Frames 0 and 1 of the fit are the data's; the later ones the simulation's.
    const auto* fitCells = static_cast<const float*>(fit->rawDataPtr(0, 0, 0));
    for (int i = 0; i < 2 * (41 / cell) * (44 / cell); ++i)
        EXPECT_EQ(fitCells[i], cells[i]);
    // The Log: the header, then one row: data ID, D, Deff, "interval / nsub", tau, rms and the box.
    EXPECT_TRUE(added.contains(QStringLiteral("Fit FRAP file name\tDeff[pix^2/unit time]\tDeff[um^2/sec]\tinterval[sec]\t"
                                              "bleach tau [sec]\tsqrt(rr)\tRoi left\ttop\tright\tbottom")))
        << added.toStdString();
    const QStringList rows = added.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(rows.size(), 2);
    const QStringList cols = rows.last().split(QLatin1Char('\t'));
    ASSERT_EQ(cols.size(), 10) << rows.last().toStdString();
    EXPECT_EQ(cols[0], QStringLiteral("FRAP01"));
    EXPECT_TRUE(cols[3].startsWith(QStringLiteral("0.500000 / "))) << cols[3].toStdString();
    EXPECT_GT(cols[4].toDouble(), 0) << "bleach tau";
    EXPECT_GT(cols[1].toDouble(), 0);
    EXPECT_EQ(cols.mid(6), (QStringList{"4", "3", "45", "47"}));
    w->image->f0Image = nullptr;
}
