// Frames ticked out in the side panel's record browser, as the time-course plots of the image
// see them: a native file's packet, its frames left out through the browser's check box, and the
// raw1 plot's rows, Igor waves and histogram compared with numpy's ROI means of the same pixels.
#include <gtest/gtest.h>

#include "platform/gui/ApplicationNS.h"
#include "image/tools/BioImageDataBrowser.h"
#include "image/tools/BioImageUtilDlg.h"
#include "image/formats/NativeImageFile.h"
#include "ephys/data/PacketLocation.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/measure/CalcMeanRec.h"
#include "sequence/plots/SeqPlot.h"
#include "sequence/plots/SeqPlotHistogram.h"
#include "ephys/formats/adTimeUnits.h"
#include "core/fileT.h"
#include "core/pref.h"
#include "platform/dispatch/qvDispatch.h"
#include "tests/sequence/plots/igorStandIn.h"
#include "tests/support/pythonPeer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace excludedFramesInPlots {

using Browser = BioImageUtilDlg::DataBrowser;

constexpr int kWidth = 7, kHeight = 5, kFrames = 9;
// The ROI: columns 1 .. 4, rows 1 .. 3.
constexpr int kRoiX = 1, kRoiY = 1, kRoiW = 4, kRoiH = 3;

// Pixel (x, y) of frame f: scattered 16-bit values, so that every frame's ROI mean differs.
uint16_t pixelOf(int f, int x, int y)
{
    uint32_t v = uint32_t(f * 7919 + y * 613 + x * 97 + 11);
    v = v * 2654435761u;
    return uint16_t(200 + (v >> 20) % 3000);
}

// The pixels as numpy reads them: frame, row, column, little-endian uint16.
std::string pixelBytes()
{
    std::string out;
    for (int f = 0; f < kFrames; ++f)
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const uint16_t v = pixelOf(f, x, y);
                out.push_back(char(v & 0xff));
                out.push_back(char(v >> 8));
            }
    return out;
}

// numpy's ROI mean of each frame, the same with every left-out frame holding the value before it
// (a leading run the first kept value), and the kept frames.
struct Reference {
    std::vector<double> means, held, kept;
};

Reference numpyReference(const std::vector<int>& excluded)
{
    QStringList args{QString::number(kFrames), QString::number(kHeight), QString::number(kWidth),
                     QString::number(kRoiX), QString::number(kRoiY), QString::number(kRoiW), QString::number(kRoiH)};
    for (int f : excluded)
        args << QString::number(f);
    const char* script = R"PY(
import sys, json, numpy as np
n, h, w, x, y, rw, rh = (int(a) for a in sys.argv[1:8])
out = set(int(a) for a in sys.argv[8:])
a = np.frombuffer(sys.stdin.buffer.read(), dtype='<u2').reshape(n, h, w).astype(np.float64)
means = a[:, y:y + rh, x:x + rw].mean(axis=(1, 2))
kept = [f for f in range(n) if f not in out]
held = means.copy()
for f in range(n):
    if f in out:
        held[f] = means[kept[0]] if f < kept[0] else held[f - 1]
print(json.dumps({'means': means.tolist(), 'held': held.tolist(), 'kept': kept}))
)PY";
    std::string quoted;
    for (const QString& a : args)
        quoted += " " + a.toStdString();
    std::string output;
    Reference r;
    if (!runPythonScript(script, pixelBytes(), quoted, &output)) {
        ADD_FAILURE() << "numpy did not run: " << output;
        return r;
    }
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(output)).object();
    for (const QJsonValue v : o[QStringLiteral("means")].toArray())
        r.means.push_back(v.toDouble());
    for (const QJsonValue v : o[QStringLiteral("held")].toArray())
        r.held.push_back(v.toDouble());
    for (const QJsonValue v : o[QStringLiteral("kept")].toArray())
        r.kept.push_back(v.toDouble());
    return r;
}

struct ExcludedFramesInPlotsTest : ::testing::Test {
    // What the image passes on to its plot windows.
    std::vector<std::pair<int64_t, int64_t>> passedOn;
    SeqPlot* listening = nullptr;

    void SetUp() override
    {
        ApplicationNS::shared();
        Pref(QString::fromLatin1(BioImageUtilDlg::kShowSidePanelKey)).setValue(true);
        SeqImage::hooks().sendToChildWindows = [this](SeqImage*, int64_t code, int64_t a, int64_t, int64_t, bool) {
            passedOn.emplace_back(code, a);
            // As the plot windows take it: the filtered values go.
            if (listening)
                listening->dropCachesForCommand(code);
        };
        installTimeCourseComputation();
    }
    void TearDown() override
    {
        BioImageUtilDlg::shared().attach(nullptr);
        qvDrainMainQueue();
        BioImageUtilDlg::shared().setRecordBrowserOpen(false);
        SeqImage::hooks() = SeqImage::Hooks();
    }
    static Browser& browser() { return BioImageUtilDlg::shared().dataBrowser(); }

    // A native file of one packet of the pixels above, 40 ms a frame, read into `img` with a ROI
    // and its time courses, and shown in the side panel.
    void openPacket(const QString& path, SeqImageOffline& img)
    {
        {
            SeqImageOffline written(1);
            ASSERT_EQ(written.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, kWidth, kHeight, 1, kFrames, 1,
                                            [](SeqImageOnDisk* im) -> statusT {
                                                for (int f = 0; f < kFrames; ++f) {
                                                    auto* p = static_cast<uint16_t*>(im->rawDataPtr(f, 0, 0));
                                                    for (int y = 0; y < kHeight; ++y)
                                                        for (int x = 0; x < kWidth; ++x)
                                                            p[y * kWidth + x] = pixelOf(f, x, y);
                                                }
                                                return 0;
                                            },
                                            nullptr, 0),
                      0);
            written.setDataID("EXCL000001", false);
            written.timeStamps.clear();
            for (int f = 0; f < kFrames; ++f)
                written.timeStamps.push_back(40 * f);
            written.stored.durationUnit = 10;
            ASSERT_EQ(appendNativeImagePacket(&written, fileT(QUrl::fromLocalFile(path))), 0);
        }
        PacketLocation loc(QUrl::fromLocalFile(path), 0);
        ASSERT_EQ(openImageDataFile(&img, &loc, false), 0);
        img.roiList.add(Roi(rectT<double>(kRoiX, kRoiY, kRoiW, kRoiH)));
        ASSERT_EQ(img.calcRoiTimeCourses(), 0);
        BioImageUtilDlg::shared().attach(&img);
    }

    // Ticks the excluded box of each frame's row, as a click on it sets the cell.
    static void exclude(const std::vector<int>& frames)
    {
        ListViewItem* packet = browser().root ? browser().root->find(Browser::itemOfPacket(0)) : nullptr;
        ASSERT_NE(packet, nullptr);
        const auto rows = packet->children();
        ASSERT_EQ(rows.size(), kFrames);
        for (int f : frames) {
            QVariant on(true);
            ASSERT_EQ(browser().itemValue(rows[f]->itemID(), Browser::kExcluded, &on, true), 0) << f;
        }
        qvDrainMainQueue();
    }
};

} // namespace excludedFramesInPlots

using namespace excludedFramesInPlots;

// Frames 0, 4 and 5 left out: the plot's rows hold the mean before each (frame 0 the first kept
// frame's), the Igor waves are three points shorter with the time wave skipping the same frames,
// and the histogram counts only the kept frames; all against numpy's ROI means.
TEST_F(ExcludedFramesInPlotsTest, framesLeftOutInTheBrowserAreHeldInTheRowsAndLeftOutOfExportsAndHistogram)
{
    QV_REQUIRE_PYTHON_MODULES("numpy");
    const std::vector<int> excluded{0, 4, 5};
    const Reference ref = numpyReference(excluded);
    ASSERT_EQ(ref.means.size(), size_t(kFrames));
    ASSERT_EQ(ref.kept.size(), size_t(kFrames) - excluded.size());

    QTemporaryDir dir;
    SeqImageOffline img(1);
    openPacket(dir.filePath(QStringLiteral("excluded.dts")), img);
    SeqPlot raw1(&img, 0);
    ASSERT_EQ(raw1.pointCount(), kFrames);
    for (int f = 0; f < kFrames; ++f)
        ASSERT_NEAR(raw1.value(0, f, 0), ref.means[size_t(f)], 1e-3) << f;
    EXPECT_TRUE(raw1.ignoredPoints().empty() ||
                raw1.ignoredPoints() == std::vector<uint8_t>(size_t(kFrames), 0))
        << "nothing left out yet";

    exclude(excluded);
    EXPECT_EQ(raw1.ignoredPoints(), (std::vector<uint8_t>{1, 0, 0, 0, 1, 1, 0, 0, 0}));

    std::vector<float> rows(kFrames, -1.0f);
    raw1.unitValues(rows.data(), 0, 0);
    for (int f = 0; f < kFrames; ++f)
        EXPECT_NEAR(rows[size_t(f)], ref.held[size_t(f)], 1e-3) << f;

    {
        SeqIgorStandIn s;
        raw1.setYRange(0, 4000);
        ASSERT_EQ(raw1.exportToIgor(0, kFrames - 1, "raw1", "raw1_lapse", nullptr, 0.1f, true, false, false, false,
                                    true),
                  0);
        // The time wave, the ROI's wave and its background wave: every one the kept frames'.
        ASSERT_GE(s.names().size(), 2);
        ASSERT_EQ(s.names().mid(0, 2), (QStringList{"raw1_lapse", "raw1_1"}));
        for (const LoadedWave& w : s.waves)
            EXPECT_EQ(w.values.size(), ref.kept.size()) << w.name.toStdString();
        const double perUnit = adTimeUnitFactor(raw1.timeUnit());
        for (size_t j = 0; j < ref.kept.size(); ++j) {
            const int f = int(ref.kept[j]);
            EXPECT_NEAR(s.waves[0].values[j], raw1.timeOfPoint(f) * perUnit, 1e-6) << j;
            EXPECT_NEAR(s.waves[1].values[j], ref.means[size_t(f)], 1e-3) << j;
        }
    }

    SeqPlotHistogramData hist;
    hist.collect(raw1, {});
    ASSERT_EQ(hist.dat.size(), 1u);
    ASSERT_EQ(hist.dat[0].size(), ref.kept.size());
    for (size_t j = 0; j < ref.kept.size(); ++j)
        EXPECT_NEAR(hist.dat[0][j], ref.means[size_t(ref.kept[j])], 1e-3) << j;
}

// The change the browser sends the image reaches its plots: a plot whose filtered values were
// made before the frames were left out makes them again, over the held rows.
TEST_F(ExcludedFramesInPlotsTest, theBrowsersChangeReachesThePlotsWhichFilterTheHeldRowsAnew)
{
    QTemporaryDir dir;
    SeqImageOffline img(1);
    openPacket(dir.filePath(QStringLiteral("filtered.dts")), img);
    SeqPlot raw1(&img, 0);
    listening = &raw1;
    raw1.filter[0].mode = 1;   // a moving average of three points
    raw1.filter[0].k = 3;
    std::vector<float> before(kFrames), rows(kFrames), after(kFrames);
    raw1.plotValues(0, 0, 0, kFrames - 1, before.data());
    ASSERT_TRUE(raw1.hasFilteredCache(0));

    passedOn.clear();
    exclude({6});
    const int64_t image = int64_t(reinterpret_cast<intptr_t>(static_cast<BioImage*>(&img)));
    EXPECT_EQ(std::count(passedOn.begin(), passedOn.end(), std::pair<int64_t, int64_t>(31055, image)), 1);
    EXPECT_FALSE(raw1.hasFilteredCache(0)) << "the filtered values made before the change are gone";

    // What the filter now reads is the held rows: the same as filtering them afresh.
    raw1.unitValues(rows.data(), 0, 0);
    EXPECT_EQ(rows[6], rows[5]);
    raw1.plotValues(0, 0, 0, kFrames - 1, after.data());
    SeqPlot fresh(&img, 0);
    fresh.filter[0] = raw1.filter[0];
    std::vector<float> expected(kFrames);
    fresh.plotValues(0, 0, 0, kFrames - 1, expected.data());
    EXPECT_EQ(after, expected);
    EXPECT_NE(after, before);
    listening = nullptr;
}
