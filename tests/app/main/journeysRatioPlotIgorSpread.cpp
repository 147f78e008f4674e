// The spread sent to Igor Pro of ROIs that all hold the same value: seventeen ROIs drawn on a
// uniform time lapse, F/F0 of the first frame from the ratio settings, "Show Mean" and "Show
// Stdev" from the ratio plot's context menu, and the image's Igor export with the choices its
// dialog offers. Every ROI's ratio is the same, so numpy's standard deviation over them is 0 at
// every frame; rounding made the export's sum of squares fall a little short of the squared sum
// and sent NaN for several frames.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImageOnDisk.h"

#include <QRect>
#include <QWidget>

using namespace journey;

namespace qvj_journeysRatioPlotIgorSpread {

JOURNEY(ratio_plot_spread_of_equal_rois_reaches_igor_as_zero)
{
    // 256 x 192 pixels, frame 0 at 1000 (F0), frames 1 to 39 at 1880 + t: ratios of 1.881 to 1.919.
    journeySteps::startAndOpenTimeLapseWrittenBy(
        QStringLiteral("flat.tif"),
        QStringLiteral("import sys, numpy, tifffile\n"
                       "v = numpy.array([1000] + [1880 + t for t in range(1, 40)])\n"
                       "tifffile.imwrite(sys.argv[1], (v[:, None, None] * numpy.ones((40, 192, 256))).astype(numpy.uint16))\n"));
    const auto viewport = [] { return journeySteps::imageViewport(QStringLiteral("flat.tif")); };
    // Seventeen ROIs of one size in a grid of six by three cells of 40 x 60 pixels, the image shown
    // at its own size (each ROI's curve below holds the image's values, so each lies inside it).
    const int cw = 40, ch = 60;
    for (int i = 0; i < 17; ++i) {
        const int c = i % 6, r = i / 6;
        activateWindowOf(viewport);
        drag(viewport, QPoint(c * cw + cw / 5, r * ch + ch / 5), QPoint(c * cw + 4 * cw / 5, r * ch + 4 * ch / 5));
        waitFor(QStringLiteral("ROI %1 drawn").arg(i + 1), [i] {
            SeqImageOnDisk* im = journeySteps::lastImage();
            return im && im->roiList.count() == i + 1;
        });
    }
    journeySteps::chooseFOverF0OfTheFirstFrame(QStringLiteral("flat.tif"));
    const QString plot = QStringLiteral("re: ratio plot$");
    waitWindow(plot);
    const auto graph = journeySteps::plotGraphInFront(plot);
    const QPoint clear = onMain([graph] {
        const QRect r = graph()->rect();
        return QPoint(r.left() + r.width() / 4, r.top() + r.height() / 6);
    });
    chooseContextMenuItem(graph, clear, QStringLiteral("Show Mean"));
    waitFor(QStringLiteral("the plots show the mean"), [] { return journeySteps::lastImage()->plotShowMean; });
    chooseContextMenuItem(graph, clear, QStringLiteral("Show Stdev"));
    waitFor(QStringLiteral("the plots show the standard deviation"),
            [] { return journeySteps::lastImage()->plotShowStdev; });

    bringToFront(plot);
    click(journeySteps::openIgorExport(), 1);
    const QString itx = journeySteps::igorTextWritten();
    const QString out = python(QStringLiteral(R"py(
import sys, re, numpy as np
text = open(sys.argv[1], encoding='latin-1').read()
waves = {}
for name, body in re.findall(r'^WAVES\S*\t(\S+)\nBEGIN\n(.*?)END\n', text, re.S | re.M):
    waves[name] = np.array(body.split(), dtype=float)
v = np.array([1000] + [1880 + t for t in range(1, 40)], dtype=float)
ratio = (v / v[0]).astype(np.float32).astype(float)
rois = np.tile(ratio, (17, 1))
want = rois.std(axis=0)
curves = [n for n, w in waves.items() if re.fullmatch(r'\S+_ratio_\d+', n)]
assert len(curves) == 17, 'not one ratio wave a ROI: %r' % sorted(waves)
for n in curves:
    assert waves[n].size == 40 and np.allclose(waves[n], ratio, rtol=1e-6), (n, waves[n][:4])
base = curves[0].rsplit('_', 1)[0]
assert np.allclose(waves[base + '_mean'], ratio, rtol=1e-6), waves[base + '_mean'][:4]
std = base + '_std'
assert std in waves, '%s not sent: %r' % (std, sorted(waves))
got = waves[std]
bad = [int(i) for i in np.flatnonzero(~np.isfinite(got))]
assert not bad, 'frames %r of %s are not numbers' % (bad, std)
assert np.allclose(got, want, atol=1e-6), (got, want)
print(std, float(np.abs(got).max()))
)py"),
                               {itx});
    step(QStringLiteral("the spread wave and its largest value: ") + out.trimmed());
    check(!out.trimmed().isEmpty(), QStringLiteral("numpy read the spread wave"));
    quit();
}

} // namespace qvj_journeysRatioPlotIgorSpread
