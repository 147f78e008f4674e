// The correlation of a stored-pixel (sparse) image of three channels as a user reaches it: numpy
// writes a native sparse image packet (three pixels, three channels, the correlation switched on
// in its parameter record); File › Open shows it with its pixel plot, which correlates the first
// two channels; File › Export › to Igor from the plot sends those curves in the graph under the
// plot (an image of three channels had its curves taken as another image's, and none were sent).
// numpy reads the Igor Text and checks every curve's first lag against its own estimate.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySpikeTimingTab.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/SparseImagePlot.h"
#include "tests/support/itxNumpy.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace journey;

namespace qvj_journeysSparseThreeChannelCorrelation {

namespace {

constexpr int kTriPixels = 3;
constexpr int kTriChannels = 3;
constexpr int kTriFrames = 300;

// Three channels of three pixels, frames 1 ms apart: each channel's spikes at frames of its own.
// The courses file holds the frames as the packet does (frame by frame, channel by channel).
constexpr const char* kTriWriter = R"PY(
import sys, numpy
out, courses = sys.argv[1], sys.argv[2]
S, C, F = 3, 3, 300
chans = [spiking_courses(S, F, 21 + c, {k: [30 + 40 * k + 17 * c, 140 + 25 * k + 9 * c, 230 + 11 * k] for k in range(S)})
         for c in range(C)]
data = numpy.stack(chans, axis=1).astype(numpy.float32)
data.tofile(courses)
write_sparse_packet(out, data, numpy.arange(F), b'tri001', b'three channels\0')
)PY";

// G at a lag of one frame of each pixel's course in channels 1 and 2, as the textbook estimate
// gives it: the mean product of the two shifted fluctuations over the product of their means.
constexpr const char* kFirstLagG = R"PY(
import sys, numpy
d = numpy.fromfile(sys.argv[1], dtype=numpy.float32).reshape(300, 3, 3).astype(numpy.float64)
out = []
for k in range(3):
    for c in range(2):
        x = d[:, c, k]
        a, b = x[:-1], x[1:]
        out.append(numpy.mean(a * b) / (a.mean() * b.mean()) - 1.0)
print(' '.join(repr(v) for v in out))
)PY";

// The last opened image when it is the sparse image written above, or null.
SeqImageOnDisk* triSparseImage()
{
    SeqImageOnDisk* im = journeySpikeTab::lastSparseImage(kTriFrames, kTriPixels);
    return im && im->chanN == kTriChannels ? im : nullptr;
}

// The shared packet writer made for three channels: the frames' data is frames x channels x
// pixels, and the parameter record counts the channels.
QString triPacketWriter()
{
    QString w = QString::fromUtf8(journeySpikeTab::sparsePacketWriterPython());
    const QString shape = QStringLiteral("F, S = data.shape");
    const QString channel = QStringLiteral("s16(4, 0)");
    check(w.count(shape) == 1 && w.count(channel) == 1, QStringLiteral("the packet writer has its shape and channel lines"));
    w.replace(shape, QStringLiteral("F, C, S = data.shape"));
    w.replace(channel, QStringLiteral("s16(4, C - 1)"));
    return w;
}

} // namespace

JOURNEY(sparse_three_channels_correlation_exported_to_igor)
{
    const QString image = folder() + QStringLiteral("/tri.dts");
    const QString courses = folder() + QStringLiteral("/tri.f32");
    python(triPacketWriter() + QString::fromUtf8(kTriWriter), {image, courses});

    start();
    waitWindow(QStringLiteral("Log"));
    step(QStringLiteral("File › Open the sparse image of three channels numpy wrote"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({image});
    waitFor(QStringLiteral("the sparse image of three pixels, three channels and 300 frames"),
            [] { return triSparseImage() != nullptr; });
    waitWindowGone(QStringLiteral("About Qorvane"));

    step(QStringLiteral("the pixels of every channel as numpy wrote them"));
    QFile f(courses);
    check(f.open(QIODevice::ReadOnly), QStringLiteral("numpy's courses are readable"));
    const QByteArray written = f.readAll();
    const int perFrame = kTriPixels * kTriChannels;
    check(written.size() == qsizetype(sizeof(float)) * perFrame * kTriFrames, QStringLiteral("numpy's courses are whole"));
    const QString same = onMain([&written, perFrame] {
        SeqImageOnDisk* im = triSparseImage();
        if (!im)
            return QStringLiteral("the image is gone");
        for (int i = 0; i < kTriFrames; ++i)
            for (int c = 0; c < kTriChannels; ++c) {
                const auto* p = static_cast<const float*>(im->rawDataPtr(i, c, 0));
                if (!p)
                    return QStringLiteral("frame %1 channel %2 has no pixels").arg(i).arg(c);
                for (int k = 0; k < kTriPixels; ++k) {
                    float w = 0;
                    std::memcpy(&w, written.constData() + sizeof(float) * size_t(i * perFrame + c * kTriPixels + k), sizeof w);
                    if (p[k] != w)
                        return QStringLiteral("frame %1 channel %2 pixel %3 is %4, numpy wrote %5")
                            .arg(i).arg(c).arg(k).arg(p[k]).arg(w);
                }
            }
        return QString();
    });
    check(same.isEmpty(), QStringLiteral("the image holds numpy's pixels: ") + same);

    step(QStringLiteral("the pixel plot and its correlation window"));
    waitWindow(QStringLiteral("re:.* correlation$"));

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

    // The plot and its correlation graph each go as an Igor Text of their own; the export ends
    // with the correlation graph, the last step of the plot's export.
    const auto correlationText = [igor]() -> QString {
        for (const QString& n : QDir(igor).entryList({QStringLiteral("*.itx")}, QDir::Files)) {
            QFile t(igor + QLatin1Char('/') + n);
            if (t.open(QIODevice::ReadOnly) && t.readAll().contains("_autocorr_tau"))
                return t.fileName();
        }
        return QString();
    };
    waitFor(QStringLiteral("the Igor Text of the correlation graph begun"), [&] { return !correlationText().isEmpty(); });
    const QString itxPath = correlationText();
    waitFileWritten(itxPath);
    const ItxByNumpy itx = readItxWithNumpy(itxPath);
    check(itx.ok, QStringLiteral("numpy reads the correlation's Igor Text: ") + QString::fromStdString(itx.error));

    step(QStringLiteral("one curve per pixel and channel of the first two, each as numpy estimates it"));
    const QStringList g1 = python(QString::fromUtf8(kFirstLagG), {courses}).trimmed().split(QLatin1Char(' '));
    check(g1.size() == 2 * kTriPixels, QStringLiteral("numpy's estimates: ") + g1.join(QLatin1Char(' ')));
    const std::vector<double>* tau = nullptr;
    std::string stem;
    for (const auto& [name, values] : itx.waves)
        if (name.size() > 13 && name.compare(name.size() - 13, 13, "_autocorr_tau") == 0) {
            tau = &values;
            stem = name.substr(0, name.size() - 3);
        }
    check(tau && !tau->empty() && std::abs((*tau)[0] - 1.0) < 1e-9, QStringLiteral("the lags start at one frame (1 ms)"));
    for (int k = 0; k < 2 * kTriPixels; ++k) {
        const auto it = itx.waves.find(stem + std::to_string(k));
        check(it != itx.waves.end() && !it->second.empty(),
              QStringLiteral("curve %1 (pixel %2, channel %3) is sent").arg(k).arg(k / 2 + 1).arg(k % 2 + 1));
        const double want = g1[k].toDouble(), got = it->second[0];
        check(std::abs(got - want) <= 0.02 * std::abs(want) + 1e-5,
              QStringLiteral("curve %1's G at one frame: %2 sent, numpy estimates %3").arg(k).arg(got).arg(want));
    }
    check(itx.waves.find(stem + std::to_string(2 * kTriPixels)) == itx.waves.end(),
          QStringLiteral("no curve of the third channel"));

    quit();
}

} // namespace qvj_journeysSparseThreeChannelCorrelation
