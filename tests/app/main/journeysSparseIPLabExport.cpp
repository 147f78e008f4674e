// File › Export › IPLab... of a sparse image (a list of scanned points), as a user exports it:
// numpy writes a native packet of four listed pixels over three 16-bit frames; File › Open, the
// export on the panel's offered values under a typed name, and the program says why no IPLab file
// is written: its listed pixels make a single row, which the IPLab reader does not take. No file
// is left behind.
// It used to write a file of one row that could not be opened again.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QDir>

using namespace journey;

namespace qvj_journeysSparseIPLabExport {

namespace {

// Four pixels listed at (10 + 7k, 20 + 5k) in a 64 x 64 frame, three 16-bit frames; pixel k of
// frame f holds 100 f + k + 1. The listed (x, y, 0) entries follow the time stamps in the packet.
constexpr const char* kSparseWriter = R"PY(
import pathlib, sys, struct, numpy
F, S = 3, 4
data = (100 * numpy.arange(F)[:, None] + numpy.arange(S)[None, :] + 1).astype('<u2')
rec = bytearray(868)
struct.pack_into('<h', rec, 0, 2)                 # unsigned 16-bit pixels
struct.pack_into('<h', rec, 4, 0)                 # one channel
struct.pack_into('<H', rec, 6, 0)                 # one z slice
struct.pack_into('<4h', rec, 20, 0, 0, 64, 64)    # frame rectangle top, left, bottom, right
struct.pack_into('<h', rec, 28, 1); struct.pack_into('<h', rec, 30, 1)
struct.pack_into('<i', rec, 32, 0)
struct.pack_into('<I', rec, 100, S)               # listed pixels
struct.pack_into('<i', rec, 198, F)
struct.pack_into('<i', rec, 202, 1); struct.pack_into('<i', rec, 206, 1)
struct.pack_into('<H', rec, 768, 1)
entries = numpy.array([(10 + 7 * k, 20 + 5 * k, 0) for k in range(S)], dtype='<u2').tobytes()
stamps = struct.pack('<%dI' % F, *[250 * k for k in range(F)]) + entries
ident = b'spars1'
label = b'sparse scan\0'
)PY";

SeqImageOnDisk* sparseImage()
{
    SeqImageOnDisk* im = ImageDocumentList::shared().last();
    return im && im->isSparse() && im->stored.sparsePixN == 4 && im->frameCount == 3 ? im : nullptr;
}

} // namespace

JOURNEY(a_sparse_image_exported_as_iplab_is_refused_with_the_reason)
{
    step(QStringLiteral("numpy writes four listed pixels over three frames"));
    const QString path = folder() + QStringLiteral("/sparse.dts");
    python(QString::fromUtf8(kSparseWriter) + journeySteps::cameraPacketPython(), {path});
    journeySteps::startOpenAndFront(path, QStringLiteral("the sparse image"), sparseImage);

    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("IPLab...")});
    const QString panel = QStringLiteral("Export Image data");
    waitWindow(panel);
    click(panel, QStringLiteral("Browse..."));
    QDir(folder()).mkpath(QStringLiteral("out"));
    answerSavePanel(folder() + QStringLiteral("/out/sparse-export"));
    click(panel, QStringLiteral("OK"));
    waitWindowGone(panel);
    const QString said = answerAlert();
    check(said.contains(QStringLiteral("An IPLab file holds images of at least 2 rows")) &&
              said.contains(QStringLiteral("sparse")),
          QStringLiteral("the program says why the sparse image is not written: ") + said);
    const QStringList left = QDir(folder() + QStringLiteral("/out")).entryList(QDir::Files | QDir::Hidden);
    check(left.isEmpty(), QStringLiteral("no file is left in the export folder (%1)").arg(left.join(QStringLiteral(", "))));
    quit();
}

} // namespace qvj_journeysSparseIPLabExport
