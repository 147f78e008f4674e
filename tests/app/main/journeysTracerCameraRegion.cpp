// The neuron tracer on an image recorded with a camera region, as a user opens it: numpy writes a
// native image packet of three z slices whose planes hold one 24 x 20 sub-region of a 64 x 48
// sensor; File › Open, then ImageOption(each image) › Analyze › QvNeuron › show gives the tracer
// a volume of that region, whose voxels add up to what numpy wrote.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <cstring>

using namespace journey;

namespace qvj_journeysTracerCameraRegion {

namespace {

// One frame of three 16-bit z slices, each 24 x 20 pixels: the sub-region whose top-left corner is
// (12, 8) of a 64 x 48 sensor, unbinned. Pixel (x, y) of slice z holds 1000 z + 24 y + x + 1.
// Prints the sum of the pixels.
constexpr const char* kRegionWriter = R"PY(
import pathlib, sys, struct, numpy
Z, W, H = 3, 24, 20
z, y, x = numpy.mgrid[0:Z, 0:H, 0:W]
data = (1000 * z + W * y + x + 1).astype('<u2')
rec = bytearray(868)
def put_u16(at, v): struct.pack_into('<H', rec, at, v)
def put_s16(at, v): struct.pack_into('<h', rec, at, v)
def put_u32(at, v): struct.pack_into('<I', rec, at, v)
def put_s32(at, v): struct.pack_into('<i', rec, at, v)
def put_f32(at, v): struct.pack_into('<f', rec, at, v)
put_s16(0, 2)                      # unsigned 16-bit pixels
put_s16(4, 0)                      # one channel
put_u16(6, (Z - 1) << 1)           # three z slices
struct.pack_into('<4h', rec, 20, 0, 0, 48, 64)   # sensor rectangle top, left, bottom, right
put_s16(28, 1); put_s16(30, 1)     # no binning
put_s32(32, 1)                     # one sub-region
struct.pack_into('<4h', rec, 36, 8, 12, 8 + H, 12 + W)   # its top, left, bottom, right
put_s32(198, 1)                    # one frame
put_s32(202, 1000); put_s32(206, 4000)
put_u32(644, 16)
put_u16(768, 1)
put_f32(846, 0.2)                  # um per sensor pixel
put_f32(850, 1.0)
stamps = struct.pack('<I', 0)
print(int(data.astype(numpy.int64).sum()))
ident = b'reg201'
label = b'camera reg\0\0'
)PY";

SeqImageOnDisk* regionImage()
{
    SeqImageOnDisk* im = ImageDocumentList::shared().last();
    return im && im->zCount == 3 && im->subregionCount() == 1 ? im : nullptr;
}

// The tracer's volume: its size and the sum of its voxels (0 without a volume).
struct CameraRegionVolume {
    uint64_t width = 0, height = 0, length = 0;
    long long sum = 0;
};

CameraRegionVolume cameraRegionVolume()
{
    return onMain([] {
        CameraRegionVolume t;
        tagMainWindow* r = mainWindowRecord();
        const NsImage* v = r && r->workspace ? workspaceVolume(r->workspace) : nullptr;
        if (!v || !ns_image_pixels(v) || v->width == 0)
            return t;
        t.width = v->width;
        t.height = v->height;
        t.length = v->length;
        for (uint64_t z = 0; z < v->length; ++z) {
            const auto* slice = static_cast<const uint8_t*>(ns_image_slice_pixels(v, z));
            for (uint64_t y = 0; y < v->height; ++y)
                for (uint64_t x = 0; x < v->width; ++x) {
                    uint16_t value = 0;
                    std::memcpy(&value, slice + y * v->row_bytes + 2 * x, 2);
                    t.sum += value;
                }
        }
        return t;
    });
}

} // namespace

JOURNEY(tracer_on_an_image_of_a_camera_region_reads_that_region)
{
    step(QStringLiteral("numpy writes three z slices of a 24 x 20 camera region of a 64 x 48 sensor"));
    const QString path = folder() + QStringLiteral("/region.dts");
    const long long sum = python(QString::fromUtf8(kRegionWriter) + journeySteps::cameraPacketPython(), {path}).trimmed().toLongLong();
    check(sum > 0, QStringLiteral("numpy's sum of the pixels"));
    journeySteps::startOpenAndFront(path, QStringLiteral("the image of the camera region"), regionImage);

    step(QStringLiteral("QvNeuron › show"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("QvNeuron"),
                QStringLiteral("show")});
    waitFor(QStringLiteral("the tracer's volume"), [] { return cameraRegionVolume().length == 3; });
    const CameraRegionVolume v = cameraRegionVolume();
    step(QStringLiteral("the volume: %1 x %2 x %3, sum %4 (numpy %5)").arg(v.width).arg(v.height).arg(v.length).arg(v.sum).arg(sum));
    check(v.width == 24 && v.height == 20, QStringLiteral("the volume has the region's size, 24 x 20"));
    check(v.sum == sum, QStringLiteral("the volume's voxels are the region's pixels numpy wrote"));
    quit();
}

} // namespace qvj_journeysTracerCameraRegion
