// An image recorded with an A/D sweep, its plots' times set to milliseconds in a plot's context
// menu (Time Unit, msec), sent to Igor Pro by the image's Igor export with its linked A/D
// channels: the channels' waves keep the image's unit, as the plots do, rather than going in
// seconds (or in no unit, while the plots count the frames of an image without frame times).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

using namespace journey;

namespace qvj_journeysIgorLayoutLinkedAdTimeUnit {

namespace igorLayoutLinkedAdTimeUnitJourney {

JOURNEY(igorlayout_linked_ad_channels_go_in_the_plots_time_unit)
{
    const QString title = journeySteps::startWithAnImageLinkedToItsRecord();
    const QString plot = journeySteps::drawFirstRoi(title, QPoint(8, 6), QPoint(30, 24));
    const auto graph = journeySteps::plotGraphInFront(plot);
    const QPoint middle = onMain([graph] { return graph()->rect().center(); });
    step(QStringLiteral("the plot's context menu: Time Unit, msec"));
    chooseContextMenuPath(graph, middle, {QStringLiteral("Time Unit"), QStringLiteral("msec")});
    journeySteps::bringImageWindowToFront(title);
    const QString dialog = journeySteps::openIgorExport();
    step(QStringLiteral("the linked A/D channels"));
    setChecked(dialog, 9, true);
    click(dialog, 1);
    const QString itx = journeySteps::igorTextWritten();
    // The record's wave (1000 samples counting up, 0.02 ms apart as its header says) and the
    // x scale Igor Pro gives it when it loads the file.
    const QString out = python(QStringLiteral(R"py(
import sys, re, numpy as np
text = open(sys.argv[1], encoding='utf-8').read()
waves = {}
for name, body in re.findall(r'^WAVES\S*\t(\S+)\nBEGIN\n(.*?)END\n', text, re.S | re.M):
    waves[name] = np.array(body.split(), dtype=float)
ad = [n for n, v in waves.items() if v.size == 1000 and np.allclose(np.diff(v), v[1] - v[0]) and v[1] > v[0]]
assert ad, 'no wave holds the record: %r' % sorted(waves)
scales = re.findall(r'SetScale/P x ([^,]+),([^,]+),"([^"]*)", ' + re.escape(ad[0]) + r'\b', text)
assert scales, 'no x scale for %s' % ad[0]
offset, delta, unit = scales[-1]
assert unit == 'ms', 'the x unit of %s is %r' % (ad[0], unit)
assert abs(float(delta) - 0.02) < 1e-9, 'a sample every %s ms' % delta
print(ad[0], delta, unit)
)py"),
                               {itx});
    step(QStringLiteral("the record's wave and its x scale: ") + out.trimmed());
    quit();
}

} // namespace igorLayoutLinkedAdTimeUnitJourney

} // namespace qvj_journeysIgorLayoutLinkedAdTimeUnit
