// Run › Image Filter › Noise... on a 16-bit z stack in the neuron tracer, with the noise level and
// iterations the user puts in the tracer's configuration file, then File › Image Info...: the
// filter history lists the Noise with the signal-to-noise ratio it found, 10 log10 of the
// squares of the voxels about the average intensity the filter took over the squares of what it
// added, taken here from the voxels before and after.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsstartup.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"

#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QWidget>

#include <cmath>
#include <vector>

using namespace journey;

namespace qvj_journeysTracerImageInfoNoiseRatio {

namespace {

// A z stack of 16-bit values 1000 to 1999 (12 slices of 80 x 64) to show in the tracer.
QString noiseRatioWriteStack()
{
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "s = numpy.random.default_rng(11).integers(1000, 2000, (12, 64, 80)).astype(numpy.uint16)\n"
                          "tifffile.imwrite(sys.argv[1] + '/noisy.tif', s, metadata={'axes': 'ZYX'})\n"),
           {folder()});
    return folder() + QStringLiteral("/noisy.tif");
}

// The tracer's volume, voxel by voxel, when it is of 8, 12 or 16 bits (empty otherwise). Main
// thread.
std::vector<double> noiseRatioVoxels()
{
    std::vector<double> out;
    _WorkspaceResource* ws = journeySteps::openTracerWorkspace();
    if (!ws)
        return out;
    WorkspaceImageLock lock(ws);
    const NsImage* v = workspaceVolume(ws);
    const uint32_t type = ns_image_pixel_type(v);
    if (!ns_image_pixels(v) || (type != NS_PIXEL_LUM_U8 && type != NS_PIXEL_LUM_U12 && type != NS_PIXEL_LUM_U16))
        return out;
    const auto* bytes = static_cast<const uint8_t*>(ns_image_pixels(v));
    for (uint64_t z = 0; z < v->length; ++z)
        for (uint64_t y = 0; y < v->height; ++y) {
            const uint8_t* row = bytes + z * v->slice_bytes + y * v->row_bytes;
            for (uint64_t x = 0; x < v->width; ++x)
                out.push_back(type == NS_PIXEL_LUM_U8 ? double(row[x]) : double(reinterpret_cast<const uint16_t*>(row)[x]));
        }
    return out;
}

// The tracer's pixel type and volume size, for the journey's messages. Main thread.
QString noiseRatioVolumeText()
{
    _WorkspaceResource* ws = journeySteps::openTracerWorkspace();
    if (!ws)
        return QStringLiteral("no workspace");
    const NsImage* v = workspaceVolume(ws);
    return QStringLiteral("type %1, %2 x %3 x %4")
        .arg(ns_image_pixel_type(v))
        .arg(ns_image_width(v))
        .arg(ns_image_height(v))
        .arg(ns_image_length(v));
}

} // namespace

JOURNEY(tracer_image_info_lists_the_signal_to_noise_ratio_of_a_noise)
{
    journeySteps::openStackInTheTracer(noiseRatioWriteStack());
    waitFor(QStringLiteral("the stack in the tracer"), [] {
        return onMain([] {
            _WorkspaceResource* ws = journeySteps::openTracerWorkspace();
            return ws && ns_image_length(workspaceVolume(ws)) == 12;
        });
    });
    waitFor(QStringLiteral("the tracer idle"), [] { return programIdle(); });
    const QString volume = onMain([] { return noiseRatioVolumeText(); });
    step(QStringLiteral("the volume: ") + volume);
    const std::vector<double> before = onMain([] { return noiseRatioVoxels(); });
    check(before.size() == 80u * 64u * 12u, QStringLiteral("every voxel of the stack read: ") + volume);
    const double average = onMain([] { return workspaceAverageIntensity(journeySteps::openTracerWorkspace()); });
    step(QStringLiteral("average intensity %1").arg(average, 0, 'f', 4));

    // The level and iterations, in the configuration file's "noise" group.
    const QString data = onMain([] { return nsTracerPaths().folder; });
    python(QStringLiteral("import sys\nopen(sys.argv[1], 'a').write('\\n[noise]\\nlevel=60\\niterations=12\\n')\n"),
           {data + QStringLiteral("/config")});
    chooseMenu({QStringLiteral("Run"), QStringLiteral("Image Filter"), QStringLiteral("Noise...")});
    journeySteps::waitForTracerJob();
    waitFor(QStringLiteral("the ratio in the Log"), [] {
        return onMain([] { return journeySteps::logText(); }).contains(QStringLiteral("signal_to_noise_ratio = "));
    });
    waitFor(QStringLiteral("the tracer idle"), [] { return programIdle(); });
    const std::vector<double> after = onMain([] { return noiseRatioVoxels(); });
    check(after.size() == before.size(), QStringLiteral("the volume keeps its size"));
    double signal = 0, noise = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        signal += (before[i] - average) * (before[i] - average);
        noise += (after[i] - before[i]) * (after[i] - before[i]);
    }
    check(noise > 0, QStringLiteral("the Noise changed the volume"));
    const double expected = 10 * std::log10(signal / noise);

    chooseMenu({QStringLiteral("File"), QStringLiteral("Image Info...")});
    waitWindow(QStringLiteral("Image Info"));
    const QString text = onMain([] {
        QWidget* dialog = window(QStringLiteral("Image Info"));
        auto* view = dialog ? dialog->findChild<QPlainTextEdit*>(QStringLiteral("1075")) : nullptr;
        return view ? view->toPlainText() : QString();
    });
    step(QStringLiteral("filters: ") + text);
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("\\n   signal_to_noise_ratio = (-?[0-9]+\\.[0-9]{2})\\n")).match(text);
    check(text.contains(QStringLiteral("1) Noise\n   level = 60.00\n   iterations = 12\n")),
          QStringLiteral("the Noise with its level and iterations"));
    check(m.hasMatch(), QStringLiteral("the ratio listed"));
    const double listed = m.captured(1).toDouble();
    step(QStringLiteral("ratio listed %1, from the voxels %2").arg(listed, 0, 'f', 2).arg(expected, 0, 'f', 4));
    check(std::abs(listed - expected) <= 0.02,
          QStringLiteral("the ratio %1 as the voxels give it, %2").arg(listed, 0, 'f', 2).arg(expected, 0, 'f', 4));
    click(QStringLiteral("Image Info"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("Image Info"));
    quit();
}

} // namespace qvj_journeysTracerImageInfoNoiseRatio
