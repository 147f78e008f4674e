// The fast animation's rate field slides as every slide field does: a time lapse written by
// tifffile, opened with the read options as offered, animated with Command-right arrow, its rate
// field dragged upwards; the program's rate follows, within 0 to 1000 and shown with one
// decimal, and the dialog's Stop ends the run.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/core/ImageOptionMenu.h"

#include <QLineEdit>
#include <QWidget>

using namespace journey;

namespace qvj_journeysFastAnimationRateSlides {

namespace {
QString fieldText(const QString& window, int tag)
{
    auto* f = qobject_cast<QLineEdit*>(control(window, tag));
    return f ? f->text() : QString();
}
} // namespace

JOURNEY(fast_animation_rate_field_slides)
{
    const QString name = QStringLiteral("rate.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "d = numpy.stack([numpy.full((40, 50), 100 * (f + 1), numpy.uint16) for f in range(6)])\n"
                          "tifffile.imwrite(sys.argv[1], d, imagej=True, metadata={'axes': 'TYX', 'finterval': 0.5})\n"),
           {folder() + QLatin1Char('/') + name});
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    journeySteps::openWrittenTimeLapse(name);
    journeySteps::bringImageWindowToFront(name);

    key(name, Qt::Key_Right, Qt::ControlModifier);
    const QString dialog = QStringLiteral("Animation");
    waitWindow(dialog);
    const float before = onMain([] { return imageWindowSettings().animationRate; });
    waitFor(QStringLiteral("the rate field shows the rate"), [&] {
        return onMain([&] { return fieldText(dialog, 10) == QString::asprintf("%.1f", double(before)); });
    });

    // A drag upwards from the middle of the field slides the rate.
    const QSize size = onMain([&] { return control(dialog, 10)->size(); });
    const QPoint middle(size.width() / 2, size.height() / 2);
    drag([dialog] { return control(dialog, 10); }, middle, middle - QPoint(0, 60));
    float after = before;
    QString shown;
    waitFor(QStringLiteral("the animation takes the slid rate"), [&] {
        return onMain([&] {
            after = imageWindowSettings().animationRate;
            shown = fieldText(dialog, 10);
            return after != before && shown == QString::asprintf("%.1f", double(after));
        });
    });
    step(QStringLiteral("rate %1 frames/s before the drag, %2 (\"%3\") after it").arg(before).arg(after).arg(shown));
    check(after > before && after <= 1000.0f, QStringLiteral("an upward drag raises the rate within 0 to 1000"));

    click(dialog, 1);
    waitWindowGone(dialog);
    quit();
}

} // namespace qvj_journeysFastAnimationRateSlides
