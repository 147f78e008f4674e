// A time lapse's raw1 plot sent to Igor Pro by the image's Igor export with the choices its dialog
// offers (only the displayed plots): the raw plot keeps background values it does not draw, and
// the graph command of its one ROI waited for them and was never closed, so Igor drew the curve
// against point numbers with no title.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

using namespace journey;

namespace qvj_journeysIgorLayoutRawGraphTimeAxis {

namespace igorLayoutRawGraphJourney {

// 40 uniform frames of 1000 + 300 sin(f / 4), 0.05 s apart, one ROI drawn, File › Export › to
// Igor/E, OK: the Igor Text file's graph of the ROI is drawn against a time wave that holds the
// frame times, titled, and its trace holds the frames' values (numpy's).
JOURNEY(igorlayout_raw_graph_is_drawn_against_its_time_wave)
{
    const QString tif = folder() + QStringLiteral("/rawlapse.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "d = (1000 + 300 * numpy.sin(numpy.arange(40) / 4.0))[:, None, None] * numpy.ones((40, 48, 64))\n"
                          "tifffile.imwrite(sys.argv[1], d.astype(numpy.uint16))\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("rawlapse.tif"), QStringLiteral("0.05"));
    journeySteps::drawFirstRoi(QStringLiteral("re:rawlapse"), QPoint(10, 8), QPoint(40, 30));
    waitWindowGone(QStringLiteral("About Qorvane"));
    journeySteps::bringImageWindowToFront(QStringLiteral("rawlapse.tif"));
    const QString dialog = journeySteps::openIgorExport();
    click(dialog, 1);
    const QString itx = journeySteps::igorTextWritten();
    const QString out = python(QStringLiteral(R"py(
import sys, re, numpy as np
text = open(sys.argv[1], encoding='latin-1').read()
waves = {}
for name, body in re.findall(r'^WAVES\S*\t(\S+)\nBEGIN\n(.*?)END\n', text, re.S | re.M):
    waves[name] = np.array(body.split(), dtype=float)
frames = np.arange(40)
values = (1000 + 300 * np.sin(frames / 4.0)).astype(np.uint16).astype(float)
curves = [n for n, v in waves.items() if v.size == 40 and np.array_equal(v, values)]
assert curves, 'no wave holds the ROI mean of every frame: %r' % sorted(waves)
displays = [l[2:] for l in text.splitlines() if l.startswith('X Display ')]
graph = [d.split(';')[0] for d in displays if re.match(r'Display (\S+,)*%s[ ,;]' % re.escape(curves[0]), d + ';')]
assert len(graph) == 1, 'one graph of the ROI, not %r' % displays
m = re.match(r'^Display (\S+) vs (\S+) as "([^"]+)"$', graph[0])
assert m, 'graph command not closed with its time wave and title: %r' % graph[0]
traces, lapse, title = m.groups()
assert curves[0] in traces.split(','), (curves[0], traces)
assert lapse in waves, 'time wave %s not sent' % lapse
assert np.allclose(waves[lapse], frames * 0.05, rtol=1e-6, atol=1e-6), waves[lapse][:5]
print(graph[0])
)py"),
                               {itx});
    step(QStringLiteral("the graph: ") + out.trimmed());
    quit();
}

} // namespace igorLayoutRawGraphJourney

} // namespace qvj_journeysIgorLayoutRawGraphTimeAxis
