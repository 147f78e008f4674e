// Defaults saved with a second set in use, from an A/D record's Event detection..., then loaded
// in a time-course plot's Event detection... (one set per data set, and the plot has one): the
// second set stays unused and disabled, and Detect finds the planted events with the first set
// only.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyMovieRoi.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/view/SeqPlotView.h"

#include <QAbstractButton>

using namespace journey;

namespace qvj_journeysEventDetectPlotDefaults {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace plotDefaultsJourney {

const char* const kPlotDefaultsRecord =
    "import sys, numpy as np\n"
    "write_ad_record(sys.argv[1], np.zeros(4000, '<i2'), b'flat0001', b'flat')\n";

// 60 frames of 32 x 40 pixels, 0 everywhere but for three events of 5 frames (2, 5, 8, 5, 2)
// peaking at frames 15, 35 and 50; an ImageJ stack without a frame interval.
const char* const kPlotDefaultsStack =
    "import sys, numpy, tifffile\n"
    "v = numpy.zeros(60)\n"
    "for p in (15, 35, 50):\n"
    "    v[p - 3:p + 2] = [2, 5, 8, 5, 2]\n"
    "d = (v[:, None, None] * numpy.ones((60, 32, 40))).astype(numpy.uint16)\n"
    "tifffile.imwrite(sys.argv[1], d, imagej=True, metadata={'axes': 'TYX'})\n";

const QString kPlotDefaultsDialog = QStringLiteral("re:^Event Detect");

// The use box of the second set (item 35): checked, enabled.
std::pair<bool, bool> plotDefaultsSecondSet()
{
    return onMain([] {
        auto* box = qobject_cast<QAbstractButton*>(control(kPlotDefaultsDialog, 35));
        return box ? std::make_pair(box->isChecked(), box->isEnabled()) : std::make_pair(false, false);
    });
}

} // namespace plotDefaultsJourney

using namespace plotDefaultsJourney;

JOURNEY(plot_event_detection_load_defaults_keeps_the_sets_of_its_data)
{
    const QString tif = folder() + QStringLiteral("/events.tif");
    python(QString::fromLatin1(kPlotDefaultsStack), {tif});
    const QString record = folder() + QStringLiteral("/flat.DTA");
    python(journeySteps::adRecordWriterPython() + QString::fromLatin1(kPlotDefaultsRecord), {record});
    journeyMovie::openMovie(tif, QStringLiteral("events.tif"), 60);

    // The A/D record's settings: the second set turned on and kept as the default.
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({record});
    waitWindow(QStringLiteral("flat"));
    bringToFront(QStringLiteral("flat"));
    chooseMenu({QStringLiteral("A/D Option"), QStringLiteral("Event detection...")});
    waitWindow(kPlotDefaultsDialog);
    click(kPlotDefaultsDialog, 35);
    waitFor(QStringLiteral("the second set on"), [] { return plotDefaultsSecondSet().first; });
    click(kPlotDefaultsDialog, QStringLiteral("Save as default"));
    click(kPlotDefaultsDialog, QStringLiteral("Cancel"));
    waitWindowGone(kPlotDefaultsDialog);

    // The movie's time course and its event detection.
    bringToFront(QStringLiteral("events.tif"));
    drag([] { return journeySteps::imageViewport(QStringLiteral("events.tif")); }, QPoint(10, 8), QPoint(34, 26));
    waitFor(QStringLiteral("one ROI"),
            [] { return journeySteps::lastImage() && journeySteps::lastImage()->roiList.count() == 1; });
    const QString plot = QStringLiteral("re: raw1 plot$");
    waitWindow(plot);
    bringToFront(plot);
    auto plotView = [plot] {
        QWidget* w = window(plot);
        return static_cast<QWidget*>(w ? w->findChild<SeqPlotView*>() : nullptr);
    };
    const QPoint middle = onMain([plotView] {
        QWidget* v = plotView();
        return v ? QPoint(v->width() / 2, v->height() / 2) : QPoint();
    });
    chooseContextMenuItem(plotView, middle, QStringLiteral("Event detection..."));
    waitWindow(kPlotDefaultsDialog);
    check(plotDefaultsSecondSet() == std::make_pair(false, false), QStringLiteral("the second set is off and disabled at opening"));
    click(kPlotDefaultsDialog, QStringLiteral("Load defaults"));
    // Detect waits for its count, so the defaults are shown by then.
    const int found = journeySteps::detectedEventCount(kPlotDefaultsDialog);
    check(found == 3, QStringLiteral("the first set finds the 3 planted events: %1").arg(found));
    const auto [on, enabled] = plotDefaultsSecondSet();
    check(!on && !enabled, QStringLiteral("after Load defaults the second set stays off (%1) and disabled (%2)")
                               .arg(on ? "on" : "off", enabled ? "enabled" : "disabled"));
    const QString second = onMain([] { return control(kPlotDefaultsDialog, 42)->property("text").toString(); });
    check(second == QStringLiteral("-"), QStringLiteral("the second set finds nothing: ") + second);
    click(kPlotDefaultsDialog, QStringLiteral("OK"));
    waitWindowGone(kPlotDefaultsDialog);
    quit();
}

} // namespace qvj_journeysEventDetectPlotDefaults
