// An event ensemble clustered by peak and slope on a desktop whose palette is dark (light text on
// a dark window): the last spike of the record starts too close to its end for the slope window,
// so it is left out of the clustering, and the summary line under the plots writes its "not
// included: 1" in the desktop's text colour, as it writes "cluster analysis: ", where a fixed
// black left it unreadable on the dark window. The sizes are those the record was made with.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "events/view/EventEnsembleClusterController.h"
#include "events/view/EventEnsembleController.h"
#include "events/view/EventEnsemblePlotController.h"

#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QRegularExpression>

#include <algorithm>

using namespace journey;

namespace qvj_journeysEnsembleClusterSummaryDark {

namespace ensembleClusterSummaryDarkJourney {

// Twelve triangular spikes (peaks of 4, 8 and 16 mV in turn, rising over 3 ms) every 75 ms, and
// a thirteenth of 8 mV that starts 1.8 ms before the record's end, within the 2 ms the slope is
// measured over. Sampled every 0.05 ms in steps of 0.01 mV with a little noise. With the numpy
// rule after it, prints the spikes a threshold of 1 mV finds (runs of at least 1 ms, gaps under
// 0.25 ms closed).
const char* const kSpikesRecord =
    "import sys, numpy as np\n"
    "n = 20000\n"
    "v = np.zeros(n)\n"
    "for k in range(12):\n"
    "    a = (4.0, 8.0, 16.0)[k % 3]\n"
    "    s = 1000 + 1500 * k\n"
    "    v[s:s + 60] += a * np.arange(60) / 60.0\n"
    "    v[s + 60:s + 120] += a * (1 - np.arange(60) / 60.0)\n"
    "s = n - 36\n"
    "v[s:s + 16] += 8.0 * np.arange(16) / 16.0\n"
    "v[s + 16:s + 26] += 8.0 * (1 - np.arange(10) / 10.0)\n"
    "v += np.random.default_rng(5).normal(0, 0.03, n)\n"
    "c = np.round(v / 0.01).astype('<i2')\n"
    "write_ad_record(sys.argv[1], c, b'clu0000001', b'spikes')\n"
    "x = c.astype(np.float32) * np.float32(0.01)\n"
    "d = np.diff(np.concatenate(([0], (x >= 1).astype(np.int8), [0])))\n";

const QColor kInk(250, 240, 20);

EventEnsembleClusterController* clusterSheet()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* s = qobject_cast<EventEnsembleClusterController*>(top); s && s->isVisible())
            return s;
    return nullptr;
}

// The sheet's box of the parameter, found by what it clusters.
QCheckBox* parameterBox(const QString& identifier)
{
    EventEnsembleClusterController* s = clusterSheet();
    if (!s)
        return nullptr;
    for (QCheckBox* b : s->checkboxes())
        if (b->property("identifier").toString() == identifier)
            return b;
    return nullptr;
}

// Pixels of the desktop's light yellow, whole or blended into the dark ground.
int inkPixels(const QImage& img, int fromX, int toX)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = std::max(fromX, 0); x < std::min(toX, img.width()); ++x) {
            const QColor p = img.pixelColor(x, y);
            n += p.red() > 100 && p.green() > 95 && p.blue() * 2 < p.red();
        }
    return n;
}

} // namespace ensembleClusterSummaryDarkJourney

JOURNEY(events_ensemble_cluster_summary_on_a_dark_desktop_writes_the_left_out_in_its_text_colour)
{
    using namespace ensembleClusterSummaryDarkJourney;
    const QString record = folder() + QStringLiteral("/spikes.DTA");
    const int expected = python(journeySteps::adRecordWriterPython() + QString::fromLatin1(kSpikesRecord) +
                                    journeySteps::spikeRunCountPython(),
                                {record})
                             .trimmed()
                             .toInt();
    check(expected == 13, QStringLiteral("the peer finds the 13 spikes it wrote, not %1").arg(expected));

    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    // The desktop turns dark, as a change of its theme does: its text is a light yellow.
    onMain([] {
        QPalette dark = QApplication::palette();
        dark.setColor(QPalette::Window, QColor(40, 40, 40));
        dark.setColor(QPalette::WindowText, kInk);
        QApplication::setPalette(dark);
        return true;
    });
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({record});
    waitWindow(QStringLiteral("spikes"));
    bringToFront(QStringLiteral("spikes"));
    chooseMenu({QStringLiteral("A/D Option"), QStringLiteral("Event detection...")});
    const QString dialog = QStringLiteral("re:^Event Detect");
    waitWindow(dialog);
    type(dialog, 27, QStringLiteral("1"));     // set 1: threshold 1 mV
    type(dialog, 28, QStringLiteral("1"));     // shortest event 1 ms
    type(dialog, 30, QStringLiteral("0.2"));   // gap 0.2 ms
    const int found = journeySteps::detectedEventCount(dialog);
    check(found == expected, QStringLiteral("set 1 found %1 events, the peer %2").arg(found).arg(expected));
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
    waitWindow(QStringLiteral("Event Info"));

    journeySteps::createEventEnsemble();
    waitFor(QStringLiteral("the ensemble's plot"), [] {
        EventEnsembleController* c = journeySteps::newEnsembleController();
        return c && c->plotController() && !c->plotController()->grid().cells.empty();
    });
    journeySteps::clickCheckBox(QStringLiteral("the parameter clustering box"), []() -> QWidget* {
        EventEnsembleController* c = journeySteps::newEnsembleController();
        return c && c->plotController() ? c->plotController()->paramClusterCheckbox() : nullptr;
    });
    waitWindow(QStringLiteral("Cluster analysis"));
    for (const char* identifier : {"peakVal", "slopePerMs"}) {
        const QString id = QString::fromLatin1(identifier);
        const QString title = onMain([id] {
            QCheckBox* b = parameterBox(id);
            return b ? b->text() : QString();
        });
        check(!title.isEmpty(), QStringLiteral("the sheet offers %1").arg(id));
        journeySteps::clickCheckBox(QStringLiteral("\"%1\"").arg(title), [id]() -> QWidget* { return parameterBox(id); });
    }
    click(QStringLiteral("Cluster analysis"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("Cluster analysis"));
    waitFor(QStringLiteral("the summary with the clusters, nothing under way"), [] {
        EventEnsembleController* c = journeySteps::newEnsembleController();
        return programIdle() && c && c->totalEventN()->text().contains(QStringLiteral("not included"));
    });

    struct Seen {
        QString text;
        QString plain;
        QImage picture;
        int prefixTo = 0;
        int leftOutFrom = 0;
    };
    const Seen seen = onMain([] {
        QLabel* label = journeySteps::newEnsembleController()->totalEventN();
        Seen s;
        s.text = label->text();
        s.plain = QString(s.text).remove(QRegularExpression(QStringLiteral("<[^>]*>")));
        const QFontMetrics metrics(label->font());
        const int left = label->contentsRect().left();
        s.prefixTo = left + metrics.horizontalAdvance(QStringLiteral("cluster"));
        s.leftOutFrom = left + metrics.horizontalAdvance(s.plain.left(s.plain.indexOf(QStringLiteral("not included"))));
        s.picture = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
        return s;
    });
    step(QStringLiteral("the summary: %1").arg(seen.text));
    // "cluster analysis: 1 a, 2 b, 3 c, not included: 1": the three sizes hold the twelve spikes
    // with a slope.
    const QRegularExpressionMatch sizes =
        QRegularExpression(QStringLiteral("^cluster analysis: 1 (\\d+), 2 (\\d+), 3 (\\d+), not included: (\\d+)$"))
            .match(seen.plain);
    check(sizes.hasMatch(), QStringLiteral("three clusters and the spikes left out in \"%1\"").arg(seen.plain));
    const int clustered = sizes.captured(1).toInt() + sizes.captured(2).toInt() + sizes.captured(3).toInt();
    check(clustered == expected - 1 && sizes.captured(4).toInt() == 1,
          QStringLiteral("%1 spikes clustered and %2 left out; the record has %3 with room for the slope and 1 "
                         "without")
              .arg(clustered)
              .arg(sizes.captured(4))
              .arg(expected - 1));
    const int prefix = inkPixels(seen.picture, 0, seen.prefixTo);
    const int leftOut = inkPixels(seen.picture, seen.leftOutFrom + 3, seen.picture.width());
    step(QStringLiteral("pixels in the desktop's text colour: %1 in \"cluster\", %2 in \"not included: 1\"")
             .arg(prefix)
             .arg(leftOut));
    check(prefix > 30, QStringLiteral("the summary is written in the desktop's text colour"));
    check(leftOut > 40, QStringLiteral("\"not included: 1\" in the desktop's text colour"));

    chooseMenu({QStringLiteral("File"), QStringLiteral("Save as...")});
    answerSavePanel(folder() + QStringLiteral("/clustered.events"));
    waitWindow(QStringLiteral("clustered.events"));
    quit();
}

} // namespace qvj_journeysEnsembleClusterSummaryDark
