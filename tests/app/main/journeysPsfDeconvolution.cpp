// Deconvolution with a measured PSF as a user reaches it: two plain TIFF stacks (no pixel sizes),
// the image window's 3D item, the dialog's offered values, OK.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

using namespace journey;

namespace qvj_journeysPsfDeconvolution {

namespace {

// A 32 × 32 × 8 stack of two small bright cubes on a black ground, blurred by scipy with a
// Gaussian of 1 pixel and 1 slice (wrapped at the edges, as a circular blur is); the bead stack
// is the same Gaussian of a single voxel at the stack's centre. The unblurred object goes to
// argv[3].
constexpr const char* kPsfDeconvStacks = R"PY(
import sys, numpy, tifffile, scipy.ndimage
o = numpy.zeros((8, 32, 32))
cubes = ((3, 14, 10), (4, 22, 21))
for z, y, x in cubes:
    o[z:z + 2, y:y + 2, x:x + 2] = 3000.0
b = scipy.ndimage.gaussian_filter(o, 1.0, mode='wrap')
d = numpy.zeros((8, 32, 32))
d[4, 16, 16] = 1.0
p = scipy.ndimage.gaussian_filter(d, 1.0, mode='wrap')
p *= 3000.0 / p.max()
tifffile.imwrite(sys.argv[1], numpy.round(b).astype(numpy.uint16), metadata={'axes': 'ZYX'})
tifffile.imwrite(sys.argv[2], numpy.round(p).astype(numpy.uint16), metadata={'axes': 'ZYX'})
numpy.save(sys.argv[3], o)
)PY";

// The relative error to the object of the blurred stack and of the result, and both peaks.
constexpr const char* kPsfDeconvErrors = R"PY(
import sys, numpy, tifffile
o = numpy.load(sys.argv[2])
b = tifffile.imread(sys.argv[1]).astype(float)
r = numpy.fromfile(sys.argv[3], '<f4').astype(float).reshape(o.shape)
e = lambda x: numpy.sqrt(((x - o) ** 2).sum() / (o ** 2).sum())
print('%.4f %.4f %.0f %.0f' % (e(b), e(r), b.max(), r.max()))
)PY";


// A 15 × 11 × 5 stack of a single bright point at x 3, y 2, slice 1 on a black ground, blurred
// by scipy with a Gaussian of 1 pixel and 1 slice (wrapped), and a bead stack of the same size
// holding that Gaussian about its middle voxel (7, 5, 2). The point's place goes to argv[3].
constexpr const char* kPsfOddStacks = R"PY(
import sys, numpy, tifffile, scipy.ndimage
o = numpy.zeros((5, 11, 15))
o[1, 2, 3] = 60000.0
b = scipy.ndimage.gaussian_filter(o, 1.0, mode='wrap')
d = numpy.zeros((5, 11, 15))
d[2, 5, 7] = 1.0
p = scipy.ndimage.gaussian_filter(d, 1.0, mode='wrap')
p *= 3000.0 / p.max()
tifffile.imwrite(sys.argv[1], numpy.round(b).astype(numpy.uint16), metadata={'axes': 'ZYX'})
tifffile.imwrite(sys.argv[2], numpy.round(p).astype(numpy.uint16), metadata={'axes': 'ZYX'})
open(sys.argv[3], 'w').write('1 2 3')
)PY";

// numpy's Wiener filter (K 0.01, the PSF's spectrum scaled to a largest magnitude of 1) of the
// first 4 slices of the stack with the first 4 of the bead, whose middle ifftshift moves to the
// origin: the largest difference to the result, the result's peak (z y x) and the reference's.
constexpr const char* kPsfOddReference = R"PY(
import sys, numpy, tifffile
i = tifffile.imread(sys.argv[1]).astype(float)[:4]
p = tifffile.imread(sys.argv[2]).astype(float)[:4]
r = numpy.fromfile(sys.argv[3], '<f4').astype(float).reshape(i.shape)
H = numpy.fft.fftn(numpy.fft.ifftshift(p))
H /= numpy.abs(H).max()
e = numpy.real(numpy.fft.ifftn(numpy.fft.fftn(i) * numpy.conj(H) / (numpy.abs(H) ** 2 + 0.01)))
e[e < 0] = 0
peak = lambda x: ' '.join(str(int(v)) for v in numpy.unravel_index(numpy.argmax(x), x.shape))
print('%.6f %s %s' % (numpy.abs(r - e).max() / e.max(), peak(r), peak(e)))
)PY";

// Starts the program on `image`, opens `bead` beside it (both as z-stacks), makes the image's
// window key and chooses its 3D › "Deconvolution 3D using a PSF image...". Answers the dialog's
// offered PSF, first slice, slices and K, space-separated.
QString openDeconvolutionOf(const QString& image, const QString& bead)
{
    start({image});
    openTiffAs(TiffPages::ZStack, QFileInfo(image).fileName());
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({bead});
    openTiffAs(TiffPages::ZStack, QFileInfo(bead).fileName());
    journeySteps::bringImageWindowToFront(QFileInfo(image).fileName());
    const QString offered = journeySteps::openPsfDeconvolution();
    step(QStringLiteral("offered: PSF, first slice, slices, K: ") + offered);
    return offered;
}

// The last image when it is the "deconvoluted" result of `frames` float planes, else null (main
// thread).
SeqImageOnDisk* deconvolutedResult(int64_t frames)
{
    SeqImageOnDisk* im = journeySteps::lastImage();
    return im && im->windowTitle == QStringLiteral("deconvoluted") && im->frameCount == frames &&
                   im->pixelType == BioImage::kPixelFloat
               ? im
               : nullptr;
}

// Writes the `frames` planes of `width` × `height` float pixels of `im` to `path` for numpy;
// false when a plane or the file is not there (main thread).
bool writeFloatFrames(SeqImageOnDisk* im, const QString& path, int64_t frames, int width, int height)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    for (int64_t k = 0; k < frames; ++k) {
        const void* p = im->rawDataPtr(k, 0, 0);
        if (!p)
            return false;
        f.write(static_cast<const char*>(p), qint64(width) * height * 4);
    }
    return true;
}

// An image stack and two bead stacks, each of 8 slices of 16 × 16 pixels (argv[1] to argv[3]).
constexpr const char* kPsfThreeStacks = R"PY(
import sys, numpy, tifffile
for name, level in zip(sys.argv[1:4], (100, 2000, 3000)):
    s = numpy.full((8, 16, 16), level, numpy.uint16)
    s[:, 8, 8] += 500
    tifffile.imwrite(name, s, metadata={'axes': 'ZYX'})
)PY";

// The items of the open dialog's PSF pop-up, space-separated (main thread).
QString psfPopUpItems()
{
    auto* box = qobject_cast<QComboBox*>(control(QStringLiteral("Deconvolution 3D using a PSF image"), 8));
    QStringList items;
    for (int i = 0; box && i < box->count(); ++i)
        items << box->itemText(i);
    return items.join(QLatin1Char(' '));
}

} // namespace

// 3D › "Deconvolution 3D using a PSF image..." with two bead stacks open beside the image: the
// pop-up lists the other image windows front to back, so the bead clicked last before the image
// is the PSF offered; clicking the other bead and the image again offers that one first. (The
// pop-up ran in the order of the windows' addresses, the same whichever bead was used last.)
JOURNEY(psf_deconvolution_offers_the_bead_in_front_first)
{
    const QString image = folder() + QStringLiteral("/stack.tif");
    const QString beadA = folder() + QStringLiteral("/beadA.tif");
    const QString beadB = folder() + QStringLiteral("/beadB.tif");
    python(QString::fromUtf8(kPsfThreeStacks), {image, beadA, beadB});
    start({image});
    openTiffAs(TiffPages::ZStack, QStringLiteral("stack.tif"));
    for (const QString& bead : {beadA, beadB}) {
        chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
        answerOpenPanel({bead});
        openTiffAs(TiffPages::ZStack, QFileInfo(bead).fileName());
    }
    const QString dialog = QStringLiteral("Deconvolution 3D using a PSF image");
    struct Order {
        const char* clicked;
        const char* items;
    };
    for (const Order& o : {Order{"beadA.tif", "beadA.tif beadB.tif"}, Order{"beadB.tif", "beadB.tif beadA.tif"}}) {
        journeySteps::bringImageWindowToFront(QString::fromLatin1(o.clicked));
        journeySteps::bringImageWindowToFront(QStringLiteral("stack.tif"));
        const QString offered = journeySteps::openPsfDeconvolution();
        const QString items = onMain([] { return psfPopUpItems(); });
        step(QStringLiteral("offered: ") + offered + QStringLiteral("; pop-up: ") + items);
        check(offered.startsWith(QString::fromLatin1(o.clicked) + QLatin1Char(' ')),
              QStringLiteral("the bead clicked last is offered: ") + offered);
        check(items == QString::fromLatin1(o.items), QStringLiteral("the beads front to back: ") + items);
        click(dialog, QStringLiteral("Cancel"));
        waitWindowGone(dialog);
    }
    quit();
}

// 3D › "Deconvolution 3D using a PSF image..." on an image and a bead stack that carry no pixel
// size, on the values the dialog offers (the bead, first slice 1, all 8 slices, K 0.01): the
// "deconvoluted" window holds the two cubes nearer their true shape than the blurred stack, as
// numpy measures (the PSF was flattened to its centre pixel, which left each plane's mean).
JOURNEY(psf_deconvolution_of_plain_stacks_on_offered_values_sharpens)
{
    const QString image = folder() + QStringLiteral("/cubes.tif");
    const QString bead = folder() + QStringLiteral("/bead.tif");
    const QString object = folder() + QStringLiteral("/object.npy");
    python(QString::fromUtf8(kPsfDeconvStacks), {image, bead, object});
    const QString offered = openDeconvolutionOf(image, bead);
    const QString dialog = QStringLiteral("Deconvolution 3D using a PSF image");
    check(offered.startsWith(QStringLiteral("bead.tif 1 8 ")), QStringLiteral("the bead and all 8 slices offered: ") + offered);
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
    waitWindow(QStringLiteral("deconvoluted"), 120000);
    const QString result = folder() + QStringLiteral("/result.f32");
    const bool saved = onMain([result] {
        SeqImageOnDisk* im = deconvolutedResult(8);
        return im && writeFloatFrames(im, result, 8, 32, 32);
    });
    check(saved, QStringLiteral("the result holds 8 frames of 32 × 32 float pixels"));
    const QString errors = python(QString::fromUtf8(kPsfDeconvErrors), {image, object, result});
    step(QStringLiteral("error to the object: blurred, deconvoluted; peaks: blurred, deconvoluted: ") + errors.trimmed());
    const QStringList e = errors.trimmed().split(QLatin1Char(' '));
    check(e.size() == 4 && e[1].toDouble() < 0.8 * e[0].toDouble(),
          QStringLiteral("the result lies nearer the object than the blurred stack: ") + errors);
    check(e.size() == 4 && e[3].toDouble() > 1.2 * e[2].toDouble(), QStringLiteral("its cubes stand out more: ") + errors);
    quit();
}

// The same command on stacks of an odd width and height (15 × 11, 5 slices, so the dialog offers
// 4): the "deconvoluted" window holds numpy's Wiener filter of the two stacks, with the point
// restored where it was. Exchanging the halves of an odd axis had moved it a pixel off in x and y.
JOURNEY(psf_deconvolution_of_odd_sized_stacks_keeps_the_point_in_place)
{
    const QString image = folder() + QStringLiteral("/point.tif");
    const QString bead = folder() + QStringLiteral("/oddbead.tif");
    const QString truth = folder() + QStringLiteral("/point.txt");
    python(QString::fromUtf8(kPsfOddStacks), {image, bead, truth});
    const QString offered = openDeconvolutionOf(image, bead);
    const QString dialog = QStringLiteral("Deconvolution 3D using a PSF image");
    check(offered == QStringLiteral("oddbead.tif 1 4 0.010000"),
          QStringLiteral("the bead, slice 1, 4 slices and K 0.01 offered: ") + offered);
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
    waitWindow(QStringLiteral("deconvoluted"), 120000);
    const QString result = folder() + QStringLiteral("/point.f32");
    const bool saved = onMain([result] {
        SeqImageOnDisk* im = deconvolutedResult(4);
        if (!im)
            return false;
        const rectT<int> r = im->subregionRect(0);
        if (std::abs(r.s.x) != 15 || std::abs(r.s.y) != 11)
            return false;
        return writeFloatFrames(im, result, 4, 15, 11);
    });
    check(saved, QStringLiteral("the result holds 4 frames of 15 × 11 float pixels"));
    const QString compared = python(QString::fromUtf8(kPsfOddReference), {image, bead, result}).trimmed();
    step(QStringLiteral("largest difference to numpy (of its peak), peaks of the result and of numpy: ") + compared);
    QFile place(truth);
    const QString point = place.open(QIODevice::ReadOnly) ? QString::fromLatin1(place.readAll()).trimmed() : QString();
    const QStringList c = compared.split(QLatin1Char(' '));
    check(c.size() == 7 && c[0].toDouble() < 1e-3, QStringLiteral("the result is numpy's: ") + compared);
    check(c.size() == 7 && QStringList(c.mid(1, 3)).join(QLatin1Char(' ')) == point &&
              QStringList(c.mid(4, 3)).join(QLatin1Char(' ')) == point,
          QStringLiteral("the point restored at slice 1, y 2, x 3: ") + compared);
    quit();
}

} // namespace qvj_journeysPsfDeconvolution
