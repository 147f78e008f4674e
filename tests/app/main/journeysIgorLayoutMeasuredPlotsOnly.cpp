// The Igor layout export of a one-channel time lapse with one ROI: the image measures raw1 and its
// ratio only, so the export dialog greys the raw2 switch and hides those of raw3, ratioF2 and
// ratioF3, and the Igor Text file holds the graphs of raw1 and the ratio alone, each tracing the
// frames' values. Every other plot of the image went out as a flat graph at 0 in its own place on
// the page.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QWidget>

#include <utility>

using namespace journey;

namespace qvj_journeysIgorLayoutMeasuredPlotsOnly {

namespace igorLayoutMeasuredPlotsJourney {

// 30 uniform frames of 800 + 200 cos(f / 3), 0.1 s apart; one ROI drawn; File › Export › to Igor
// with the choices the dialog offers, OK.
JOURNEY(igorlayout_sends_only_the_plots_the_image_measured)
{
    journeySteps::startAndOpenTimeLapseWrittenBy(
        QStringLiteral("onechannel.tif"),
        QStringLiteral("import sys, numpy, tifffile\n"
                       "d = (800 + 200 * numpy.cos(numpy.arange(30) / 3.0))[:, None, None] * numpy.ones((30, 40, 56))\n"
                       "tifffile.imwrite(sys.argv[1], d.astype(numpy.uint16))\n"),
        QStringLiteral("0.1"));
    journeySteps::drawFirstRoi(QStringLiteral("re:onechannel"), QPoint(8, 6), QPoint(36, 28));
    waitWindowGone(QStringLiteral("About Qorvane"));
    journeySteps::bringImageWindowToFront(QStringLiteral("onechannel.tif"));
    const QString dialog = journeySteps::openIgorExport();
    waitDialogTakesInput(dialog);

    step(QStringLiteral("the dialog offers raw1 and the ratio, not the plots without values"));
    struct Offered {
        int tag;
        const char* name;
        bool enabled, hidden;
    };
    const Offered expected[] = {{5, "raw1", true, false},    {7, "ratio", true, false},  {6, "raw2", false, false},
                                {40, "raw3", false, true},   {36, "ratioF2", false, true}, {60, "ratioF3", false, true}};
    for (const Offered& e : expected) {
        // A hidden switch is not on screen: the dialog shows no control of that tag.
        const auto [shown, enabled] = onMain([&] {
            QWidget* c = control(dialog, e.tag);
            return std::pair<bool, bool>(c != nullptr, c && c->isEnabled());
        });
        const QString name = QString::fromLatin1(e.name);
        check(shown == !e.hidden,
              QStringLiteral("the %1 switch is %2").arg(name, QString::fromLatin1(e.hidden ? "hidden" : "shown")));
        if (!e.hidden)
            check(enabled == e.enabled,
                  QStringLiteral("the %1 switch is %2").arg(name, QString::fromLatin1(e.enabled ? "offered" : "greyed")));
    }

    const QString itx = journeySteps::okAndIgorTextWritten(dialog);
    const QString out = python(QStringLiteral(R"py(
import sys, re, numpy as np
text = open(sys.argv[1], encoding='latin-1').read()
waves = {}
for name, body in re.findall(r'^WAVES\S*\t(\S+)\nBEGIN\n(.*?)END\n', text, re.S | re.M):
    waves[name] = np.array(body.split(), dtype=float)
displays = [l[2:] for l in text.splitlines() if l.startswith('X Display ')]
plots, graphs, traces = [], [], {}
for d in displays:
    m = re.match(r'^Display (\S+) vs (\S+) as "[^"]+";DoWindow/C (\S+);', d)
    assert m, 'a graph command without its time wave: %r' % d
    first = m.group(1).split(',')[0]
    plot = re.sub(r'_\d+$', '', first).split('_')[-1]
    plots.append(plot)
    graphs.append(m.group(3))
    traces[plot] = first
assert sorted(plots) == ['ratio', 'raw1'], 'graphs sent: %r' % plots
frames = np.arange(30)
values = (800 + 200 * np.cos(frames / 3.0)).astype(np.uint16).astype(float)
for plot, trace in traces.items():
    assert trace in waves, 'trace %s not sent' % trace
assert np.array_equal(waves[traces['raw1']], values), waves[traces['raw1']][:4]
assert np.unique(waves[traces['ratio']]).size > 1, 'a flat ratio trace'
flat = [n for n, v in waves.items() if v.size == 30 and not v.any()]
assert not flat, 'waves of zeros sent: %r' % flat
placed = re.findall(r'^X (?:AppendToLayout/R|Layout /C=1) (\S+) \(', text, re.M)
assert sorted(placed) == sorted(graphs), 'graphs on the layout: %r, made: %r' % (placed, graphs)
print(' '.join(sorted(plots)))
)py"),
                               {itx});
    step(QStringLiteral("the graphs sent: ") + out.trimmed());
    quit();
}

} // namespace igorLayoutMeasuredPlotsJourney

} // namespace qvj_journeysIgorLayoutMeasuredPlotsOnly
