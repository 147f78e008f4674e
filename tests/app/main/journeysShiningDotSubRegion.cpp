// The shining-dot window of a z stack recorded from a camera sub-region, as a user opens it:
// Python writes a native image packet of three slices of a 32 x 24 sub-region of a 64 x 48
// sensor, the middle slice lit in a block at the middle of the sub-region; File › Open, then the
// image's option menu › 3D › "3D View of shining dot". The view draws the block about its
// middle (it stayed empty when it took the sensor's width as the slices' row length). The same
// stack's 3-D view of stack images shows each slice as it was stored.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "app/view3dGlue.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "view3d/view/BioImageOpenGL.h"
#include "view3d/view/ShiningDot3DController.h"

#include <QImage>
#include <QWidget>

#include <cmath>

using namespace journey;

namespace qvj_journeysShiningDotSubRegion {

namespace {

// One frame of three 16-bit slices of the sub-region (16, 8) 32 x 24 of a 64 x 48 sensor, not
// binned, 1 µm between slices; slice 1 holds 3000 in x 10..21, y 6..17 and 100 elsewhere, the
// other slices 100.
constexpr const char* kSubRegionWriter = R"PY(
import pathlib, sys, struct, numpy
Z, W, H = 3, 32, 24
data = numpy.full((Z, H, W), 100, '<u2')
data[1, 6:18, 10:22] = 3000
rec = bytearray(868)
struct.pack_into('<h', rec, 0, 2)                        # unsigned 16-bit pixels
struct.pack_into('<h', rec, 4, 0)                        # one channel
struct.pack_into('<H', rec, 6, 2 * (Z - 1))              # three z slices
struct.pack_into('<4h', rec, 20, 0, 0, 48, 64)           # sensor rectangle top, left, bottom, right
struct.pack_into('<h', rec, 28, 1); struct.pack_into('<h', rec, 30, 1)
struct.pack_into('<i', rec, 32, 1)                       # one sub-region
struct.pack_into('<4h', rec, 36, 8, 16, 8 + H, 16 + W)   # its top, left, bottom, right
struct.pack_into('<f', rec, 108, 1.0)                    # um between slices
struct.pack_into('<i', rec, 198, 1)
struct.pack_into('<i', rec, 202, 1000); struct.pack_into('<i', rec, 206, 4000)
struct.pack_into('<I', rec, 644, 16)
struct.pack_into('<H', rec, 768, 1)
struct.pack_into('<f', rec, 846, 1.0)
struct.pack_into('<f', rec, 850, 1.0)
stamps = struct.pack('<I', 0)
ident = b'sub301'
label = b'camera sub\0\0'
)PY";

SeqImageOnDisk* subRegionStackImage()
{
    SeqImageOnDisk* im = ImageDocumentList::shared().last();
    return im && im->zCount == 3 && im->subregionCount() == 1 && im->subregionRect(0).s.x == 32 ? im : nullptr;
}

ShiningDot3DController* subRegionShiningDot()
{
    SeqImageOnDisk* image = subRegionStackImage();
    return image ? shiningDotOfImage(image) : nullptr;
}

} // namespace

// needs: xvfb
JOURNEY(threed_shining_dot_of_a_camera_sub_region_stack_draws_its_slices)
{
    step(QStringLiteral("Python writes three slices of a 32 x 24 sub-region of a 64 x 48 sensor"));
    const QString path = folder() + QStringLiteral("/subregion.dts");
    python(QString::fromUtf8(kSubRegionWriter) + journeySteps::cameraPacketPython(), {path});
    journeySteps::startOpenAndFront(path, QStringLiteral("the sub-region stack"), subRegionStackImage);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("3D"), QStringLiteral("3D View of shining dot")});
    waitWindow(QStringLiteral("re:^shiningDot3D: "));
    const QString dots = onMain([] { return window(QStringLiteral("re:^shiningDot3D: "))->windowTitle(); });
    bringToFront(dots);
    waitFor(QStringLiteral("the first render shown"), [] {
        ShiningDot3DController* c = subRegionShiningDot();
        return c && c->renderCount() >= 1 && !c->isRendering() && !c->renderPending();
    });
    // The render of the panel: the lit block, centred in the sub-region, shines about the middle
    // of the buffer, where the eye (on the axis through the stack's centre) sees that centre.
    const shiningdot::FloatPlane panel = onMain([] { return subRegionShiningDot()->renderedPanel(0); });
    double sum = 0, sx = 0, sy = 0;
    for (int y = 0; y < panel.h; ++y)
        for (int x = 0; x < panel.w; ++x) {
            const double v = panel.at(x, y);
            sum += v;
            sx += v * (x + 0.5);
            sy += v * (y + 0.5);
        }
    step(QStringLiteral("the %1 x %2 panel holds %3 in all").arg(panel.w).arg(panel.h).arg(sum));
    check(panel.w > 0 && panel.h > 0 && sum > 0, QStringLiteral("the view renders the slices of the sub-region"));
    const double cx = sum > 0 ? sx / sum : -1, cy = sum > 0 ? sy / sum : -1;
    step(QStringLiteral("the panel's light centres on (%1, %2)").arg(cx, 0, 'f', 2).arg(cy, 0, 'f', 2));
    check(std::abs(cx - panel.w / 2.0) < 0.05 * panel.w && std::abs(cy - panel.h / 2.0) < 0.05 * panel.h,
          QStringLiteral("the light lies about the middle of the panel, where the middle of the sub-region lies"));

    // And the view draws it: lit pixels about the middle of the window's picture.
    const QImage shown = onMain([] { return subRegionShiningDot()->view()->makeImage(); });
    const QRect middle(shown.width() * 2 / 5, shown.height() * 2 / 5, shown.width() / 5, shown.height() / 5);
    int lit = 0;
    for (int y = middle.top(); y <= middle.bottom(); ++y)
        for (int x = middle.left(); x <= middle.right(); ++x)
            lit += qGray(shown.pixel(x, y)) > 40 ? 1 : 0;
    step(QStringLiteral("%1 pixels lit in the middle fifth of the %2 x %3 view").arg(lit).arg(shown.width()).arg(shown.height()));
    check(lit > 20, QStringLiteral("the view draws the lit slice about its middle"));
    quit();
}

// The 3-D view of stack images, taken with its dialog's values, reads each slice of the
// sub-region at the sub-region's row length, over the region where the sub-region lies: slice 1
// shows the lit block in the 12 x 12 pixels where Python put it and nowhere else, slices 0 and 2
// nothing lit. The view read the slices at the sensor's width, past their end.
// needs: xvfb
JOURNEY(threed_stack_view_of_a_camera_sub_region_stack_shows_each_slice_as_stored)
{
    step(QStringLiteral("Python writes three slices of a 32 x 24 sub-region of a 64 x 48 sensor"));
    const QString path = folder() + QStringLiteral("/subregion.dts");
    python(QString::fromUtf8(kSubRegionWriter) + journeySteps::cameraPacketPython(), {path});
    // Its display range 0 to 4000 (after the packet's 156-byte header, the record's minimum at 214
    // and maximum at 218, whole numbers for an integer image), so the lit block and the rest draw
    // apart in the view's 8-bit planes.
    python(QStringLiteral("import sys, struct\n"
                          "b = bytearray(open(sys.argv[1], 'rb').read())\n"
                          "struct.pack_into('<2i', b, 156 + 214, 0, 4000)\n"
                          "open(sys.argv[1], 'wb').write(b)\n"),
           {path});
    const QString title = journeySteps::startOpenAndFront(path, QStringLiteral("the sub-region stack"), subRegionStackImage);
    journeySteps::openStackThreeDView(title);
    struct Planes {
        int count = 0, width = 0, height = 0;
        QString lit;   // per plane: its bright pixels, and those outside the block
    };
    const Planes planes = onMain([] {
        Planes p;
        BioImageOpenGL* gl = view3dOfImageIfMade(subRegionStackImage());
        if (!gl)
            return p;
        p.count = int(gl->stack.planes.size());

        QStringList parts;
        for (const view3d::PlaneBytes& pl : gl->stack.planes) {
            p.width = pl.width;
            p.height = pl.height;
            int bright = 0, outside = 0;
            for (int y = 0; y < pl.height; ++y)
                for (int x = 0; x < pl.width; ++x)
                    if (pl.bytes[size_t(y * pl.width + x)] > 128) {
                        ++bright;
                        outside += x < 10 || x > 21 || y < 6 || y > 17 ? 1 : 0;
                    }
            parts << QStringLiteral("%1/%2").arg(bright).arg(outside);

        }
        p.lit = parts.join(QLatin1Char(' '));
        return p;
    });
    step(QStringLiteral("%1 planes of %2 x %3; bright/outside the block: %4")
             .arg(planes.count).arg(planes.width).arg(planes.height).arg(planes.lit));
    check(planes.count == 3 && planes.width == 32 && planes.height == 24,
          QStringLiteral("three planes of the sub-region's 32 x 24 pixels"));
    check(planes.lit == QStringLiteral("0/0 144/0 0/0"),
          QStringLiteral("slice 1 lit in its 12 x 12 block alone, slices 0 and 2 not lit"));
    quit();
}

} // namespace qvj_journeysShiningDotSubRegion
