// The correlation plot of a stored-pixel (sparse) image as a user reaches it: numpy writes a
// native sparse image packet (four pixels with spike-like time courses, the correlation switched
// on in its parameter record); File › Open shows it with its pixel plot and correlation window;
// the spike-timing tab's "spike counts" runs the row spike detection through the event detection
// dialog, and each row's spike-timing unit holds its spikes in seconds; File › Export › to Igor sends the plot with each row's detector ("<base>_<channel>_<row>"),
// and the browser's "linear prediction to Igor..." sends one pixel's Burg coefficients. numpy
// reads both Igor Text files and checks them against the courses it wrote and its own Burg.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySpikeTimingTab.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/SparseImagePlot.h"
#include "sequence/plots/view/SeqPlotWindow.h"
#include "tests/support/itxNumpy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QAbstractButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeView>
#include <QAbstractItemModel>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace journey;

namespace qvj_journeysCorrelationPlot {

namespace {

// Four pixels over 400 frames 1 ms apart, float pixels: a baseline of 100 with a little noise and
// spikes (a fast rise and an exponential fall) at times of each pixel's own.
constexpr int kCorrPixels = 4;
constexpr int kCorrFrames = 400;

// The courses written to the courses file as well, every frame stamped with its number (ms).
constexpr const char* kSparseWriter = R"PY(
import sys, numpy
out, courses = sys.argv[1], sys.argv[2]
S, F = 4, 400
data = spiking_courses(S, F, 11, {0: [40, 150, 260], 1: [42, 152, 330], 2: [90, 200], 3: [120, 240, 360]})
data = data.astype(numpy.float32)
data.tofile(courses)
write_sparse_packet(out, data, numpy.arange(F), b'corr01', b'sparse spikes\0')
)PY";

// Burg's method as textbooks give it, on one pixel's course of the courses file: the error
// filter a (a[0] = 1) grows by one reflection coefficient per order; the prediction
// coefficients are -a[1..m].
constexpr const char* kBurgOfCourse = R"PY(
import sys
import numpy as np
x = np.fromfile(sys.argv[1], dtype=np.float32).reshape(400, 4)[:, int(sys.argv[2])].astype(np.float64)
order = int(sys.argv[3])
f, b, a = x.copy(), x.copy(), np.array([1.0])
for k in range(1, order + 1):
    ff, bb = f[k:], b[k - 1:-1]
    mu = -2.0 * np.dot(ff, bb) / (np.dot(ff, ff) + np.dot(bb, bb))
    ext = np.concatenate([a, [0.0]])
    a = ext + mu * ext[::-1]
    f_new, b_new = ff + mu * bb, bb + mu * ff
    f[k:], b[k:] = f_new, b_new
print(' '.join(repr(v) for v in -a[1:]))
)PY";

// The last opened image when it is the sparse image written above, or null.
SeqImageOnDisk* corrSparseImage() { return journeySpikeTab::lastSparseImage(kCorrFrames, kCorrPixels); }

// The sparse image's pixel plot, or null.
SparseImagePlot* corrSparsePlot() { return journeySpikeTab::sparsePlotOf(corrSparseImage()); }

} // namespace

JOURNEY(corrplot_sparse_image_exported_to_igor)
{
    const QString image = folder() + QStringLiteral("/spikes.dts");
    const QString courses = folder() + QStringLiteral("/courses.f32");
    python(QString::fromUtf8(journeySpikeTab::sparsePacketWriterPython()) + QString::fromUtf8(kSparseWriter),
           {image, courses});

    start();
    waitWindow(QStringLiteral("Log"));
    step(QStringLiteral("File › Open the sparse image numpy wrote"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({image});
    waitFor(QStringLiteral("the sparse image of four pixels and 400 frames"), [] { return corrSparseImage() != nullptr; });
    waitWindowGone(QStringLiteral("About Qorvane"));

    step(QStringLiteral("the pixels' courses as numpy wrote them"));
    QFile f(courses);
    check(f.open(QIODevice::ReadOnly), QStringLiteral("numpy's courses are readable"));
    const QByteArray written = f.readAll();
    check(written.size() == qsizetype(sizeof(float)) * kCorrPixels * kCorrFrames, QStringLiteral("numpy's courses are whole"));
    const QString same = onMain([&written] {
        SeqImageOnDisk* im = corrSparseImage();
        if (!im)
            return QStringLiteral("the image is gone");
        if (im->pixelType != 6)
            return QStringLiteral("pixel type %1, written 6").arg(im->pixelType);
        if ((im->stored.sparseParam & 0x20) == 0)
            return QStringLiteral("the correlation switch is off");
        for (int k = 0; k < kCorrPixels; ++k) {
            const int64_t at = 3 * k;
            if (size_t(at + 1) >= im->sparsePixels.size() || im->sparsePixels[size_t(at)] != 10 + 7 * k ||
                im->sparsePixels[size_t(at + 1)] != 20 + 5 * k)
                return QStringLiteral("stored pixel %1 is not where numpy put it").arg(k);
        }
        for (int i = 0; i < kCorrFrames; ++i) {
            const auto* p = static_cast<const float*>(im->rawDataPtr(i, 0, 0));
            if (!p)
                return QStringLiteral("frame %1 has no pixels").arg(i);
            for (int k = 0; k < kCorrPixels; ++k) {
                float w = 0;
                std::memcpy(&w, written.constData() + sizeof(float) * size_t(i * kCorrPixels + k), sizeof w);
                if (p[k] != w)
                    return QStringLiteral("frame %1 pixel %2 is %3, numpy wrote %4").arg(i).arg(k).arg(p[k]).arg(w);
            }
        }
        return QString();
    });
    check(same.isEmpty(), QStringLiteral("the image holds numpy's pixels: ") + same);

    step(QStringLiteral("the correlation window of the sparse plot"));
    const QString corr = QStringLiteral("re:.* correlation$");
    waitWindow(corr);
    step(QStringLiteral("the spike-timing tab and its spike counts: the row detection runs"));
    journeySpikeTab::chooseSpikeTimingTab(corr);
    journeySpikeTab::detectRowSpikesAsOffered(corr);
    waitFor(QStringLiteral("every row's spike detector"), [] { return corrSparsePlot() && corrSparsePlot()->hasSpikeDetections(); });
    step(QStringLiteral("the sparse plot's Export to Igor from its menu"));
    bringToFront(QStringLiteral("re: sparse plot$"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("to Igor/E")});
    const QString igorDialog = QStringLiteral("Export to Igor");
    waitWindow(igorDialog);
    click(igorDialog, 1);
    waitWindowGone(igorDialog);
    const QString igor = folder() + QStringLiteral("/igor");
    QDir().mkpath(igor);
    answerFolderPanel(QStringLiteral("Choose the folder for Igor Pro files"), igor);
    waitFor(QStringLiteral("the Igor Text file written"),
            [igor] { return !QDir(igor).entryList({QStringLiteral("*.itx")}).isEmpty(); });
    const QString itx = igor + QLatin1Char('/') + QDir(igor).entryList({QStringLiteral("*.itx")}).constFirst();
    const ItxByNumpy plotFile = readItxWithNumpy(itx);
    check(plotFile.ok, QStringLiteral("numpy reads the Igor Text: ") + QString::fromStdString(plotFile.error));

    step(QStringLiteral("each pixel's course and each row's detector in the Igor Text, against numpy's file"));
    const auto wave = [&plotFile](const std::string& name) -> const std::vector<double>* {
        const auto it = plotFile.waves.find(name);
        return it == plotFile.waves.end() ? nullptr : &it->second;
    };
    const auto course = [&written](int frame, int pixel) {
        float v = 0;
        std::memcpy(&v, written.constData() + sizeof(float) * size_t(frame * kCorrPixels + pixel), sizeof v);
        return double(v);
    };
    const std::vector<double>* lapse = wave("sparse_corr01_sparse_lapse");
    check(lapse && lapse->size() == size_t(kCorrFrames), QStringLiteral("the sparse plot's frame times are sent"));
    // Frames 1 ms apart from 0: the times in the plot's unit step evenly.
    const double step1 = (*lapse)[1] - (*lapse)[0];
    check(step1 > 0 && (*lapse)[0] == 0, QStringLiteral("the frame times start at 0 and grow"));
    for (int i = 0; i < kCorrFrames; ++i)
        check(std::abs((*lapse)[size_t(i)] - i * step1) <= 1e-9 * (1 + i * step1), QStringLiteral("frame %1's time is even").arg(i));
    for (int k = 0; k < kCorrPixels; ++k) {
        const std::vector<double>* c = wave("corr01_sparse_" + std::to_string(k + 1));
        check(c && c->size() == size_t(kCorrFrames), QStringLiteral("pixel %1's course is sent").arg(k));
        for (int i = 0; i < kCorrFrames; ++i)
            // The text holds the values to single precision's digits.
            check(std::abs((*c)[size_t(i)] - course(i, k)) <= 1e-6 * std::abs(course(i, k)),
                  QStringLiteral("pixel %1 frame %2: %3 sent, numpy wrote %4").arg(k).arg(i).arg((*c)[size_t(i)]).arg(course(i, k)));
    }
    // The row detectors go under "<base>_<channel>_<row>": the peak times and values of every
    // event, each a peak numpy put in that pixel's course.
    static const std::vector<int> spikesOf[kCorrPixels] = {{40, 150, 260}, {42, 152, 330}, {90, 200}, {120, 240, 360}};
    const std::vector<int64_t> detected = onMain([] {
        std::vector<int64_t> n;
        for (int k = 0; k < kCorrPixels; ++k)
            n.push_back(corrSparsePlot() ? corrSparsePlot()->eventCount(0, k) : -1);
        return n;
    });
    for (int k = 0; k < kCorrPixels; ++k) {
        const std::string stem = "corr01_sparse_1_" + std::to_string(k + 1);
        const std::vector<double>* pos = wave(stem + "_pkpos1");
        const std::vector<double>* val = wave(stem + "_pkval1");
        check(pos && val, QStringLiteral("row %1's detector is sent as %2").arg(k + 1).arg(QString::fromStdString(stem)));
        check(int64_t(pos->size()) == detected[size_t(k)] && pos->size() == val->size() && !pos->empty(),
              QStringLiteral("row %1 sends its %2 events").arg(k + 1).arg(detected[size_t(k)]));
        for (size_t j = 0; j < pos->size(); ++j) {
            const int frame = int(std::lround((*pos)[j] / step1));
            bool atSpike = false;
            for (int s : spikesOf[k])
                atSpike = atSpike || std::abs(frame - s) <= 1;
            check(atSpike, QStringLiteral("row %1's event at frame %2 is one of numpy's spikes").arg(k + 1).arg(frame));
            check(std::abs((*val)[j] - course(frame, k)) <= 1e-4 * std::abs(course(frame, k)),
                  QStringLiteral("row %1's peak value %2 is the course's %3 at frame %4")
                      .arg(k + 1).arg((*val)[j]).arg(course(frame, k)).arg(frame));
        }
    }

    step(QStringLiteral("each row's spike-timing unit: its spikes in seconds, each one of numpy's"));
    // Frames 1 ms apart: a unit's spike times, its sample interval and its duration are seconds,
    // as the spike-timing panel's bins and ranges take them (they were milliseconds).
    const QStringList units = onMain([] {
        QStringList out;
        SparseImagePlot* p = corrSparsePlot();
        if (!p)
            return out;
        for (const SeqSpikePairEntry& e : p->spikePairs.pairs) {
            if (e.rowB >= 0 || e.channel != 0 || !e.unit)
                continue;
            QStringList times;
            for (int64_t j = 0; j < e.unit->timesA.count(); ++j)
                times << QString::number(e.unit->timesA.data()[j], 'g', 17);
            out << QStringLiteral("%1 %2 %3 %4")
                       .arg(e.rowA)
                       .arg(e.unit->sampleInterval, 0, 'g', 17)
                       .arg(e.unit->duration, 0, 'g', 17)
                       .arg(times.join(QLatin1Char(',')));
        }
        return out;
    });
    check(units.size() == kCorrPixels, QStringLiteral("one unit per row: %1").arg(units.join(QStringLiteral("; "))));
    for (const QString& u : units) {
        const QStringList f = u.split(QLatin1Char(' '));
        check(f.size() == 4, QStringLiteral("the unit reads: ") + u);
        const int row = f[0].toInt();
        check(std::abs(f[1].toDouble() - 0.001) < 1e-12 && std::abs(f[2].toDouble() - 0.399) < 1e-9,
              QStringLiteral("row %1's sample interval and duration are 1 ms and 399 ms in seconds: ").arg(row + 1) + u);
        const QStringList times = f[3].split(QLatin1Char(','), Qt::SkipEmptyParts);
        check(int64_t(times.size()) == detected[size_t(row)], QStringLiteral("row %1's unit holds its events").arg(row + 1));
        for (const QString& t : times) {
            bool atSpike = false;
            for (int spike : spikesOf[row])
                atSpike = atSpike || std::abs(t.toDouble() - 0.001 * spike) <= 0.0011;
            check(atSpike, QStringLiteral("row %1's spike at %2 s is one of numpy's").arg(row + 1).arg(t));
        }
    }

    step(QStringLiteral("a pixel's curve chosen in the browser of the curves: linear prediction to Igor..."));
    // Back on the correlation tab (the second; off, correlate, spike timing): the spike-timing rows have items of their own.
    bringToFront(corr);
    const auto tabBar = [corr]() -> QWidget* {
        auto* tabs = qobject_cast<QTabWidget*>(control(corr, 1300));
        return tabs ? tabs->tabBar() : nullptr;
    };
    const QPoint correlateAt = onMain([&tabBar] {
        auto* bar = qobject_cast<QTabBar*>(tabBar());
        return bar ? bar->tabRect(1).center() : QPoint(-1, -1);
    });
    clickAt(tabBar, correlateAt);
    const QString fitsTitle = QStringLiteral("corr01 correlation fits");
    const auto tree = [fitsTitle] { return journeySpikeTab::fitsBrowserViewport(fitsTitle); };
    const QPoint rowAt = journeySpikeTab::chooseSecondFitsRow(fitsTitle);
    const QStringList items = chooseContextMenuItem(tree, rowAt, QStringLiteral("linear prediction to Igor..."));
    (void)items;
    const QString orderDialog = QStringLiteral("linear prediction");
    waitWindow(orderDialog);
    // Order 6 typed over the offered one.
    key(orderDialog, Qt::Key_A, Qt::ControlModifier);
    key(orderDialog, Qt::Key_6);
    click(orderDialog, QStringLiteral("OK"));
    waitWindowGone(orderDialog);
    const QString folderPanel = QStringLiteral("Choose the folder for Igor Pro files");
    const auto itxCount = [igor] { return QDir(igor).entryList({QStringLiteral("*.itx")}).size(); };
    waitFor(QStringLiteral("the prediction's Igor Text or the folder question"),
            [&] { return itxCount() >= 2 || onMain([&] { return window(folderPanel) != nullptr; }); });
    if (itxCount() < 2)
        answerFolderPanel(folderPanel, igor);
    waitFor(QStringLiteral("the prediction's Igor Text written"), [&] { return itxCount() >= 2; });
    QString predictionPath;
    for (const QString& n : QDir(igor).entryList({QStringLiteral("*.itx")}, QDir::Files, QDir::Time))
        if (igor + QLatin1Char('/') + n != itx && predictionPath.isEmpty())
            predictionPath = igor + QLatin1Char('/') + n;
    const ItxByNumpy prediction = readItxWithNumpy(predictionPath);
    check(prediction.ok, QStringLiteral("numpy reads the prediction's Igor Text: ") + QString::fromStdString(prediction.error));
    const int64_t chosen = onMain([] {
        const auto& rows = corrSparsePlot()->correlation().selectedRows;
        return rows.size() == 1 ? int64_t(rows.front()) : int64_t(-1);
    });
    check(chosen >= 0, QStringLiteral("one curve is chosen in the browser"));
    // The wave named after the pixel: "<ID>_<pixel + 1>", its indices "<ID>_freq_<pixel + 1>".
    int pixel = -1;
    for (int k = 0; k < kCorrPixels; ++k)
        if (prediction.waves.count("corr01_" + std::to_string(k + 1)))
            pixel = k;
    check(pixel >= 0 && pixel == chosen, QStringLiteral("the prediction wave is named after the chosen pixel %1").arg(chosen));
    const std::vector<double>& coefficients = prediction.waves.at("corr01_" + std::to_string(pixel + 1));
    check(coefficients.size() == 6, QStringLiteral("the typed order gives 6 coefficients, sent %1").arg(coefficients.size()));
    const auto freq = prediction.waves.find("corr01_freq_" + std::to_string(pixel + 1));
    check(freq != prediction.waves.end() && freq->second == std::vector<double>({0, 1, 2, 3, 4, 5}),
          QStringLiteral("the coefficients' indices are sent"));
    check(!prediction.commands.empty() &&
              prediction.commands.back() == QStringLiteral("Display corr01_%1 vs corr01_freq_%1; ModifyGraph rgb=(0,0,0)")
                                                .arg(pixel + 1).toStdString(),
          QStringLiteral("the graph of the coefficients follows"));

    step(QStringLiteral("the coefficients against Burg's method in numpy on the same course"));
    const QString burg = python(QString::fromUtf8(kBurgOfCourse), {courses, QString::number(pixel), QStringLiteral("6")});
    const QStringList expected = burg.simplified().split(QLatin1Char(' '));
    check(expected.size() == 6, QStringLiteral("numpy gives 6 coefficients: ") + burg);
    for (int j = 0; j < 6; ++j) {
        const double e = expected[j].toDouble();
        check(std::abs(coefficients[size_t(j)] - e) <= 1e-6 * (1 + std::abs(e)),
              QStringLiteral("coefficient %1: %2 sent, numpy %3").arg(j).arg(coefficients[size_t(j)], 0, 'g', 17).arg(e, 0, 'g', 17));
    }

    quit();
}

} // namespace qvj_journeysCorrelationPlot
