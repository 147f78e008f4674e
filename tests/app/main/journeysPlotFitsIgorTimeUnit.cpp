// The fitted curve of a time-course analysis sent to Igor Pro after the plot's time unit was
// changed: numpy writes a time lapse decaying as 200 + 3000 exp(-t / 6 s), a ROI is drawn,
// "Analyze..." from the raw plot's context menu runs with the fit switched on (its kind and
// range as offered) while the plot shows seconds, then "msec" is chosen in the plot's Time Unit
// submenu and the image's Igor export runs with the choices its dialog offers. The fit was made
// in seconds: the curve must still follow the decay and the text box give 6000 ms, where the
// export took the fit's parameters for milliseconds (a curve gone flat at once, "6.0").
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "tests/app/main/journeyIgorText.h"

#include "sequence/core/SeqImageOnDisk.h"

#include <QPoint>

using namespace journey;

namespace qvj_journeysPlotFitsIgorTimeUnit {

namespace plotFitsIgorTimeUnitJourney {

// After the shared reading of the Igor Text file: the fit wave lies in milliseconds and follows
// numpy's decay, and the text box gives its time constant in milliseconds. Prints the box.
constexpr const char* kCheckMsFits = R"py(
fits = [n for n in waves if re.fullmatch(r'fit_\w+_1', n)]
assert len(fits) == 1, 'one fit wave: %r' % sorted(waves)
v = waves[fits[0]]
x0, dx, unit = scales[fits[0]]
assert unit == 'ms' and v.size == 200, (unit, v.size)
t = (x0 + dx * np.arange(200)) * 1e-3
truth = 200 + 3000 * np.exp(-t / 6.0)
assert np.allclose(v, truth, rtol=0.01), 'the fit wave %r, numpy %r' % (v[:3], truth[:3])
box = re.search(r'Textbox/F=0/A=RB/X=0\.96/Y=18\.52 "([^"]*)"', commands)
assert box, 'no text box in the graph'
lines = box.group(1).split('\\n')
assert lines[0] == '\\Z08tau[msec]:', lines[0]
m = re.fullmatch(r'\\K\(\d+,\d+,\d+\)1: (\S+)', lines[1])
assert m and abs(float(m.group(1)) - 6000) < 60, 'box line %r' % lines[1]
print(box.group(1))
)py";

} // namespace plotFitsIgorTimeUnitJourney

using namespace plotFitsIgorTimeUnitJourney;

JOURNEY(plot_fits_reach_igor_in_the_time_unit_they_were_made_in)
{
    // 40 frames 1 s apart.
    journeySteps::startAndOpenTimeLapseWrittenBy(
        QStringLiteral("decay.tif"),
        QStringLiteral("import sys, numpy, tifffile\n"
                       "v = numpy.round(200 + 3000 * numpy.exp(-numpy.arange(40) / 6.0))\n"
                       "tifffile.imwrite(sys.argv[1], (v[:, None, None] * numpy.ones((40, 48, 64))).astype(numpy.uint16))\n"));
    const QString plot = journeySteps::drawFirstRoi(QStringLiteral("decay.tif"), QPoint(10, 8), QPoint(40, 30));
    const auto plotUnit = [] {
        return onMain([] { return journeySteps::lastImage() ? journeySteps::lastImage()->plotTimeUnit : -100; });
    };
    check(plotUnit() == 0, QStringLiteral("the plot shows seconds when it fits"));
    journeySteps::fitRawPlot(plot);

    const auto graph = journeySteps::plotGraphInFront(plot);
    const QPoint middle = onMain([graph] { return graph()->rect().center(); });
    step(QStringLiteral("the plot's context menu: Time Unit, msec"));
    chooseContextMenuPath(graph, middle, {QStringLiteral("Time Unit"), QStringLiteral("msec")});
    waitFor(QStringLiteral("the plot in milliseconds"), [plotUnit] { return plotUnit() == -1; });

    step(QStringLiteral("the image's Igor export with the choices offered"));
    journeySteps::bringImageWindowToFront(QStringLiteral("decay.tif"));
    click(journeySteps::openIgorExport(), 1);
    const QString itx = journeySteps::igorTextWritten();
    const QString out = python(QString::fromLatin1(kIgorTextWaves) + QString::fromLatin1(kCheckMsFits), {itx});
    step(QStringLiteral("the text box: ") + out.trimmed());
    quit();
}

} // namespace qvj_journeysPlotFitsIgorTimeUnit
