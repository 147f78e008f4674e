// An Argus run's settings kept in a parameter file of another name, as the lab's earlier program
// left them (an alias record naming the run in the same folder, and a polygon ROI, written by Python
// from the file layouts), opened with File › Open: the run comes up with that ROI measured and its
// raw1 plot window shown, frame by frame the value Python wrote into every pixel of that frame.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImageOnDisk.h"

#include <QStringList>

using namespace journey;

namespace qvj_journeysArgusRoisReopened {

namespace {

constexpr int kFrames = 4;

// An Argus file of four 8-bit frames of 48 x 36 pixels, every pixel of frame k holding 20 + 30 k,
// laid out by Python from the file's layout alone: the header, the image header, an empty
// directory, the frame records, the data-kind block, a grey colour table, the time records one
// second apart and the pixels.
constexpr const char* kArgusWriter = R"PY(
import struct, sys
w, h, frames = 48, 36, 4
records_at = 1066
kind_at = records_at + 64 * frames
lut_at = kind_at + 58
times_at = lut_at + 1536
pixels_at = times_at + 14 * frames
out = bytearray(pixels_at + w * h * frames)
out[0:6] = b'IIHPK\0'
struct.pack_into('<HI', out, 6, 0, records_at)
struct.pack_into('<hhh', out, 32, frames, w, h)
struct.pack_into('<H', out, 32 + 24, 8)
struct.pack_into('<hi', out, 1056, 0, 0)
for k in range(frames):
    struct.pack_into('<III', out, records_at + 64 * k, kind_at, times_at + 14 * k, pixels_at + w * h * k)
    struct.pack_into('<I', out, records_at + 64 * k + 20, lut_at)
    struct.pack_into('<7h', out, times_at + 14 * k, 2026, 5, 4, 10, 0, k, 0)
    out[pixels_at + w * h * k:pixels_at + w * h * (k + 1)] = bytes([20 + 30 * k]) * (w * h)
out[kind_at:kind_at + 10] = b'Intensity\0'
for c in range(3):
    struct.pack_into('<256H', out, lut_at + 512 * c, *[257 * v for v in range(256)])
open(sys.argv[1], 'wb').write(bytes(out))
print(' '.join(str(20 + 30 * k) for k in range(frames)))
)PY";

// A parameter file of two entries (little-endian): the data file as a version-2 alias record (its
// name, one level up from the parameter file to their folder and one down to the run), then a
// "ROI shapes" entry of one polygon ROI (polygonRoiShapesEntryPython's, which comes before it).
constexpr const char* kPolygonParamWriter = R"PY(
import struct, sys
name = sys.argv[2].encode()
alias = bytearray(154)
struct.pack_into('>HH', alias, 4, len(alias), 2)
alias[50] = len(name)
alias[51:51 + len(name)] = name
struct.pack_into('>hh', alias, 130, 1, 1)
struct.pack_into('>hH', alias, 150, -1, 0)
out = struct.pack('<II', len(alias), 5) + bytes(alias) + roi_shapes_entry
open(sys.argv[1], 'wb').write(out)
print('written')
)PY";
} // namespace

JOURNEY(argus_run_opened_through_its_parameter_file_shows_its_roi_plot)
{
    const QString run = folder() + QStringLiteral("/measured.img");
    const QString values = python(QString::fromUtf8(kArgusWriter), {run}).trimmed();
    step(QStringLiteral("the frames' pixel values, as Python wrote them: ") + values);
    const QString settings = folder() + QStringLiteral("/measured settings.qvprm");
    const QString kept = python(journeySteps::polygonRoiShapesEntryPython() + QString::fromUtf8(kPolygonParamWriter),
                                {settings, QStringLiteral("measured.img")});
    check(kept.trimmed() == QStringLiteral("written"), QStringLiteral("the parameter file: ") + kept);
    journeySteps::startAndOpenInFront(settings, QStringLiteral("measured.img"));
    waitWindow(QStringLiteral("re:raw1 plot"));
    waitFor(QStringLiteral("the run's raw1 plot measured"), [] {
        return onMain([] { return journeySteps::raw1PlotValue(journeySteps::lastImage(), kFrames - 1, 0) > 0; });
    });
    const QString got = onMain([] {
        QStringList v;
        for (int k = 0; k < kFrames; ++k)
            v << QString::number(journeySteps::raw1PlotValue(journeySteps::lastImage(), k, 0));
        return v.join(QLatin1Char(' '));
    });
    step(QStringLiteral("the raw1 plot: ") + got);
    check(onMain([] { return journeySteps::lastImage() && journeySteps::lastImage()->roiList.count() == 1; }),
          QStringLiteral("the run opens with the ROI of its parameter file"));
    check(got == values, QStringLiteral("the raw1 plot shows the frames' values ") + values + QStringLiteral(": ") + got);
    quit();
}

} // namespace qvj_journeysArgusRoisReopened
