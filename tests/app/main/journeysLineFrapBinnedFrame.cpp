// Line FRAP of a camera recording binned 2 x 2 without a ROI, as a user runs it: numpy writes a
// native image packet of 12 frames of a 64 x 48 sensor binned to 32 x 24 pixels, a line bleached
// across x = 32 that fills in; File > Open, Analyze > line FRAP analysis on the dialog's offered
// values. The Log row's region columns give the whole frame in sensor pixels, as numpy laid it
// out (0, 0, 64, 48), the unbinned pixels a ROI's columns are given in too.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

using namespace journey;

namespace lineFrapBinnedJourney {

// Twelve 16-bit frames of a 64 x 48 sensor binned 2 x 2: frames 1 and 2 at 1000 counts, then a
// Gaussian dip at binned x = 16 that spreads, every row alike.
constexpr const char* kBinnedRecoveryWriter = R"PY(
import pathlib, sys, struct, numpy
F, W, H = 12, 32, 24
f, y, x = numpy.mgrid[0:F, 0:H, 0:W].astype(float)
t = numpy.maximum(f - 2, 0)
w2 = 4.0 + 4 * 0.3 * t
dip = numpy.where(f >= 2, 0.6 * numpy.sqrt(4.0 / w2) * numpy.exp(-(x + 0.5 - 16) ** 2 / w2), 0)
data = numpy.rint(1000 * (1 - dip)).astype('<u2')
rec = bytearray(868)
def put_u16(at, v): struct.pack_into('<H', rec, at, v)
def put_s16(at, v): struct.pack_into('<h', rec, at, v)
def put_u32(at, v): struct.pack_into('<I', rec, at, v)
def put_s32(at, v): struct.pack_into('<i', rec, at, v)
def put_f32(at, v): struct.pack_into('<f', rec, at, v)
put_s16(0, 2)                      # unsigned 16-bit pixels
put_s16(4, 0)                      # one channel
put_u16(6, 0)                      # one z slice
struct.pack_into('<4h', rec, 20, 0, 0, 48, 64)   # sensor rectangle top, left, bottom, right
put_s16(28, 2); put_s16(30, 2)     # binned 2 x 2
put_s32(32, 0)                     # no sub-region: the whole sensor
put_s32(198, F)
put_s32(202, 1000); put_s32(206, 4000)
put_u32(644, 16)
put_u16(768, 1)
put_f32(846, 0.2)                  # um per sensor pixel
put_f32(850, 1.0)
header = bytearray(156)
stamps = struct.pack('<%dI' % F, *[250 * k for k in range(F)])
pixels = data.tobytes()
size = 156 + 868 + len(stamps) + len(pixels) + 4
struct.pack_into('<I', header, 0, size)
struct.pack_into('<h', header, 4, 1024)
header[6] = 6                  # record version, little-endian
struct.pack_into('<I', header, 12, 3870000000)
struct.pack_into('<H', header, 16, 128)
header[18:18 + 6] = b'lfb201'
header[28:28 + 12] = b'camera bin\0\0'
packet = bytes(header) + bytes(rec) + stamps + pixels + struct.pack('<I', size)
assert len(packet) == size
pathlib.Path(sys.argv[1]).write_bytes(packet)
)PY";

SeqImageOnDisk* binnedRecovery()
{
    SeqImageOnDisk* im = ImageDocumentList::shared().last();
    return im && im->binning.x == 2 && im->frameCount == 12 ? im : nullptr;
}

} // namespace lineFrapBinnedJourney

using namespace lineFrapBinnedJourney;

JOURNEY(line_frap_of_a_binned_recording_without_a_roi_gives_the_frame_in_sensor_pixels)
{
    const QString path = folder() + QStringLiteral("/binned.dts");
    python(QString::fromUtf8(kBinnedRecoveryWriter), {path});
    journeySteps::startOpenAndFront(path, QStringLiteral("the binned recording"), binnedRecovery);
    QString alert;
    const QString added = journeySteps::runFrapAsOffered(QStringLiteral("ImageOption(each image)"), true, &alert);
    step(QStringLiteral("the Log: ") + added);
    check(alert.isEmpty(), QStringLiteral("the analysis ran without an alert"));
    const QStringList row = journeySteps::lineFrapResultRow(added);
    check(row.size() == 13, QStringLiteral("the result row's 13 columns"));
    check(row.mid(9) == QStringList({QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("64"), QStringLiteral("48")}),
          QStringLiteral("the region columns give the 64 x 48 sensor: ") + row.mid(9).join(QLatin1Char(' ')));
    quit();
}
