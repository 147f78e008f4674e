// An external F0 image chosen for a binned, tiled sequence as a user chooses it: both written by
// numpy as the program's own image files, the sequence in two tiles of 10 x 10 binned pixels that
// overlap by 2, the F0 image of the same frame with the same two regions listed as rectangles.
// Its pixels fit the sequence's as they are, so the F0 image is used as it was opened, all its
// frames kept, rather than squeezed into a one-frame copy; an unbinned F0 image of the whole
// frame is fitted into one frame of the sequence's two tiles.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

using namespace journey;

namespace qvj_journeysF0ListedRegions {

namespace f0ListedJourney {

const QString kImageMenu = QStringLiteral("ImageOption(each image)");

// Python: write_packet(out, frames, layout, data_id) writes a native image packet of unsigned
// 16-bit pixels over a frame of 36 x 20 sensor pixels, binned 2 x 2: 'tiled' (two columns of
// tiles of 10 x 10 binned pixels overlapping by 4 sensor pixels) or 'listed' (the two rectangles
// (0, 0) and (8, 0), 10 x 10 binned pixels); or 'whole', unbinned without sub-regions. frames:
// one list of values a frame, region by region. The script writes the files of the journeys
// below: argv[1] the tiled sequence, argv[2] the listed F0 image, argv[3] the whole one.
const char* kWriter = R"PY(
import struct, numpy, sys
def write_packet(out, frames, layout, data_id):
    tiled = layout == 'tiled'
    bin = 1 if layout == 'whole' else 2
    F = len(frames)
    rec = bytearray(868)
    def u16(at, v): struct.pack_into('<H', rec, at, v)
    def s16(at, v): struct.pack_into('<h', rec, at, v)
    def u32(at, v): struct.pack_into('<I', rec, at, v)
    def s32(at, v): struct.pack_into('<i', rec, at, v)
    def rect(at, left, top, right, bottom): struct.pack_into('<4h', rec, at, top, left, bottom, right)
    s16(0, 2)                      # unsigned 16-bit pixels
    s16(4, 0)                      # one channel
    u16(6, 0)                      # one z slice
    u16(10, 0x2 | 0x8 | (0x40 if tiled else 0))
    rect(20, 0, 0, 36, 20)         # frame rectangle, sensor pixels
    s16(28, bin); s16(30, bin)
    if layout == 'whole':
        s32(32, 0)
    elif tiled:
        s32(32, 0)
        rect(36, 0, 0, 10, 10)     # the first tile, binned pixels
        s16(44, 1); s16(46, 2)     # one row, two columns
        s16(48, 0); s16(50, 4)     # overlap: none vertically, 4 sensor pixels across
    else:
        s32(32, 2)
        rect(36, 0, 0, 10, 10)
        rect(44, 8, 0, 18, 10)
    u32(100, 0)
    s32(198, F)                    # frames
    s32(202, 1); s32(206, 1)       # duration and interval units
    u16(768, 1)
    header = bytearray(156)
    stamp_bytes = numpy.arange(F, dtype='<u4').tobytes()
    pixels = numpy.asarray(frames).astype('<u2').tobytes()
    size = 156 + 868 + len(stamp_bytes) + len(pixels) + 4
    struct.pack_into('<I', header, 0, size)
    struct.pack_into('<h', header, 4, 1024)
    header[6] = 6                  # record version, little-endian
    header[7] = 0
    struct.pack_into('<I', header, 12, 3870000000)
    struct.pack_into('<H', header, 16, 128)
    header[18:18 + len(data_id)] = data_id
    with open(out, 'wb') as f:
        f.write(header); f.write(rec); f.write(stamp_bytes); f.write(pixels)
        f.write(struct.pack('<I', size))
sequence = [numpy.full(200, 1000 + 10 * k) for k in range(4)]
f0 = [numpy.arange(200) + 100 * (k + 1) for k in range(3)]
write_packet(sys.argv[1], sequence, 'tiled', b'TILES1')
write_packet(sys.argv[2], f0, 'listed', b'BASE1')
# The whole frame: the pixel at sensor (x, y) holds 1000 + 36 y + x.
write_packet(sys.argv[3], [numpy.arange(720) + 1000], 'whole', b'WHOLE1')
)PY";

SeqImageOnDisk* tiledSequence()
{
    for (const auto& d : ImageDocumentList::shared().documents())
        if (auto* im = dynamic_cast<SeqImageOnDisk*>(d.get()); im && im->dataIDString() == QLatin1String("TILES1"))
            return im;
    return nullptr;
}

// The files written, the tiled sequence opened (its two tiles, 4 frames), and in its "Ratio and
// [Ca] parameters..." F/F0 ticked, then "external F0 image", whose panel "Choose an F0 image"
// is answered with the file named `f0Name`; OK once the sequence holds its F0 image.
void chooseF0ForTheTiledSequence(const QString& f0Name)
{
    const QString sequencePath = folder() + QStringLiteral("/tiles.dts");
    python(QString::fromLatin1(kWriter),
           {sequencePath, folder() + QStringLiteral("/base.dts"), folder() + QStringLiteral("/whole.dts")});
    start({sequencePath});
    waitWindow(QStringLiteral("re:tiles"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    check(onMain([] {
              SeqImageOnDisk* im = tiledSequence();
              return im && im->isTiledLayout() && im->subregionCount() == 2 && im->frameCount == 4;
          }),
          QStringLiteral("the sequence opened in its two tiles with its 4 frames"));

    const QString ratioDialog =
        journeySteps::chooseAnExternalF0Image(QStringLiteral("re:tiles"), kImageMenu, folder() + QLatin1Char('/') + f0Name);
    waitFor(QStringLiteral("the F0 image taken"), [] {
        SeqImageOnDisk* im = tiledSequence();
        return im && im->f0Image != nullptr;
    });
    click(ratioDialog, QStringLiteral("OK"));
    waitWindowGone(ratioDialog);
}

// The sequence's F0 image as "<frames> frames, <value at sensor (0, 0)>, <value at sensor
// (24, 2)>" (binned (12, 1) of the listed regions, tile 1's (4, 1)), or "none".
QString takenF0()
{
    return onMain([] {
        SeqImageOnDisk* im = tiledSequence();
        auto* f0 = im ? dynamic_cast<SeqImageOnDisk*>(im->f0Image) : nullptr;
        if (!f0)
            return QStringLiteral("none");
        double first = -1, second = -1;
        f0->pixelValueAtImagePos(vec2<int>(0, 0), &first, 0, 0, 0);
        f0->pixelValueAtImagePos(vec2<int>(2 * 12, 2 * 1), &second, 0, 0, 0);
        return QStringLiteral("%1 frames, %2, %3").arg(f0->frameCount).arg(first).arg(second);
    });
}

} // namespace f0ListedJourney

using namespace f0ListedJourney;

JOURNEY(f0_image_of_listed_regions_fits_a_binned_tiled_sequence)
{
    chooseF0ForTheTiledSequence(QStringLiteral("base.dts"));
    // The F0 file's own three frames, and its pixels where the file has them: pixel k of a frame
    // (region by region) is 100 x (frame + 1) + k; the second region starts at pixel 100, at
    // binned x 8, and binned (12, 1) is its (4, 1), pixel 100 + 10 + 4.
    const QString taken = takenF0();
    step(QStringLiteral("the F0 image: ") + taken);
    check(taken == QStringLiteral("3 frames, 100, 214"), QStringLiteral("the F0 image is the file's, used as it was read"));
    quit();
}

JOURNEY(f0_image_of_the_whole_frame_is_fitted_into_every_tile_of_a_binned_tiled_sequence)
{
    chooseF0ForTheTiledSequence(QStringLiteral("whole.dts"));
    // The fitted image's window, titled with its data ID and as the sequence's F0.
    waitWindow(QStringLiteral("WHOLE1[Fbase of TILES1]"));
    // One frame in the sequence's two tiles, each binned pixel the F0 file's sensor pixel at its
    // corner: 1000 + 36 y + x, at (0, 0) 1000 and at (24, 2) 1000 + 72 + 24.
    const QString taken = takenF0();
    step(QStringLiteral("the F0 image: ") + taken);
    check(taken == QStringLiteral("1 frames, 1000, 1096"), QStringLiteral("the fitted F0 image holds both tiles"));
    check(onMain([] {
              SeqImageOnDisk* im = tiledSequence();
              auto* f0 = im ? dynamic_cast<SeqImageOnDisk*>(im->f0Image) : nullptr;
              return f0 && f0->isTiledLayout() && f0->subregionCount() == 2;
          }),
          QStringLiteral("the fitted F0 image is tiled as the sequence is"));
    quit();
}

} // namespace qvj_journeysF0ListedRegions
