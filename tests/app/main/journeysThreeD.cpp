// 3-D views, the AFM analysis and the neuron tracer, reached as a user reaches them.
#include "tests/app/main/journey.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>


using namespace journey;

namespace qvj_journeysThreeD {

namespace {

// A 256 × 256 float height image written by tifffile: a tilted, curved substrate (about 30
// units from corner to corner) with 0.5 of noise under 60 round particles 40 to 80 high. The
// particle mask goes beside it as "<path>.mask.npy".
constexpr const char* kThreeDAfmImage = R"PY(
import sys, numpy as np, tifffile
path = sys.argv[1]
rng = np.random.default_rng(59)
h = w = 256
y, x = np.mgrid[0:h, 0:w].astype(float)
z = 100 + 0.08 * x - 0.0002 * x**2 + 0.05 * y + 0.0001 * y**2 + 2e-7 * x * y**2 + rng.normal(0, 0.5, (h, w))
mask = np.zeros((h, w), bool)
for _ in range(60):
    px, py = rng.integers(8, 248, 2)
    r = rng.integers(3, 8)
    t = rng.uniform(40, 80)
    d2 = ((x - px)**2 + (y - py)**2) / r**2
    inside = d2 <= 1
    z[inside] += t * np.sqrt(1 - d2[inside])
    mask |= d2 <= 2.25
tifffile.imwrite(path, z.astype(np.float32))
np.save(path + '.mask.npy', mask)
print(float(z[~mask].std()))
)PY";

// The final fit's levelled heights from the Igor Text file of the run (the wave ending in
// "_finalFitAllPix"): the spread of the substrate (outside the particle mask) and the number of
// particle maxima of the "_AFMmaxval" wave.
constexpr const char* kThreeDAfmLevelled = R"PY(
import sys, re, numpy as np
text = open(sys.argv[1], encoding='latin-1').read().replace('\r', '\n')
mask = np.load(sys.argv[2])
def wave(suffix):
    m = re.search(r'WAVES[^\n]*\s(\S*' + suffix + r')\s*\nBEGIN\n(.*?)\nEND', text, re.S)
    return np.array(m.group(2).split(), float) if m else None
lev = wave('_finalFitAllPix')
maxima = wave(r'_AFMmaxval\d+')
lev = lev.reshape(mask.shape)
print(float(lev[~mask].std()), 0 if maxima is None else len(maxima))
)PY";

} // namespace

// The AFM item of a single-channel height image: Analyze › "AFM height analysis...", the
// threshold typed, OK; the levelled image opens and the Igor Text file holds a flat substrate.
JOURNEY(threed_afm_analysis_of_a_height_image)
{
    const QString image = folder() + QStringLiteral("/afm.tif");
    const double rawSpread = python(QString::fromUtf8(kThreeDAfmImage), {image}).trimmed().toDouble();
    check(rawSpread > 5, QStringLiteral("the synthetic substrate is tilted (spread %1)").arg(rawSpread));
    const QString igorFolder = folder() + QStringLiteral("/igor");
    QDir().mkpath(igorFolder);
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({image});
    waitWindow(QStringLiteral("re:afm"));
    bringToFront(QStringLiteral("re:afm"));
    check(menuItemEnabled({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"),
                           QStringLiteral("AFM height analysis...")}),
          QStringLiteral("the AFM item is enabled for a single-channel image"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"),
                QStringLiteral("AFM height analysis...")});
    waitWindow(QStringLiteral("AFM analysis"));
    // The substrate lies between 100 and about 135; the particles stand 40 and more above it.
    type(QStringLiteral("AFM analysis"), 4, QStringLiteral("136"));
    click(QStringLiteral("AFM analysis"), QStringLiteral("OK"));
    // The run's waves go out as one Igor Text file at its end: the first hand-over asks for
    // its folder.
    answerOpenPanel({igorFolder});
    waitWindow(QStringLiteral("AFM 3rd poly filtered"), 120000);
    QString itx;
    waitFor(QStringLiteral("the Igor Text file of the run"), [&itx, igorFolder] {
        const QStringList files = QDir(igorFolder).entryList({QStringLiteral("*AFM analysis*.itx")}, QDir::Files);
        for (const QString& f : files) {
            QFile in(QDir(igorFolder).filePath(f));
            if (in.open(QIODevice::ReadOnly) && in.readAll().contains("_finalFitAllPix")) {
                itx = in.fileName();
                return true;
            }
        }
        return false;
    });
    const QStringList got =
        python(QString::fromUtf8(kThreeDAfmLevelled), {itx, image + QStringLiteral(".mask.npy")}).split(QLatin1Char(' '));
    check(got.size() == 2, QStringLiteral("the levelled wave and the maxima are in the file"));
    const double spread = got[0].toDouble();
    const int particles = got[1].trimmed().toInt();
    step(QStringLiteral("levelled substrate spread %1 (raw %2), %3 particles").arg(spread).arg(rawSpread).arg(particles));
    check(spread < 1.0, QStringLiteral("the substrate is levelled to its noise (spread %1)").arg(spread));
    check(particles >= 30, QStringLiteral("the particles are counted (%1)").arg(particles));
    quit();
}

} // namespace qvj_journeysThreeD
