// File › Export › IPLab... of a camera recording binned 2 x 2, as a user exports it: numpy writes
// a native image packet of two frames of a 64 x 48 sensor binned to 32 x 24 pixels; File › Open,
// the export on the panel's offered values (the first frame of the segment, a file of its own), and
// numpy reads the IPLab file back as the first binned frame it wrote.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>

using namespace journey;

namespace qvj_journeysBinnedExport {

namespace {

// Two 16-bit frames of a 64 x 48 sensor binned 2 x 2, so each plane holds 32 x 24 pixels; pixel
// (x, y) of frame f holds 1000 f + 32 y + x + 1. journeySteps::binnedCameraPacketPython() writes them.
constexpr const char* kBinnedWriter = R"PY(
import pathlib, sys, struct, numpy
F, W, H = 2, 32, 24
f, y, x = numpy.mgrid[0:F, 0:H, 0:W]
data = (1000 * f + W * y + x + 1).astype('<u2')
ident = b'bin201'
)PY";

// numpy's reading of an IPLab file against the first frame the writer made: the header's width,
// height and plane count, and whether the plane equals it.
constexpr const char* kIPLabVerdict = R"PY(
import sys, numpy
W, H = 32, 24
y, x = numpy.mgrid[0:1, 0:H, 0:W][1:]
want = (W * y + x + 1).astype('<u2')
b = open(sys.argv[1], 'rb').read()
w, h = (int(v) for v in numpy.frombuffer(b[6:14], '<i4')); n = int(numpy.frombuffer(b[20:22], '<i2')[0])
a = numpy.frombuffer(b[2120:], '<u2')
same = a.size == want.size and bool((a.reshape(want.shape) == want).all())
print(w, h, n, same)
)PY";

SeqImageOnDisk* binnedImage()
{
    SeqImageOnDisk* im = ImageDocumentList::shared().last();
    return im && im->binning.x == 2 && im->frameCount == 2 ? im : nullptr;
}

} // namespace

JOURNEY(binned_camera_recording_exports_as_iplab_at_its_binned_size)
{
    step(QStringLiteral("numpy writes two frames of a 64 x 48 sensor binned 2 x 2"));
    const QString path = folder() + QStringLiteral("/binned.dts");
    python(QString::fromUtf8(kBinnedWriter) + journeySteps::binnedCameraPacketPython(), {path});
    journeySteps::startOpenAndFront(path, QStringLiteral("the binned image"), binnedImage);

    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("IPLab...")});
    const QString panel = QStringLiteral("Export Image data");
    waitWindow(panel);
    click(panel, QStringLiteral("Browse..."));
    answerSavePanel(folder() + QStringLiteral("/binned-export"));
    const QString note = onMain([panel] {
        QWidget* w = window(panel);
        auto* label = w ? w->findChild<QLabel*>(QStringLiteral("exportWrittenNote")) : nullptr;
        return label && label->isVisible() ? label->text() : QString();
    });
    step(QStringLiteral("the panel says: ") + note);
    const QRegularExpressionMatch named = QRegularExpression(QStringLiteral("\"(binned-export[^\"]*)\"")).match(note);
    check(named.hasMatch(), QStringLiteral("the panel names the file it writes"));
    const QString written = folder() + QLatin1Char('/') + named.captured(1);
    click(panel, QStringLiteral("OK"));
    waitWindowGone(panel);
    waitFor(QStringLiteral("the IPLab file written"), [written] { return QFileInfo(written).size() >= 2120; });
    waitFor(QStringLiteral("the IPLab file at its full size"), [written] {
        const qint64 size = QFileInfo(written).size();
        // One binned frame, or the sensor-sized one a wrong frame size would give.
        return size == 2120 + 32 * 24 * 2 || size == 2120 + 64 * 48 * 2;
    });
    const QString verdict = python(QString::fromUtf8(kIPLabVerdict), {written}).trimmed();
    step(QStringLiteral("numpy reads ") + verdict);
    check(verdict == QStringLiteral("32 24 1 True"),
          QStringLiteral("the IPLab file holds the first binned 32 x 24 frame numpy wrote: ") + verdict);
    quit();
}

} // namespace qvj_journeysBinnedExport
