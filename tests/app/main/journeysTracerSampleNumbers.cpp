// A sample's number in the tracer's XY slice viewer: a click of the Measure tool (View › XY Slice
// Viewer, Edit › Mode › Measure) on a bright bar takes a sample, and with the sample labels shown
// the sample's number hangs from the corner of the sample's window, its top at the corner and the
// digits below and to the right of it, checked on the view's drawn pixels against the same view
// drawn without the labels.
// The labels have no menu item or key: they are switched on through the display window's command
// dispatcher with their command number, the road a menu item's choice takes.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsoptions.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronDisplayWindow.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronTracerWindow.h"
#include "lib/QvNeuron/ns/src/image/nssampler.h"
#include "ui/windowList.h"
#include "ui/wincNS.h"

#include <QImage>
#include <QRect>
#include <QWidget>

#include <cmath>

using namespace journey;

namespace qvj_journeysTracerSampleNumbers {

namespace tracerSampleNumbersJourney {

constexpr int32_t kSampleLabels = 40154;

// An 8-bit stack of 8 slices of 100 x 96: a bar along x of 200 over a background of 20, rows
// 40 ... 56, written by tifffile as a z stack.
QString writeNumberedBar()
{
    const QString path = folder() + QStringLiteral("/numbered.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "z, y, x = numpy.mgrid[0:8, 0:96, 0:100]\n"
                          "d = numpy.where((x > 10) & (x < 90) & (abs(y - 48) <= 8), 200, 20)\n"
                          "tifffile.imwrite(sys.argv[1], d.astype(numpy.uint8), metadata={'axes': 'ZYX'})\n"),
           {path});
    return path;
}

struct NumberedSample {
    uint64_t count = 0;
    uint64_t id = 0;
    int cornerX = -1, cornerY = -1;
};

NumberedSample numberedSample()
{
    return onMain([] {
        NumberedSample s;
        tagMainWindow* r = mainWindowRecord();
        NsSampler* sampler = r && r->workspace ? workspaceSampler(r->workspace) : nullptr;
        if (!sampler)
            return s;
        s.count = ns_sampler_size(sampler);
        if (const NsSample* last = s.count ? ns_sample(ns_sampler_last(sampler)) : nullptr) {
            s.id = last->id;
            s.cornerX = last->box_c1.x;
            s.cornerY = last->box_c1.y;
        }
        return s;
    });
}

QvNeuronDisplayWindow* numberedDisplayWindow()
{
    const listT<windowT*> all = allWindowTs();
    for (int64_t i = 0; i < all.count(); ++i)
        if (auto* t = dynamic_cast<QvNeuronTracerWindow*>(*all.elementAt(i)))
            if (QvNeuronDisplayWindow* c = t->displayController())
                return c;
    return nullptr;
}

// Where the view draws the middle of image pixel (x, y): (pixel + 0.5 - scroll) × zoom.
QPointF numberedViewPointOfPixelMiddle(int x, int y)
{
    return onMain([x, y] {
        tagMainWindow* r = mainWindowRecord();
        if (!r || !r->workspace)
            return QPointF(-1, -1);
        const float zoom = workspaceViewZoom(r->workspace, 0, 0);
        const WorkspaceScroll scroll = workspaceViewScroll(r->workspace, 0, 0);
        return QPointF((double(x) + 0.5 - double(scroll.x)) * double(zoom), (double(y) + 0.5 - double(scroll.y)) * double(zoom));
    });
}

QImage numberedViewPixels(const QString& tracer)
{
    return onMain([tracer] {
        QWidget* view = journeySteps::tracerViewIn(tracer);
        return view ? view->grab().toImage().convertToFormat(QImage::Format_RGB32) : QImage();
    });
}

// The pixels that differ between two drawings of the same size.
QRect pixelsChanged(const QImage& a, const QImage& b)
{
    QRect r;
    if (a.size() != b.size())
        return r;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                r |= QRect(x, y, 1, 1);
    return r;
}

} // namespace tracerSampleNumbersJourney

using namespace tracerSampleNumbersJourney;

JOURNEY(tracer_slice_viewer_hangs_a_sample_number_from_its_corner)
{
    const QString tracer = journeySteps::measureInTheSliceViewer(writeNumberedBar());
    waitFor(QStringLiteral("a sample taken"), [] { return numberedSample().count == 1; });
    const NumberedSample s = numberedSample();
    step(QStringLiteral("sample %1 with its window's corner at pixel (%2, %3)").arg(s.id).arg(s.cornerX).arg(s.cornerY));
    check(s.id == 1 && s.cornerX >= 0 && s.cornerY >= 0, QStringLiteral("the sample is number 1 and has a window"));

    // The sample's wall line, in its blue (0, 96, 255), tells that the view shows the sample.
    QImage without;
    waitFor(QStringLiteral("the sample drawn"), [&] {
        if (!programIdle())
            return false;
        without = numberedViewPixels(tracer);
        for (int y = 0; y < without.height(); ++y)
            for (int x = 0; x < without.width(); ++x)
                if (without.pixel(x, y) == qRgb(0, 96, 255))
                    return true;
        return false;
    });

    step(QStringLiteral("the sample labels switched on (command %1)").arg(kSampleLabels));
    check(onMain([] {
              QvNeuronDisplayWindow* d = numberedDisplayWindow();
              return d && d->mainWindowCommand(kSampleLabels, 0) && nsOptionFlag(kSampleLabels) == 1;
          }),
          QStringLiteral("the display window takes the sample labels' command"));
    QRect number;
    waitFor(QStringLiteral("the sample's number drawn"), [&] {
        if (!programIdle())
            return false;
        number = pixelsChanged(without, numberedViewPixels(tracer));
        return !number.isEmpty();
    });
    const QPointF corner = numberedViewPointOfPixelMiddle(s.cornerX, s.cornerY);
    step(QStringLiteral("the number drawn over (%1, %2) to (%3, %4); the corner at (%5, %6)")
             .arg(number.left())
             .arg(number.top())
             .arg(number.right())
             .arg(number.bottom())
             .arg(corner.x())
             .arg(corner.y()));
    // One digit of a 12-pixel font: a few pixels wide, up to 12 high, its top at the corner or a
    // little below it (the digit's top under the font's ascent); standing on its baseline at the
    // corner, it would end about there instead.
    check(number.left() >= std::floor(corner.x()) - 1 && number.left() <= corner.x() + 4,
          QStringLiteral("the number starts at the corner, to its right"));
    check(number.top() >= std::floor(corner.y()) && number.top() <= corner.y() + 6,
          QStringLiteral("the number's top hangs at the corner, not above it"));
    check(number.bottom() >= corner.y() + 6 && number.height() <= 14,
          QStringLiteral("the number lies below the corner, one line high"));
    quit();
}

} // namespace qvj_journeysTracerSampleNumbers
