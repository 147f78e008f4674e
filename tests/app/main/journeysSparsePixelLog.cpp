// The pixel log of a sparse image as a user reaches it: numpy writes a sparse image of three
// scanned points in a 64 x 64 frame, File › Open shows it, and Space, pressed with the mouse held
// over the image window's view, logs the pixel under the mouse. Beyond the picture (the window
// is larger than the frame) Space logs nothing; over the first scanned point it logs that point
// with the value numpy wrote for it in the first frame.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySpikeTimingTab.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/view/BioImageView.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdint>
#include <cstring>

using namespace journey;

namespace qvj_journeysSparsePixelLog {

namespace {

constexpr int kPixels = 3, kFrames = 20;

constexpr const char* kImage = R"PY(
import sys, numpy
out, courses = sys.argv[1], sys.argv[2]
data = spiking_courses(3, 20, 11, {0: [5], 1: [9], 2: [14]}).astype(numpy.float32)
data.tofile(courses)
write_sparse_packet(out, data, numpy.arange(20) * 10, b'scan01', b'scanned points')
)PY";

SeqImageOnDisk* sparseImage() { return journeySpikeTab::lastSparseImage(kFrames, kPixels); }

} // namespace

// needs: xvfb
JOURNEY(sparse_image_logs_no_pixel_beyond_its_picture)
{
    const QString image = folder() + QStringLiteral("/scan.dts");
    const QString courses = folder() + QStringLiteral("/courses.f32");
    python(QString::fromUtf8(journeySpikeTab::sparsePacketWriterPython()) + QString::fromUtf8(kImage), {image, courses});
    QFile f(courses);
    check(f.open(QIODevice::ReadOnly), QStringLiteral("numpy's courses are readable"));
    const QByteArray written = f.readAll();
    check(written.size() == qsizetype(sizeof(float)) * kPixels * kFrames, QStringLiteral("numpy's courses are whole"));
    float first = 0;
    std::memcpy(&first, written.constData(), sizeof first);

    start();
    waitWindow(QStringLiteral("Log"));
    step(QStringLiteral("File › Open the sparse image numpy wrote"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({image});
    waitFor(QStringLiteral("the sparse image of three points and 20 frames"), [] { return sparseImage() != nullptr; });
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString title = onMain([] { return journeySteps::windowTitleShowing(sparseImage); });
    check(!title.isEmpty() && onMain([&] { return journeySteps::imageViewOf(title) != nullptr; }),
          QStringLiteral("the image's window; windows: %1").arg(windowTitles().join(QLatin1String(", "))));
    bringToFront(title);
    waitFor(QStringLiteral("the image window in front, nothing under way"), [title] {
        QWidget* w = journeySteps::imageWindowWithView(title);
        return w && w->isActiveWindow() && programIdle();
    });

    // Where the view shows the frame's far corner and the first scanned point, by the view's own
    // scale: the frame is 64 x 64 pixels, the point at (10, 20).
    struct Spots {
        QPoint beyond, point;
        bool ok = false;
    };
    const Spots spots = onMain([title] {
        Spots s;
        BioImageView* v = journeySteps::imageViewOf(title);
        if (!v)
            return s;
        const QSize size = v->viewport()->size();
        s.beyond = QPoint(size.width() - 4, 4);
        const vec2<double> far = v->viewPosToPixel(vec2<double>(s.beyond.x(), s.beyond.y()));
        const vec2<double> origin = v->viewPosToPixel(vec2<double>(0, 0));
        const vec2<double> one = v->viewPosToPixel(vec2<double>(1, 1));
        const double sx = one.x - origin.x, sy = one.y - origin.y;
        if (!(sx > 0 && sy > 0))
            return s;
        s.point = QPoint(int(std::floor((10.25 - origin.x) / sx)), int(std::floor((20.25 - origin.y) / sy)));
        s.ok = far.x > 65 && s.point.x() >= 0 && s.point.y() >= 0 && s.point.x() < size.width() &&
               s.point.y() < size.height();
        return s;
    });
    check(spots.ok, QStringLiteral("the view is wider than the 64-pixel frame and shows the point at (10, 20)"));
    const int before = onMain([] { return int(journeySteps::loggedPixelLines().size()); });

    step(QStringLiteral("Space beyond the picture, then Space over the point at (10, 20)"));
    journeySteps::pressSpaceWithTheMouseAt(title, spots.beyond);
    journeySteps::pressSpaceWithTheMouseAt(title, spots.point);
    waitFor(QStringLiteral("a pixel line in the Log"),
            [before] { return int(journeySteps::loggedPixelLines().size()) > before; });
    const QStringList lines = onMain([] { return journeySteps::loggedPixelLines(); }).mid(before);
    step(QStringLiteral("logged: %1").arg(lines.join(QStringLiteral(" | "))));
    check(lines.size() == 1, QStringLiteral("one line, for the point only (nothing beyond the picture)"));
    const QStringList cells = lines.value(0).split(QLatin1Char('\t'));
    check(cells.size() >= 5 && cells[0] == QStringLiteral("1") && cells[2] == QStringLiteral("10") &&
              cells[3] == QStringLiteral("20"),
          QStringLiteral("the line names the first frame and the point (10, 20)"));
    check(cells.value(4).toLongLong() == static_cast<long long>(std::trunc(first)),
          QStringLiteral("the line gives the value numpy wrote, %1").arg(double(first)));
    quit();
}

} // namespace qvj_journeysSparsePixelLog
