// The side panel's lifetime box on an image with photon data: shown only with lifetime data, its
// texts from the shown frame's fitted histogram, the fit range fields and drags, the method and
// frame-block controls, the options dialog and the lifetime table.
#include <gtest/gtest.h>
#include <array>
#include <random>
#include <map>

#include "sequence/core/SeqImageOffline.h"
#include "image/core/displayModes.h"

#include "platform/gui/ApplicationNS.h"
#include "image/tools/BioImageUtilDlg.h"
#include "image/tools/BioImageUtilDlgFlim.h"
#include "analysis/FlimHist.h"
#include "analysis/FlimImage.h"
#include "image/tools/FlimFitPlot.h"
#include "ui/SlideTextEditNS.h"
#include "ui/dialogT.h"
#include "tests/analysis/flimTestData.h"
#include "scripting/spreadsheet.h"
#include "tests/support/itxReader.h"
#include "tests/support/pythonPeer.h"
#include "core/appleScript.h"
#include "core/pref.h"
#include "platform/dispatch/qvDispatch.h"

#include "plot/graphAxis.h"
#include "plot/graphPlot.h"
#include "ui/qvPasteboard.h"
#include "platform/gui/PasteboardNS.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>

#include <cmath>
#include <ctime>
#include <memory>

namespace {

constexpr double kTauNs = 2.0;

// A 2 x 2-pixel, 2-frame image whose frame-0 photons follow an exact exponential decay of 2 ns
// from channel 400 (1000 photons at the peak, spread over the pixels); frame 1 has one photon.
// With `points` the four pixels are the stored points of a point scan.
struct LifetimeImage {
    std::unique_ptr<SeqImageOffline> img = std::make_unique<SeqImageOffline>();
    std::shared_ptr<FlimImage> flim = std::make_shared<FlimImage>();
    int photons = 0;
    explicit LifetimeImage(bool points = false)
    {
        if (points) {
            img->stored.sparsePixN = 4;
            img->setDtype(2, true);
            img->setChanN(1);
            img->setFrameCount(2);
            EXPECT_EQ(img->clearData(), 0);
        } else {
            EXPECT_EQ(img->setupNewImage(vec2<int>(1, 1), 2, 2, 2, 1, 2, 1, nullptr, nullptr, 0), 0);
        }
        std::vector<std::vector<int>> perPixel(8);
        for (int c = 400; c < 4095; ++c) {
            const int n = int(std::lround(1000 * std::exp(-double(c - 400) * kFlimDefaultBinWidthNs / kTauNs)));
            for (int k = 0; k < n; ++k)
                perPixel[size_t(k % 4)].push_back(c);
            photons += n;
        }
        perPixel[5].push_back(77);
        std::vector<int> all;
        std::vector<uint32_t> first;
        for (size_t i = 0; i < perPixel.size(); ++i) {
            first.push_back(uint32_t(all.size()));
            all.insert(all.end(), perPixel[i].begin(), perPixel[i].end());
            static_cast<uint16_t*>(img->rawDataPtr(int64_t(i / 4), 0, 0))[i % 4] = uint16_t(perPixel[i].size());
        }
        flim->setPhotons({flimPackSamples(all)}, {}, first, 1);
        img->flim = flim;
    }
};

// The value line of a lifetime table (the line after its header).
double lifetimeTableValue(const QString& table)
{
    const QStringList lines = table.trimmed().split(QLatin1Char('\n'));
    return lines.size() == 2 ? lines[1].toDouble() : std::nan("");
}

struct SidePanelLifetimeTest : ::testing::Test {
    int32_t savedMethod = flimFitMethod(), savedBlock = flimFrameBlockLength();
    void SetUp() override
    {
        ApplicationNS::shared();
        for (const char* key : {"FlimOptionOffsetFromPeakNs", "FlimOptionFitRangeFromPeakNs", "FlimFitRangeMin",
                                "FlimFitRangeMax"})
            Pref(QString::fromLatin1(key)).setValue(QVariant());
        flimFitMethod() = 1;
        flimFrameBlockLength() = 1;
    }
    void TearDown() override
    {
        panel().flimOptionPass = nullptr;
        panel().attach(nullptr);
        qvDrainMainQueue();
        flimFitMethod() = savedMethod;
        flimFrameBlockLength() = savedBlock;
    }
    static BioImageUtilDlg& panel() { return BioImageUtilDlg::shared(); }
    static bool shown(int64_t tag)
    {
        QWidget* w = panel().viewWithTag(tag);
        return w && !w->isHidden();
    }
    static QString text(int64_t tag)
    {
        auto* l = qobject_cast<QLabel*>(panel().viewWithTag(tag));
        return l ? l->text() : QString();
    }
    static void type(int64_t tag, int value)
    {
        panel().setInt(tag, value);
        EXPECT_TRUE(panel().action(tag)) << tag;
    }
};

TEST_F(SidePanelLifetimeTest, BoxShowsTheFittedLifetimeOfTheShownFrame)
{
    LifetimeImage li;
    panel().attach(li.img.get());
    ASSERT_TRUE(shown(300));
    // The analytic decay: the single-exponential fit gives its 2 ns back.
    const QString lifetime = text(302);
    ASSERT_TRUE(lifetime.endsWith(QStringLiteral(" ns "))) << lifetime.toStdString();
    EXPECT_NEAR(lifetime.chopped(4).toDouble(), kTauNs, 0.01);
    EXPECT_EQ(text(303), formatThousands(li.photons) + QStringLiteral(" photons"));
    EXPECT_EQ(text(309), QStringLiteral("1,000 "));
    auto* to = panel().controlRoot()->findChild<QLabel*>(QStringLiteral("flimTo"));
    ASSERT_NE(to, nullptr);
    EXPECT_EQ(to->text(), QStringLiteral("50 ns"));
    EXPECT_EQ(panel().getInt(306), 0);
    EXPECT_EQ(panel().getInt(307), 4095);
    EXPECT_FALSE(panel().viewWithTag(308)->isEnabled());

    // The frame block of 2 adds frame 1's photon.
    type(304, 2);
    EXPECT_EQ(flimFrameBlockLength(), 2);
    EXPECT_EQ(text(303), formatThousands(li.photons + 1) + QStringLiteral(" photons"));

    // An image without photons hides the box.
    SeqImageOffline plain;
    plain.setDtype(2, true);
    plain.setChanN(1);
    ASSERT_EQ(plain.setupNewImage(vec2<int>(1, 1), 2, 4, 4, 1, 1, 1, nullptr, nullptr, 0), 0);
    panel().attach(&plain);
    EXPECT_FALSE(shown(300));
}

TEST_F(SidePanelLifetimeTest, MethodAndFitRangeFieldsActOnTheImage)
{
    LifetimeImage li;
    panel().attach(li.img.get());
    auto* method = qobject_cast<QComboBox*>(panel().viewWithTag(305));
    ASSERT_NE(method, nullptr);
    EXPECT_EQ(method->currentData().toLongLong(), 1);
    method->setCurrentIndex(method->findData(QVariant::fromValue(int64_t(0))));
    EXPECT_TRUE(panel().action(305));
    EXPECT_EQ(flimFitMethod(), 0);
    EXPECT_EQ(Pref("FlimFitMethod").intValue(-1), 0);
    EXPECT_EQ(text(302), QStringLiteral("fit error"));
    method->setCurrentIndex(method->findData(QVariant::fromValue(int64_t(1))));
    EXPECT_TRUE(panel().action(305));

    // A fit range that ends 1 bin after the fit's first bin (the peak + 1 ns, bin 481) leaves
    // too little to fit.
    type(307, 482);
    EXPECT_EQ(li.flim->fitHigh(), 482);
    EXPECT_TRUE(li.flim->fitNeeded());
    EXPECT_TRUE(panel().viewWithTag(308)->isEnabled());
    EXPECT_EQ(Pref("FlimFitRangeMax").intValue(-1), li.flim->fitHigh());
    EXPECT_EQ(text(302), QStringLiteral("fit error"));
    type(306, 9999);   // kept within the bins; the end follows
    EXPECT_EQ(li.flim->fitLow(), 4095);
    EXPECT_EQ(li.flim->fitHigh(), 4095);
    type(306, 0);
    type(307, 4095);
    // The fit button: the fit is done, the button goes off.
    EXPECT_TRUE(panel().action(308));
    EXPECT_FALSE(li.flim->fitNeeded());
    EXPECT_FALSE(panel().viewWithTag(308)->isEnabled());
}

// A change of method or frame block reaches the image's sparse-pixel plot (31061) only while the
// image shows display mode 3 in an open window; the fit button always tells an open window.
TEST_F(SidePanelLifetimeTest, LifetimeChangesTellTheWindowInMode3)
{
    LifetimeImage li;
    auto& hook = SeqImage::hooks().sparsePixelCommand;
    const auto savedHook = hook;
    int told = 0;
    hook = [&told](SeqImage*, int64_t code, int64_t, int64_t, int64_t*) { told += code == 31061; };
    li.img->windowOpen = true;
    panel().attach(li.img.get());
    li.img->dispMode = 0;
    type(304, 3);
    EXPECT_EQ(told, 0);
    li.img->dispMode = 3;
    type(304, 2);
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(panel().action(308));
    EXPECT_EQ(told, 2);
    li.img->windowOpen = false;
    type(304, 1);
    EXPECT_EQ(told, 2);
    hook = savedHook;
}

// Drags of the fit range, by the press's range and the mouse offsets.
TEST_F(SidePanelLifetimeTest, DraggingTheFitRange)
{
    struct Case {
        int32_t s0, e0;
        double dx, dy, width;
        int32_t start, end;
    };
    const Case cases[] = {
        {1000, 2000, 0, 0, 4095, 1000, 2000},       // no movement
        {1000, 2000, 500, 0, 4095, 1500, 2500},     // right
        {1000, 2000, -3000, 0, 4095, 0, 0},         // left past bin 0: the start pins at 0
        {1000, 2000, 3000, 0, 4095, 4000, 4095},    // right past the end: the end pins at 4095
        {1000, 2000, 0, 200, 4095, 1100, 1900},     // down narrows
        {1000, 2000, 0, -200, 4095, 900, 2100},     // up widens
        {1000, 2000, 0, 3000, 4095, 2500, 2500},    // narrowed past nothing: end never below start
        {1000, 2000, 700, 700, 0, 1000, 2000},      // a view of width 0 never moves
        {1000, 2000, 50, 0, 409.5, 1500, 2500},     // offsets scale with the view's width
    };
    for (const Case& c : cases) {
        FlimImage f;
        flimDragFitRange(f, c.s0, c.e0, c.dx, c.dy, c.width);
        EXPECT_EQ(f.fitLow(), c.start) << c.dx << " " << c.dy << " " << c.width;
        EXPECT_EQ(f.fitHigh(), c.end) << c.dx << " " << c.dy << " " << c.width;
    }

    // Through the view's mouse, the panel's fields follow.
    LifetimeImage li;
    panel().attach(li.img.get());
    BioImageUtilDlgFlimView* view = panel().flimView();
    ASSERT_NE(view, nullptr);
    view->resize(410, 100);
    li.flim->setFitRange(1000, 2000);
    const QPointF press(100, 50), to(150, 50);
    QMouseEvent down(QEvent::MouseButtonPress, press, press, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &down);
    QMouseEvent move(QEvent::MouseMove, to, to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    QMouseEvent up(QEvent::MouseButtonRelease, to, to, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view, &up);
    const int32_t moved = int32_t(std::trunc(50.0 * 4095 / 410));
    EXPECT_EQ(li.flim->fitLow(), 1000 + moved);
    EXPECT_EQ(li.flim->fitHigh(), 2000 + moved);
    EXPECT_EQ(panel().getInt(306), 1000 + moved);
    EXPECT_EQ(panel().getInt(307), 2000 + moved);
}

TEST_F(SidePanelLifetimeTest, TimeUnderTheMouseFollowsTheViewAndEmptiesOnLeaving)
{
    struct Case {
        double binNs, x, width;
        const char* want;
    };
    const Case cases[] = {
        {50.0 / 4096, 0, 400, "0.00ns"},
        {50.0 / 4096, 200, 400, "25.00ns"},     // half way along: half the 50 ns span
        {50.0 / 4096, 400, 400, "50.00ns"},
        {0.1, 1, 4096, "0.10ns"},
        {50.0 / 4096, 123, 0, "0.00ns"},         // a view without width
    };
    for (const Case& c : cases)
        EXPECT_EQ(flimTimeUnderMouse(c.binNs, c.x, c.width), QString::fromLatin1(c.want)) << c.x << " " << c.width;

    LifetimeImage li;
    li.flim->setBinWidthNs(0.025);
    panel().attach(li.img.get());
    BioImageUtilDlgFlimView* view = panel().flimView();
    ASSERT_NE(view, nullptr);
    view->resize(512, 100);
    const QPointF at(128, 40);   // a quarter of 4096 bins of 25 ps
    QMouseEvent move(QEvent::MouseMove, at, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    EXPECT_EQ(text(310), QStringLiteral("25.60ns"));
    EXPECT_EQ(li.flim->fitLow(), 0) << "a move without a press drags nothing";
    // Leaving the histogram view for the rest of the box keeps the text; leaving the box empties it.
    QEvent leaveView(QEvent::Leave);
    QApplication::sendEvent(view, &leaveView);
    EXPECT_EQ(text(310), QStringLiteral("25.60ns"));
    QEvent leaveBox(QEvent::Leave);
    QApplication::sendEvent(panel().viewWithTag(300), &leaveBox);
    EXPECT_EQ(text(310), QString());
}

// A move anywhere in the lifetime box shows the time at its x in the histogram view's
// coordinates, so that the text follows the mouse beside the view too; without lifetime data
// the text is left alone.
TEST_F(SidePanelLifetimeTest, TimeUnderTheMouseFollowsTheWholeBox)
{
    LifetimeImage li;
    li.flim->setBinWidthNs(0.025);
    panel().attach(li.img.get());
    BioImageUtilDlgFlimView* view = panel().flimView();
    ASSERT_NE(view, nullptr);
    view->resize(512, 100);
    // Text 303 sits in the box, below the view: a move over it reads the view's x.
    auto* label = panel().viewWithTag(303);
    ASSERT_NE(label, nullptr);
    const QPoint global = view->mapToGlobal(QPoint(256, 0)) + QPoint(0, 150);
    const QPointF onLabel = label->mapFromGlobal(global);
    QMouseEvent move(QEvent::MouseMove, onLabel, QPointF(global), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(label, &move);
    EXPECT_EQ(text(310), QStringLiteral("51.20ns")) << "half of 4096 bins of 25 ps";

    flimBoxMouseMoved(panel(), QPointF(view->mapToGlobal(QPoint(-64, 10))), true);
    EXPECT_EQ(text(310), QStringLiteral("-12.80ns")) << "left of the view: before its first bin";
    flimBoxMouseMoved(panel(), QPointF(), false);
    EXPECT_EQ(text(310), QString());

    panel().setControlText(310, QStringLiteral("kept"));
    li.img->flim.reset();
    flimBoxMouseMoved(panel(), QPointF(view->mapToGlobal(QPoint(10, 10))), true);
    EXPECT_EQ(text(310), QStringLiteral("kept"));
}

TEST_F(SidePanelLifetimeTest, OptionsDialogOkStoresCancelRestores)
{
    LifetimeImage li;
    panel().attach(li.img.get());
    // OK with a fit window of 0.5 to 5 ns: the lifetime is fitted again from there.
    panel().flimOptionPass = [](dialogT& d) -> int64_t {
        EXPECT_DOUBLE_EQ(d.getDouble(3), 1.0);
        EXPECT_DOUBLE_EQ(d.getDouble(4), 10.0);
        d.setString(3, QStringLiteral("0.5"));
        d.setString(4, QStringLiteral("5"));
        return 1;
    };
    EXPECT_TRUE(panel().action(311));
    EXPECT_DOUBLE_EQ(flimOptionOffsetFromPeakNs(), 0.5);
    EXPECT_DOUBLE_EQ(flimOptionFitRangeFromPeakNs(), 5.0);
    EXPECT_NEAR(text(302).chopped(4).toDouble(), kTauNs, 0.01);

    // Cancel after the preferences were changed behind the dialog puts the old values back.
    panel().flimOptionPass = [](dialogT&) -> int64_t {
        Pref("FlimOptionOffsetFromPeakNs").setValue(7.0);
        Pref("FlimOptionFitRangeFromPeakNs").setValue(8.0);
        return 2;
    };
    EXPECT_TRUE(panel().action(311));
    EXPECT_DOUBLE_EQ(flimOptionOffsetFromPeakNs(), 0.5);
    EXPECT_DOUBLE_EQ(flimOptionFitRangeFromPeakNs(), 5.0);
}

TEST_F(SidePanelLifetimeTest, LifetimeTableAndCopies)
{
    LifetimeImage li;
    panel().attach(li.img.get());
    const QString table = panel().flimTauCopy();
    ASSERT_FALSE(table.isEmpty());
    EXPECT_NEAR(lifetimeTableValue(table), kTauNs, 0.01);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), table);
    EXPECT_TRUE(panel().flimCopy());

    FlimHist two;
    two.fitValid = true;
    two.amplitude1 = 200;
    two.tau1 = 3;
    two.amplitude2 = 50;
    two.tau2 = 0.5;
    EXPECT_EQ(flimLifetimeTable(two, QStringLiteral("h\n")),
              QStringLiteral("h\ntau1\ttau2\ta2/a1\ta1\ta2\n3\t0.5\t25%\t200\t50\n"));
    two.fitValid = false;
    EXPECT_EQ(flimLifetimeTable(two, QString()), QStringLiteral("-\n"));
}

namespace {
// What a poppler tool prints about a PDF file (empty when it cannot run).
QString popplerSays(const QString& tool, const QStringList& args)
{
    if (QStandardPaths::findExecutable(tool).isEmpty())
        return QString();
    QProcess p;
    p.start(tool, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}
} // namespace

// The box's Copy was a bitmap of the screen: it puts a PDF of the view's bounds on the cleared
// clipboard (drawn, not a picture inside a page), which poppler reads as one page of the view's
// size with no image in it; a bitmap of the same size beside it.
TEST_F(SidePanelLifetimeTest, CopyPutsAPdfOfTheViewsBounds)
{
    if (QStandardPaths::findExecutable("pdfinfo").isEmpty() || QStandardPaths::findExecutable("pdfimages").isEmpty())
        GTEST_SKIP() << "pdfinfo or pdfimages is not installed";
    LifetimeImage li;
    panel().attach(li.img.get());
    BioImageUtilDlgFlimView* view = panel().flimView();
    ASSERT_NE(view, nullptr);
    view->resize(300, 110);
    PasteboardNS::general().clearContents();
    PasteboardNS::general().setString(QStringLiteral("before"), pbNS::String);
    ASSERT_TRUE(panel().flimCopy());
    const QList<PasteboardItemNS> items = PasteboardNS::general().pasteboardItems();
    ASSERT_EQ(items.size(), 1);
    EXPECT_FALSE(items[0].hasType(pbNS::String)) << "the clipboard was cleared first";
    ASSERT_TRUE(items[0].hasType(pbNS::PDF));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("box.pdf"));
    {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(items[0].dataForType(pbNS::PDF));
    }
    const QString info = popplerSays(QStringLiteral("pdfinfo"), {path});
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+300 x 110 pts")))) << info.toStdString();
    const QStringList images =
        popplerSays(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path}).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(images.size(), 2) << "only the header lines: the box is drawn, not pasted in as a picture";
    ASSERT_TRUE(items[0].hasType(pbNS::PNG));
    const QImage bitmap = QImage::fromData(items[0].dataForType(pbNS::PNG), "PNG").convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(bitmap.size(), QSize(300, 110));
    // The page as poppler draws it at 72 dpi is the box as the screen shows it: the same bars and
    // shading (the antialiased decay and the edges of the bars may differ by a pixel).
    if (QStandardPaths::findExecutable("pdftoppm").isEmpty())
        return;
    const QString pngBase = dir.filePath(QStringLiteral("page"));
    popplerSays(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                                             QStringLiteral("-singlefile"), path, pngBase});
    const QImage page = QImage(pngBase + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(page.size(), bitmap.size());
    int64_t differing = 0, dark = 0, darkOnScreen = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QRgb a = page.pixel(x, y), b = bitmap.pixel(x, y);
            if (std::abs(qRed(a) - qRed(b)) > 64 || std::abs(qGreen(a) - qGreen(b)) > 64 || std::abs(qBlue(a) - qBlue(b)) > 64)
                ++differing;
            dark += qGray(a) < 128 ? 1 : 0;
            darkOnScreen += qGray(b) < 128 ? 1 : 0;
        }
    EXPECT_GT(darkOnScreen, 100);
    EXPECT_NEAR(double(dark), double(darkOnScreen), 0.2 * double(darkOnScreen)) << "the bars are drawn on the page";
    EXPECT_LT(differing, page.width() * page.height() / 20) << differing;
}

// A fit-range field starting an edit slides within the other end: the start from 1 to the end
// less 1, the end from the start plus 1 to 4095.
TEST_F(SidePanelLifetimeTest, FitRangeFieldsSlideWithinTheOtherEnd)
{
    LifetimeImage li;
    li.flim->setFitRangeMin(410);
    li.flim->setFitRangeMax(3000);
    panel().attach(li.img.get());
    struct Case {
        int64_t tag;
        double low, high;
    };
    for (const Case c : {Case{306, 1, 2999}, Case{307, 411, 4095}}) {
        auto* field = qobject_cast<SlideTextEditNS*>(panel().viewWithTag(c.tag));
        ASSERT_NE(field, nullptr);
        ASSERT_NE(field->slideTextEdit(), nullptr);
        panel().valueChanged(field);
        EXPECT_EQ(field->slideTextEdit()->minValue, c.low) << c.tag;
        EXPECT_EQ(field->slideTextEdit()->maxValue, c.high) << c.tag;
        EXPECT_TRUE(field->slideTextEdit()->integerValues);
    }
}

// The copied table starts with the record's line: file name, data ID and time ID (and the ROI
// number in the ROI form), so that pasted tables of several records can be told apart.
TEST_F(SidePanelLifetimeTest, LifetimeTableHeaderNamesTheRecord)
{
    LifetimeImage li;
    QTemporaryDir dir;
    li.img->file = fileT(QUrl::fromLocalFile(dir.filePath(QStringLiteral("cells.dts"))));
    li.img->setDataID("cells00002", false);
    std::tm lt{};
    lt.tm_year = 127;   // 2027
    lt.tm_mon = 9;      // October: "A"
    lt.tm_mday = 31;    // "V"
    lt.tm_hour = 23;
    lt.tm_min = 5;
    lt.tm_sec = 7;
    lt.tm_isdst = -1;
    li.img->recordTimeSec = uint32_t(mktime(&lt));
    li.img->recordTimeFraction = 19661;   // 0.3 s
    panel().attach(li.img.get());
    const QStringList lines = panel().flimTauCopy().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3) << "header, lifetime, and the final line feed";
    EXPECT_EQ(lines[0], QStringLiteral("cells.dts\tcells00002\t7AV2305073"));
    EXPECT_NEAR(lines[1].toDouble(), kTauNs, 0.01);
    EXPECT_EQ(flimLifetimeTableHeader(li.img.get(), 2), QStringLiteral("cells.dts\tcells00002\t7AV2305073\tRoi(3)\n"));
    EXPECT_EQ(flimLifetimeTableHeader(nullptr, -1), QString());
    // The tenths keep one digit: 0.95 s and more is 9.
    EXPECT_EQ(flimTimeId(li.img->recordTimeSec, 65535).right(1), QStringLiteral("9"));
    EXPECT_EQ(flimTimeId(li.img->recordTimeSec, 0).right(1), QStringLiteral("0"));
}

TEST_F(SidePanelLifetimeTest, LifetimesGoToANewWorkbook)
{
    HandOverFolders folders;
    SpreadsheetOpenerRecorder recorder;
    const QStringList& opened = recorder.opened;
    LifetimeImage li;
    panel().attach(li.img.get());
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QString path;
    ASSERT_EQ(flimTauToExcel(panel(), &path), 0);
    EXPECT_EQ(opened, QStringList{path});
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("Lifetimes.xlsx"));
    EXPECT_NEAR(lifetimeTableValue(QGuiApplication::clipboard()->text()), kTauNs, 0.01)
        << "the lifetimes are on the clipboard too";
    // The lifetime stands in the sheet as a number cell under the header.
    const QString cell = pypeer::run(QStringLiteral("import sys, openpyxl\n"
                                                    "ws = openpyxl.load_workbook(sys.argv[1])['Lifetimes']\n"
                                                    "v = ws.cell(row=2, column=1).value\n"
                                                    "print(type(v).__name__, v)"),
                                     {path});
    const QStringList parts = cell.trimmed().split(QLatin1Char(' '));
    ASSERT_EQ(parts.size(), 2) << cell.toStdString();
    EXPECT_EQ(parts[0], QStringLiteral("float"));
    EXPECT_NEAR(parts[1].toDouble(), kTauNs, 0.01);

    // Without lifetime data nothing is copied and no workbook is written.
    panel().attach(nullptr);
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    EXPECT_EQ(flimTauToExcel(panel()), 0);
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(folders.xlsxFiles().size(), 1);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
}

// A 2 x 2 image of two frames: pixel i of frame f holds one photon in channel 200 + 10 f + i.
TEST_F(SidePanelLifetimeTest, HistogramUnderTheMousePoolsTheBlockAndTheAveragedFrames)
{
    SeqImageOffline img;
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 2, 2, 1, 2, 1, nullptr, nullptr, 0), 0);
    std::vector<int> all;
    std::vector<uint32_t> first;
    for (int f = 0; f < 2; ++f)
        for (int i = 0; i < 4; ++i) {
            first.push_back(uint32_t(all.size()));
            all.push_back(200 + 10 * f + i);
            static_cast<uint16_t*>(img.rawDataPtr(f, 0, 0))[i] = 1;
        }
    EXPECT_EQ(flimHistUnderMouse(&img, 1, 0, 1), nullptr) << "no lifetime data";
    auto flim = std::make_shared<FlimImage>();
    flim->setPhotons({flimPackSamples(all)}, {}, first, 1);
    img.flim = flim;

    struct Case {
        int32_t block;
        double x, y;
        int64_t frame, averaged;
        std::vector<int> channels;
    };
    const Case cases[] = {
        {1, 1.5, 0.2, 0, 1, {201}},
        {1, 0, 1, 0, 2, {202, 212}},        // the averaged frames add their photons
        {1, 1, 1, 1, 1, {213}},             // the current frame's pixel
        {2, 1, 1, 0, 1, {200, 201, 202, 203}},
        {2, 0, 0, 0, 2, {200, 201, 202, 203, 210, 211, 212, 213}},
    };
    for (const Case& c : cases) {
        flimFrameBlockLength() = c.block;
        img.currentFrame = c.frame;
        const std::unique_ptr<FlimHist> h = flimHistUnderMouse(&img, c.x, c.y, c.averaged);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->photonCount(), c.channels.size()) << c.x << "," << c.y;
        for (int ch : c.channels)
            EXPECT_EQ(h->bins[size_t(ch)], 1u) << "channel " << ch;
    }
    EXPECT_EQ(flimHistUnderMouse(&img, 2, 0, 1), nullptr) << "outside the image";
    EXPECT_EQ(flimHistUnderMouse(&img, -0.5, 0, 1), nullptr);
    EXPECT_EQ(flimHistUnderMouse(&img, std::nan(""), 0, 1), nullptr);
}

// A 2 x 2 image of two channels: pixel i of channel c holds one photon in time channel
// 300 + 100 c + i. The pixel under the mouse is read from the channel the display shows.
TEST_F(SidePanelLifetimeTest, HistogramUnderTheMouseReadsTheChannelShown)
{
    SeqImageOffline img;
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 2, 2, 2, 1, 1, nullptr, nullptr, 0), 0);
    const auto* base = static_cast<const uint16_t*>(img.rawDataPtr(0, 0, 0));
    std::vector<int> all;
    std::vector<uint32_t> first(8, 0);
    for (int c = 0; c < 2; ++c) {
        auto* plane = static_cast<uint16_t*>(img.rawDataPtr(0, c, 0));
        ASSERT_TRUE(plane && plane >= base && plane - base + 4 <= 8) << c;
        for (int i = 0; i < 4; ++i) {
            plane[i] = 1;
            first[size_t(plane - base + i)] = uint32_t(all.size());
            all.push_back(300 + 100 * c + i);
        }
    }
    auto flim = std::make_shared<FlimImage>();
    flim->setPhotons({flimPackSamples(all)}, {}, first, 1);
    img.flim = flim;
    flimFrameBlockLength() = 1;
    struct Case {
        int mode, lutChannel, bin;
    };
    const Case cases[] = {
        {dispModes::kF1, 1, 303}, {dispModes::kF2, 0, 403}, {dispModes::kRaw, 0, 303}, {dispModes::kRaw, 1, 403}};
    for (const Case& c : cases) {
        img.dispMode = c.mode;
        img.lutChannel = c.lutChannel;
        const std::unique_ptr<FlimHist> h = flimHistUnderMouse(&img, 1, 1, 1);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->photonCount(), 1u) << c.mode << " " << c.lutChannel;
        EXPECT_EQ(h->bins[size_t(c.bin)], 1u) << c.mode << " " << c.lutChannel;
    }
}

// While a ROI is selected the box shows that ROI's photons (fitted like the frame's) and the
// mouse makes no histogram of the pixel under it.
TEST_F(SidePanelLifetimeTest, ASelectedRoiTakesTheBoxAndStopsTheHoverHistogram)
{
    SeqImageOffline img;
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 2, 2, 1, 1, 1, nullptr, nullptr, 0), 0);
    std::vector<int> all;
    std::vector<uint32_t> first;
    for (int i = 0; i < 4; ++i) {
        first.push_back(uint32_t(all.size()));
        all.push_back(300 + i);
        static_cast<uint16_t*>(img.rawDataPtr(0, 0, 0))[i] = 1;
    }
    auto flim = std::make_shared<FlimImage>();
    flim->setPhotons({flimPackSamples(all)}, {}, first, 1);
    img.flim = flim;
    img.roiList.add(Roi(rectT<double>(0, 0, 1, 1)));

    auto saved = flimRoiHistogramPooler();
    std::vector<int32_t> asked;
    flimRoiHistogramPooler() = [&](BioImage& image, int32_t roi, FlimHist& out) -> statusT {
        EXPECT_EQ(&image, static_cast<BioImage*>(&img));
        asked.push_back(roi);
        out.clear();
        out.bins[777] = 7;
        return 0;
    };
    EXPECT_NE(flimHistUnderMouse(&img, 1, 1, 1), nullptr) << "no ROI selected";
    img.activeRoi = 0;
    EXPECT_EQ(img.selectedRoiIndex(), 0);
    EXPECT_EQ(flimHistUnderMouse(&img, 1, 1, 1), nullptr) << "the selected ROI's histogram stays";
    panel().attach(&img);
    EXPECT_EQ(asked, std::vector<int32_t>{0});
    EXPECT_EQ(text(303), QStringLiteral("7 photons"));
    ASSERT_EQ(img.flimHistograms.size(), 1u);
    FlimHist fitted;
    fitted.bins[777] = 7;
    fitted.fitLifetime(flim->fitLow(), flim->fitHigh(), flim->binWidthNs());
    EXPECT_EQ(img.flimHistograms[0]->fitFirstBin, fitted.fitFirstBin) << "fitted with the image's range";
    EXPECT_EQ(img.flimHistograms[0]->fitLastBin, fitted.fitLastBin);
    EXPECT_EQ(text(302), flimLifetimeText(fitted));

    img.activeRoi = 5;   // no such ROI: the whole frame again
    EXPECT_EQ(img.selectedRoiIndex(), -1);
    panel().attach(&img, true);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(text(303), QStringLiteral("4 photons"));
    panel().attach(nullptr);
    flimRoiHistogramPooler() = saved;
}

TEST_F(SidePanelLifetimeTest, HistogramPictureGoesToTheLayoutOnlyWithLifetimeData)
{
    auto saved = flimLayoutAdder();
    std::vector<std::pair<QSize, BioImage*>> added;
    flimLayoutAdder() = [&](const QImage& picture, BioImage* image) -> statusT {
        added.emplace_back(picture.size(), image);
        return 0;
    };
    LifetimeImage li;
    panel().attach(li.img.get());
    BioImageUtilDlgFlimView* view = panel().flimView();
    ASSERT_NE(view, nullptr);
    view->resize(300, 120);
    EXPECT_EQ(flimToLayout(panel()), 0);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].first, view->size() * view->devicePixelRatio());
    EXPECT_EQ(added[0].second, static_cast<BioImage*>(li.img.get()));

    flimLayoutAdder() = [](const QImage&, BioImage*) -> statusT { return 263; };
    EXPECT_EQ(flimToLayout(panel()), 263) << "the layout's failure is answered";
    flimLayoutAdder() = nullptr;
    EXPECT_EQ(flimToLayout(panel()), 256) << "no layout to take it";
    panel().attach(nullptr);
    flimLayoutAdder() = [&](const QImage&, BioImage*) -> statusT {
        ADD_FAILURE() << "nothing goes to the layout without lifetime data";
        return 0;
    };
    EXPECT_EQ(flimToLayout(panel()), 0);
    flimLayoutAdder() = saved;
}

TEST_F(SidePanelLifetimeTest, HistogramGoesToIgorFittedOnlyWithLifetimeData)
{
    auto saved = flimIgorSender();
    LifetimeImage li;
    panel().attach(li.img.get());
    int sent = 0;
    flimIgorSender() = [&](const FlimHist& h, BioImage* image) -> statusT {
        ++sent;
        EXPECT_EQ(image, static_cast<BioImage*>(li.img.get()));
        EXPECT_EQ(h.photonCount(), uint64_t(li.photons)) << "the shown frame's photons";
        EXPECT_TRUE(h.fitValid);
        EXPECT_NEAR(h.tau1, kTauNs, 0.01);
        return 0;
    };
    EXPECT_EQ(flimToIgor(panel()), 0);
    EXPECT_EQ(sent, 1);
    flimIgorSender() = [](const FlimHist&, BioImage*) -> statusT { return 300; };
    EXPECT_EQ(flimToIgor(panel()), 300);
    flimIgorSender() = nullptr;
    EXPECT_EQ(flimToIgor(panel()), 256);
    panel().attach(nullptr);
    flimIgorSender() = [&](const FlimHist&, BioImage*) -> statusT {
        ++sent;
        return 0;
    };
    EXPECT_EQ(flimToIgor(panel()), 0);
    EXPECT_EQ(sent, 1) << "nothing sent without lifetime data";
    flimIgorSender() = saved;
}

// The export takes the histogram the box showed with its fit: it neither pools nor fits again
// (a later method change that the box has not shown yet does not reach Igor Pro); a box that
// showed nothing yet pools and fits once, and keeps that histogram for the next action.
TEST_F(SidePanelLifetimeTest, IgorExportReusesTheShownHistogramsFit)
{
    auto saved = flimIgorSender();
    LifetimeImage li;
    panel().attach(li.img.get());
    ASSERT_EQ(li.img->flimHistograms.size(), 1u) << "the box keeps what it showed";
    const std::shared_ptr<FlimHist> shown = li.img->flimHistograms[0];
    ASSERT_TRUE(shown->fitValid);
    shown->tau1 = 123.0;   // marks the fit the box showed
    flimFitMethod() = 3;   // would fit differently
    std::vector<const FlimHist*> sent;
    double sentTau = 0;
    flimIgorSender() = [&](const FlimHist& h, BioImage*) -> statusT {
        sent.push_back(&h);
        sentTau = h.tau1;
        return 0;
    };
    EXPECT_EQ(flimToIgor(panel()), 0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], shown.get());
    EXPECT_EQ(sentTau, 123.0);
    EXPECT_EQ(panel().flimTauCopy(), flimLifetimeTableHeader(li.img.get(), -1) + QStringLiteral("123\n"))
        << "the lifetime copy reads the same fit";

    // Nothing shown yet: one pooling with its fit, kept for the next action.
    flimFitMethod() = 1;
    li.img->clearFlimHistograms();
    EXPECT_EQ(flimToIgor(panel()), 0);
    ASSERT_EQ(li.img->flimHistograms.size(), 1u);
    EXPECT_EQ(sent.back(), li.img->flimHistograms[0].get());
    EXPECT_NEAR(sentTau, kTauNs, 0.01);
    EXPECT_EQ(sent.back()->photonCount(), uint64_t(li.photons));
    flimIgorSender() = saved;
}

namespace {

// A packet source that stands for a file of packets with the shown one at byte 4096.
struct LifetimePacketAt4096 : BioImagePacketSource {
    int64_t packetIndex() override { return 1; }
    int64_t packetCount() override { return 2; }
    statusT goToPacket(int64_t, bool) override { return 0; }
    statusT stepPacket(bool, bool) override { return 0; }
    int64_t packetPosition() override { return 4096; }
};

} // namespace

// The external plot shows the box's histogram with its fit range in ns, comes and goes with the
// box, and a copy of it carries the image's record.
// The box's picture: a grey base line with a tick up at each end under the bars, and the band
// left of the fit range 0.6 as light in a dark appearance.
TEST_F(SidePanelLifetimeTest, TheBoxHasAGreyFrameWithEndTicksAndADarkerBandInADarkAppearance)
{
    LifetimeImage li;
    li.flim->setFitRangeMin(410);
    li.flim->setFitRangeMax(3000);
    panel().attach(li.img.get());
    BioImageUtilDlgFlimView* view = panel().flimView();
    ASSERT_NE(view, nullptr);
    view->resize(300, 100);
    const QColor frame(Qt::gray);
    const QImage light = view->grab().toImage();
    for (const QPoint at : {QPoint(150, 99), QPoint(1, 99), QPoint(1, 96), QPoint(299, 96), QPoint(299, 99)})
        EXPECT_EQ(light.pixelColor(at), frame) << at.x() << "," << at.y();
    EXPECT_NE(light.pixelColor(1, 94), frame);   // the tick is three pixels high
    // No photon before channel 400: the band left of the range shows its shade alone.
    const QColor band = light.pixelColor(10, 10);
    const std::array<double, 3> shade = flimRangeShade(li.flim->fitNeeded(), false);
    EXPECT_NEAR(band.red(), shade[0] / 257, 1.0);
    EXPECT_NEAR(band.green(), shade[1] / 257, 1.0);
    EXPECT_NEAR(band.blue(), shade[2] / 257, 1.0);
    // The box belongs to the shared panel: its own palette goes back when the test ends.
    struct PutBackPalette {
        QWidget* view;
        QPalette saved = view->palette();
        bool own = view->testAttribute(Qt::WA_SetPalette);
        ~PutBackPalette()
        {
            if (own)
                view->setPalette(saved);
            else
                view->setPalette(QPalette());
        }
    } putBack{view};
    QPalette dark = view->palette();
    dark.setColor(QPalette::Base, Qt::black);
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, Qt::white);
    view->setPalette(dark);
    const QColor darker = view->grab().toImage().pixelColor(10, 10);
    EXPECT_NEAR(darker.red(), 0.6 * band.red(), 1.0);
    EXPECT_NEAR(darker.green(), 0.6 * band.green(), 1.0);
}

// The x axis got its range only the first time in the run, so the new external graph of a panel
// closed and shown again kept an empty time axis and every fit range shrank to nothing.
TEST_F(SidePanelLifetimeTest, RegressionAPanelClosedAndShownAgainPlotsOverTheWholeTimeAxis)
{
    LifetimeImage li;
    li.flim->setFitRangeMin(410);
    li.flim->setFitRangeMax(3000);
    for (int round = 0; round < 2; ++round) {
        panel().attach(li.img.get());
        BioImageUtilDlgFlimView* view = panel().flimView();
        ASSERT_NE(view, nullptr) << round;
        GraphViewNS* external = view->externalFlimView();
        ASSERT_NE(external, nullptr) << round;
        view->resize(300, 100);
        view->grab();
        graph::Graph* g = external->graph();
        ASSERT_EQ(g->plots.count(), 1) << round;
        EXPECT_DOUBLE_EQ(g->firstXAxis()->start, 0.0) << round;
        EXPECT_DOUBLE_EQ(g->firstXAxis()->length, 4096 * kFlimDefaultBinWidthNs) << round;
        ASSERT_EQ(li.img->flimHistograms.size(), 1u);
        const FlimHist& shown = *li.img->flimHistograms[0];
        EXPECT_DOUBLE_EQ(g->plots.elementAt(0)->fitRange[0], shown.fitFirstBin * kFlimDefaultBinWidthNs) << round;
        EXPECT_DOUBLE_EQ(g->plots.elementAt(0)->fitRange[1], shown.fitLastBin * kFlimDefaultBinWidthNs) << round;
        // Closed for good, then shown again: a new panel window with a new external graph.
        panel().attach(nullptr);
        qvDrainMainQueue();
        panel().close();
        ASSERT_FALSE(panel().isOpen());
    }
}

TEST_F(SidePanelLifetimeTest, ExternalPlotFollowsTheBoxAndCarriesTheImagesRecord)
{
    LifetimeImage li;
    li.flim->setFitRangeMin(410);
    li.flim->setFitRangeMax(3000);
    panel().attach(li.img.get());
    BioImageUtilDlgFlimView* view = panel().flimView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->externalShown()) << "shown with the lifetime box";
    GraphViewNS* external = view->externalFlimView();
    ASSERT_NE(external, nullptr);
    EXPECT_EQ(external->delegate(), static_cast<GraphViewNSDelegate*>(view));
    view->resize(300, 100);
    view->grab();   // a drawing of the box
    graph::Graph* g = external->graph();
    ASSERT_EQ(g->plots.count(), 1);
    graph::Plot* plot = g->plots.elementAt(0);
    EXPECT_EQ(g->firstXAxis()->unit.text, QStringLiteral("ns"));
    ASSERT_EQ(li.img->flimHistograms.size(), 1u);
    const FlimHist& shown = *li.img->flimHistograms[0];
    EXPECT_DOUBLE_EQ(plot->fitRange[0], shown.fitFirstBin * kFlimDefaultBinWidthNs);
    EXPECT_DOUBLE_EQ(plot->fitRange[1], shown.fitLastBin * kFlimDefaultBinWidthNs);
    EXPECT_EQ(plot->fitType, 1) << "single exponential for method 1";
    view->grab();   // drawn again: still one plot
    EXPECT_EQ(g->plots.count(), 1);

    // Not read from a file: no record to carry.
    EXPECT_TRUE(view->graphViewExtraPasteboardItems(external).isEmpty());
    QTemporaryDir dir;
    li.img->file = fileT(QUrl::fromLocalFile(dir.filePath(QStringLiteral("cells.dts"))));
    li.img->fromFile = true;
    li.img->setDataID("cells00002", false);
    li.img->packetSource = std::make_unique<LifetimePacketAt4096>();
    const PasteboardWritersNS writers = view->graphViewExtraPasteboardItems(external);
    ASSERT_EQ(writers.size(), 1);
    const PasteboardItemNS item = writers[0].itemValue();
    EXPECT_EQ(item.stringForType(pbTypes::elopFpos()), QStringLiteral("4096"));
    EXPECT_EQ(item.stringForType(pbTypes::elopDataID()), QStringLiteral("cells00002"));

    // An image without lifetime data hides the box and orders the plot out.
    SeqImageOffline plain;
    ASSERT_EQ(plain.setupNewImage(vec2<int>(1, 1), 2, 2, 2, 1, 1, 1, nullptr, nullptr, 0), 0);
    panel().attach(&plain);
    EXPECT_FALSE(view->externalShown());
    panel().attach(li.img.get());
    EXPECT_TRUE(view->externalShown());
    panel().attach(nullptr);
    qvDrainMainQueue();
    EXPECT_FALSE(view->externalShown()) << "the panel without an image orders the plot out";
}

TEST_F(SidePanelLifetimeTest, ContextMenuReachesEveryExport)
{
    auto savedIgor = flimIgorSender();
    auto savedLayout = flimLayoutAdder();
    LifetimeImage li;
    panel().attach(li.img.get());
    int igor = 0, layout = 0;
    flimIgorSender() = [&](const FlimHist&, BioImage*) -> statusT { return ++igor, 0; };
    flimLayoutAdder() = [&](const QImage&, BioImage*) -> statusT { return ++layout, 0; };
    QMenu menu;
    fillFlimActionsMenu(menu, panel());
    QStringList titles;
    for (QAction* a : menu.actions())
        titles << a->text();
    EXPECT_EQ(titles, QStringList({QStringLiteral("Copy"), QStringLiteral("Copy Lifetimes"),
                                   QStringLiteral("Lifetimes to Excel"), QStringLiteral("Send to Igor Pro"),
                                   QStringLiteral("Copy to Layout")}));
    menu.actions()[3]->trigger();
    menu.actions()[4]->trigger();
    EXPECT_EQ(igor, 1);
    EXPECT_EQ(layout, 1);
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    menu.actions()[1]->trigger();
    EXPECT_NEAR(lifetimeTableValue(QGuiApplication::clipboard()->text()), kTauNs, 0.01);
    flimIgorSender() = savedIgor;
    flimLayoutAdder() = savedLayout;
}

// The external plot's fit menu, reached through the graph view's contextual menu: an exponential
// item chooses the program's lifetime method (double for the double exponentials, else single)
// and an offset-free choice survives the next drawing of the box.
TEST_F(SidePanelLifetimeTest, ExternalPlotFitMenuChoosesTheLifetimeMethod)
{
    LifetimeImage li;
    panel().attach(li.img.get());
    BioImageUtilDlgFlimView* view = panel().flimView();
    ASSERT_NE(view, nullptr);
    view->resize(300, 100);
    view->grab();
    GraphViewNS* external = view->externalFlimView();
    ASSERT_NE(external, nullptr);
    external->resize(420, 300);
    external->grab();   // lays the axes out
    graph::Graph* g = external->graph();
    ASSERT_EQ(g->plots.count(), 1);
    ASSERT_NE(dynamic_cast<FitPlot*>(g->plots.elementAt(0)), nullptr);
    graph::Axis* x = g->firstXAxis();
    graph::Axis* y = g->plots.elementAt(0)->yAxis;
    const vec2<double> inside(x->pixelStart + x->pixelLength / 2, y->pixelStart + y->pixelLength / 2);
    auto choose = [&](const QString& title) {
        QMenu* menu = external->menuForLocation(inside);
        EXPECT_EQ(menu, external->plotMenu());
        external->menuNeedsUpdate(menu);
        EXPECT_EQ(external->contextualMenuTargetPlotIndex(), 0);
        for (QAction* a : menu->actions())
            if (a->menu())
                for (QAction* item : a->menu()->actions())
                    if (item->text() == title) {
                        external->performAction("plotMenu:", item);
                        return true;
                    }
        return false;
    };
    auto* method = qobject_cast<QComboBox*>(panel().viewWithTag(305));
    ASSERT_NE(method, nullptr);

    ASSERT_TRUE(choose(QStringLiteral("double exponential (no offset)")));
    EXPECT_EQ(flimFitMethod(), 4);
    EXPECT_EQ(Pref("FlimFitMethod").intValue(0), 4);
    EXPECT_EQ(method->currentData().toLongLong(), 4);
    view->grab();   // the box draws again: a new plot, still without offset
    ASSERT_EQ(g->plots.count(), 1);
    EXPECT_EQ(g->plots.elementAt(0)->fitType, 4);

    // Single exponential: method 1 whatever the method was (here the bounded single, 2).
    flimFitMethod() = 2;
    external->grab();
    ASSERT_TRUE(choose(QStringLiteral("single exponential")));
    EXPECT_EQ(flimFitMethod(), 1);
    EXPECT_EQ(method->currentData().toLongLong(), 1);
    view->grab();
    EXPECT_EQ(g->plots.elementAt(0)->fitType, 1);

    // The sharing item is in the same menu and answers there.
    Pref("FlimFitNotSeparateFitRange").setValue(QVariant());
    view->grab();
    external->grab();
    auto* plot = dynamic_cast<FitPlot*>(g->plots.elementAt(0));
    ASSERT_NE(plot, nullptr);
    EXPECT_FALSE(plot->sharedFitRange) << "separate ranges by default";
    ASSERT_TRUE(choose(QStringLiteral("separate fit range")));
    EXPECT_TRUE(plot->sharedFitRange);
    EXPECT_TRUE(Pref("FlimFitNotSeparateFitRange").getBool(false));
    Pref("FlimFitNotSeparateFitRange").setValue(QVariant());
}

TEST(LifetimeRangeShade, PinkWhileTheRangeWaitsGreyOtherwiseDarkerInADarkAppearance)
{
    struct Case {
        bool edited, dark;
        std::array<double, 3> shade;
    };
    for (const Case c : {Case{false, false, {47872, 47872, 47872}}, Case{true, false, {65535, 39168, 65535}},
                         Case{false, true, {47872 * 0.6, 47872 * 0.6, 47872 * 0.6}},
                         Case{true, true, {65535 * 0.6, 39168 * 0.6, 65535 * 0.6}}}) {
        const std::array<double, 3> got = flimRangeShade(c.edited, c.dark);
        for (size_t k = 0; k < 3; ++k)
            EXPECT_DOUBLE_EQ(got[k], c.shade[k]) << c.edited << c.dark << k;
    }
}

TEST(LifetimeFitCurve, EachPixelColumnKeepsItsLowestAndHighestPointInOrder)
{
    // 4096 points over 300 columns, a decay with noise on it (seeded), as a fit over a narrow view.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> noise(-3, 3);
    std::vector<QPointF> points;
    for (int b = 0; b < 4096; ++b)
        points.emplace_back(2 + b * 298.0 / 4095.0, 100 - 90 * std::exp(-b / 600.0) + noise(random));
    const std::vector<QPointF> kept = flimColumnExtremes(points);
    std::map<int, std::pair<double, double>> all, left;
    for (const QPointF& q : points) {
        auto [it, fresh] = all.try_emplace(int(std::floor(q.x())), q.y(), q.y());
        it->second = {std::min(it->second.first, q.y()), std::max(it->second.second, q.y())};
    }
    std::map<int, int> perColumn;
    for (size_t i = 0; i < kept.size(); ++i) {
        const int column = int(std::floor(kept[i].x()));
        ++perColumn[column];
        auto [it, fresh] = left.try_emplace(column, kept[i].y(), kept[i].y());
        it->second = {std::min(it->second.first, kept[i].y()), std::max(it->second.second, kept[i].y())};
        if (i > 0) {
            EXPECT_LE(kept[i - 1].x(), kept[i].x()) << i;
        }
    }
    EXPECT_EQ(left, all);   // every column's extremes are kept
    for (const auto& [column, n] : perColumn)
        EXPECT_LE(n, 2) << column;
    EXPECT_LE(kept.size(), 2 * all.size());
    // A column of one point keeps it; two points in one column both stay.
    EXPECT_EQ(flimColumnExtremes({QPointF(1.5, 4)}), (std::vector<QPointF>{QPointF(1.5, 4)}));
    EXPECT_EQ(flimColumnExtremes({QPointF(1.1, 4), QPointF(1.2, 9), QPointF(1.3, 6), QPointF(2.0, 1)}),
              (std::vector<QPointF>{QPointF(1.1, 4), QPointF(1.2, 9), QPointF(2.0, 1)}));
}

TEST(LifetimeDrawnBins, CoarserBinsForFewerPhotons)
{
    struct Case {
        uint32_t photons;
        size_t bins;
    };
    for (const Case c : {Case{0, 8}, Case{199, 8}, Case{200, 16}, Case{3199, 128}, Case{51199, 2048},
                         Case{51200, 4096}}) {
        FlimHist h;
        h.bins[4095] = c.photons;
        const std::vector<uint32_t> drawn = flimDrawnBins(h);
        ASSERT_EQ(drawn.size(), c.bins) << c.photons;
        EXPECT_EQ(drawn.back(), c.photons);
    }
    FlimHist h;
    for (int b = 0; b < 1024; ++b)
        h.bins[size_t(b)] = 1;   // 1024 photons: 64 bins of 64
    const std::vector<uint32_t> drawn = flimDrawnBins(h);
    ASSERT_EQ(drawn.size(), 64u);
    EXPECT_EQ(drawn[0], 64u);
    EXPECT_EQ(drawn[15], 64u);
    EXPECT_EQ(drawn[16], 0u);
}

} // namespace

// A sequence that does not come from a file (a background image, a sequence made by an analysis)
// answers its selected ROI too: the box then shows that ROI's photons.
TEST(SidePanelLifetimeSelectedRoi, APlainSequenceAnswersItsActiveRoi)
{
    SeqImage seq;
    seq.roiList.add(Roi(rectT<double>(0, 0, 1, 1)));
    seq.roiList.add(Roi(rectT<double>(1, 1, 1, 1)));
    struct Case {
        int32_t active, selected;
    };
    const Case cases[] = {{-1, -1}, {0, 0}, {1, 1}, {2, -1}, {7, -1}};
    BioImage& asImage = seq;
    for (const Case& c : cases) {
        seq.activeRoi = c.active;
        EXPECT_EQ(asImage.selectedRoiIndex(), c.selected) << c.active;
    }

    auto flim = std::make_shared<FlimImage>();
    flim->setPhotons({flimPackSamples({300, 301})}, {}, {0, 1}, 1);
    seq.flim = flim;
    auto saved = flimRoiHistogramPooler();
    std::vector<int32_t> asked;
    flimRoiHistogramPooler() = [&](BioImage& image, int32_t roi, FlimHist& out) -> statusT {
        EXPECT_EQ(&image, &asImage);
        asked.push_back(roi);
        out.clear();
        out.bins[555] = 3;
        return 0;
    };
    seq.activeRoi = 1;
    seq.clearFlimHistograms();
    const std::shared_ptr<FlimHist> shown = flimShownHistogram(&seq);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(asked, std::vector<int32_t>{1});
    EXPECT_EQ(shown->bins[555], 3u);
    seq.clearFlimHistograms();
    flimRoiHistogramPooler() = saved;
}

namespace {

// A one-frame point scan of `points` stored points; point i holds 10 × (i + 1) photons at
// channel 500.
struct PointScan {
    std::unique_ptr<SeqImageOffline> img = std::make_unique<SeqImageOffline>();
    std::shared_ptr<FlimImage> flim = std::make_shared<FlimImage>();
    explicit PointScan(int points)
    {
        img->stored.sparsePixN = points;
        img->setDtype(2, true);
        img->setChanN(1);
        img->setFrameCount(1);
        EXPECT_EQ(img->clearData(), 0);
        std::vector<int> all;
        std::vector<uint32_t> first;
        for (int i = 0; i < points; ++i) {
            first.push_back(uint32_t(all.size()));
            all.insert(all.end(), size_t(10 * (i + 1)), 500);
            static_cast<uint16_t*>(img->rawDataPtr(0, 0, 0))[i] = uint16_t(10 * (i + 1));
        }
        flim->setPhotons({flimPackSamples(all)}, {}, first, 1);
        img->flim = flim;
    }
};

} // namespace

// Regression: a point scan showed one histogram of all its points pooled together. Each point has
// its own, of its photons in every frame (frame 1's photon of point 1 counts whatever the frame
// block), in its display colour; the texts, the lifetime table and the external plot hold one
// entry per point.
TEST_F(SidePanelLifetimeTest, APointScanShowsOneHistogramPerPoint)
{
    auto savedColour = flimIndexColour();
    const RGBColor colours[] = {{0xFFFF, 0, 0}, {0, 0xFFFF, 0}, {0, 0, 0xFFFF}, {0xFFFF, 0xFFFF, 0}};
    flimIndexColour() = [&](BioImage&, int64_t i) -> std::optional<RGBColor> { return colours[i % 4]; };
    LifetimeImage li(true);
    // The photons of each point, counted as the fixture placed them.
    uint64_t expected[4] = {0, 0, 0, 0};
    for (int c = 400; c < 4095; ++c) {
        const int n = int(std::lround(1000 * std::exp(-double(c - 400) * kFlimDefaultBinWidthNs / kTauNs)));
        for (int k = 0; k < n; ++k)
            ++expected[k % 4];
    }
    ++expected[1];
    panel().attach(li.img.get());
    BioImageUtilDlgFlimView* view = panel().flimView();
    ASSERT_NE(view, nullptr);
    view->resize(300, 100);
    view->grab();
    ASSERT_EQ(li.img->flimHistograms.size(), 4u);
    QStringList photonTexts;
    for (size_t i = 0; i < 4; ++i) {
        const FlimHist& h = *li.img->flimHistograms[i];
        EXPECT_EQ(h.photonCount(), expected[i]) << i;
        EXPECT_EQ(h.bins[77], i == 1 ? 1u : 0u) << i;
        ASSERT_TRUE(h.fitValid) << i;
        EXPECT_NEAR(h.tau1, kTauNs, 0.05) << i;
        photonTexts << formatThousands(int64_t(expected[i])) + QStringLiteral(" photons");
    }
    EXPECT_EQ(text(303), photonTexts.join(QLatin1Char(',')));
    EXPECT_EQ(text(302).count(QStringLiteral(" ns ")), 4) << text(302).toStdString();

    graph::Graph* g = view->externalFlimView()->graph();
    ASSERT_EQ(g->plots.count(), 4);
    for (int64_t i = 0; i < 4; ++i) {
        const graph::Color c = g->plots.elementAt(i)->setColor(0);
        EXPECT_EQ(c.r, colours[i].red / 65535.0) << i;
        EXPECT_EQ(c.g, colours[i].green / 65535.0) << i;
        EXPECT_EQ(c.b, colours[i].blue / 65535.0) << i;
    }
    const QStringList rows = panel().flimTauCopy().trimmed().split(QLatin1Char('\n'));
    ASSERT_EQ(rows.size(), 5) << "the header and one row per point";
    for (int i = 1; i <= 4; ++i)
        EXPECT_NEAR(rows[i].toDouble(), kTauNs, 0.05) << i;
    flimIndexColour() = savedColour;
}

namespace {

// The lifetime box of the panel drawn once at 300 × 100; its external graph, or null.
GraphViewNS* flimExternalGraphDrawn(BioImageUtilDlg& panel)
{
    BioImageUtilDlgFlimView* view = panel.flimView();
    if (!view)
        return nullptr;
    GraphViewNS* external = view->externalFlimView();
    view->resize(300, 100);
    view->grab();
    return external;
}

} // namespace

// Regression: the external graph put every point's histogram on one y axis scaled to the
// brightest, so a point of few photons lay flat along the bottom. Each histogram has a y axis of
// its own, spanning its own largest bin (the box scales each one the same way).
TEST_F(SidePanelLifetimeTest, RegressionEachPointsHistogramHasItsOwnYAxisInTheExternalGraph)
{
    PointScan scan(5);
    panel().attach(scan.img.get());
    GraphViewNS* external = flimExternalGraphDrawn(panel());
    ASSERT_NE(external, nullptr);
    graph::Graph* g = external->graph();
    ASSERT_EQ(g->plots.count(), 5);
    ASSERT_EQ(g->yAxes.count(), 5);
    for (int64_t i = 0; i < 5; ++i) {
        const graph::Plot* plot = g->plots.elementAt(i);
        ASSERT_NE(plot->yAxis, nullptr) << i;
        EXPECT_EQ(plot->yAxis, g->yAxes.elementAt(i)) << i;
        EXPECT_DOUBLE_EQ(plot->yAxis->start, 0.0) << i;
        EXPECT_DOUBLE_EQ(plot->yAxis->length, 10.0 * double(i + 1)) << i;
        EXPECT_EQ(plot->yAxis->unit.text, QStringLiteral("photon")) << i;
    }
    ASSERT_EQ(flimExternalGraphDrawn(panel()), external);   // drawn again: the axes are made anew
    EXPECT_EQ(g->yAxes.count(), 5);
}

// Regression: the external graph showed no information text. It names the photons of each
// histogram it shows, as the box's photon text does: one per point of a point scan.
TEST_F(SidePanelLifetimeTest, RegressionTheExternalGraphNamesThePhotonsOfEachHistogram)
{
    PointScan scan(3);
    panel().attach(scan.img.get());
    GraphViewNS* external = flimExternalGraphDrawn(panel());
    ASSERT_NE(external, nullptr);
    EXPECT_EQ(external->infotext(), QStringLiteral("10 photons,20 photons,30 photons"));
    EXPECT_EQ(external->infotext(), text(303));
}

TEST_F(SidePanelLifetimeTest, APointScanOfSevenPointsShowsFiveAndEachGoesToIgor)
{
    PointScan scan(7);
    panel().attach(scan.img.get());
    const std::vector<std::shared_ptr<FlimHist>> shown = flimShownHistograms(scan.img.get());
    ASSERT_EQ(shown.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(shown[i]->photonCount(), 10u * (i + 1)) << i;
        EXPECT_EQ(shown[i]->bins[500], 10u * (i + 1)) << i;
    }
    // The list is kept while it holds one histogram per point; a missing one is pooled again.
    scan.img->flimHistograms[2].reset();
    const std::vector<std::shared_ptr<FlimHist>> again = flimShownHistograms(scan.img.get());
    EXPECT_EQ(again[0], shown[0]);
    ASSERT_NE(again[2], nullptr);
    EXPECT_EQ(again[2]->photonCount(), 30u);

    // Every point is sent; a failed send does not stop the next, and the first failure answers.
    auto saved = flimIgorSender();
    std::vector<uint64_t> sent;
    flimIgorSender() = [&](const FlimHist& h, BioImage*) -> statusT {
        sent.push_back(h.photonCount());
        return sent.size() == 2 ? 300 : sent.size() == 4 ? 301 : 0;
    };
    EXPECT_EQ(flimToIgor(panel()), 300);
    EXPECT_EQ(sent, (std::vector<uint64_t>{10, 20, 30, 40, 50}));
    flimIgorSender() = saved;
}
