// The fitted curves of a time-course analysis sent to Igor Pro for seventeen ROIs: a time lapse
// numpy wrote decaying as 200 + 3000 exp(-t / 6 s), seventeen ROIs drawn on it, "Analyze..." from
// the raw plot's context menu with the fit switched on (its kind and range as the dialog offers
// them), then the image's Igor export with the choices its dialog offers. The text box of the
// time constants is longer than one Igor command may be, and was refused, which ended the fits'
// export: no box, no fit range, and the last curves never appended.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "tests/app/main/journeyIgorText.h"

#include "sequence/core/SeqImageOnDisk.h"

#include <QPoint>
#include <QWidget>

using namespace journey;

namespace qvj_journeysPlotFitsIgorManyRois {

namespace plotFitsIgorManyRoisJourney {

// After the shared reading of the Igor Text file: each fitted unit's wave, its curve appended, its
// line in the text box with its time constant, and the fit range drawn. Prints the box's lines and
// the range.
constexpr const char* kCheckFits = R"py(
rois = int(sys.argv[2])
seconds = {'ms': 1e-3, 's': 1.0, 'min': 60.0}
fits = sorted((n for n in waves if re.fullmatch(r'fit_\w+_\d+', n)), key=lambda n: int(n.rsplit('_', 1)[1]))
assert len(fits) == rois, 'not one fit wave a ROI: %r' % fits
for k, name in enumerate(fits, 1):
    assert name.endswith('_%d' % k), fits
    assert ('AppendToGraph %s;' % name) in commands, '%s not appended to the graph' % name
    v = waves[name]
    x0, dx, unit = scales[name]
    assert v.size == 200 and unit in seconds, (name, v.size, unit)
    t = (x0 + dx * np.arange(200)) * seconds[unit]
    truth = 200 + 3000 * np.exp(-t / 6.0)
    assert np.allclose(v, truth, rtol=0.01), (name, v[:3], truth[:3])
box = re.search(r'Textbox/F=0/A=RB/X=0\.96/Y=18\.52 "([^"]*)"', commands)
assert box, 'no text box in the graph'
lines = box.group(1).split('\\n')
after = commands[box.end():]
lines += re.findall(r'AppendText "([^"]*)"', after)
assert lines[0] == '\\Z08tau[msec]:', lines[0]
units = []
for line in lines[1:]:
    m = re.fullmatch(r'\\K\(\d+,\d+,\d+\)(\d+): (\S+)', line)
    assert m, 'box line %r' % line
    units.append(int(m.group(1)))
    assert abs(float(m.group(2)) - 6000) < 60, 'unit %s: tau %s ms, not 6 s' % m.groups()
assert units == list(range(1, rois + 1)), units
rect = re.search(r'fillfgc=\(61440,61440,16384\),linethick=0,fillpat=4;drawRect ([^,]+),1,([^,;]+),0', after)
assert rect, 'no fit range drawn after the text box'
print(len(lines) - 1, 'units in the box;', rect.group(0).split(';')[-1])
)py";

} // namespace plotFitsIgorManyRoisJourney

using namespace plotFitsIgorManyRoisJourney;

JOURNEY(plot_fits_of_seventeen_rois_reach_igor_with_their_whole_text_box)
{
    // 256 x 192 pixels, 40 frames 1 s apart.
    journeySteps::startAndOpenTimeLapseWrittenBy(
        QStringLiteral("decay.tif"),
        QStringLiteral("import sys, numpy, tifffile\n"
                       "v = numpy.round(200 + 3000 * numpy.exp(-numpy.arange(40) / 6.0))\n"
                       "tifffile.imwrite(sys.argv[1], (v[:, None, None] * numpy.ones((40, 192, 256))).astype(numpy.uint16))\n"));
    const auto viewport = [] { return journeySteps::imageViewport(QStringLiteral("decay.tif")); };
    // Seventeen ROIs in a grid of six by three cells of 40 x 60 pixels, the image at its own size.
    const int cw = 40, ch = 60, rois = 17;
    for (int i = 0; i < rois; ++i) {
        const int c = i % 6, r = i / 6;
        activateWindowOf(viewport);
        drag(viewport, QPoint(c * cw + cw / 5, r * ch + ch / 5), QPoint(c * cw + 4 * cw / 5, r * ch + 4 * ch / 5));
        waitFor(QStringLiteral("ROI %1 drawn").arg(i + 1), [i] {
            SeqImageOnDisk* im = journeySteps::lastImage();
            return im && im->roiList.count() == i + 1;
        });
    }

    const QString plot = QStringLiteral("re: raw1 plot$");
    waitWindow(plot);
    const QString itx = journeySteps::fitRawPlotAndExportToIgor(plot, QStringLiteral("decay.tif"));
    const QString out = python(QString::fromLatin1(kIgorTextWaves) + QString::fromLatin1(kCheckFits), {itx, QString::number(rois)});
    step(QStringLiteral("numpy reads the fits: ") + out.trimmed());
    check(out.contains(QStringLiteral("17 units in the box")), QStringLiteral("the text box lists every ROI"));
    quit();
}

} // namespace qvj_journeysPlotFitsIgorManyRois
