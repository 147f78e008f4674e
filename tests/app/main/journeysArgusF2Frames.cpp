// A one-wavelength Argus recording, whose first and last stored records are its F2 reference
// frames, opened from "File › Open" and sent to Igor Pro with all frames: the wave holds the data
// frames only, read back by Python against numpy's values of those frames.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QWidget>

using namespace journey;

namespace qvj_journeysArgusF2Frames {

namespace argusF2Journey {

// Record r of the 8 x 6 recording holds 1000 + 100 r + 10 y + x (16-bit); records 0 and 5 are its
// F2 frames.
JOURNEY(argus_one_wavelength_igor_wave_holds_the_data_frames_without_the_f2_frames)
{
    const QString imagePath = folder() + QStringLiteral("/argus1.img");
    python(QStringLiteral(R"(
import struct, sys, numpy as np
R, W, H = 6, 8, 6
out = bytearray(32 + 1024)
out[0:2] = b'II'
out[2:6] = b'HPK\0'
struct.pack_into('<hhh', out, 32, R, W, H)
struct.pack_into('<H', out, 32 + 24, 16)
out += struct.pack('<hihh', 0, 1, 0, 0)               # directory head: one descriptor
acquisition = 1056 + 10 + 10
out += struct.pack('<HIi', 2, acquisition, 644)
out += bytes(644)                                      # channel mode 0: one wavelength, no marks
records = len(out)
assert records == acquisition + 644
struct.pack_into('<I', out, 8, records)                # the first frame record
kind = records + 64 * R
times = kind + 58
lut = times + 14 * R
pixels = lut + 1536
for r in range(R):
    rec = bytearray(64)
    struct.pack_into('<III', rec, 0, kind, times + 14 * r, pixels + 2 * W * H * r)
    struct.pack_into('<I', rec, 20, lut)
    out += rec
out += b'Intensity\0' + bytes(48)
for r in range(R):
    out += struct.pack('<7h', 2021, 6, 1, 12, 0, r, 0)
out += bytes(range(256)) * 6
t, y, x = np.mgrid[0:R, 0:H, 0:W]
out += (1000 + 100 * t + 10 * y + x).astype('<u2').tobytes()
open(sys.argv[1], 'wb').write(bytes(out))
)"),
           {imagePath});
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({imagePath});
    QString title;
    waitFor(QStringLiteral("the recording's window"), [&title] {
        for (const auto& doc : ImageDocumentList::shared().documents())
            if (doc && doc->dataIDString() == QStringLiteral("argus1") && doc->windowOpen && !doc->windowTitle.isEmpty() &&
                window(doc->windowTitle) && programIdle()) {
                title = doc->windowTitle;
                return doc->frameCount == 6;
            }
        return false;
    });
    journeySteps::bringImageWindowToFront(title);
    const QString itx = journeySteps::igorTextOfAllFrames();
    journeySteps::igorWaveOfDataFramesOneToFour(itx);
    quit();
}

} // namespace argusF2Journey

} // namespace qvj_journeysArgusF2Frames
