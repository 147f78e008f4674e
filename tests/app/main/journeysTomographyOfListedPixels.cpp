// ImageOption › Tomography on a stored-pixel (sparse) image of 20 frames, as a user reaches it:
// File › Open, then the option menu on the offered line. The image keeps two listed pixels per
// frame in a 64 x 64 frame; the section's rows are its frames, sampled bilinearly along the line
// by each pixel's index in the frame, a neighbour beyond the listed pixels counting 0. numpy
// samples the file's values the same way for the check.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySpikeTimingTab.h"
#include "tests/app/main/journeySteps.h"

#include "app/BioImageWindow.h"
#include "sequence/core/view/TomographyWindow.h"

using namespace journey;

namespace qvj_journeysTomographyOfListedPixels {

namespace listedPixelSection {

constexpr int kPixels = 2;
constexpr int kFrames = 20;

// Pixel k of frame f holds 100 f + k + 1.
constexpr const char* kCourses = R"PY(
import sys, numpy
F, S = 20, 2
data = numpy.array([[100.0 * f + k + 1 for k in range(S)] for f in range(F)])
write_sparse_packet(sys.argv[1], data, numpy.arange(F) * 0.01, b'tomosp', b'listed pixels')
)PY";

} // namespace listedPixelSection

using namespace listedPixelSection;

JOURNEY(tomography_of_a_sparse_image_reads_only_its_listed_pixels)
{
    const QString image = folder() + QStringLiteral("/listed.dts");
    python(QString::fromUtf8(journeySpikeTab::sparsePacketWriterPython()) + QString::fromUtf8(kCourses), {image});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({image});
    waitFor(QStringLiteral("the sparse image of two pixels"),
            [] { return journeySpikeTab::lastSparseImage(kFrames, kPixels) != nullptr; });
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString title = onMain([] {
        SeqImageOnDisk* im = journeySpikeTab::lastSparseImage(kFrames, kPixels);
        return im ? im->windowTitle : QString();
    });
    step(QStringLiteral("the image's window: ") + title);
    waitWindow(title);
    bringToFront(title);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Tomography")});
    const auto tomography = [] {
        BioImageWindow* w = BioImageWindow::windowFor(journeySpikeTab::lastSparseImage(kFrames, kPixels));
        return w ? w->tomographyWindow() : nullptr;
    };
    waitFor(QStringLiteral("the tomography made"), [tomography] { return tomography() && tomography()->showsSection(); });
    const QStringList facts = onMain([tomography] {
        const TomographyWindow* t = tomography();
        const vec2<vec2<double>> p = t->knob()->binnedPos();
        QStringList out;
        for (double v : {p.x.x, p.x.y, p.y.x, p.y.y})
            out << QString::number(v, 'g', 17);
        const TomographySection& s = t->section();
        out << QString::number(s.width) << QString::number(s.rows);
        const auto* d = reinterpret_cast<const float*>(s.data.data());
        for (size_t i = 0; i < s.data.size() / sizeof(float); ++i)
            out << QString::number(double(d[i]), 'g', 9);
        return out;
    });
    check(facts.size() >= 6, QStringLiteral("the section has a line and a size"));
    step(QStringLiteral("the knob's line and the section's size: ") + facts.mid(0, 6).join(QLatin1Char(' ')));
    check(facts[5] == QString::number(kFrames), QStringLiteral("one row per frame: ") + facts[5]);
    const QString verdict = python(QStringLiteral(
        "import sys, numpy\n"
        "F, S, R = 20, 2, 64\n"
        "x0, y0, x1, y1 = map(float, sys.argv[1:5]); W = int(sys.argv[5]); got = list(map(float, sys.argv[7:]))\n"
        "ok = len(got) == W * F and W == int(numpy.hypot(x1 - x0, y1 - y0) * 4)\n"
        "for f in range(F):\n"
        "  plane = [100.0 * f + k + 1 for k in range(S)]\n"
        "  def at(c, r):\n"
        "    i = r * R + c\n"
        "    return plane[i] if 0 <= c < R and r >= 0 and i < S else 0.0\n"
        "  for n in range(W if ok else 0):\n"
        "    x = x0 + (x1 - x0) * n / W; y = y0 + (y1 - y0) * n / W\n"
        "    fx, fy = numpy.floor(x), numpy.floor(y); ax, ay = x - fx, y - fy; cx, cy = int(fx), int(fy)\n"
        "    v = at(cx, cy) * (1 - ax) * (1 - ay) + at(cx + 1, cy) * ax * (1 - ay) + at(cx, cy + 1) * (1 - ax) * ay + at(cx + 1, cy + 1) * ax * ay\n"
        "    ok = ok and abs(got[f * W + n] - v) <= 1e-3 * max(1.0, abs(v))\n"
        "print(ok)\n"),
        facts);
    check(verdict.trimmed() == QStringLiteral("True"),
          QStringLiteral("the section equals numpy's sampling of the listed pixels along the line"));
    quit();
}

} // namespace qvj_journeysTomographyOfListedPixels
