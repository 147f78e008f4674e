// The fitted curve of a time-course analysis sent to Igor Pro from an image whose frames have no
// times: numpy writes a time lapse without a frame interval decaying as 200 + 3000 exp(-f / 6)
// over its frames f, a ROI is drawn, "Analyze..." from the raw plot's context menu runs with the
// fit switched on (its kind and range as offered), then the image's Igor export with the choices
// its dialog offers. The plot counts frames and fits per frame, so the text box gives the time
// constant as 6 frames; it said "tau[msec]" over a thousand times the frames.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "tests/app/main/journeyIgorText.h"

#include "sequence/core/SeqImageOnDisk.h"

#include <QPoint>

using namespace journey;

namespace qvj_journeysPlotFitsIgorFrames {

namespace plotFitsIgorFramesJourney {

// After the shared reading of the Igor Text file: the fit wave counts frames and decays by
// numpy's fit as exp(-x / 6), and the text box names frames and gives the time constant. Prints
// the box.
constexpr const char* kCheckFrameFits = R"py(
fits = [n for n in waves if re.fullmatch(r'fit_\w+_1', n)]
assert len(fits) == 1, 'one fit wave: %r' % sorted(waves)
v = waves[fits[0]]
x0, dx, unit = scales[fits[0]]
assert unit == 'frame' and v.size == 200, (unit, v.size)
x = x0 + dx * np.arange(200)
slope = np.polyfit(x, np.log(v - 200), 1)[0]
assert abs(-1 / slope - 6) < 0.06, 'the fit wave decays over %r frames' % (-1 / slope)
box = re.search(r'Textbox/F=0/A=RB/X=0\.96/Y=18\.52 "([^"]*)"', commands)
assert box, 'no text box in the graph'
lines = box.group(1).split('\\n')
assert lines[0] == '\\Z08tau[frame]:', lines[0]
m = re.fullmatch(r'\\K\(\d+,\d+,\d+\)1: (\S+)', lines[1])
assert m and abs(float(m.group(1)) - 6) <= 0.1, 'box line %r' % lines[1]
print(box.group(1))
)py";

} // namespace plotFitsIgorFramesJourney

using namespace plotFitsIgorFramesJourney;

JOURNEY(plot_fits_of_frames_without_times_reach_igor_with_the_time_constant_in_frames)
{
    const QString tif = folder() + QStringLiteral("/untimed.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "v = numpy.round(200 + 3000 * numpy.exp(-numpy.arange(40) / 6.0))\n"
                          "d = (v[:, None, None] * numpy.ones((40, 48, 64))).astype(numpy.uint16)\n"
                          "tifffile.imwrite(sys.argv[1], d, imagej=True, metadata={'axes': 'TYX'})\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    journeySteps::openThroughPanel(tif);
    const QString options = QStringLiteral("TIFF read options");
    waitWindow(options);
    step(QStringLiteral("the read options answered as offered"));
    click(options, 1);
    waitWindowGone(options);
    waitWindow(QStringLiteral("untimed.tif"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString plot = journeySteps::drawFirstRoi(QStringLiteral("untimed.tif"), QPoint(10, 8), QPoint(40, 30));
    check(onMain([] { return journeySteps::lastImage() && !journeySteps::lastImage()->hasFrameTimes(); }),
          QStringLiteral("the file gives no frame times"));

    const QString itx = journeySteps::fitRawPlotAndExportToIgor(plot, QStringLiteral("untimed.tif"));
    const QString out = python(QString::fromLatin1(kIgorTextWaves) + QString::fromLatin1(kCheckFrameFits), {itx});
    step(QStringLiteral("the text box: ") + out.trimmed());
    quit();
}

} // namespace qvj_journeysPlotFitsIgorFrames
