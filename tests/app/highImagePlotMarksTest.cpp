// An off-line ratio sequence's plots: the reference ranges of its 1stLast bleach correction are
// shaded behind the curves, its kept baseline fits dotted into the raw plots, and an Igor export
// of a plot draws the same ranges.
#include "platform/gui/ApplicationNS.h"
#include "app/BioImageWindow.h"
#include "ratio/HighImage.h"
#include "ratio/HighImagePlotMarks.h"
#include "sequence/plots/SeqPlotUnderlay.h"
#include "tests/app/bleachedImage.h"
#include "tests/app/dovekRunFiles.h"
#include "app/model/OpenOneFile.h"
#include "ratio/DovekSet.h"
#include "tests/app/seqPlotChecks.h"
#include "tests/support/itxReader.h"
#include "tests/ephys/formats/fakeIgor.h"
#include "ui/messageT.h"
#include "ui/wincNS.h"
#include "platform/gui/WindowNS.h"
#include "sequence/plots/view/SeqPlotToIgorDialog.h"

#include <QImage>
#include <QTimer>

#include <cmath>

namespace {

struct HighImagePlotMarksTest : SeqPlotWindowsFixture {
    // The bleaching sequence (20 frames of 100 ms) with a square 1stLast correction whose
    // head is frames 0-4 and tail 15-19, opened as the program opens a ratio record, with one
    // ROI over pixels (1, 1) to (3, 3) and its plots shown.
    HighImage* open(const char* name, const HighImageSettings& s)
    {
        HighImage made;
        fillBleachedFrames(made, 6);
        made.setDataID("HI02", false);
        // Each frame lasts 100 ms: a range reaches to the end of its last frame.
        made.stored.durationUnit = 100;
        made.settings = s;
        BioImageWindow* w = openNativeImageInWindow(made, dir.filePath(QString::fromLatin1(name)), true);
        if (!w)
            return nullptr;
        auto* hi = dynamic_cast<HighImage*>(w->image);
        if (!hi)
            return nullptr;
        hi->spanPlotTimeRange();
        hi->roiList.add(Roi(rectT<double>(1, 1, 2, 2)));
        hi->roiColors = {RGBColor{0, 0, 65535}};
        hi->timeCoursesStale = true;
        EXPECT_EQ(hi->calcRoiTimeCourses(), 0);
        EXPECT_EQ(hi->openPlots(true, true, 0, 0), 0);
        flushImageWindowEvents();
        return hi;
    }
    static HighImageSettings square()
    {
        HighImageSettings s;
        s.baselineMode = 2;
        s.base1stLastSqFr0 = 5;
        s.base1stLastSqFr1 = 14;
        s.keepBaselineFit = true;
        return s;
    }
};

QImage plotShot(SeqPlotWindowT* p)
{
    p->invalidate(nullptr);
    flushImageWindowEvents();
    return p->window()->contentView()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Pixel columns of the shot holding the band colour (203, 255, 102) anywhere.
int bandColumns(const QImage& shot)
{
    int n = 0;
    for (int x = 0; x < shot.width(); ++x)
        for (int y = 0; y < shot.height(); ++y) {
            const QRgb c = shot.pixel(x, y);
            if (std::abs(qRed(c) - 203) < 4 && qGreen(c) > 250 && std::abs(qBlue(c) - 102) < 4) {
                ++n;
                break;
            }
        }
    return n;
}

} // namespace

TEST_F(HighImagePlotMarksTest, ReferenceRangesAreShadedAndTheKeptFitDottedInTheRawPlot)
{
    HighImage* hi = open("bands.dts", square());
    ASSERT_NE(hi, nullptr);
    ASSERT_EQ(hi->correctionStatus, 0);
    SeqPlotWindowT* raw1 = seqPlotsWindowOf(hi, 1001);
    ASSERT_TRUE(seqPlotsShown(raw1));
    SeqPlotBase* plot = raw1->plot();
    plot->setYRange(900, 1100);

    // Both ranges: frames 0-4 (0 to 0.5 s) and 15-19 (1.5 to 2.0 s) of a 0 - 1.9 s axis.
    const rectT<double> area(0, 0, 190, 100);
    const SeqPlotOwnerMarks m = seqPlotOwnerHooks().marks(*plot, area, false);
    ASSERT_EQ(m.bands.size(), 2u);
    EXPECT_EQ(m.bands[0].left, 0);
    EXPECT_NEAR(m.bands[1].left, 150, 1) << "truncated from the float time range";
    EXPECT_NEAR(m.bands[0].red, 52224.0 / 65535, 1e-12);
    EXPECT_TRUE(m.note.isEmpty());
    // Each pixel's own quadratic through its bleach, averaged over the ROI's 4 pixels (7, 8, 13,
    // 14): (1000 + 10 * 10.5)(1 - 0.1 t) at t seconds, one dot every second column.
    ASSERT_EQ(m.dots.size(), 95u);
    for (size_t i : {size_t(0), size_t(40), size_t(94)}) {
        const double t = 2.0 * double(i) * 1.9 / 190;
        EXPECT_NEAR(m.dots[i].value, 1105 * (1 - 0.1 * t), 1.0) << "dot " << i;
        EXPECT_EQ(m.dots[i].color.blue, 65535);
    }
    // As drawn: two shaded bands in the window, drawn at a width of its own (a window is not
    // widened by the menus another window has).
    raw1->window()->setContentSize(QSizeF(300, 150));
    const QImage shot = plotShot(raw1);
    EXPECT_GT(bandColumns(shot), 20);

    // The bands as the export to Igor Pro draws them, behind the traces, in seconds. The raw
    // plot's export is the image's: its dialog answered with OK.
    FakeIgor igor;
    HostGuard guard(&igor);
    HandOverFolders folders;   // the export's hand-over file goes to the test's own folder
    bool dialog = false;
    QTimer::singleShot(0, [&dialog] {
        for (WindowNS* w : NSApp()->windows()) {
            auto* c = qobject_cast<wincNS*>(w->windowController());
            if (auto* d = c ? dynamic_cast<DialogSeqPlotToIgor*>(c->windowt()) : nullptr) {
                dialog = true;
                d->action(1);
                return;
            }
        }
    });
    messageT exportCmd{cmd::exportIgor, 0, 0, nullptr};
    ASSERT_EQ(raw1->doCommand(&exportCmd), 0);
    EXPECT_TRUE(dialog);
    const QString all = igor.commands.join(QLatin1Char(';'));
    const QString env = QStringLiteral("SetDrawEnv xcoord=bottom,ycoord=prel,fillfgc=(52224,65535,26112),linethick=0,"
                                       "fillpat=3;");
    EXPECT_TRUE(all.contains(QStringLiteral("SetDrawLayer UserBack;") + env + QStringLiteral("drawRect 0,1,0.5,0;") +
                             env + QStringLiteral("drawRect 1.5,1,2,0;SetDrawLayer UserFront")))
        << all.toStdString();
}

// Which bands, dots and notes each setting gives.
TEST_F(HighImagePlotMarksTest, SettingsChooseWhatIsDrawn)
{
    struct Case {
        const char* what;
        int mode;
        bool head, tail, keep, fitOnly;
        int32_t kind;
        size_t bands;
        bool dots, note;
        int drawRects;
    } cases[] = {
        {"square, both ranges", 2, true, true, false, false, 1001, 2, false, false, 2},
        {"head range only", 1, true, false, false, false, 1001, 1, false, false, 1},
        {"no range in use", 3, false, false, false, false, 1001, 0, false, false, 0},
        {"baseline sweep mode: no bands", 4, true, true, false, false, 1001, 0, false, false, 0},
        {"kept fit in raw plot 2", 1, true, true, true, false, 1002, 2, true, false, 2},
        {"fit only: other plots say so", 1, true, true, true, true, 1003, 2, false, true, 2},
        {"fit kept, corrected: other plots plain", 1, true, true, true, false, 1003, 2, false, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HighImageSettings s = square();
        s.baselineMode = c.mode;
        s.useHeadRange = c.head;
        s.useTailRange = c.tail;
        s.keepBaselineFit = c.keep;
        s.fitOnly = c.fitOnly;
        HighImage made;
        fillBleachedFrames(made, 6);
        made.settings = s;
        // The fit as the calculation keeps it: one line for the frame mean of each channel.
        for (PixelFitChannel& f : made.baselineFit) {
            f.valid = {1};
            f.a = {1000};
            f.b = {-100};
            f.c = {0};
        }
        made.settings.eachPixel = false;
        SeqPlot plot(&made, 0);
        plot.kind = c.kind;
        made.roiList.add(Roi(rectT<double>(0, 0, 2, 2)));
        plot.setTimeRangeEnd(1.9);
        const SeqPlotOwnerMarks m = seqPlotOwnerHooks().marks(plot, rectT<double>(10, 0, 190, 50), false);
        EXPECT_EQ(m.bands.size(), c.bands);
        EXPECT_EQ(!m.dots.empty(), c.dots);
        EXPECT_EQ(m.note == QLatin1String("No bleach correction"), c.note);
        if (c.dots) {
            EXPECT_NEAR(m.dots.back().value, 1000 - 100 * (188 * 1.9 / 190), 1e-3);
        }
        EXPECT_EQ(int(seqPlotOwnerHooks().igorCommands(plot, 1000).filter(QStringLiteral("drawRect")).size()),
                  c.drawRects);
    }
}

// A fit kept for another region (a pixel count that is not the region's) is not drawn; a dark
// appearance darkens the band to 60 percent.
TEST_F(HighImagePlotMarksTest, StaleFitsAreNotDrawnAndDarkBandsAreDimmer)
{
    HighImage made;
    fillBleachedFrames(made, 6);
    made.settings = square();
    made.baselineFit[0].valid.assign(10, 1);
    made.baselineFit[0].a.assign(10, 1000);
    made.baselineFit[0].b.assign(10, 0);
    made.baselineFit[0].c.assign(10, 0);
    made.roiList.add(Roi(rectT<double>(0, 0, 2, 2)));
    SeqPlot plot(&made, 0);
    plot.kind = 1001;
    plot.setTimeRangeEnd(1.9);
    const SeqPlotOwnerMarks m = seqPlotOwnerHooks().marks(plot, rectT<double>(0, 0, 190, 50), true);
    EXPECT_TRUE(m.dots.empty());
    ASSERT_EQ(m.bands.size(), 2u);
    EXPECT_NEAR(m.bands[0].red, 0.6 * 52224.0 / 65535, 1e-12);
    EXPECT_NEAR(m.bands[0].green, 0.6, 1e-12);
    EXPECT_NEAR(m.bands[0].blue, 0.6 * 26112.0 / 65535, 1e-12);
}

// A Dovek set's plots shade its F0 range (grey, exported with pattern 4), its second F0 range
// (light blue) and, with a 1stLast square baseline, its head and tail ranges (light green).
TEST_F(HighImagePlotMarksTest, ADovekSetShadesItsF0AndBaselineRanges)
{
    ASSERT_TRUE(writeDovekRun(dir.path(), QStringLiteral("run001"), 1, 100, 6, 4, 3,
                              [](int f, int i) { return 100 + 10 * f + i; }, 30));
    PacketLocation req(QUrl::fromLocalFile(dir.filePath(QStringLiteral("run001.pic"))), 0);
    ASSERT_EQ(OpenOneFile(&req, nullptr, true, false, nullptr, nullptr, false), 0);
    auto* set = dynamic_cast<DovekImage*>(ImageDocumentList::shared().last());
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->frameCount, 6);
    set->settings.f0First = 1;
    set->settings.f0Count = 2;
    set->settings.useF0Range2 = 1;
    set->settings.f0Range2First = 3;
    set->settings.f0Range2Count = 1;
    set->settings.baselineMode = 2;
    set->settings.base1stLastSqFr0 = 3;
    set->settings.base1stLastSqFr1 = 3;
    const int first = set->raw.header.firstFrame;
    SeqPlot plot(set, 0);
    plot.kind = 1001;
    plot.setTimeRangeEnd(0.6);
    const SeqPlotOwnerMarks m = seqPlotOwnerHooks().marks(plot, rectT<double>(0, 0, 600, 50), true);
    ASSERT_EQ(m.bands.size(), 4u);
    EXPECT_NEAR(m.bands[0].left, 100, 1);
    EXPECT_NEAR(m.bands[0].right, 300, 1);
    EXPECT_NEAR(m.bands[0].red, 47872.0 / 65535, 1e-12) << "the Dovek colours are not dimmed";
    EXPECT_NEAR(m.bands[1].blue, 1.0, 1e-12);
    EXPECT_NEAR(m.bands[3].right, 600, 1) << "to the end of the last frame";
    const QString all = seqPlotOwnerHooks().igorCommands(plot, 1).join(QLatin1Char(';'));
    const QString head = QStringLiteral("drawRect %1,1,0.3,0").arg(0.1 * first);
    EXPECT_EQ(all, QStringLiteral("SetDrawLayer UserBack;"
                                  "SetDrawEnv xcoord=bottom,ycoord=prel,fillfgc=(47872,47872,47872),linethick=0,fillpat=4;"
                                  "drawRect 0.1,1,0.3,0;"
                                  "SetDrawEnv xcoord=bottom,ycoord=prel,fillfgc=(39321,52428,65535),linethick=0,fillpat=3;"
                                  "drawRect 0.3,1,0.4,0;"
                                  "SetDrawEnv xcoord=bottom,ycoord=prel,fillfgc=(52224,65535,26112),linethick=0,fillpat=3;") +
                       head +
                       QStringLiteral(";SetDrawEnv xcoord=bottom,ycoord=prel,fillfgc=(52224,65535,26112),linethick=0,"
                                      "fillpat=3;drawRect 0.4,1,0.6,0;SetDrawLayer UserFront"));
}
