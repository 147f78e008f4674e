// The neuron tracer opening an image (ImageOption(each image) › Analyze › QvNeuron › show, and its
// own File › Close and File › Open...): a 16-bit stack whose values fit 12 bits offers the default
// fixed threshold on the 8-bit scale in Run › Settings..., and the launch logs the jitter; a
// frame the tracer cannot read says why; a new image opens on its projection, not in the XY
// slice viewer left on for the last one; one file of a numbered series opened alone takes the
// series' settings group; damaged stacks opened from File › Open... are told by what is wrong with
// the file as a whole.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/image/nsimage.h"

#include <QLineEdit>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>
#include <QWidget>

#include <cstdint>

using namespace journey;

namespace qvj_journeysTracerOpeningImages {

namespace tracerOpeningJourney {

// A z stack of `slices` slices of 100 x 96 written by tifffile, one grey page per slice: 16-bit
// noise from 100 to 4000 ("u16"), or the same as 32-bit floats ("f32").
QString writeTracerStack(const QString& name, const QString& type, int slices)
{
    const QString path = folder() + QLatin1Char('/') + name;
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "n = int(sys.argv[3])\n"
                          "s = numpy.random.default_rng(3).integers(100, 4001, (n, 96, 100))\n"
                          "s = s.astype(numpy.uint16 if sys.argv[2] == 'u16' else numpy.float32)\n"
                          "tifffile.imwrite(sys.argv[1], s, photometric='minisblack', metadata={'axes': 'ZYX'})\n"),
           {path, type, QString::number(slices)});
    return path;
}

// The slices of the tracer's volume (0 without an image), and the XY slice viewer's state.
struct TracerVolume {
    uint64_t slices = 0;
    bool sliceViewer = false;
    uint64_t slice = 0;
};

TracerVolume tracerVolume()
{
    return onMain([] {
        TracerVolume v;
        tagMainWindow* r = mainWindowRecord();
        if (r && r->workspace)
            v.slices = workspaceVolume(r->workspace)->length;
        v.sliceViewer = workspaceOptions().sliceViewer.load();
        v.slice = workspaceOptions().currentSlice.load();
        return v;
    });
}

} // namespace tracerOpeningJourney

using namespace tracerOpeningJourney;

JOURNEY(tracer_on_a_16_bit_stack_of_12_bit_values_offers_the_8_bit_default_threshold)
{
    const QString stack = writeTracerStack(QStringLiteral("twelve.tif"), QStringLiteral("u16"), 6);
    const QString tracer = journeySteps::openStackInTheTracer(stack);
    waitFor(QStringLiteral("the stack in the tracer"), [] { return tracerVolume().slices == 6; });
    // The launch read the jitter of the tracer's configuration, as "Open..." does.
    waitFor(QStringLiteral("the jitter in the log"), [] { return journeySteps::logText().contains(QStringLiteral("JITTER=")); });

    bringToFront(tracer);
    chooseMenu({QStringLiteral("Run"), QStringLiteral("Settings...")});
    waitWindow(QStringLiteral("Settings"));
    const QString shown = onMain([] {
        QWidget* w = window(QStringLiteral("Settings"));
        auto* field = w ? w->findChild<QLineEdit*>(QStringLiteral("threshold/1099")) : nullptr;
        return field ? field->text() : QString();
    });
    step(QStringLiteral("the fixed value offered: ") + shown);
    // The default fixed threshold is 128 on the 8-bit scale; 2048 here was the 16-bit default
    // (32768) seen through the 12-bit volume.
    check(shown == QStringLiteral("128.000"), QStringLiteral("the default fixed threshold 128 offered"));
    click(QStringLiteral("Settings"), QStringLiteral("Cancel"));
    waitWindowGone(QStringLiteral("Settings"));
    quit();
}

// The user picks the fixed threshold in Run › Settings..., and in a later visit clicks it again,
// as it is shown chosen: it stays chosen and OK keeps the fixed threshold.
JOURNEY(tracer_settings_keep_the_fixed_threshold_clicked_again)
{
    const QString stack = writeTracerStack(QStringLiteral("fixed.tif"), QStringLiteral("u16"), 4);
    const QString tracer = journeySteps::openStackInTheTracer(stack);
    waitFor(QStringLiteral("the stack in the tracer"), [] { return tracerVolume().slices == 4; });
    auto useFixed = [] {
        return onMain([] {
            tagMainWindow* r = mainWindowRecord();
            return r && r->workspace ? workspaceSettings(r->workspace)->threshold.use_fixed : -1;
        });
    };
    check(useFixed() == 0, QStringLiteral("the automatic threshold at first"));
    for (int visit = 0; visit < 2; ++visit) {
        bringToFront(tracer);
        chooseMenu({QStringLiteral("Run"), QStringLiteral("Settings...")});
        waitWindow(QStringLiteral("Settings"));
        step(QStringLiteral("click the \"threshold\" tab of \"Settings\""));
        post([] {
            QWidget* w = window(QStringLiteral("Settings"));
            QTabBar* bar = w ? w->findChild<QTabBar*>() : nullptr;
            for (int i = 0; bar && i < bar->count(); ++i)
                if (bar->tabText(i) == QStringLiteral("threshold"))
                    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(i).center());
        });
        auto fixedButton = [] {
            QWidget* w = window(QStringLiteral("Settings"));
            return w ? w->findChild<QRadioButton*>(QStringLiteral("threshold/1101")) : nullptr;
        };
        waitFor(QStringLiteral("the threshold page shown"), [fixedButton] {
            QRadioButton* b = fixedButton();
            return b && b->isVisible();
        });
        check(onMain([fixedButton] { return fixedButton()->isChecked(); }) == (visit == 1),
              QStringLiteral("the fixed threshold shown as stored"));
        click(QStringLiteral("Settings"), QStringLiteral("Fixed threshold"));
        waitFor(QStringLiteral("the click on the fixed threshold answered"), [fixedButton] {
            QRadioButton* b = fixedButton();
            return b && b->isChecked() && !b->isDown();
        });
        check(onMain([] {
                  QWidget* w = window(QStringLiteral("Settings"));
                  auto* automatic = w ? w->findChild<QRadioButton*>(QStringLiteral("threshold/1098")) : nullptr;
                  return automatic && !automatic->isChecked();
              }),
              QStringLiteral("the automatic threshold not chosen"));
        click(QStringLiteral("Settings"), QStringLiteral("OK"));
        waitWindowGone(QStringLiteral("Settings"));
        check(useFixed() == 1, QStringLiteral("OK keeps the fixed threshold"));
    }
    quit();
}

JOURNEY(tracer_launched_on_a_float_stack_says_it_cannot_read_it)
{
    const QString stack = writeTracerStack(QStringLiteral("floats.tif"), QStringLiteral("f32"), 4);
    const QString name = journeySteps::startAndOpenStack(stack);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("QvNeuron"),
                QStringLiteral("show")});
    const QString said = answerAlert(QStringLiteral("Ok"));
    check(said == QStringLiteral("Unsupported pixel format"), QStringLiteral("the read's error told: ") + said);
    waitWindow(name + QStringLiteral(" fr1 ch1 - QvNeuron"));
    check(tracerVolume().slices == 0, QStringLiteral("the tracer holds no image"));
    quit();
}

JOURNEY(tracer_opens_a_new_image_on_its_projection_not_in_the_slice_viewer)
{
    journeySteps::openStackInTheTracer(writeTracerStack(QStringLiteral("deep.tif"), QStringLiteral("u16"), 12));
    waitFor(QStringLiteral("the deep stack in the tracer"), [] { return tracerVolume().slices == 12; });
    chooseMenu({QStringLiteral("View"), QStringLiteral("XY Slice Viewer")});
    waitFor(QStringLiteral("the slice viewer on"), [] { return tracerVolume().sliceViewer; });

    chooseMenu({QStringLiteral("File"), QStringLiteral("Close")});
    waitFor(QStringLiteral("the stack closed"), [] { return tracerVolume().slices == 0; });
    check(!tracerVolume().sliceViewer, QStringLiteral("closing the image switched the slice viewer off"));

    const QString shallow = writeTracerStack(QStringLiteral("shallow.tif"), QStringLiteral("u16"), 3);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open...")});
    answerOpenPanel({shallow});
    journeySteps::waitForTracerJob();
    waitFor(QStringLiteral("the shallow stack in the tracer"), [] { return tracerVolume().slices == 3; });
    const TracerVolume v = tracerVolume();
    check(!v.sliceViewer && v.slice == 0, QStringLiteral("the new image on its projection at slice 0"));
    quit();
}

// File › Open... on one file of a numbered series, answered No to the series question, reads
// that file alone and names its settings group after the series (its number as 0), so the
// settings saved while the series was open are found for it too.
JOURNEY(tracer_opens_one_file_of_a_series_under_the_series_settings_group)
{
    journeySteps::openStackInTheTracer(writeTracerStack(QStringLiteral("first.tif"), QStringLiteral("u16"), 2));
    waitFor(QStringLiteral("the first stack in the tracer"), [] { return tracerVolume().slices == 2; });
    chooseMenu({QStringLiteral("File"), QStringLiteral("Close")});
    waitFor(QStringLiteral("the stack closed"), [] { return tracerVolume().slices == 0; });

    for (const int number : {1, 2, 10})
        writeTracerStack(QStringLiteral("img%1.tif").arg(number), QStringLiteral("u16"), 1);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open...")});
    answerOpenPanel({folder() + QStringLiteral("/img2.tif")});
    const QString asked = answerAlert(QStringLiteral("No"));
    check(asked.contains(QStringLiteral("img1.tif ... img10.tif")),
          QStringLiteral("the series question names img1.tif and img10.tif"));
    journeySteps::waitForTracerJob();
    waitFor(QStringLiteral("the one file in the tracer"), [] { return tracerVolume().slices == 1; });
    const QString group = folder() + QStringLiteral("/img0.tif");
    waitFor(QStringLiteral("the settings group named in the Log"), [group] {
        return journeySteps::logText().contains(QStringLiteral("The SETTINGS FILE entry will be named ") + group);
    });
    check(onMain([] {
              tagMainWindow* r = mainWindowRecord();
              return r ? r->settingsGroup : QString();
          }) == group,
          QStringLiteral("the one file's settings group is the series' ") + group);
    quit();
}

// File › Open... on three stacks tifffile wrote and a script then damaged: an LSM stack (its
// information block, a colour thumbnail, a page of 32-bit samples) is refused for its pixel
// format, not read without that page; a TIFF whose first page says LZW and whose chain of
// directories then points past the end is refused as unreadable, the broken chain told before the
// page's compression; a page whose third strip holds no bytes and points far past the end reads
// the samples numpy drew.
JOURNEY(tracer_tells_damaged_stacks_by_the_whole_file)
{
    const QString deep = folder() + QStringLiteral("/deep.lsm");
    const QString cut = folder() + QStringLiteral("/cut.tif");
    const QString empty = folder() + QStringLiteral("/empty.tif");
    const QString sum =
        python(QStringLiteral(
                   "import sys, struct, numpy, tifffile\n"
                   "rng = numpy.random.default_rng(11)\n"
                   "def entries(b, page):\n"
                   "    ifd = struct.unpack('<I', b[4:8])[0]\n"
                   "    for _ in range(page):\n"
                   "        n = struct.unpack('<H', b[ifd:ifd + 2])[0]\n"
                   "        ifd = struct.unpack('<I', b[ifd + 2 + 12 * n:ifd + 6 + 12 * n])[0]\n"
                   "    n = struct.unpack('<H', b[ifd:ifd + 2])[0]\n"
                   "    return ifd, n, {struct.unpack('<H', b[ifd + 2 + 12 * k:ifd + 4 + 12 * k])[0]: ifd + 2 + 12 * k\n"
                   "                    for k in range(n)}\n"
                   "def values(b, at):\n"
                   "    t, c, v = struct.unpack('<HII', b[at + 2:at + 12])\n"
                   "    f = '<H' if t == 3 else '<I'\n"
                   "    return f, struct.calcsize(f), v\n"
                   "deep, cut, empty = sys.argv[1:4]\n"
                   "block = struct.pack('<I9i3d', 0x0400494C, 500, 50, 40, 3, 1, 1, 1, 10, 8, 0.2e-6, 0.2e-6, 1e-6)\n"
                   "block += bytes(500 - len(block))\n"
                   "with tifffile.TiffWriter(deep) as t:\n"
                   "    t.write(rng.integers(0, 256, (40, 50)).astype(numpy.uint8), photometric='minisblack',\n"
                   "            metadata=None, extratags=[(34412, 'B', 500, block, True)])\n"
                   "    t.write(numpy.zeros((8, 10, 3), numpy.uint8), photometric='rgb', metadata=None)\n"
                   "    t.write(rng.integers(0, 1 << 20, (40, 50)).astype(numpy.uint32), photometric='minisblack',\n"
                   "            metadata=None)\n"
                   "    t.write(rng.integers(0, 256, (40, 50)).astype(numpy.uint8), photometric='minisblack', metadata=None)\n"
                   "with tifffile.TiffWriter(cut) as t:\n"
                   "    for _ in range(2):\n"
                   "        t.write(rng.integers(0, 256, (40, 50)).astype(numpy.uint8), photometric='minisblack',\n"
                   "                metadata=None)\n"
                   "b = bytearray(open(cut, 'rb').read())\n"
                   "ifd, n, e = entries(b, 0)\n"
                   "b[e[259] + 8:e[259] + 10] = struct.pack('<H', 5)\n"
                   "b[ifd + 2 + 12 * n:ifd + 6 + 12 * n] = struct.pack('<I', len(b) + 64)\n"
                   "open(cut, 'wb').write(bytes(b))\n"
                   "a = rng.integers(0, 256, (40, 50)).astype(numpy.uint8)\n"
                   "tifffile.imwrite(empty, a, photometric='minisblack', metadata=None, rowsperstrip=10)\n"
                   "b = bytearray(open(empty, 'rb').read())\n"
                   "ifd, n, e = entries(b, 0)\n"
                   "fo, so, offsets = values(b, e[273])\n"
                   "fc, sc, counts = values(b, e[279])\n"
                   "b[counts + sc:counts + 2 * sc] = struct.pack(fc, 1000)\n"
                   "b[counts + 2 * sc:counts + 3 * sc] = struct.pack(fc, 0)\n"
                   "b[offsets + 2 * so:offsets + 3 * so] = struct.pack(fo, 0x7FFFFF00)\n"
                   "open(empty, 'wb').write(bytes(b))\n"
                   "print(int(a.astype(numpy.uint64).sum()))\n"),
               {deep, cut, empty})
            .trimmed();

    journeySteps::openStackInTheTracer(writeTracerStack(QStringLiteral("plain.tif"), QStringLiteral("u16"), 2));
    waitFor(QStringLiteral("the plain stack in the tracer"), [] { return tracerVolume().slices == 2; });
    chooseMenu({QStringLiteral("File"), QStringLiteral("Close")});
    waitFor(QStringLiteral("the stack closed"), [] { return tracerVolume().slices == 0; });

    chooseMenu({QStringLiteral("File"), QStringLiteral("Open...")});
    answerOpenPanel({deep});
    const QString deepSaid = answerAlert();
    check(deepSaid == QStringLiteral("Unsupported pixel format"), QStringLiteral("the LSM stack's refusal told: ") + deepSaid);
    check(tracerVolume().slices == 0, QStringLiteral("the tracer holds no image after the LSM stack"));

    chooseMenu({QStringLiteral("File"), QStringLiteral("Open...")});
    answerOpenPanel({cut});
    const QString cutSaid = answerAlert();
    check(cutSaid == QStringLiteral("Could not read all or part of a file"),
          QStringLiteral("the cut chain's refusal told: ") + cutSaid);
    check(tracerVolume().slices == 0, QStringLiteral("the tracer holds no image after the cut chain"));

    chooseMenu({QStringLiteral("File"), QStringLiteral("Open...")});
    answerOpenPanel({empty});
    journeySteps::waitForTracerJob();
    waitFor(QStringLiteral("the page with an empty strip in the tracer"), [] { return tracerVolume().slices == 1; });
    const uint64_t voxels = onMain([] {
        uint64_t total = 0;
        tagMainWindow* r = mainWindowRecord();
        const NsImage* image = r && r->workspace ? workspaceVolume(r->workspace) : nullptr;
        if (image && ns_image_pixel_type(image) == NS_PIXEL_LUM_U8) {
            const auto* p = static_cast<const uint8_t*>(ns_image_pixels(image));
            for (uint64_t i = 0; p && i < ns_image_pixels_size(image); ++i)
                total += p[i];
        }
        return total;
    });
    check(QString::number(voxels) == sum, QStringLiteral("the voxels sum to %1, numpy's samples to %2").arg(voxels).arg(sum));
    quit();
}

} // namespace qvj_journeysTracerOpeningImages
